#include "editor/FooterPanel.h"

#include "editor/EditorLayout.h"

FooterPanel::FooterPanel (LumiscaAudioProcessor& p, DiagnosticLog* processLogToShow, DiagnosticLog* instanceLogToShow)
    : processor (p), processLog (processLogToShow), instanceLog (instanceLogToShow)
{
    // The window background shows through; only the footer's own items paint.
    setFillBackground (false);
    setDrawBorder (false);
    setPadding (0);
    margin = EditorLayout::panelMargin;
}

void FooterPanel::resized() {}

void FooterPanel::setConvolverMode (int mode)
{
    convolverMode = mode;
    repaint();
}

void FooterPanel::setRendererStatus (int status, bool forcedFailure)
{
    rendererStatus = status;
    forcedOpenGLFailed = forcedFailure;
    repaint();
}

void FooterPanel::setToastVisible (bool visible)
{
    toastVisible = visible;
    repaint();
}
