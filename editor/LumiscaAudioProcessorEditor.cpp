#include "editor/LumiscaAudioProcessorEditor.h"

#include "ui_kit/DialogBackdrop.h"
#include "ui_kit/TessvaneDSPDialogPanel.h"

namespace
{
    // A processor that has delivered blocks is taken as stalled after this many idle ticks.
    constexpr int stallTicks = 6;
}

LumiscaAudioProcessorEditor::LumiscaAudioProcessorEditor (LumiscaAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), parameterControls (p)
{
    addAndMakeVisible (parameterControls);

    bypassLabel.setText ("Bypassed", juce::dontSendNotification);
    bypassLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (bypassLabel);

    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeThis (this);

    processor.onConvolverModeApplied = [safeThis] (ConvolverModeApplied mode)
    {
        if (safeThis != nullptr)
            safeThis->handleConvolverModeApplied (mode);
    };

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

    setSize (designWidth, designHeight);
    startTimerHz (30);
}

LumiscaAudioProcessorEditor::~LumiscaAudioProcessorEditor()
{
    stopTimer();
    processor.onConvolverModeApplied = nullptr;
    processor.onRoomLoaded = nullptr;
    processor.onUserIRLoadFailed = nullptr;
}

void LumiscaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f22));
}

void LumiscaAudioProcessorEditor::resized()
{
    parameterControls.setBounds (getLocalBounds());
    bypassLabel.setBounds (getLocalBounds().removeFromBottom (24));
    layoutModalPanel();
}

void LumiscaAudioProcessorEditor::setVisualisersVisible (bool shouldBeVisible)
{
    visualisersVisible = shouldBeVisible;
    processor.analyserFeedEnabled = shouldBeVisible;
}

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

    const bool stalledOrBypassed = processor.bypassed || (sawProcessing && idleTicks >= stallTicks);
    const bool outOfStep = bypassLabel.isVisible() != stalledOrBypassed;

    if (stalledOrBypassed == lastStalledOrBypassed && ! outOfStep)
        return;

    if (stalledOrBypassed && ! lastStalledOrBypassed)
        processor.resetMeters();

    bypassLabel.setVisible (stalledOrBypassed);
    lastStalledOrBypassed = stalledOrBypassed;
}

void LumiscaAudioProcessorEditor::handleConvolverModeApplied (ConvolverModeApplied mode)
{
    convolverModeText = "Mode " + getConvolverModeName ((int) mode);
}

void LumiscaAudioProcessorEditor::handleRoomLoadFinished (bool) {}

void LumiscaAudioProcessorEditor::handleUserIRImportFailed (const juce::String&) {}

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

    editor->closeModalPanel();
    editor->modalPanelSize = { juce::jmax (width, 1), juce::jmax (height, 1) };
    editor->modalPanel = std::move (panel);

    auto* shown = editor->modalPanel.get();
    juce::Component::SafePointer<LumiscaAudioProcessorEditor> safeEditor (editor);

    shown->onClose = [previous = std::move (shown->onClose), safeEditor, shown] {
        if (previous)
            previous();

        // Only this panel's own overlay: a newer one may have replaced it.
        if (safeEditor != nullptr && safeEditor->modalPanel.get() == shown)
            safeEditor->closeModalPanel();
    };

    editor->modalBackdrop = std::make_unique<TessvaneDSP::DialogBackdrop>();
    editor->modalBackdrop->onClick = [] {};   // clicks outside the dialog never close it

    editor->addAndMakeVisible (*editor->modalBackdrop);
    editor->addAndMakeVisible (*shown);
    editor->layoutModalPanel();
    shown->toFront (false);
    shown->grabKeyboardFocus();
    return true;
}

void LumiscaAudioProcessorEditor::layoutModalPanel()
{
    if (modalPanel == nullptr)
        return;

    if (modalBackdrop != nullptr)
        modalBackdrop->setBounds (getLocalBounds());

    modalPanel->setScale (uiScale);
    const auto width = juce::jmin (juce::roundToInt ((float) modalPanelSize.x * uiScale), juce::jmax (getWidth() - 20, 100));
    const auto height = juce::jmin (juce::roundToInt ((float) modalPanelSize.y * uiScale), juce::jmax (getHeight() - 20, 100));
    modalPanel->setBounds (juce::Rectangle<int> (width, height).withCentre (getLocalBounds().getCentre()));
}

void LumiscaAudioProcessorEditor::closeModalPanel()
{
    if (modalPanel == nullptr && modalBackdrop == nullptr)
        return;

    if (modalPanel != nullptr)
        removeChildComponent (modalPanel.get());
    if (modalBackdrop != nullptr)
        removeChildComponent (modalBackdrop.get());

    // The panel may be running its own close callback right now, so it goes on a later turn.
    struct Leftovers
    {
        std::unique_ptr<TessvaneDSP::TessvaneDSPDialogPanel> panel;
        std::unique_ptr<TessvaneDSP::DialogBackdrop> backdrop;
    };
    auto leftovers = std::make_shared<Leftovers> (Leftovers { std::move (modalPanel), std::move (modalBackdrop) });
    juce::MessageManager::callAsync ([leftovers] { leftovers->panel.reset(); leftovers->backdrop.reset(); });

    repaint();
}
