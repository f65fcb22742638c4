#pragma once

#include "core/DiagnosticLog.h"
#include "ui_kit/NotificationPopup.h"
#include "ui_kit/SingleLineLabel.h"
#include "ui_kit/TessvaneDSPPanel.h"

class LumiscaAudioProcessor;

/** The strip along the bottom: the notification badges at the left (counts of both logs, a
    short flash when they change, a press opens the notification list) and the convolver mode,
    renderer status and build text at the right. The toast strip is laid over the free middle.

    Message thread only; the logs are read without locks. Either log may be null. The list's
    call-out box is closed when the footer goes and stops reading the logs at once. */
class FooterPanel : public TessvaneDSP::TessvaneDSPPanel,
                    public juce::TooltipClient,
                    private juce::Timer
{
public:
    FooterPanel (LumiscaAudioProcessor&, DiagnosticLog* processLog, DiagnosticLog* instanceLog);
    ~FooterPanel() override;

    void resized() override;
    void timerCallback() override;
    juce::String getTooltip() override { return {}; }

    /** A ConvolverModeApplied number (1 .. 11); any other shows "Unknown". */
    void setConvolverMode (int mode);

    /** A SharedResources::OpenGLStatus; forcedOpenGLFailed when the settings forced OpenGL. */
    void setRendererStatus (int status, bool forcedOpenGLFailed);

    void setToastVisible (bool visible);

    static juce::String rendererStatusText (int status);
    static juce::String makeBuildInfoText();

    /** Opens the notification list at the badges, or closes it when it is open. */
    void toggleNotificationList();

    int getConvolverMode() const noexcept   { return convolverMode; }
    int getRendererStatus() const noexcept  { return rendererStatus; }
    int getCount (int level) const noexcept { return juce::isPositiveAndBelow (level, 3) ? counts[(size_t) level] : 0; }
    float getFlashAlpha() const noexcept    { return flashAlpha; }
    juce::Colour getFlashColour() const noexcept { return flashColour; }
    int getTimerRate() const noexcept       { return timerRate; }
    juce::CallOutBox* getNotificationBox() const noexcept { return popupBox.getComponent(); }
    TessvaneDSP::NotificationPopupContainer* getNotificationList() const noexcept { return popupList.getComponent(); }

    /** In the footer's own font at every zoom; a text too long for its box ends in "..." and shows
        whole in its tooltip. */
    TessvaneDSP::SingleLineLabel modeLabel, rendererLabel, buildLabel;

private:
    /** The badge area: paints the three counts and opens the list on a press. */
    class Badges : public juce::Component
    {
    public:
        explicit Badges (FooterPanel& ownerToUse) : owner (ownerToUse) {}
        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override { hovered = true; repaint(); }
        void mouseExit (const juce::MouseEvent&) override  { hovered = false; repaint(); }
        void mouseDown (const juce::MouseEvent&) override  { owner.toggleNotificationList(); }

    private:
        FooterPanel& owner;
        bool hovered = false;
    };

    int countBothLogs (int level) const;
    void updateTimerRate();

    LumiscaAudioProcessor& processor;
    DiagnosticLog* processLog;
    DiagnosticLog* instanceLog;
    Badges badges { *this };
    int convolverMode = 0;
    int rendererStatus = 0;
    bool forcedOpenGLFailed = false;
    bool toastVisible = false;

    std::array<int, 3> counts {};
    int lastProcessChangeCount = 0, lastInstanceChangeCount = 0;
    juce::Component::SafePointer<juce::CallOutBox> popupBox;
    juce::Component::SafePointer<TessvaneDSP::NotificationPopupContainer> popupList;
    juce::Colour flashColour;
    float flashAlpha = 0.0f;
    double flashStartMs = 0.0;
    int flashRank = -1;
    int timerRate = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterPanel)
};
