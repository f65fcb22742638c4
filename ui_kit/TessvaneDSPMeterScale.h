#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

#include <vector>

namespace TessvaneDSP
{
struct MeterScaleMark
{
    int dB;
    juce::String label;
};

/** The dB marks beside a group of meters; its marks line up with meters of the same top and of
    its height less the unit strip at its bottom. */
class TessvaneDSPMeterScale : public juce::Component,
                              public TessvaneDSPComponent
{
public:
    TessvaneDSPMeterScale() = default;

    void paint (juce::Graphics&) override;

    /** The y of a mark's tick for the current size and scale. */
    float yForDb (float dB) const;

    std::vector<MeterScaleMark> marks { { 0, "  0" }, { -6, " -6" }, { -12, "-12" },
                                        { -24, "-24" }, { -48, "-48" }, { -60, "-60" } };
    float minDb = -60.0f;
    float maxDb = 0.0f;
    juce::String unitText { " dB" };
    int tickLength = 8;
    int unitGap = 4;
    int unitReserve = 28;

    /** Clean style: marks and unit in the muted text colour. */
    bool cleanStyle = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPMeterScale)
};
} // namespace TessvaneDSP
