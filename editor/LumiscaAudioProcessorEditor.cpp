/*
 * Builds the plug-in window and keeps it in step with the processor, the shared settings and the
 * host. User actions go from panel callbacks to the processor; changes coming back are largely
 * polled by a 30 Hz timer, because parameterChanged may run on the audio thread and only raises
 * flags. A scale or visibility change sets limits and size, then resized places the panels and
 * restores the stacking. Deferred callbacks hold a SafePointer, and the destructor withdraws the
 * listeners and callbacks left with objects that outlive the window.
 */
#include "editor/LumiscaAudioProcessorEditor.h"

#include "core/UiStrings.h"
#include "editor/EditorLayout.h"
#include "editor/KeyStateAtEvent.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/FrequencyColourMap.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"
#include "ui_kit/TessvaneDSPToggleButton.h"

#include "BinaryData.h"

#include <algorithm>
#include <tuple>
#include <utility>

using TessvaneDSP::SharedResources;
using TessvaneDSP::Palette;
using TessvaneDSP::TessvaneDSPRotarySlider;
using TessvaneDSP::TessvaneDSPToggleButton;
namespace SettingsKeys = TessvaneDSP::SettingsKeys;
namespace SettingsDefaults = TessvaneDSP::SettingsDefaults;

namespace
{
    // A processor that has delivered blocks is taken as stalled after this many idle ticks.
    constexpr int stallTicks = 6;
    // Used for panels whose processor is bypassed or stalled, whereas loadingAlpha, about 0.35,
    // fades the two visualisers while a room loads.
    constexpr float dimmedAlpha = 0.3f;
    constexpr float loadingAlpha = 89.0f / 255.0f;

    /** The widget of this type with this component ID anywhere below root, or null. */
    template <typename Widget>
    Widget* findWidget (const juce::Component& root, const char* componentId)
    {
        // Depth first: a child is tested before its own descendants. One with the right ID but
        // another type does not end the search, and its descendants are still looked through.
        for (auto* child : root.getChildren())
        {
            if (child->getComponentID() == componentId)
                if (auto* widget = dynamic_cast<Widget*> (child))
                    return widget;

            if (auto* found = findWidget<Widget> (*child, componentId))
                return found;
        }

        return nullptr;
    }

    juce::MemoryBlock resourceData (const char* name)
    {
        // The bytes are copied into the block. An unknown name gives an empty block, so callers
        // need no null test.
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    }

    void setAccessoryIconFromResource (TessvaneDSPRotarySlider& knob, const char* name)
    {
        const auto data = resourceData (name);
        knob.setAccessoryIcon (data.getData(), data.getSize(), 24.0f);
    }
}

int getOpenGLModeSetting()
{
    // Mode 1 keeps the context from being attached at all. Modes 0 and 2 both attach it and differ
    // only when OpenGL fails, which applyRendererStatus then reports as a forced mode that failed.
    // Any other text counts as 0.
    const auto mode = SharedResources::getSetting (SettingsKeys::openGLMode, SettingsDefaults::openGLMode);
    return mode == "force_software" ? 1 : mode == "force_opengl" ? 2 : 0;
}

// The order of the steps matters: the stored visualiser choice is applied before the window size
// is worked out from it, and the last-seen values for room, settings, BPM lock and tempo are
// filled in so that the first timer tick reacts to real changes only.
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
    // The reverb-time knob is left out here: which parameter it follows depends on the BPM lock,
    // so updateReverbTimeAttachment connects it further down.
    createParameterAttachments();

    setLookAndFeel (&lookAndFeel);

    // Tooltips wait 750 ms and use a look-and-feel of their own, which the destructor takes away
    // before the tooltip window is deleted.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 750);
    tooltipWindow->setName ("tooltip");
    tooltipWindow->setLookAndFeel (&tooltipLookAndFeel);

    getUiStringTable();

    headerPanel.zoomCombo.onChange = [this] { applyUiScale(); };

    // There are three ways to start. Software mode attaches nothing and knows its status at once;
    // an open system dialog puts the attachment off until resumeOpenGLAfterDialogs; otherwise the
    // context is attached now and the timer asks for its status later.
    if (getOpenGLModeSetting() == 1)
    {
        rendererStatus = (int) TessvaneDSP::OpenGLStatus::Disabled;
        rendererStatusRequested = rendererStatusKnown = true;
    }
    else if (TessvaneDSP::SystemFileChooser::isAnySystemDialogOpen())
    {
        openGLPausedForDialog = true;
    }
    else
    {
        openGLContext.attachTo (*this);
    }

    TessvaneDSP::SystemFileChooser::addListener (this);

    addAndMakeVisible (headerPanel);
    addAndMakeVisible (spacetimePanel);
    addAndMakeVisible (spectralPanel);

    // The processor may have been left with its analyser feed off by an earlier window.
    lastShowVisualisersSetting = SharedResources::getSetting (SettingsKeys::showVisualisers, SettingsDefaults::showVisualisers);
    // A stored "0" already changes the window's size here. That size is provisional: the final one
    // is set further down from windowSizeAtScale.
    setVisualisersVisible (lastShowVisualisersSetting != "0");
    // Needed beside the call above, which returns before it reaches the feed when the stored
    // choice equals the current one.
    processor.analyserFeedEnabled = visualisersVisible;

    addAndMakeVisible (controlPanel);
    addAndMakeVisible (mainContentPanel);
    addAndMakeVisible (outputPanel);
    addAndMakeVisible (footerPanel);
    addAndMakeVisible (toast);

    // A footer without its badges and build text keeps the toast's own strip.
    if (findWidget<juce::Component> (footerPanel, EditorWidgetIds::notificationBadges) != nullptr
        && findWidget<juce::Component> (footerPanel, EditorWidgetIds::buildInfoLabel) != nullptr)
        toast.setBoundsProvider ([this] { return getToastArea(); });

    toast.setOnVisibilityChanged ([this] (bool visible) { footerPanel.setToastVisible (visible); });
    toast.toFront (false);

    bypassLabel.setText ("BYPASSED", juce::dontSendNotification);
    bypassLabel.setJustificationType (juce::Justification::centred);
    bypassLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    // Mouse clicks go through the label to the XY pad that it covers.
    bypassLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (bypassLabel);
    bypassLabel.toFront (false);

    addChildComponent (spectralSpinner);
    addChildComponent (spacetimeSpinner);

    // The spectral view analyses a new room in the background; its spinner turns meanwhile.
    spectralPanel.onAnalysingChanged = [this] (bool busy)
    {
        // An analysis that begins while the row is hidden leaves the spinner off;
        // followLoadingInVisualiserRow calls this again when the row comes back.
        if (busy && visualisersVisible)
        {
            const auto side = EditorLayout::roundScaled (32.0f, getUiScale());
            spectralSpinner.setBounds (spectralPanel.getBounds().withSizeKeepingCentre (side, side));
            spectralSpinner.start();
            spectralSpinner.toFront (false);
        }
        else
        {
            spectralSpinner.stopTimer();
            spectralSpinner.setVisible (false);
        }
    };

    footerPanel.setRendererStatus (rendererStatus, false);

    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);

    // The processor outlives its editor, so the callback checks that the window still exists; the
    // destructor clears it as well.
    processor.onConvolverModeApplied = [safeThis] (ConvolverModeApplied mode)
    {
        if (safeThis != nullptr)
            safeThis->handleConvolverModeApplied (mode);
    };
    // The callback reports later changes only, so the mode already in use is shown here.
    footerPanel.setConvolverMode (processor.convolverModeIndex);

    addKeyListener (this);
    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    FrequencyColourMap::loadFromJson ("Lumisca Smooth");
    setBufferedToImage (true);

    if (auto* selector = findWidget<TessvaneDSP::TessvaneDSPRadioButton> (controlPanel, EditorWidgetIds::gainMatchSelector))
        selector->addListener (this);

    // The raw value is a float that stands for an index. Adding 0.5 before the cast rounds it:
    // 0.9999 gives 1, where a bare cast would give 0.
    if (auto* gain = processor.parameters.getRawParameterValue (ParameterIds::gainCompensation))
        applyGainMatchMode ((int) (gain->load() + 0.5f));

    mainContentPanel.roomSelector.onRoomSelected = [this] (const juce::String& roomId) { handleRoomChosen (roomId); };
    mainContentPanel.roomSelector.onUserIRFileSelected = [this] (const juce::File& file) { handleUserIRFileChosen (file); };
    mainContentPanel.roomSelector.onSpatialiseChanged = [this] { reloadLastUserIR(); };
    controlPanel.presetField.onPresetApplied = [this] { handlePresetApplied(); };
    controlPanel.presetField.onPresetAppliedNoRoomLoad = [this] { handlePresetAppliedNoRoomLoad(); };

    // A restore on the message thread reports its room from inside the host's state call, where
    // the plug-in's wrapper drops gesture ends: a drag the new room locks must end outside it.
    processor.onRoomLoaded = [safeThis] (bool success)
    {
        juce::MessageManager::callAsync ([safeThis, success]
        {
            if (safeThis != nullptr)
                safeThis->handleRoomLoadFinished (success);
        });
    };

    processor.onUserIRLoadFailed = [safeThis] (const juce::String& text)
    {
        if (safeThis != nullptr)
            safeThis->handleUserIRImportFailed (text);
    };

    // A room may have been loaded before the window opened, so the selector and the pad lock start
    // from the processor's present state instead of waiting for a change.
    mainContentPanel.roomSelector.refreshFromProcessor();
    lastHasPositionalIRs = processor.hasPositionalIRs;
    mainContentPanel.setXYPadLocked (! lastHasPositionalIRs);

    for (auto* id : { ParameterIds::sourceLocationX, ParameterIds::sourceLocationY, ParameterIds::gainCompensation })
        processor.parameters.addParameterListener (id, this);

    lastVisualsCleanSetting = SharedResources::getSetting (SettingsKeys::visualsClean, SettingsDefaults::visualsClean);
    setCleanVisuals (lastVisualsCleanSetting == "1");

    // 100 %, or less when the display cannot hold that.
    const auto scale = EditorLayout::fittedScale (1.0f, visualisersVisible, mainDisplayUserArea());
    if (! juce::approximatelyEqual (scale, 1.0f))
        setPanelScale (scale);

    const auto size = EditorLayout::windowSizeAtScale (scale, visualisersVisible);
    setSize (size.x, size.y);
    setResizable (true, true);
    // The scaled design size is the lower limit too, so dragging can only enlarge the window; a
    // smaller one takes a smaller zoom.
    setResizeLimits (size.x, size.y, EditorLayout::maxWidth, EditorLayout::maxHeight);

    startTimerHz (30);

    lastBpmLock = processor.isBpmLockOn();
    updateReverbTimeAttachment (lastBpmLock);
    lastHostTempo = processor.hasHostTempo();

    // followReverbTimeState acts on changes only, so a host that has no tempo when the window
    // opens needs its icon set here.
    if (! lastHostTempo)
        if (auto* knob = findWidget<TessvaneDSPRotarySlider> (controlPanel, EditorWidgetIds::reverbTimeKnob))
        {
            setAccessoryIconFromResource (*knob, "bpmunavailable_svg");
            knob->setAccessoryIconColour (Palette::textSecondary);
        }

    headerPanel.onHelpClicked = [this] (juce::Button* button) { showHelpMenu (button); };
    headerPanel.onSettingsClicked = [this] (juce::Button* button) { showSettingsMenu (button); };
}

LumiscaAudioProcessorEditor::~LumiscaAudioProcessorEditor()
{
    // The timer and the focus listener stop first, so that neither calls into a window that is
    // being taken apart.
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (auto* top = keyListenedTopLevel.getComponent())
        top->removeKeyListener (this);

    // A header menu and the diagnostics window shown from this window go with it.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    // The pointer is null when that window has already been closed, and deleting null does
    // nothing.
    delete diagnosticsWindow.getComponent();

    // A load that ends after the window has closed then finds no callback to run.
    processor.onConvolverModeApplied = nullptr;
    processor.onRoomLoaded = nullptr;
    processor.onUserIRLoadFailed = nullptr;

    if (auto* selector = findWidget<TessvaneDSP::TessvaneDSPRadioButton> (controlPanel, EditorWidgetIds::gainMatchSelector))
        selector->removeListener (this);

    for (auto* id : { ParameterIds::gainCompensation, ParameterIds::sourceLocationX, ParameterIds::sourceLocationY })
        processor.parameters.removeParameterListener (id, this);

    TessvaneDSP::SystemFileChooser::removeListener (this);
    // Detached while the panels still exist, since the context renders this component and its
    // children.
    openGLContext.detach();

    // JUCE expects a look-and-feel to have no users left when it is destroyed. Both are members
    // here, so the components let go of them before the members are torn down.
    tooltipWindow->setLookAndFeel (nullptr);
    tooltipWindow.reset();
    setLookAndFeel (nullptr);
}

void LumiscaAudioProcessorEditor::createParameterAttachments()
{
    // Each panel's widgets are attached here, in this order, once the panel has them.

    // Control panel: monoInput, overallDistanceDelay, stereoDistanceDelay, distanceAttenuate.
    monoInputAttachment = std::make_unique<ButtonAttachment> (processor.parameters, ParameterIds::monoInput, controlPanel.inputToggle);
    overallDistanceDelayAttachment = std::make_unique<ButtonAttachment> (processor.parameters, ParameterIds::overallDistanceDelay,
                                                                         controlPanel.distanceDelayToggle);
    stereoDistanceDelayAttachment = std::make_unique<ButtonAttachment> (processor.parameters, ParameterIds::stereoDistanceDelay,
                                                                        controlPanel.binauralDelayToggle);
    distanceAttenuateAttachment = std::make_unique<ButtonAttachment> (processor.parameters, ParameterIds::distanceAttenuate,
                                                                      controlPanel.attenuationToggle);

    // Output panel: earlyLateMix.
    earlyLateMixAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::earlyLateMix, outputPanel.mixKnob);

    // Main content, the XY pad's sliders: sourceLocationX, sourceLocationY. Each drag is one
    // gesture on both parameters.
    auto& pad = mainContentPanel.xyPad;
    sourceLocationXAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::sourceLocationX, pad.xSlider);
    sourceLocationYAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::sourceLocationY, pad.ySlider);
    pad.setGestureParameters (processor.parameters.getParameter (ParameterIds::sourceLocationX),
                              processor.parameters.getParameter (ParameterIds::sourceLocationY));

    // Control panel: roomLCFreq, roomHCFreq, fadeTime (the reverb-time knob is
    // updateReverbTimeAttachment's).
    roomLCFreqAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::roomLCFreq, controlPanel.lowCutKnob);
    roomHCFreqAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::roomHCFreq, controlPanel.highCutKnob);
    fadeTimeAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::fadeTime, controlPanel.fadeTimeKnob);

}

void LumiscaAudioProcessorEditor::updateReverbTimeAttachment (bool bpmLockOn)
{
    // Both attachments go before a new one is made. One left alive while the knob takes over the
    // other parameter's range could write the adjusted knob value into its own parameter.
    reverbTimeAttachment.reset();
    bpmReverbTimeAttachment.reset();

    // The knob's "off" end is 64 beats under BPM lock, else the whole impulse response.
    auto& knob = controlPanel.reverbTimeKnob;
    const auto offValue = bpmLockOn ? 64.0 : 1.0;
    knob.setSpecialValueText (offValue, "off");
    // A double-click returns the knob to "off", and so does a single click with Alt held.
    knob.setDoubleClickReturnValue (true, offValue, juce::ModifierKeys::altModifier);

    if (bpmLockOn)
        bpmReverbTimeAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::bpmReverbTime, knob);
    else
        reverbTimeAttachment = std::make_unique<SliderAttachment> (processor.parameters, ParameterIds::reverbTime, knob);

    // The texts are rebuilt after the swap, because the same knob now speaks for another parameter
    // with another "off" value, and the fade's text depends on the reverb time.
    controlPanel.updateBpmAccessoryColour();
    knob.updateValueText();
    controlPanel.updateFadeOffText();
}

//==================================================================================================
void LumiscaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void LumiscaAudioProcessorEditor::resized()
{
    // Places everything from the cells for the current size and scale, then rebuilds the stacking
    // from the bottom up: the rooms help's backdrop, the help, and each hosted dialog with its
    // backdrop, the newest last. Other methods also call it directly, since a change of scale or
    // visibility can leave the size as it was.
    const auto s = getUiScale();
    const auto cells = EditorLayout::computeCells (getWidth(), getHeight(), s, visualisersVisible);

    headerPanel.setBounds (cells.header);

    // Hidden panels keep their old bounds; they get new ones from the resized call that follows
    // showing the row.
    if (visualisersVisible)
    {
        spacetimePanel.setBounds (cells.spacetime);
        spectralPanel.setBounds (cells.spectral);
    }

    footerPanel.setBounds (cells.footer);
    controlPanel.setBounds (cells.control);
    mainContentPanel.setBounds (cells.mainContent);
    outputPanel.setBounds (cells.output);

    // The pad area is in the panel's own coordinates, and adding the panel's position turns it
    // into the editor's.
    bypassLabel.setBounds (mainContentPanel.getXYPadArea() + mainContentPanel.getPosition());
    bypassLabel.setFont (TessvaneDSP::makeFont (20.0f * s));
    bypassLabel.toFront (false);

    if (spectrumMonitorShown)
    {
        // Leaves a margin of at least 50 pixels on each side and stops at 500 x 250: an editor 480
        // wide gives 380, one 900 wide gives 500.
        const auto w = juce::jmin (juce::jmax (getWidth() - 100, 0), 500);
        const auto h = juce::jmin (juce::jmax (getHeight() - 100, 0), 250);
        spectrumMonitor.setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
    }

    if (roomsHelp != nullptr)
    {
        const auto body = cells.body;
        if (roomsHelpBackdrop != nullptr)
            roomsHelpBackdrop->setBounds (body);

        roomsHelp->setScale (s);
        roomsHelp->setBounds (EditorLayout::computeRoomsHelpBounds (getWidth(), body, s));
    }

    layOutHostedDialogs();
    toast.setBounds (footerPanel.getBounds());

    if (roomsHelpBackdrop != nullptr)
        roomsHelpBackdrop->toFront (false);

    // The argument says whether to take the keyboard. With a hosted dialog open the help must not,
    // because that dialog lies above it.
    if (roomsHelp != nullptr)
        roomsHelp->toFront (hostedDialogs.empty());

    for (auto& dialog : hostedDialogs)
    {
        dialog.backdrop->toFront (false);
        // Only the newest dialog takes the keyboard; the ones below it are stacked without focus.
        dialog.panel->toFront (&dialog == &hostedDialogs.back());
    }
}

void LumiscaAudioProcessorEditor::layOutHostedDialogs()
{
    const auto s = getUiScale();

    // Dialogs hidden beneath another one are laid out too, so they have the right bounds when they
    // come back.
    for (auto& dialog : hostedDialogs)
    {
        dialog.backdrop->setBounds (getLocalBounds());
        dialog.panel->setScale (s);
        // The scaled width, cut to the window less 20 pixels: a dialog 400 wide at scale 1.5 wants
        // 600 and gets 480 in a window 500 wide. In a very small window that limit stops falling
        // at 100.
        const auto w = juce::jmin (juce::jmax (getWidth() - 20, 100), juce::roundToInt ((float) dialog.width * s));
        const auto h = juce::jmin (juce::jmax (getHeight() - 20, 100), juce::roundToInt ((float) dialog.height * s));
        dialog.panel->setBounds (getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h);
    }
}

juce::Component* LumiscaAudioProcessorEditor::getKeyboardKeeper() const
{
    // The hosted dialog is asked first because it is stacked above the rooms help. A component
    // that is not showing cannot take the focus, so it is passed over.
    if (auto* top = getModalPanel(); top != nullptr && top->isShowing())
        return top;

    if (roomsHelp != nullptr && roomsHelp->isShowing())
        return roomsHelp.get();

    return nullptr;
}

void LumiscaAudioProcessorEditor::focusGained (FocusChangeType)
{
    // A window that regains the focus (a click on it, the host's window activated) would
    // otherwise take the keys away from the dialog it shows.
    if (auto* keeper = getKeyboardKeeper())
        keeper->grabKeyboardFocus();
}

void LumiscaAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    // When a menu closes, the window system hands the focus back to the control that opened it,
    // which may come after a dialog chosen from that menu took it: the dialog keeps the keys.
    if (focused == nullptr || ! (focused == this || isParentOf (focused)))
        return;

    // Acts only when the focus landed in this window but outside the keeper. Grabbing it makes
    // JUCE report a focus change again, and that second call ends here because the focus is then
    // inside the keeper.
    if (auto* keeper = getKeyboardKeeper(); keeper != nullptr && keeper != focused && ! keeper->isParentOf (focused))
        keeper->grabKeyboardFocus();
}

void LumiscaAudioProcessorEditor::parentHierarchyChanged()
{
    // With no widget of the plug-in's window focused, its keys go to the component that holds
    // the window and from there upwards, never down to this one.
    auto* top = getTopLevelComponent();
    // Without a parent the editor is its own top level. It already listens to its own keys from
    // the constructor, and a second registration is not wanted.
    if (top == this)
        top = nullptr;

    if (top == keyListenedTopLevel.getComponent())
        return;

    // The listener moves with the window: the old holder must drop it, or keys pressed there would
    // still reach this editor.
    if (auto* previous = keyListenedTopLevel.getComponent())
        previous->removeKeyListener (this);

    keyListenedTopLevel = top;

    if (top != nullptr)
        top->addKeyListener (this);
}

//==================================================================================================
juce::Rectangle<int> LumiscaAudioProcessorEditor::mainDisplayUserArea()
{
    // With no display known the result is empty, and setVisualisersVisible then leaves out its own
    // display limit.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return {};
}

void LumiscaAudioProcessorEditor::applyUiScale()
{
    // Anything but the five items means 100 %.
    const auto id = headerPanel.zoomCombo.getSelectedId();
    // Ids 1 to 5 become 0 to 4 for the test. When setPanelScale has put a free text such as "120%"
    // in the combo, the selected id is 0, which gives -1 and so falls back to id 2.
    requestedZoomId = juce::isPositiveAndBelow (id - 1, 5) ? id : 2;
    // requestedZoomId keeps the user's choice even when the display forces a smaller scale, so
    // that hiding the visualisers can bring the chosen zoom back.
    applyScale (EditorLayout::fittedScale (EditorLayout::scaleForZoomId (requestedZoomId), visualisersVisible, mainDisplayUserArea()));
}

void LumiscaAudioProcessorEditor::setPanelScale (float scale)
{
    // Hands out the scale without touching the window's size or limits, which is applyScale's
    // part. Hosted dialogs and the rooms help get theirs in resized.
    for (auto* panel : std::initializer_list<TessvaneDSP::TessvaneDSPPanel*> { &headerPanel, &spacetimePanel, &spectralPanel,
                                                                                &controlPanel, &mainContentPanel, &outputPanel,
                                                                                &footerPanel })
        panel->setScaleIncludingChildren (scale);

    toast.setScale (scale);
    lookAndFeel.scale = scale;
    tooltipLookAndFeel.scale = scale;

    // The combo names the zoom that applies: the chosen one, or the smaller one the display allows.
    auto& combo = headerPanel.zoomCombo;
    // With 200 % chosen and only 1.2 fitting, the combo reads "120%". Sending no notification
    // keeps this from running applyUiScale again.
    if (juce::approximatelyEqual (scale, EditorLayout::scaleForZoomId (requestedZoomId)))
        combo.setSelectedId (requestedZoomId, juce::dontSendNotification);
    else
        combo.setText (juce::String (juce::roundToInt (scale * 100.0f)) + "%", juce::dontSendNotification);
}

void LumiscaAudioProcessorEditor::applyScale (float scale)
{
    setPanelScale (scale);

    const auto size = EditorLayout::windowSizeAtScale (scale, visualisersVisible);
    // The limits go in before the size, so that any check of the new size already meets the
    // minimum that belongs to it.
    setResizeLimits (size.x, size.y, EditorLayout::maxWidth, EditorLayout::maxHeight);
    setSize (size.x, size.y);
    centreWithSize (size.x, size.y);
    resized();   // the panels' scale changed even when the size did not
    repaint();
}

void LumiscaAudioProcessorEditor::setVisualisersVisible (bool show)
{
    // Two paths lead on from here. If the display now calls for another scale, applyScale resizes
    // the whole window; otherwise only the row's height is added or taken away. The early return
    // also keeps a repeated call from adding the row twice.
    if (show == visualisersVisible)
        return;

    visualisersVisible = show;
    spacetimePanel.setVisible (show);
    spectralPanel.setVisible (show);
    setVisualiserTimersRunning (show);

    // Spinners over a hidden row would keep turning unseen; a row shown again while a room
    // still loads (or the spectral view still analyses one) gets them back.
    if (! show)
    {
        for (auto* spinner : { &spectralSpinner, &spacetimeSpinner })
        {
            spinner->stopTimer();
            spinner->setVisible (false);
        }
    }

    processor.analyserFeedEnabled = show;

    // A row that no longer fits the display at this scale (or no longer needs a smaller one)
    // changes the scale of the whole window.
    if (const auto fitted = EditorLayout::fittedScale (EditorLayout::scaleForZoomId (requestedZoomId), show, mainDisplayUserArea());
        ! juce::approximatelyEqual (fitted, getUiScale()))
    {
        applyScale (fitted);
        followLoadingInVisualiserRow();
        return;
    }

    const auto s = getUiScale();
    const auto row = EditorLayout::truncScaled (EditorLayout::visualiserRowHeight, s);
    const auto minHeight = EditorLayout::truncScaled (EditorLayout::designHeightWithoutVisualisers, s) + (show ? row : 0);
    // Worked out from the current height, so extra height the user dragged out is kept. The same
    // row value is added and removed, so hiding and showing again gives the old height unless a
    // limit steps in.
    const auto wanted = show ? getHeight() + row : getHeight() - row;

    // The same display limit as a zoom change, so a tall row never pushes the window off-screen.
    auto size = juce::Point<int> (getWidth(), juce::jmax (minHeight, wanted));
    // 100 pixels of the display's usable area are held back each way: an area 1080 high allows a
    // window of at most 980.
    if (const auto area = mainDisplayUserArea(); ! area.isEmpty())
        size = { juce::jmin (size.x, area.getWidth() - 100), juce::jmin (size.y, area.getHeight() - 100) };
    // The minimum must not exceed the size just capped, or the limits would demand a window larger
    // than the display allows.
    setResizeLimits (juce::jmin (EditorLayout::truncScaled (EditorLayout::designWidth, s), size.x),
                     juce::jmin (minHeight, size.y), EditorLayout::maxWidth, EditorLayout::maxHeight);
    // Only the height changes; position and width stay, and the capped width serves for the limits
    // alone.
    setBounds (getX(), getY(), getWidth(), size.y);
    // Called even if the bounds came out the same, because the cells depend on whether the row is
    // visible.
    resized();
    followLoadingInVisualiserRow();
}

void LumiscaAudioProcessorEditor::followLoadingInVisualiserRow()
{
    if (! visualisersVisible)
        return;

    // A loading room comes first, since its spinners cover both views; an analysis alone turns the
    // spectral one only.
    if (mainContentPanel.roomSelector.isLoading())
        showVisualiserSpinners();
    else if (spectralPanel.isAnalysing() && spectralPanel.onAnalysingChanged)
        spectralPanel.onAnalysingChanged (true);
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
    // cleanVisuals must match what the panels show, because a call that asks for the current style
    // does nothing.
    if (clean == cleanVisuals)
        return;

    cleanVisuals = clean;

    outputPanel.setClean (clean);

    // Visualisers: icons hidden and plain fills in the clean style.
    spectralPanel.iconOpacity = clean ? 0.0f : 0.6f;
    spectralPanel.cleanVisuals = clean;
    spectralPanel.repaint();
    spacetimePanel.iconOpacity = clean ? 0.0f : 0.6f;
    spacetimePanel.repaint();

    // Control panel: plain or frequency-coloured filter knobs.
    const std::tuple<const char*, float, float> filterKnobs[] = { { EditorWidgetIds::lowCutKnob, 20.0f, 2000.0f },
                                                                  { EditorWidgetIds::highCutKnob, 200.0f, 20000.0f } };
    for (auto [id, low, high] : filterKnobs)
        if (auto* knob = findWidget<TessvaneDSPRotarySlider> (controlPanel, id))
        {
            // The range is set in either style, so the clean style only has to switch the
            // colouring off.
            knob->setFrequencyColours (low, high);
            knob->useFrequencyColours = ! clean;
            knob->repaint();
        }

    // Control panel: the switches' icons, in their own colours while clean and on.
    struct ToggleIcons { const char* id; const char* onClean; const char* on; const char* off; bool alwaysOwnColours; };
    const ToggleIcons toggles[] = {
        { EditorWidgetIds::attenuationToggle, "distanceattenuationclean_svg", "distanceattenuation_svg", "noattenuation_svg", false },
        { EditorWidgetIds::overallDelayToggle, "distancedelayclean_svg", "distancedelay_svg", "nodistancedelay_svg", true },
        { EditorWidgetIds::binauralToggle, "binauralheadphonesclean_svg", "binauralheadphones_svg", "nobinauralheadphones_svg", false }
    };

    for (const auto& icons : toggles)
        if (auto* toggle = findWidget<TessvaneDSPToggleButton> (controlPanel, icons.id))
        {
            toggle->setIcons (TessvaneDSP::loadEmbeddedDrawable (clean ? icons.onClean : icons.on),
                              TessvaneDSP::loadEmbeddedDrawable (icons.off));
            // Looks at the switch's state at this moment; later clicks are followed by
            // keepCleanTogglesInStep. std::exchange returns the former value, so the repaint comes
            // only with a real change.
            const bool keep = icons.alwaysOwnColours || (clean && toggle->getToggleState());
            if (std::exchange (toggle->keepIconColours, keep) != keep)
                toggle->repaint();
        }

    if (auto* binaural = findWidget<TessvaneDSPToggleButton> (controlPanel, EditorWidgetIds::binauralToggle))
    {
        binaural->setGradientMode (clean ? 0 : 2);
        binaural->repaint();
    }

    // The visualisers take the style once they draw icons of their own.
    spectralPanel.repaint();
    spacetimePanel.repaint();
}

void LumiscaAudioProcessorEditor::keepCleanTogglesInStep()
{
    if (! cleanVisuals)
        return;

    // The overall delay switch is left out, because it keeps its own icon colours whether on or
    // off.
    for (auto* id : { EditorWidgetIds::attenuationToggle, EditorWidgetIds::binauralToggle })
        if (auto* toggle = findWidget<TessvaneDSPToggleButton> (controlPanel, id))
            if (toggle->keepIconColours != toggle->getToggleState())
            {
                toggle->keepIconColours = toggle->getToggleState();
                toggle->repaint();
            }
}

void LumiscaAudioProcessorEditor::showVisualiserSpinners()
{
    if (! visualisersVisible)
        return;

    const auto s = getUiScale();
    const auto size = (int) (24.0f * s);

    for (auto [view, spinner] : { std::pair<juce::Component*, TessvaneDSP::LoadingSpinner*> { &spectralPanel, &spectralSpinner },
                                  std::pair<juce::Component*, TessvaneDSP::LoadingSpinner*> { &spacetimePanel, &spacetimeSpinner } })
    {
        // The view itself is faded, so a call to this method needs a later hideVisualiserSpinners
        // to bring it back.
        view->setAlpha (loadingAlpha);
        const auto r = view->getBounds();
        spinner->setScale (s);
        // Centred in whole pixels: at scale 1.5 the size is 36, and a view at x = 10 with width
        // 401 puts the spinner at 10 + 200 - 18 = 192.
        spinner->setBounds (r.getX() + r.getWidth() / 2 - size / 2, r.getY() + r.getHeight() / 2 - size / 2, size, size);
        spinner->toFront (false);
        spinner->start();
    }
}

void LumiscaAudioProcessorEditor::hideVisualiserSpinners()
{
    // Also while the row is hidden: a load that ends then must not leave the views faded.
    for (auto* spinner : { &spectralSpinner, &spacetimeSpinner })
    {
        // The spectral view's own analysis may still run; it hides its spinner when done.
        if (spinner == &spectralSpinner && spectralPanel.isAnalysing())
            continue;

        spinner->stopTimer();
        spinner->setVisible (false);
    }

    // While the host bypasses or stalls, the views go back to the dimmed level and not to full
    // opacity.
    spectralPanel.setAlpha (spectralPanel.dimmed ? dimmedAlpha : 1.0f);
    spacetimePanel.setAlpha (spacetimePanel.dimmed ? dimmedAlpha : 1.0f);
}

void LumiscaAudioProcessorEditor::toggleSpectrumMonitor()
{
    spectrumMonitorShown = ! spectrumMonitorShown;

    if (spectrumMonitorShown)
    {
        // The monitor is a member and is a child only while shown. resized passes over a hidden
        // monitor, so it has to run here to give it bounds.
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
    // False means that the window was deleted while repaints were handed over, so no member may be
    // touched after it.
    if (! handOverRepaintsWithoutVBlanks())
        return;

    keepCleanTogglesInStep();
    resumeOpenGLAfterDialogs();

    // Asked once per window, and only when a context is attached. If a dialog put the attachment
    // off, the question waits for a later tick.
    if (! rendererStatusRequested && openGLContext.isAttached())
    {
        rendererStatusRequested = true;
        juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);
        SharedResources::requestOpenGLStatus (&openGLContext, [safeThis] (TessvaneDSP::OpenGLStatus status)
        {
            if (safeThis != nullptr)
                safeThis->handleRendererStatus (status);
        });
    }

    // Several room changes between two ticks cost a single refresh. The value is read once into a
    // local, so a change that arrives after the read is seen on the next tick.
    if (const auto version = processor.roomVersion.load(); version != lastRoomVersion)
    {
        lastRoomVersion = version;
        mainContentPanel.roomSelector.refreshFromProcessor();
        refreshTimeKnobTexts();
    }

    followPositionalRooms();
    followReverbTimeState();
    followSettings();
    applyPendingParameterChanges();
    updateBypassAndStall();
}

void LumiscaAudioProcessorEditor::followPositionalRooms()
{
    if (const bool positional = processor.hasPositionalIRs.load(); positional != lastHasPositionalIRs)
    {
        lastHasPositionalIRs = positional;
        mainContentPanel.setXYPadLocked (! positional);
    }
}

void LumiscaAudioProcessorEditor::refreshTimeKnobTexts()
{
    for (auto* id : { EditorWidgetIds::reverbTimeKnob, EditorWidgetIds::fadeTimeKnob })
        if (auto* knob = findWidget<TessvaneDSPRotarySlider> (controlPanel, id))
        {
            // These texts can change with the room or the tempo while the knob's value stays the
            // same, and the slider would then not renew them by itself.
            knob->updateValueText();
            knob->repaint();
        }
}

void LumiscaAudioProcessorEditor::followReverbTimeState()
{
    auto* knob = findWidget<TessvaneDSPRotarySlider> (controlPanel, EditorWidgetIds::reverbTimeKnob);
    const auto lockColour = [] (bool on) { return on ? Palette::controlActive : Palette::textSecondary; };

    // The lock can change from the host as well as from the window, so it is compared on each
    // tick, and the knob is moved to the other parameter only on a difference.
    if (const bool bpmLock = processor.isBpmLockOn(); bpmLock != lastBpmLock)
    {
        lastBpmLock = bpmLock;
        updateReverbTimeAttachment (bpmLock);
        if (knob != nullptr)
            knob->setAccessoryIconColour (lockColour (bpmLock));
    }

    if (const bool tempo = processor.hasHostTempo(); tempo != lastHostTempo)
    {
        lastHostTempo = tempo;

        if (tempo)
        {
            if (knob != nullptr)
            {
                setAccessoryIconFromResource (*knob, "bpm_svg");
                knob->setAccessoryIconColour (lockColour (processor.isBpmLockOn()));
            }
        }
        else
        {
            // Without a tempo the lock cannot hold; the next tick swaps the knob back.
            if (processor.isBpmLockOn())
                if (auto* lock = processor.parameters.getParameter (ParameterIds::bpmLock))
                    lock->setValueNotifyingHost (0.0f);

            if (knob != nullptr)
            {
                setAccessoryIconFromResource (*knob, "bpmunavailable_svg");
                knob->setAccessoryIconColour (Palette::textSecondary);
            }
        }

        // Under BPM lock the reverb time, and so the fade's "off", depend on the tempo.
        controlPanel.updateFadeOffText();
        refreshTimeKnobTexts();
    }

    // The room ends inside the fade: the reverb time then changes nothing audible.
    const auto effective = processor.getEffectiveReverbTimeSeconds();
    const auto length = processor.getIRLengthSeconds();
    const auto rate = processor.currentSampleRate.load();
    // Before a sample rate is known the fade counts as zero, which avoids a division by zero.
    const auto fade = rate > 0.0 ? processor.fadeLengthSamples.load() / rate : 0.0;
    // True when the room ends before the reverb time but after the fade has begun. With a reverb
    // time of 3 s and a fade of 1 s, a room of 2.5 s qualifies, while 1.5 s ends before the fade
    // and 3.5 s outlasts it. A negative reverb time gives false.
    const bool overlap = effective >= 0.0 && length > 0.0 && length < effective && length > effective - fade;

    if (overlap != lastFadeOverlap)
    {
        lastFadeOverlap = overlap;
        if (knob != nullptr)
        {
            knob->valueLabel.setColour (juce::Label::textColourId, overlap ? Palette::textSecondary : Palette::textPrimary);
            knob->valueLabel.repaint();
        }
    }
}

void LumiscaAudioProcessorEditor::followSettings()
{
    const auto showVisualisers = SharedResources::getSetting (SettingsKeys::showVisualisers, SettingsDefaults::showVisualisers);
    // Compared as text with the last value seen, so a setting changed elsewhere reaches this
    // window on the next tick. Anything but "0" shows the row, whereas only "1" turns the clean
    // style on.
    if (showVisualisers != lastShowVisualisersSetting)
    {
        lastShowVisualisersSetting = showVisualisers;
        setVisualisersVisible (showVisualisers != "0");
    }

    const auto clean = SharedResources::getSetting (SettingsKeys::visualsClean, SettingsDefaults::visualsClean);
    if (clean != lastVisualsCleanSetting)
    {
        lastVisualsCleanSetting = clean;
        setCleanVisuals (clean == "1");
    }
}

void LumiscaAudioProcessorEditor::updateBypassAndStall()
{
    // Reading and clearing are one atomic step, so a block counted by the audio thread in between
    // is not lost.
    const auto blocks = processor.processedBlockCount.exchange (0);

    if (blocks > 0)
    {
        // Without a first block there can be no stall: a host that has not started processing
        // leaves the window undimmed.
        sawProcessing = true;
        idleTicks = 0;
    }
    else if (sawProcessing)
    {
        ++idleTicks;
    }

    // At 30 ticks a second, six idle ticks are about 200 ms without audio.
    const bool state = processor.bypassed.load() || (sawProcessing && idleTicks >= stallTicks);

    // The rooms help dims the control and output panels too, for as long as it shows.
    const bool panelsDimmed = state || roomsHelp != nullptr;
    // The panels' real state is compared as well as the last result, because opening or closing
    // the rooms help changes panelsDimmed while state stays the same.
    const bool outOfStep = outputPanel.dimmed != panelsDimmed || controlPanel.dimmed != panelsDimmed
                           || mainContentPanel.dimmed != state || spectralPanel.dimmed != state
                           || spacetimePanel.dimmed != state || bypassLabel.isVisible() != state;

    if (state == lastStalledOrBypassed && ! outOfStep)
        return;

    // Done once on entering the state, so the meters do not stay at their last level while no
    // audio is measured.
    if (state && ! lastStalledOrBypassed)
        processor.resetMeters();

    const auto alpha = state ? dimmedAlpha : 1.0f;
    outputPanel.setDimmed (panelsDimmed);
    controlPanel.setDimmed (panelsDimmed);
    mainContentPanel.dimmed = state;
    mainContentPanel.setAlpha (alpha);
    // hideVisualiserSpinners reads this flag to choose the opacity, so it has to change together
    // with the alpha.
    spectralPanel.dimmed = state;
    spectralPanel.setAlpha (alpha);
    spacetimePanel.dimmed = state;
    spacetimePanel.setAlpha (alpha);

    bypassLabel.setVisible (state);
    if (state)
        bypassLabel.toFront (false);

    lastStalledOrBypassed = state;
}

void LumiscaAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Host automation calls this on the audio thread: no message is posted from here, the
    // timer picks the change up.
    if (parameterID == ParameterIds::sourceLocationX || parameterID == ParameterIds::sourceLocationY)
    {
        sourcePositionChanged = true;
    }
    else if (parameterID == ParameterIds::gainCompensation)
    {
        // The value is stored before the flag is raised, so a timer tick that sees the flag reads
        // this value or a newer one.
        pendingGainCompensation = newValue;
        gainCompensationChanged = true;
    }
}

void LumiscaAudioProcessorEditor::applyPendingParameterChanges()
{
    // The flag is cleared before the work, so a change that arrives during it is picked up on the
    // next tick. However many moves came in between, the thumb is placed once.
    if (sourcePositionChanged.exchange (false))
        mainContentPanel.xyPad.setThumbPosition();

    if (gainCompensationChanged.exchange (false))
        applyGainMatchMode ((int) (pendingGainCompensation.load() + 0.5f));
}

void LumiscaAudioProcessorEditor::applyGainMatchMode (int index)
{
    // Selected without notification, so showing a host's change never writes the parameter back.
    if (auto* selector = findWidget<TessvaneDSP::TessvaneDSPRadioButton> (controlPanel, EditorWidgetIds::gainMatchSelector))
        if (index >= 0 && index < selector->getNumOptions() && index != selector->getSelectedIndex())
        {
            selector->setSelectedIndex (index, juce::dontSendNotification);
            selector->repaint();
        }

    // Told in any case, since the selector may be missing or may already show this index.
    outputPanel.setGainMatchMode (index);
}

void LumiscaAudioProcessorEditor::radioButtonSelectionChanged (TessvaneDSP::TessvaneDSPRadioButton* radio, int index)
{
    if (radio == nullptr || radio->getComponentID() != EditorWidgetIds::gainMatchSelector)
        return;

    // The host expects a value from 0 to 1: on a linear range of 0 to 3, index 2 becomes about
    // 0.67. This also triggers parameterChanged, but the next tick then finds the index already
    // selected and writes nothing back.
    if (auto* gain = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (ParameterIds::gainCompensation)))
        gain->setValueNotifyingHost (gain->convertTo0to1 (gain->getNormalisableRange().snapToLegalValue ((float) index)));

    applyGainMatchMode (index);
}

bool LumiscaAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Escape is used up only while the rooms help is open; otherwise it is reported as unhandled
    // and can go on to other listeners.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown() && roomsHelp != nullptr)
    {
        closeRoomsHelp();
        return true;
    }

    if (key.getKeyCode() == '`')
    {
        toggleSpectrumMonitor();
        return true;
    }

    if (key.getTextCharacter() == '#')
    {
        // On X11 a key repeat is a release and a press at once, and the release may be handled
        // before the press has arrived: a press that follows a release within a moment is a
        // repeat too.
        const auto sinceRelease = juce::Time::getMillisecondCounter() - diagnosticsKeyReleasedAt;
        // Both tests must pass for a new report. A release at 1000 ms followed by a press at 1020
        // ms counts as a repeat, while a press at 1300 ms counts as new.
        if (! diagnosticsKeyHeld && sinceRelease > 250)
            saveDiagnosticsReportSilently();

        // Set for a repeat too, so that a held key stays held after an apparent release. The key
        // code is what keyStateChanged asks about later.
        diagnosticsKeyHeld = true;
        diagnosticsKeyCode = key.getKeyCode();
        return true;
    }

    return false;
}

bool LumiscaAudioProcessorEditor::keyStateChanged (bool, juce::Component*)
{
    // Asked by the key's own code ('3', not '#') and as of this event: a repeat handled after
    // the key went up is still a repeat.
    if (diagnosticsKeyHeld && ! isKeyDownAsOfThisEvent (diagnosticsKeyCode))
    {
        diagnosticsKeyHeld = false;
        diagnosticsKeyReleasedAt = juce::Time::getMillisecondCounter();
    }

    // Returned in either case, so that other listeners still get the key change.
    return false;
}

void LumiscaAudioProcessorEditor::handleConvolverModeApplied (ConvolverModeApplied mode)
{
    footerPanel.setConvolverMode ((int) mode);
}

void LumiscaAudioProcessorEditor::handleRoomLoadFinished (bool success)
{
    auto& selector = mainContentPanel.roomSelector;
    // The wait is ended for a failed load as well, or the selector and the faded views would stay
    // as if still loading.
    selector.setLoading (false);
    hideVisualiserSpinners();

    refreshTimeKnobTexts();
    selector.refreshFromProcessor();

    if (success && SharedResources::getSetting (SettingsKeys::autoDismissRoomBrowserOnLoad,
                                                SettingsDefaults::autoDismissRoomBrowserOnLoad) == "1")
        selector.closePopup();

    // Sets the pad's lock now and not at the next tick, so it matches the room just reported.
    followPositionalRooms();
}

void LumiscaAudioProcessorEditor::handleUserIRImportFailed (const juce::String& text)
{
    // Deferred by a turn of the message loop. The text is copied into the message, and the pointer
    // covers a window that closes before the message runs.
    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, text]
    {
        if (safeThis != nullptr)
            safeThis->mainContentPanel.roomSelector.showUserIRError (text);
    });
}

void LumiscaAudioProcessorEditor::handleRoomChosen (const juce::String& roomId)
{
    // The wait is shown before the load is requested. handleRoomLoadFinished arrives as a posted
    // message, so it ends the wait afterwards even if the load finishes at once.
    mainContentPanel.roomSelector.setLoading (true);
    showVisualiserSpinners();
    processor.requestRoomLoad (roomId);
}

void LumiscaAudioProcessorEditor::handleUserIRFileChosen (const juce::File& file)
{
    mainContentPanel.roomSelector.setLoading (true);
    showVisualiserSpinners();
    processor.requestUserIRLoad (file);
}

void LumiscaAudioProcessorEditor::reloadLastUserIR()
{
    // The processor builds the playing user IR again for the new switch, whatever moved it; for
    // the user's own click it starts now, so the wait shows at once, and only once.
    processor.followUserIRParameters();
    showWaitWhileRoomLoads();
}

void LumiscaAudioProcessorEditor::handlePresetApplied()
{
    showWaitWhileRoomLoads();
}

void LumiscaAudioProcessorEditor::showWaitWhileRoomLoads()
{
    // Shown only for a load that is really pending, because the wait is ended by a load's end and
    // would otherwise have nothing to end it.
    if (processor.isRoomLoadPending())
    {
        mainContentPanel.roomSelector.setLoading (true);
        showVisualiserSpinners();
    }
}

void LumiscaAudioProcessorEditor::handlePresetAppliedNoRoomLoad()
{
    // With no load to follow, no finish message will come, so a wait left on screen is ended here.
    hideVisualiserSpinners();
    if (auto* knob = findWidget<TessvaneDSPRotarySlider> (controlPanel, EditorWidgetIds::reverbTimeKnob))
        knob->repaint();
    mainContentPanel.roomSelector.refreshFromProcessor();
}

bool LumiscaAudioProcessorEditor::handOverRepaintsWithoutVBlanks()
{
    if (vBlanksArrive)
        return true;

    // Painting can run code that closes this window, so the result is taken from a pointer that
    // notices the deletion, and timerCallback stops when it is false.
    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);

    // Every window of the plug-in: the editor's, its popups and its other windows.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();

    return safeThis != nullptr;
}

void LumiscaAudioProcessorEditor::handleRendererStatus (TessvaneDSP::OpenGLStatus status)
{
    applyRendererStatus (status);
}

void LumiscaAudioProcessorEditor::applyRendererStatus (TessvaneDSP::OpenGLStatus status)
{
    using TessvaneDSP::OpenGLStatus;
    rendererStatus = (int) status;
    rendererStatusKnown = true;

    if (status == OpenGLStatus::Failed || status == OpenGLStatus::Disabled)
    {
        if (usesOpenGL())
            openGLContext.detach();

        // Only a failure under the forced mode is marked. Nothing here takes the mark back, so the
        // footer keeps getting it with later statuses.
        if (status == OpenGLStatus::Failed && getOpenGLModeSetting() == 2)
            forcedOpenGLFailed = true;
    }

    footerPanel.setRendererStatus (rendererStatus, forcedOpenGLFailed);
}

void LumiscaAudioProcessorEditor::systemDialogsOpenChanged (bool anyOpen)
{
    if (anyOpen)
    {
        // Only a window that was using OpenGL marks itself as paused, so closing the dialog does
        // not attach a context to one that runs without.
        if (usesOpenGL())
        {
            openGLContext.detach();
            openGLPausedForDialog = true;
        }
    }
    else
    {
        // This may decline while a popup is still open; the timer tries again on each tick.
        resumeOpenGLAfterDialogs();
    }
}

void LumiscaAudioProcessorEditor::resumeOpenGLAfterDialogs()
{
    // On Windows the context comes with a native window of its own, whose arrival dismisses a
    // popup still open (the room browser's, over which the dialog opened): OpenGL comes back
    // once nothing modal is open either.
    if (! openGLPausedForDialog || TessvaneDSP::SystemFileChooser::isAnySystemDialogOpen()
        || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;

    openGLPausedForDialog = false;

    using TessvaneDSP::OpenGLStatus;
    // A failed or disabled renderer stays off: the pause is over, but the context is not attached
    // again.
    if (rendererStatus != (int) OpenGLStatus::Failed && rendererStatus != (int) OpenGLStatus::Disabled)
        openGLContext.attachTo (*this);
}

juce::String LumiscaAudioProcessorEditor::getBuildText() const
{
    const auto* label = findWidget<juce::Label> (footerPanel, EditorWidgetIds::buildInfoLabel);
    return label != nullptr ? label->getText() : juce::String();
}

juce::Rectangle<int> LumiscaAudioProcessorEditor::getToastArea() const
{
    const auto& footer = footerPanel;
    const auto* badges = findWidget<juce::Component> (footer, EditorWidgetIds::notificationBadges);
    const auto* build = findWidget<juce::Component> (footer, EditorWidgetIds::buildInfoLabel);

    if (badges == nullptr || build == nullptr)
        return {};

    const auto f = footerPanel.scale;
    // The toast takes the gap between badges and build text, 12 units clear of each. At scale 1,
    // badges ending at 100 and a text starting at 400 give x 112 to 388, a width of 276, centred
    // vertically at height 28. When no gap is left, the result is empty.
    const auto g = juce::roundToInt (12.0f * f), h = juce::roundToInt (28.0f * f);
    // Both widgets may sit deeper than the footer's own children, so their bounds are converted
    // from their parents' coordinates.
    const auto b = footer.getLocalArea (badges->getParentComponent(), badges->getBounds());
    const auto t = footer.getLocalArea (build->getParentComponent(), build->getBounds());

    if (b.isEmpty() || t.isEmpty())
        return {};

    const auto left = b.getRight() + g, right = t.getX() - g;
    return left < right ? juce::Rectangle<int> (left, (footerPanel.getHeight() - h) / 2, right - left, h) : juce::Rectangle<int>();
}

//==================================================================================================
TessvaneDSP::TessvaneDSPDialogPanel* LumiscaAudioProcessorEditor::getModalPanel() const noexcept
{
    // Dialogs are appended as they open, so the last one is on top; none open gives null.
    return hostedDialogs.empty() ? nullptr : hostedDialogs.back().panel.get();
}

TessvaneDSP::DialogBackdrop* LumiscaAudioProcessorEditor::getModalBackdrop() const noexcept
{
    return hostedDialogs.empty() ? nullptr : hostedDialogs.back().backdrop.get();
}

void LumiscaAudioProcessorEditor::showBackdropDialog (std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> panel,
                                                      int width, int height)
{
    if (panel == nullptr)
        return;

    // The dialog below stays, hidden, and comes back when this one closes: a confirmation asked
    // from inside a dialog must not delete the dialog that waits for its answer.
    if (! hostedDialogs.empty())
    {
        hostedDialogs.back().backdrop->setVisible (false);
        hostedDialogs.back().panel->setVisible (false);
    }

    // The unique_ptr is moved into the entry below, so this plain pointer stays behind to tell
    // closeBackdropDialog which dialog is meant.
    auto* shown = panel.get();
    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);

    // The caller's own callback runs first, while the panel is still hosted. The dialog is then
    // closed by its pointer and not as the topmost one, so a further dialog opened by that
    // callback is not closed in its place.
    shown->onClose = [previous = std::move (shown->onClose), safeThis, shown] {
        if (previous)
            previous();

        if (safeThis != nullptr)
            safeThis->closeBackdropDialog (shown);
    };

    HostedDialog dialog;
    dialog.backdrop = std::make_unique<TessvaneDSP::DialogBackdrop>();
    dialog.backdrop->onClick = [] {};   // clicks outside the dialog never close it
    dialog.panel = std::move (panel);
    dialog.width = juce::jmax (width, 1);
    dialog.height = juce::jmax (height, 1);

    addAndMakeVisible (*dialog.backdrop);
    addAndMakeVisible (*shown);
    hostedDialogs.push_back (std::move (dialog));

    // The new entry is already in hostedDialogs, so this call sizes the dialog and puts it on top
    // of the stack.
    resized();
    shown->toFront (false);
    shown->grabKeyboardFocus();
}

void LumiscaAudioProcessorEditor::closeBackdropDialog (TessvaneDSP::TessvaneDSPDialogPanel* which)
{
    // Null stands for the topmost dialog. A panel that is no longer in the list is not found, so a
    // second request to close it does nothing.
    const auto found = which == nullptr ? (hostedDialogs.empty() ? hostedDialogs.end() : hostedDialogs.end() - 1)
                                        : std::find_if (hostedDialogs.begin(), hostedDialogs.end(),
                                                        [which] (const HostedDialog& d) { return d.panel.get() == which; });
    if (found == hostedDialogs.end())
        return;

    // The panel may be running its own close callback right now, so it goes on a later turn.
    auto closed = std::make_shared<HostedDialog> (std::move (*found));
    // The entry leaves the list at once, although its components live on for a moment, so neither
    // layout nor keyboard handling counts it as open.
    hostedDialogs.erase (found);
    removeChildComponent (closed->backdrop.get());
    removeChildComponent (closed->panel.get());
    // The lambda must be copyable, which a captured unique_ptr would prevent, so the entry is held
    // by a shared_ptr.
    juce::MessageManager::callAsync ([closed] { closed->panel.reset(); closed->backdrop.reset(); });

    if (! hostedDialogs.empty())
    {
        // showBackdropDialog hid this one; it is shown again, laid out and given the keyboard.
        auto& below = hostedDialogs.back();
        below.backdrop->setVisible (true);
        below.panel->setVisible (true);
        resized();
        below.panel->grabKeyboardFocus();
    }

    repaint();
}

//==================================================================================================
void LumiscaAudioProcessorEditor::showRoomsHelp()
{
    if (roomsHelp != nullptr)
    {
        roomsHelp->toFront (true);
        return;
    }

    roomsHelp = std::make_unique<RoomsHelpComponent> (getUIString ("help.rooms.title"), getUIString ("help.rooms.body"), getUiScale());

    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);
    // One closure serves the Close button and the backdrop, so unlike in a hosted dialog, a click
    // outside the help closes it.
    const auto close = [safeThis] { if (safeThis != nullptr) safeThis->closeRoomsHelp(); };
    roomsHelp->onClose = close;

    roomsHelpBackdrop = std::make_unique<TessvaneDSP::DialogBackdrop>();
    roomsHelpBackdrop->onClick = close;

    addAndMakeVisible (*roomsHelpBackdrop);
    addAndMakeVisible (*roomsHelp);
    resized();

    // A hosted dialog, when one is open, stays above the help.
    if (hostedDialogs.empty())
    {
        roomsHelp->toFront (true);
    }
    else
    {
        for (auto& dialog : hostedDialogs)
        {
            dialog.backdrop->toFront (false);
            dialog.panel->toFront (false);
        }
    }

    setDimmedByRoomsHelp (true);
}

void LumiscaAudioProcessorEditor::closeRoomsHelp()
{
    // Escape, the button and the backdrop all lead here, so a second request may find the help
    // already gone.
    if (roomsHelp == nullptr)
        return;

    // Its own Close button or backdrop click lands here from inside the help's callbacks, so the
    // help and its backdrop are deleted on a later turn.
    struct Leftovers
    {
        std::unique_ptr<RoomsHelpComponent> help;
        std::unique_ptr<TessvaneDSP::DialogBackdrop> backdrop;
    };
    // Moving the pointers out leaves both members null at once. resized, keyPressed and
    // updateBypassAndStall treat the help as closed from here on, before it is deleted.
    auto leftovers = std::make_shared<Leftovers> (Leftovers { std::move (roomsHelp), std::move (roomsHelpBackdrop) });

    if (leftovers->backdrop != nullptr)
        removeChildComponent (leftovers->backdrop.get());
    removeChildComponent (leftovers->help.get());
    juce::MessageManager::callAsync ([leftovers] { leftovers->help.reset(); leftovers->backdrop.reset(); });

    setDimmedByRoomsHelp (false);
    repaint();
}

void LumiscaAudioProcessorEditor::setDimmedByRoomsHelp (bool dim)
{
    // Closing the help leaves the panels dimmed while the host still bypasses or stalls.
    spacetimePanel.setEnabled (! dim);
    spectralPanel.setEnabled (! dim);
    controlPanel.setDimmed (dim || lastStalledOrBypassed);
    mainContentPanel.setEnabled (! dim);
    outputPanel.setDimmed (dim || lastStalledOrBypassed);
}
