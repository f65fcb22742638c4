#include "editor/HeaderPanel.h"

#include "editor/EditorLayout.h"

HeaderPanel::HeaderPanel (LumiscaAudioProcessor& p) : processor (p)
{
    setFillBackground (false);
    setDrawBorder (false);
    setPadding (8);

    zoomCombo.setName ("zoomCombo");
    zoomCombo.addItemList ({ "85%", "100%", "125%", "150%", "200%" }, 1);
    zoomCombo.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (zoomCombo);
}

void HeaderPanel::resized()
{
    const auto cells = EditorLayout::computeHeaderCells (getWidth(), getHeight(), scale);
    zoomCombo.setBounds (cells.zoomCombo);
}
