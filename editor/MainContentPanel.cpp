/*
 * Builds and arranges the editor's middle column. The constructor styles the panel, sets tooltips
 * and routes the bar's two callbacks straight to the pad; resized() then takes all four rectangles
 * from a single EditorLayout call, so positions are changed there.
 */
#include "editor/MainContentPanel.h"

#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "editor/PanelStyle.h"

MainContentPanel::MainContentPanel (LumiscaAudioProcessor& p)
    : roomSelector (p), instanceBar (p), syncIcon (p), processor (p)
{
    applyInsetPanelStyle (*this);

    xyPad.tooltipText = getUIString ("tooltip.xyPad");
    xyPad.instanceId = processor.instanceId;
    addAndMakeVisible (xyPad);

    addAndMakeVisible (roomSelector);
    roomSelector.setTooltip (getUIString ("tooltip.roomSelector"));

    addAndMakeVisible (instanceBar);
    instanceBar.onShowOthersChanged = [this] (bool show) { xyPad.setShowOtherInstances (show); };
    instanceBar.onPeekChanged = [this] (bool peek) { xyPad.setShowAllNames (peek); };

    addAndMakeVisible (syncIcon);
    syncIcon.setTooltip (getUIString ("label.sync.tooltip"));
}

void MainContentPanel::resized()
{
    const auto cells = EditorLayout::computeMainContentCells (getWidth(), getHeight(), scale);
    roomSelector.setBounds (cells.roomSelector);
    syncIcon.setBounds (cells.syncIcon);
    xyPad.setBounds (cells.xyPad);
    instanceBar.setBounds (cells.instanceBar);
}

void MainContentPanel::setXYPadLocked (bool locked)
{
    // A repeated call with the current state stops here, so the pad hears of changes only.
    // padLocked starts out false.
    if (locked == padLocked)
        return;

    padLocked = locked;
    xyPad.setLocked (locked);
}
