#include "editor/LumiscaAudioProcessorEditor.h"

#include "core/UiStrings.h"
#include "editor/EditorLayout.h"
#include "editor/FrequencyColourMap.h"
#include "ui_kit/Fonts.h"

using TessvaneDSP::SharedResources;
namespace SettingsKeys = TessvaneDSP::SettingsKeys;
namespace SettingsDefaults = TessvaneDSP::SettingsDefaults;

namespace
{
    // A processor that has delivered blocks is taken as stalled after this many idle ticks.
    constexpr int stallTicks = 6;
    constexpr float dimmedAlpha = 0.3f;
}

int getOpenGLModeSetting()
{
    const auto mode = SharedResources::getSetting (SettingsKeys::openGLMode, SettingsDefaults::openGLMode);
    return mode == "force_software" ? 1 : mode == "force_opengl" ? 2 : 0;
}

LumiscaAudioProcessorEditor::LumiscaAudioProcessorEditor (LumiscaAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      headerPanel (p),
      spacetimePanel (p),
      spectralPanel (p),
      controlPanel (p),
      mainContentPanel (p),
      outputPanel (p),
      footerPanel (p, &SharedResources::getDiagnosticLog(), &p.diagnosticLog),
      toast (&SharedResources::getDiagnosticLog(), &p.diagnosticLog),
      spectrumMonitor (p.spectrumAnalyser)
{
    createParameterAttachments();

    setLookAndFeel (&lookAndFeel);

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 750);
    tooltipWindow->setName ("tooltip");
    tooltipWindow->setLookAndFeel (&tooltipLookAndFeel);

    getUiStringTable();

    headerPanel.zoomCombo.onChange = [this] { applyUiScale(); };

    if (getOpenGLModeSetting() == 1)
    {
        rendererStatus = (int) TessvaneDSP::OpenGLStatus::Disabled;
        rendererStatusRequested = rendererStatusKnown = true;
    }
    else
    {
        openGLContext.attachTo (*this);
    }

    addAndMakeVisible (headerPanel);
    addAndMakeVisible (spacetimePanel);
    addAndMakeVisible (spectralPanel);

    // The processor may have been left with its analyser feed off by an earlier window.
    lastShowVisualisersSetting = SharedResources::getSetting (SettingsKeys::showVisualisers, SettingsDefaults::showVisualisers);
    setVisualisersVisible (lastShowVisualisersSetting != "0");
    processor.analyserFeedEnabled = visualisersVisible;

    addAndMakeVisible (controlPanel);
    addAndMakeVisible (mainContentPanel);
    addAndMakeVisible (outputPanel);
    addAndMakeVisible (footerPanel);
    addAndMakeVisible (toast);
    toast.setOnVisibilityChanged ([this] (bool visible) { footerPanel.setToastVisible (visible); });
    toast.toFront (false);

    bypassLabel.setText ("BYPASSED", juce::dontSendNotification);
    bypassLabel.setJustificationType (juce::Justification::centred);
    bypassLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    bypassLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (bypassLabel);
    bypassLabel.toFront (false);

    addChildComponent (spectralSpinner);
    addChildComponent (spacetimeSpinner);

    footerPanel.setRendererStatus (rendererStatus, false);

    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);

    processor.onConvolverModeApplied = [safeThis] (ConvolverModeApplied mode)
    {
        if (safeThis != nullptr)
            safeThis->handleConvolverModeApplied (mode);
    };
    footerPanel.setConvolverMode (processor.convolverModeIndex);

    addKeyListener (this);
    setWantsKeyboardFocus (true);

    FrequencyColourMap::loadFromJson ("Lumisca Smooth");
    setBufferedToImage (true);

    processor.onRoomLoaded = [safeThis] (bool success)
    {
        if (safeThis != nullptr)
            safeThis->handleRoomLoadFinished (success);
    };

    processor.onUserIRLoadFailed = [safeThis] (const juce::String& text)
    {
        if (safeThis != nullptr)
            safeThis->handleUserIRImportFailed (text);
    };

    installRoomSelectorHandlers();
    mainContentPanel.roomSelector.refreshFromProcessor();
    lastHasPositionalIRs = processor.hasPositionalIRs;
    mainContentPanel.setXYPadLocked (! lastHasPositionalIRs);

    lastVisualsCleanSetting = SharedResources::getSetting (SettingsKeys::visualsClean, SettingsDefaults::visualsClean);
    setCleanVisuals (lastVisualsCleanSetting == "1");

    const auto height = EditorLayout::designHeight (visualisersVisible);
    setSize (EditorLayout::designWidth, height);
    setResizable (true, true);
    setResizeLimits (EditorLayout::designWidth, height, EditorLayout::maxWidth, EditorLayout::maxHeight);

    startTimerHz (30);

    lastBpmLock = processor.isBpmLockOn();
    updateReverbTimeAttachment (lastBpmLock);
    lastHostTempo = processor.hasHostTempo();
}

LumiscaAudioProcessorEditor::~LumiscaAudioProcessorEditor()
{
    stopTimer();
    processor.onConvolverModeApplied = nullptr;
    processor.onRoomLoaded = nullptr;
    processor.onUserIRLoadFailed = nullptr;

    openGLContext.detach();

    tooltipWindow->setLookAndFeel (nullptr);
    tooltipWindow.reset();
    setLookAndFeel (nullptr);
}

void LumiscaAudioProcessorEditor::createParameterAttachments()
{
    // Each panel's widgets are attached here, in this order, once the panel has them.

    // Control panel: monoInput, overallDistanceDelay, stereoDistanceDelay, distanceAttenuate.

    // Output panel: earlyLateMix.

    // Main content, the XY pad's sliders: sourceLocationX, sourceLocationY.

    // Control panel: roomLCFreq, roomHCFreq, fadeTime (the reverb-time knob is
    // updateReverbTimeAttachment's).
}

void LumiscaAudioProcessorEditor::updateReverbTimeAttachment (bool)
{
    reverbTimeAttachment.reset();
    bpmReverbTimeAttachment.reset();
}

//==================================================================================================
void LumiscaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void LumiscaAudioProcessorEditor::resized()
{
    const auto s = getUiScale();
    const auto cells = EditorLayout::computeCells (getWidth(), getHeight(), s, visualisersVisible);

    headerPanel.setBounds (cells.header);

    if (visualisersVisible)
    {
        spacetimePanel.setBounds (cells.spacetime);
        spectralPanel.setBounds (cells.spectral);
    }

    footerPanel.setBounds (cells.footer);
    controlPanel.setBounds (cells.control);
    mainContentPanel.setBounds (cells.mainContent);
    outputPanel.setBounds (cells.output);

    bypassLabel.setBounds (mainContentPanel.getXYPadArea() + mainContentPanel.getPosition());
    bypassLabel.setFont (TessvaneDSP::makeFont (20.0f * s));
    bypassLabel.toFront (false);

    if (spectrumMonitorShown)
    {
        const auto w = juce::jmin (juce::jmax (getWidth() - 100, 0), 500);
        const auto h = juce::jmin (juce::jmax (getHeight() - 100, 0), 250);
        spectrumMonitor.setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
    }

    if (dialogBackdrop != nullptr)
        dialogBackdrop->setBounds (getLocalBounds());

    if (dialogPanel != nullptr)
    {
        dialogPanel->setScale (s);
        const auto w = juce::jmin (juce::jmax (getWidth() - 20, 100), juce::roundToInt ((float) dialogWidth * s));
        const auto h = juce::jmin (juce::jmax (getHeight() - 20, 100), juce::roundToInt ((float) dialogHeight * s));
        dialogPanel->setBounds (getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h);
    }

    toast.setBounds (footerPanel.getBounds());

    if (dialogBackdrop != nullptr)
        dialogBackdrop->toFront (false);

    if (dialogPanel != nullptr)
        dialogPanel->toFront (true);
}

void LumiscaAudioProcessorEditor::focusGained (FocusChangeType)
{
    // A window that regains the focus (a click on it, the host's window activated) would
    // otherwise take the keys away from the dialog it shows.
    if (dialogPanel != nullptr && dialogPanel->isShowing())
        dialogPanel->grabKeyboardFocus();
}

//==================================================================================================
juce::Point<int> LumiscaAudioProcessorEditor::clampToMainDisplay (juce::Point<int> size)
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return { juce::jmin (size.x, display->userArea.getWidth() - 100), juce::jmin (size.y, display->userArea.getHeight() - 100) };

    return size;
}

void LumiscaAudioProcessorEditor::applyUiScale()
{
    const auto scale = EditorLayout::scaleForZoomId (headerPanel.zoomCombo.getSelectedId());

    for (auto* panel : std::initializer_list<TessvaneDSP::TessvaneDSPPanel*> { &headerPanel, &spacetimePanel, &spectralPanel,
                                                                                &controlPanel, &mainContentPanel, &outputPanel,
                                                                                &footerPanel })
        panel->setScaleIncludingChildren (scale);

    toast.setScale (scale);
    lookAndFeel.scale = scale;
    tooltipLookAndFeel.scale = scale;

    const auto size = clampToMainDisplay (EditorLayout::windowSizeForScale (scale, visualisersVisible));
    setResizeLimits (size.x, size.y, EditorLayout::maxWidth, EditorLayout::maxHeight);
    setSize (size.x, size.y);
    centreWithSize (size.x, size.y);
    resized();   // the panels' scale changed even when the size did not
    repaint();
}

void LumiscaAudioProcessorEditor::setVisualisersVisible (bool show)
{
    if (show == visualisersVisible)
        return;

    visualisersVisible = show;
    spacetimePanel.setVisible (show);
    spectralPanel.setVisible (show);
    setVisualiserTimersRunning (show);

    // Spinners over a hidden row would keep turning unseen.
    if (! show)
    {
        for (auto* spinner : { &spectralSpinner, &spacetimeSpinner })
        {
            spinner->stopTimer();
            spinner->setVisible (false);
        }
    }

    processor.analyserFeedEnabled = show;

    const auto s = getUiScale();
    const auto row = EditorLayout::truncScaled (EditorLayout::visualiserRowHeight, s);
    const auto minHeight = EditorLayout::truncScaled (EditorLayout::designHeightWithoutVisualisers, s) + (show ? row : 0);
    const auto wanted = show ? getHeight() + row : getHeight() - row;

    // The same display limit as a zoom change, so a tall row never pushes the window off-screen.
    const auto size = clampToMainDisplay ({ getWidth(), juce::jmax (minHeight, wanted) });
    setResizeLimits (juce::jmin (EditorLayout::truncScaled (EditorLayout::designWidth, s), size.x),
                     juce::jmin (minHeight, size.y), EditorLayout::maxWidth, EditorLayout::maxHeight);
    setBounds (getX(), getY(), getWidth(), size.y);
    resized();
}

void LumiscaAudioProcessorEditor::setVisualiserTimersRunning (bool running)
{
    if (running)
    {
        spectralPanel.startTimer (SpectralVisualizerPanel::timerIntervalMs);
        spacetimePanel.startTimer (SpacetimeVisualizerPanel::timerIntervalMs);
    }
    else
    {
        spectralPanel.stopTimer();
        spacetimePanel.stopTimer();
    }
}

void LumiscaAudioProcessorEditor::setCleanVisuals (bool clean)
{
    if (clean == cleanVisuals)
        return;

    cleanVisuals = clean;
}

void LumiscaAudioProcessorEditor::hideVisualiserSpinners()
{
    if (! visualisersVisible)
        return;

    for (auto* spinner : { &spectralSpinner, &spacetimeSpinner })
    {
        spinner->stopTimer();
        spinner->setVisible (false);
    }

    spectralPanel.setAlpha (spectralPanel.dimmed ? dimmedAlpha : 1.0f);
    spacetimePanel.setAlpha (spacetimePanel.dimmed ? dimmedAlpha : 1.0f);
}

void LumiscaAudioProcessorEditor::toggleSpectrumMonitor()
{
    spectrumMonitorShown = ! spectrumMonitorShown;

    if (spectrumMonitorShown)
    {
        addAndMakeVisible (spectrumMonitor);
        spectrumMonitor.toFront (false);
        resized();
    }
    else
    {
        removeChildComponent (&spectrumMonitor);
    }

    repaint();
}

//==================================================================================================
void LumiscaAudioProcessorEditor::timerCallback()
{
    updateBypassAndStall();
}

void LumiscaAudioProcessorEditor::updateBypassAndStall()
{
    const auto blocks = processor.processedBlockCount.exchange (0);

    if (blocks > 0)
    {
        sawProcessing = true;
        idleTicks = 0;
    }
    else if (sawProcessing)
    {
        ++idleTicks;
    }

    const bool state = processor.bypassed.load() || (sawProcessing && idleTicks >= stallTicks);
    const bool outOfStep = outputPanel.dimmed != state || controlPanel.dimmed != state || mainContentPanel.dimmed != state
                           || spectralPanel.dimmed != state || spacetimePanel.dimmed != state
                           || bypassLabel.isVisible() != state;

    if (state == lastStalledOrBypassed && ! outOfStep)
        return;

    if (state && ! lastStalledOrBypassed)
        processor.resetMeters();

    const auto alpha = state ? dimmedAlpha : 1.0f;
    outputPanel.setDimmed (state);
    controlPanel.setDimmed (state);
    mainContentPanel.dimmed = state;
    mainContentPanel.setAlpha (alpha);
    spectralPanel.dimmed = state;
    spectralPanel.setAlpha (alpha);
    spacetimePanel.dimmed = state;
    spacetimePanel.setAlpha (alpha);

    bypassLabel.setVisible (state);
    if (state)
        bypassLabel.toFront (false);

    lastStalledOrBypassed = state;
}

void LumiscaAudioProcessorEditor::parameterChanged (const juce::String&, float) {}

void LumiscaAudioProcessorEditor::radioButtonSelectionChanged (TessvaneDSP::TessvaneDSPRadioButton*, int) {}

bool LumiscaAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() == '`')
    {
        toggleSpectrumMonitor();
        return true;
    }

    return false;
}

void LumiscaAudioProcessorEditor::handleConvolverModeApplied (ConvolverModeApplied mode)
{
    footerPanel.setConvolverMode ((int) mode);
}

void LumiscaAudioProcessorEditor::handleRoomLoadFinished (bool success)
{
    auto& selector = mainContentPanel.roomSelector;
    selector.setLoading (false);
    hideVisualiserSpinners();
    selector.refreshFromProcessor();

    if (success && SharedResources::getSetting (SettingsKeys::autoDismissRoomBrowserOnLoad,
                                                SettingsDefaults::autoDismissRoomBrowserOnLoad) == "1")
        selector.closePopup();
}

void LumiscaAudioProcessorEditor::handleUserIRImportFailed (const juce::String& text)
{
    mainContentPanel.roomSelector.showUserIRError (text);
}

void LumiscaAudioProcessorEditor::installRoomSelectorHandlers()
{
    // The selector is this editor's own child: its callbacks never outlive the editor.
    auto& selector = mainContentPanel.roomSelector;

    selector.onRoomSelected = [this] (const juce::String& roomId)
    {
        mainContentPanel.roomSelector.setLoading (true);
        processor.requestRoomLoad (roomId);
    };

    selector.onUserIRFileSelected = [this] (const juce::File& file)
    {
        mainContentPanel.roomSelector.setLoading (true);
        processor.requestUserIRLoad (file);
    };

    // The switch reloads the current user IR with the new setting, when its file is still one.
    selector.onSpatialiseChanged = [this]
    {
        auto& roomSelector = mainContentPanel.roomSelector;
        roomSelector.checkUserIRFileInBackground (juce::File (roomSelector.getCurrentRoom().userIRPath),
                                                  [this] (const juce::File& file)
                                                  {
                                                      mainContentPanel.roomSelector.setLoading (true);
                                                      processor.requestUserIRLoad (file);
                                                  });
    };
}

//==================================================================================================
bool LumiscaAudioProcessorEditor::showModalPanel (juce::Component* anchor,
                                                  std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel>& panel,
                                                  int width, int height)
{
    if (panel == nullptr)
        return false;

    LumiscaAudioProcessorEditor* editor = nullptr;
    for (auto* c = anchor; c != nullptr && editor == nullptr; c = c->getParentComponent())
        editor = dynamic_cast<LumiscaAudioProcessorEditor*> (c);

    if (editor == nullptr)
        return false;

    editor->showBackdropDialog (std::move (panel), width, height);
    return true;
}

void LumiscaAudioProcessorEditor::showBackdropDialog (std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> panel,
                                                      int width, int height)
{
    if (panel == nullptr)
        return;

    closeBackdropDialog();
    dialogWidth = juce::jmax (width, 1);
    dialogHeight = juce::jmax (height, 1);
    dialogPanel = std::move (panel);

    auto* shown = dialogPanel.get();
    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);

    shown->onClose = [previous = std::move (shown->onClose), safeThis, shown] {
        if (previous)
            previous();

        // Only this panel's own overlay: a newer one may have replaced it.
        if (safeThis != nullptr && safeThis->dialogPanel.get() == shown)
            safeThis->closeBackdropDialog();
    };

    dialogBackdrop = std::make_unique<TessvaneDSP::DialogBackdrop>();
    dialogBackdrop->onClick = [] {};   // clicks outside the dialog never close it

    addAndMakeVisible (*dialogBackdrop);
    addAndMakeVisible (*shown);
    resized();
    shown->toFront (false);
    shown->grabKeyboardFocus();
}

void LumiscaAudioProcessorEditor::closeBackdropDialog()
{
    if (dialogPanel == nullptr && dialogBackdrop == nullptr)
        return;

    if (dialogBackdrop != nullptr)
        removeChildComponent (dialogBackdrop.get());
    if (dialogPanel != nullptr)
        removeChildComponent (dialogPanel.get());

    dialogWidth = dialogHeight = 0;

    // The panel may be running its own close callback right now, so it goes on a later turn.
    struct Leftovers
    {
        std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> panel;
        std::unique_ptr<TessvaneDSP::DialogBackdrop> backdrop;
    };
    auto leftovers = std::make_shared<Leftovers> (Leftovers { std::move (dialogPanel), std::move (dialogBackdrop) });
    juce::MessageManager::callAsync ([leftovers] { leftovers->panel.reset(); leftovers->backdrop.reset(); });

    repaint();
}
