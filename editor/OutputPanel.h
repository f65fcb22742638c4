#pragma once

#include "ui_kit/TessvaneDSPMeter.h"
#include "ui_kit/TessvaneDSPMeterScale.h"
#include "ui_kit/TessvaneDSPPanel.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"

#include <array>

class LumiscaAudioProcessor;

/** The right column of the middle row: the early/late mix knob over eight level meters (input,
    direct, room and output pairs, left first) with their dB scale and icons. The meters poll the
    processor on their own timers; the panel wires them, lays them out, dims them and colours
    the level-hold markers by the gain-match mode. The editor attaches the knob to earlyLateMix.

    Message thread only. The meters' sources read the processor's published levels without a
    lock. */
class OutputPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    explicit OutputPanel (LumiscaAudioProcessor&);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Dims the meters and the knob while the host bypasses or has stopped processing. */
    void setDimmed (bool shouldBeDimmed);
    bool dimmed = false;

    /** Colours the markers of the two level holds that a gainCompensation choice compares. */
    void setGainMatchMode (int mode);

    /** The marker colours of input left, direct left and output left for a gainCompensation
        choice: green on the two holds it compares, grey elsewhere. */
    static std::array<juce::Colour, 3> markerColoursFor (int mode);

    /** The clean visual style of the meters, the scale and the knob's end decorations. */
    void setClean (bool shouldBeClean);
    bool clean = false;

    /** linear to dB, never below -120 (0, negatives and NaN give -120). */
    static float toDb (float linear) noexcept;

private:
    LumiscaAudioProcessor* processor;

public:
    std::array<std::unique_ptr<TessvaneDSP::TessvaneDSPMeter>, 8> meters;
    TessvaneDSP::TessvaneDSPMeterScale dbScale;

private:
    std::array<std::unique_ptr<juce::Drawable>, 4> icons;
    std::array<juce::Rectangle<float>, 4> iconAreas;

public:
    TessvaneDSP::TessvaneDSPRotarySlider mixKnob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputPanel)
};
