#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

#include <functional>

namespace TessvaneDSP
{
/** Vertical level bar for one channel over -60 .. 0 dB, with a held peak line, a clip strip, a
    comparison overlay against a reference level and a marker triangle. It polls its sources on
    a 33 ms timer and repaints only when what it shows has moved. */
class TessvaneDSPMeter : public juce::Component,
                         public TessvaneDSPComponent,
                         public juce::TooltipClient,
                         public juce::Timer
{
public:
    using LevelSource = std::function<float()>;

    static constexpr float minDb = -60.0f;
    static constexpr float maxDb = 0.0f;
    static constexpr int tickIntervalMs = 33;

    /** The level and peak sources are required; the reference source may be empty. */
    TessvaneDSPMeter (LevelSource level, LevelSource peak, LevelSource reference = {});
    ~TessvaneDSPMeter() override;

    void setFlagSource (std::function<bool()> source);

    juce::String getTooltip() override { return tooltipText; }

    void paint (juce::Graphics&) override;

    /** One poll of the sources (the timer's work). */
    void timerCallback() override;

    LevelSource levelSource, peakSource, referenceSource;
    LevelSource markerSource;
    std::function<bool()> flagSource;
    float shownLevel = -120.0f;
    float heldPeak = -60.0f;
    float shownReference = -120.0f;
    float shownMarker = -120.0f;
    juce::Colour markerColour = juce::Colours::white;
    int holdCounter = 0;
    int peakHoldMs = 2000;
    bool clipping = false;
    juce::String tooltipText;

    /** The comparison overlay shows only while this is on (the owner turns it off while dimmed). */
    bool showComparison = true;

    /** Clean style: the bar is one flat colour instead of the level gradient. */
    bool cleanStyle = false;

    /** Ticks in which a paint was requested; lets tests see that steady input costs nothing. */
    int repaintRequests = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPMeter)
};
} // namespace TessvaneDSP
