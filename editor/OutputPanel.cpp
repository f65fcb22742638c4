#include "editor/OutputPanel.h"

#include "editor/PanelStyle.h"

OutputPanel::OutputPanel (LumiscaAudioProcessor& p) : processor (p)
{
    applyInsetPanelStyle (*this);
}

void OutputPanel::resized() {}

void OutputPanel::setDimmed (bool shouldBeDimmed)
{
    dimmed = shouldBeDimmed;

    for (auto* child : getChildren())
        child->setAlpha (dimmed ? 0.3f : 1.0f);

    repaint();
}
