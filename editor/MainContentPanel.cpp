#include "editor/MainContentPanel.h"

#include "editor/PanelStyle.h"

MainContentPanel::MainContentPanel (LumiscaAudioProcessor& p) : roomSelector (p), processor (p)
{
    applyInsetPanelStyle (*this);
    addAndMakeVisible (roomSelector);
}

void MainContentPanel::resized()
{
    const auto cells = EditorLayout::computeMainContentCells (getWidth(), getHeight(), scale);
    roomSelector.setBounds (cells.roomSelector);
    xyPadArea = cells.xyPad;
}

void MainContentPanel::setXYPadLocked (bool locked)
{
    padLocked = locked;
}
