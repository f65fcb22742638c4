#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/SharedResources.h"
#include "ui_kit/TessvaneDSPComponent.h"

#include <array>
#include <optional>

/** The sound stage: a square on which the user places this instance's source (the round thumb;
    x from left to right, y from the front edge at the bottom to the back), sees the other
    instances' sources as coloured rings and can drag them, and snaps the own source to one of
    seven points with a double-click.

    Message thread only. The editor attaches xSlider and ySlider to the source-location
    parameters and hands over the two parameters with setGestureParameters, so that each drag
    or snap reaches the host as one change gesture. The owner sets instanceId and tooltipText
    and switches the other-instance display and the names.
*/
class TessvaneDSPXYPad : public juce::Component,
                         public TessvaneDSP::TessvaneDSPComponent,
                         public juce::Slider::Listener,
                         public juce::TooltipClient,
                         private juce::Timer
{
public:
    TessvaneDSPXYPad();

    /** Ends a drag still open: the host's gesture, and the shared drag state of a source of
        another instance, so no other pad keeps showing it. */
    ~TessvaneDSPXYPad() override;

    /** One source of another instance as this pad shows it. */
    struct OtherInstanceMarker
    {
        juce::uint32 instanceId = 0;
        float x = 0.0f, y = 0.0f;
        juce::Colour colour;
        juce::uint32 positionSequence = 0;   // the last sent position it applied
    };

    /** The round child that marks the own source. */
    class Thumb : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

        /** Forgets a drag in progress without calling onDragEnd. */
        void cancelDrag() noexcept { dragStarted = false; }

        std::function<void()> onDragStart, onDragEnd;

        /** The top-left corner the mouse asks for, in the pad's coordinates. */
        std::function<void (juce::Point<double>)> onDrag;

        juce::Colour ringColour;   // transparent black: no ring
        bool interactive = true, dimmed = false, conflict = false;

    private:
        juce::Point<int> grabOffset;
        bool dragStarted = false;
    };

    /** Refuses input and draws everything at 30 %; ends a drag in progress. */
    void setLocked (bool shouldBeLocked);
    bool isLocked() const noexcept { return locked; }

    /** Places the thumb from the slider values (while the user drags it, only marks a move made
        by someone else). */
    void setThumbPosition();

    void setShowOtherInstances (bool show);
    void setShowAllNames (bool show);

    /** The two parameters the sliders are attached to; a drag begins a gesture on both at the
        press and ends it at the release. Either may be null. */
    void setGestureParameters (juce::AudioProcessorParameter* x, juce::AudioProcessorParameter* y);

    /** Re-reads "use_host_track_colour", "drag_other_instances" and "show_drag_instance_name". */
    void loadOptions();

    /** The host track name of an instance, else the fallback, else "Instance " and the id. */
    static juce::String getInstanceLabel (juce::uint32 id, const juce::String& fallback);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void sliderValueChanged (juce::Slider*) override;
    juce::String getTooltip() override { return tooltipText; }

    juce::Slider xSlider, ySlider;
    Thumb thumb;
    juce::String tooltipText;
    juce::uint32 instanceId = 0;

    // Read by tests and the owner.
    bool isDraggingThumb() const noexcept                             { return thumbDragging; }
    bool isDraggingOther() const noexcept                             { return draggingOther; }
    const std::vector<OtherInstanceMarker>& getMarkers() const noexcept { return otherMarkers; }
    bool getShowOtherInstances() const noexcept                       { return showOtherInstances; }
    bool getShowAllNames() const noexcept                             { return showAllNames; }

    /** One tick of the timer: the options now and then, the other instances' markers, the
        take-over of a drag of one of them. Tests step it. */
    void pollSharedState();

private:
    void timerCallback() override;

    float getMarkerSize() const noexcept;
    juce::Colour colourFor (juce::Colour instanceColour, juce::Colour hostTrackColour) const;
    const OtherInstanceMarker* findMarkerAt (juce::Point<float>) const;
    void placeThumbFromSliders();
    void setValuesAsOneGesture (double x, double y);

    void beginThumbDrag();
    void dragThumbTo (juce::Point<double> topLeft);
    void endThumbDrag();
    void endOtherDrag();
    void updateTakeOver (const std::vector<OtherInstanceMarker>& fresh);
    void sendDragPosition();
    std::optional<juce::Point<double>> positionExpectedOf (const OtherInstanceMarker& target) const;

    void drawInstanceLabel (juce::Graphics&, juce::Point<float> centre, const juce::String& text) const;

    juce::AudioProcessorParameter* xParameter = nullptr;
    juce::AudioProcessorParameter* yParameter = nullptr;

    bool locked = false;
    bool thumbDragging = false;
    bool settling = false;
    juce::Point<double> writtenByDrag;   // the values the thumb drag last wrote
    bool writingDragValues = false;      // x is already new while y is not yet

    bool useHostTrackColour = true, dragOtherInstances = true, showDragInstanceName = true;
    bool showOtherInstances = false, showAllNames = false;
    int optionTicks = 0;

    std::vector<OtherInstanceMarker> otherMarkers;
    TessvaneDSP::SharedResources::DragState sharedDragState;

    bool draggingOther = false;
    juce::uint32 dragTargetId = 0;
    juce::Point<float> grabOffset;
    juce::Point<double> dragPosition;
    juce::String dragName;
    bool dragConflict = false, xTakenOver = false, yTakenOver = false;
    int xMismatchTicks = 0, yMismatchTicks = 0;

    // What this drag sent lately, by sequence number (NaN for an axis left alone): an instance
    // that shows one of these is behind the drag, not moved by someone else.
    struct SentPosition { juce::uint32 sequence = 0; double x = 0.0, y = 0.0; };
    std::array<SentPosition, 256> sentPositions;
    size_t sentCount = 0;
    juce::Point<double> dragStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPXYPad)
};
