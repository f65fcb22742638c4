#pragma once

#include "browser/RoomBrowserComponent.h"
#include "editor/InstanceIndicatorBar.h"
#include "editor/SyncIconComponent.h"
#include "editor/TessvaneDSPXYPad.h"
#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The middle column: room selector and sync icon on top, the square XY pad, the instance bar
    at the bottom; the bar's eye and key switch the pad's other instances and names.

    Message thread only. The editor reaches xyPad and roomSelector directly, attaches the pad's
    sliders, and reads getXYPadArea to lay the "BYPASSED" label over the pad. */
class MainContentPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    explicit MainContentPanel (LumiscaAudioProcessor&);

    void resized() override;

    /** Locks the XY pad while the room has no positional impulse responses. */
    void setXYPadLocked (bool locked);

    /** The XY pad's square in the panel's coordinates. */
    juce::Rectangle<int> getXYPadArea() const noexcept { return xyPad.getBounds(); }

    TessvaneDSPXYPad xyPad;
    RoomBrowserComponent roomSelector;
    InstanceIndicatorBar instanceBar;
    SyncIconComponent syncIcon;

    /** Written and compared by the editor's timer, which also sets the alpha. */
    bool dimmed = false;
    bool padLocked = false;

private:
    LumiscaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentPanel)
};
