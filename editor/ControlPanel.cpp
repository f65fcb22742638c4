#include "editor/ControlPanel.h"

#include "editor/PanelStyle.h"

ControlPanel::ControlPanel (LumiscaAudioProcessor& p) : processor (p)
{
    applyInsetPanelStyle (*this);
}

void ControlPanel::resized() {}

void ControlPanel::setDimmed (bool shouldBeDimmed)
{
    dimmed = shouldBeDimmed;

    for (auto* child : getChildren())
        child->setAlpha (dimmed ? 0.3f : 1.0f);

    repaint();
}
