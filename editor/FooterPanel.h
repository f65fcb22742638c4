#pragma once

#include "core/DiagnosticLog.h"
#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The strip along the bottom: convolver mode, renderer status, build text and the
    notification badges. The toast strip is laid over it by the editor.

    Message thread only; the logs are read without locks. Either log may be null. */
class FooterPanel : public TessvaneDSP::TessvaneDSPPanel
{
public:
    FooterPanel (LumiscaAudioProcessor&, DiagnosticLog* processLog, DiagnosticLog* instanceLog);

    void resized() override;

    /** A ConvolverModeApplied number (1 .. 11). */
    void setConvolverMode (int mode);

    /** A SharedResources::OpenGLStatus; forcedOpenGLFailed when the settings forced OpenGL. */
    void setRendererStatus (int status, bool forcedOpenGLFailed);

    void setToastVisible (bool visible);

    int getConvolverMode() const noexcept   { return convolverMode; }
    int getRendererStatus() const noexcept  { return rendererStatus; }

private:
    LumiscaAudioProcessor& processor;
    DiagnosticLog* processLog;
    DiagnosticLog* instanceLog;
    int convolverMode = 0;
    int rendererStatus = 0;
    bool forcedOpenGLFailed = false;
    bool toastVisible = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterPanel)
};
