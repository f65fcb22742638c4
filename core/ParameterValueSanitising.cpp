#include "core/ParameterValueSanitising.h"

#include <cmath>

namespace ParameterValueSanitising
{
void sanitiseStateDocument (juce::XmlElement& document, juce::AudioProcessorValueTreeState& parameters)
{
    // The parameter state connects every child with a matching "id", whatever its tag.
    for (auto* child : document.getChildIterator())
    {
        if (! child->hasAttribute ("value"))
            continue;

        auto* parameter = parameters.getParameter (child->getStringAttribute ("id"));

        if (parameter == nullptr)
            continue;

        // Read as the parameter state reads it: the text as a double, then as a float.
        const auto value = child->getStringAttribute ("value").getDoubleValue();
        const auto& range = parameter->getNormalisableRange();

        if (! std::isfinite (value))
            child->setAttribute ("value", (double) parameter->convertFrom0to1 (parameter->getValue()));
        else if (value < (double) range.start)
            child->setAttribute ("value", (double) range.start);
        else if (value > (double) range.end)
            child->setAttribute ("value", (double) range.end);
    }
}

std::optional<float> normalisedValueToSet (double value) noexcept
{
    if (! std::isfinite (value))
        return std::nullopt;

    return (float) juce::jlimit (0.0, 1.0, value);
}
}
