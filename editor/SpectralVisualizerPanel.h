#pragma once

#include "editor/SpectrogramModel.h"
#include "ui_kit/SerialJobThread.h"
#include "editor/SpectralViewLayout.h"
#include "ui_kit/TessvaneDSPPanel.h"

#include <atomic>
#include <memory>

class LumiscaAudioProcessor;

/** The right half of the visualiser row: the room's decay over a zoomable span, coloured by its
    spectrum and shaped by the reverb time and fade in force, and below it how strongly the room
    still rings with the audio of each past moment. A click or drag edits the reverb time, a left
    drag the fade, a right drag the early/late mix.

    Message thread only, except the room analysis, which runs on the panel's own background
    thread on an immutable snapshot of the room's impulse responses and posts its result back;
    a newer room drops an older analysis. The constructor starts the 16 ms timer; the editor stops
    it while the visualiser row is hidden and starts it again with timerIntervalMs. */
class SpectralVisualizerPanel : public TessvaneDSP::TessvaneDSPPanel,
                                public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 16;

    explicit SpectralVisualizerPanel (LumiscaAudioProcessor&);
    ~SpectralVisualizerPanel() override;

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void setZoomIndex (int index);
    void setReverbTimeAtX (float x);
    float getCurrentSpan() const noexcept;
    const SpectrogramModel& getModel() const noexcept   { return model; }
    bool isAnalysing() const noexcept                   { return analysisRunning; }
    float getActivity() const noexcept                  { return activity; }

    /** Called with true when a room analysis starts and false when its result is in (the editor
        shows its spinner meanwhile). */
    std::function<void (bool)> onAnalysingChanged;

    /** Written by the editor, which repaints. */
    bool dimmed = false;
    bool cleanVisuals = false;
    float iconOpacity = 0.6f;

    /** Repaints measured since construction (the benchmark and tests read them). */
    int repaintsRequested = 0;

private:
    struct Drawn
    {
        float span = 0, reverbSeconds = 0, fadeSeconds = 0, mix = 0, bpm = 0;
        int zoomIndex = 0, blendGeneration = 0;
        bool analysed = false, bpmLock = false, minusFlash = false, plusFlash = false, clean = false;
        float iconOpacity = 0;
        std::array<float, SpectrogramModel::bandCount> bandWeights {};

        bool operator== (const Drawn& o) const noexcept;
    };

    void startAnalysisIfNeeded (int roomVersion);
    void analysisFinished (int job, int roomVersion, std::shared_ptr<SpectrogramAnalysis> result);
    void reblend();
    void rebuildZoomSpans();
    void updateBandWeights();
    void refreshFrameColours();
    Drawn currentDrawnState() const;
    bool liveColumnsVisible() const;
    double currentBpm() const noexcept;

    void drawDecayView (juce::Graphics&, juce::Rectangle<float> area);
    void drawLiveColumns (juce::Graphics&, juce::Rectangle<float> area, float span);
    void drawMarkers (juce::Graphics&, juce::Rectangle<int> content, float span);
    void drawGrid (juce::Graphics&, juce::Rectangle<int> content, float span);
    void drawZoomButton (juce::Graphics&, juce::Rectangle<int> box, char glyph, bool enabled, bool flashing);
    void setParameterValue (const char* id, float value);
    float rawParameter (const char* id, float fallback) const;

    LumiscaAudioProcessor& processor;
    SpectrogramModel model { 60.0f };

    std::array<float, SpectrogramModel::bandCount> liveBands {};
    std::array<float, SpectrogramModel::bandCount> bandWeights {};
    float earlyLateMix = 1.0f, activity = 1.0f, effectiveReverbSeconds = -1.0f, fadeSeconds = 0.0f;
    bool needsAnalysis = true;
    int lastRoomVersion = 0, lastEngineGeneration = 0;
    juce::int64 lastSamplesProcessed = 0;   // the view's own count: the processor's never resets

    // The room analysis in the background: the newest job number wins.
    SerialJobThread analysisThread { "Lumisca room analysis" };
    std::shared_ptr<std::atomic<int>> newestJob = std::make_shared<std::atomic<int>> (0);
    bool analysisRunning = false;
    int analysingRoomVersion = -1;

    SpectralViewLayout::ZoomSpans zoom;
    int zoomIndex = 0;
    float targetSpan = 1.5f, displayedSpan = 1.5f;
    bool spanInitialised = true;
    juce::uint32 minusFlashUntil = 0, plusFlashUntil = 0;

    int dragMode = 0;
    juce::Point<float> mouseDownPosition;
    float earlyLateMixAtPress = 0.5f, fadeTimeAtPress = 6.0f;
    bool dragged = false, leftButtonAtPress = false;

    std::unique_ptr<juce::Drawable> icon;

    // Cached frame colours of the decay, made again only when the blend or band weights change.
    std::vector<juce::Colour> frameColours;
    int coloursForBlend = -1;
    std::array<float, SpectrogramModel::bandCount> coloursForWeights {};

    Drawn lastDrawn;
    bool lastLiveVisible = true, everDrawn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralVisualizerPanel)
};
