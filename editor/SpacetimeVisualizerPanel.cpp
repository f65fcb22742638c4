#include "editor/SpacetimeVisualizerPanel.h"

#include "editor/PanelStyle.h"

SpacetimeVisualizerPanel::SpacetimeVisualizerPanel (LumiscaAudioProcessor& p) : processor (p)
{
    applyInsetPanelStyle (*this);
    startTimer (timerIntervalMs);
}

SpacetimeVisualizerPanel::~SpacetimeVisualizerPanel()
{
    stopTimer();
}

void SpacetimeVisualizerPanel::timerCallback() {}
