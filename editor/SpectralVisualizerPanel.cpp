#include "editor/SpectralVisualizerPanel.h"

#include "editor/PanelStyle.h"

SpectralVisualizerPanel::SpectralVisualizerPanel (LumiscaAudioProcessor& p) : processor (p)
{
    applyInsetPanelStyle (*this);
    startTimer (timerIntervalMs);
}

SpectralVisualizerPanel::~SpectralVisualizerPanel()
{
    stopTimer();
}

void SpectralVisualizerPanel::timerCallback() {}
