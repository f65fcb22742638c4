#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Parameter values that arrive from outside (a host's saved state, a preset file) pass through
    here before they reach a parameter: a value that is not a finite number is ignored, so the
    parameter keeps the value it has, and a finite value outside the parameter's range is brought
    to the nearer end of it. A NaN or an infinity in a parameter would reach every later block.

    Message thread (the callers' thread); no state of its own.
*/
namespace ParameterValueSanitising
{
    /** Edits, in place, the "value" attribute of every child of a parameter-state document whose
        "id" names one of the parameters (real, not normalised, values). Values already finite and
        in range are left exactly as written. */
    void sanitiseStateDocument (juce::XmlElement& document, juce::AudioProcessorValueTreeState& parameters);

    /** A normalised value to set, or nothing when `value` is not finite. */
    std::optional<float> normalisedValueToSet (double value) noexcept;
}
