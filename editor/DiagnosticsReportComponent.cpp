/*
 * Shows a diagnostics report built in the background and lets the user copy it, save it or close
 * the window. Opening the window and each toggle click go through refreshReport(), which keeps
 * Copy and Save disabled until the newest text has arrived. Saving takes the text from the view
 * instead of building another report. Reports and saves share one gatherer, whose continuations
 * update the widgets on the message thread, and the toast tells how a copy or save went.
 */
#include "editor/DiagnosticsReportComponent.h"

#include "core/DiagnosticsReportFile.h"
#include "ui_kit/Palette.h"

using TessvaneDSP::Palette;

juce::String DiagnosticsReportComponent::personalInfoToggleText()
{
    return "Include personal information (adds the computer and user names and the full host and disk paths)";
}

DiagnosticsReportComponent::DiagnosticsReportComponent (ContextProvider provider)
    : contextProvider (std::move (provider))
{
    setLookAndFeel (&lookAndFeel);

    reportView.setMultiLine (true, true);
    reportView.setReturnKeyStartsNewLine (true);
    reportView.setReadOnly (true);
    reportView.setScrollbarsShown (true);
    reportView.setPopupMenuEnabled (true);
    reportView.setCaretVisible (false);
    reportView.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    addAndMakeVisible (reportView);

    personalInfoToggle.setButtonText (personalInfoToggleText());
    personalInfoToggle.setToggleState (false, juce::dontSendNotification);
    personalInfoToggle.setColour (juce::ToggleButton::textColourId, Palette::textSecondary);
    personalInfoToggle.onClick = [this] { refreshReport(); };
    addAndMakeVisible (personalInfoToggle);

    // Comes after the toggle is set up because it reads the toggle's state: the first report
    // leaves personal information out.
    refreshReport();

    copyButton.onClick = [this] { copyReport(); };
    saveButton.onClick = [this] { chooseFileAndSave(); };
    closeButton.onClick = [this] { closeWindow(); };

    for (auto* button : { &copyButton, &saveButton, &closeButton })
        addAndMakeVisible (button);

    // resized() already places the toast in the button row, so it may use the whole of its own
    // area.
    toast.setBoundsProvider ([this] { return toast.getLocalBounds(); });
    addAndMakeVisible (toast);
}

DiagnosticsReportComponent::~DiagnosticsReportComponent()
{
    // The look-and-feel is a member and is destroyed before the Component base, which must not be
    // left pointing at it.
    setLookAndFeel (nullptr);
}

void DiagnosticsReportComponent::refreshReport()
{
    // Without a provider nothing changes: the view stays as it was and the buttons keep their
    // state.
    if (! contextProvider)
        return;

    // Only the newest request's text is shown; an older one that arrives later is dropped.
    const auto request = ++newestRequest;
    gathering = true;
    copyButton.setEnabled (false);
    saveButton.setEnabled (false);
    reportView.setText ("Gathering diagnostics...", false);

    // The provider and the toggle are read now, on the message thread; only the report building
    // goes to the background. The callback may use this because the gatherer drops it once the
    // component is gone.
    gatherer.gatherReport (*this, contextProvider(), personalInfoToggle.getToggleState(), [this, request] (const juce::String& text)
    {
        // If requests 2 and 3 are both under way, the text of 2 is ignored and the buttons stay
        // disabled until 3 arrives. The counter needs no lock, as it is touched on the message
        // thread only.
        if (request != newestRequest)
            return;

        gathering = false;
        reportView.setText (text, false);
        copyButton.setEnabled (true);
        saveButton.setEnabled (true);
    });
}

void DiagnosticsReportComponent::copyReport()
{
    // copy() takes just the selection, so the whole text has to be selected first.
    reportView.selectAll();
    reportView.copy();
    toast.showMessage ("The report is on the clipboard", DiagnosticLog::info);
}

void DiagnosticsReportComponent::chooseFileAndSave()
{
    // The chooser proposes a fresh name; choosing an existing file asks before replacing it.
    const auto folder = DiagnosticsReportFile::getFolder();
    const auto proposed = folder.getChildFile (DiagnosticsReportFile::makeFileName (juce::Time::getCurrentTime()));

    // Owned by the window alone, so that the dialog closes with it.
    chooser = std::make_unique<TessvaneDSP::SystemFileChooser> ("Save diagnostics report", proposed, "*.txt", true);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;

    // The call returns at once and the answer comes later, when this component may be gone, hence
    // the SafePointer. A cancelled dialog gives an empty path and saves nothing.
    chooser->launchAsync (flags, [safeThis = juce::Component::SafePointer<DiagnosticsReportComponent> (this)]
                                 (const juce::FileChooser& fc)
    {
        if (auto* self = safeThis.getComponent(); self != nullptr && fc.getResult().getFullPathName().isNotEmpty())
            self->saveReportTo (fc.getResult());
    });
}

void DiagnosticsReportComponent::saveReportTo (const juce::File& file)
{
    // The text is copied before the job is queued, so a refresh in the meantime does not alter
    // what is written. The background part must not touch this; it merely passes it on to the
    // continuation, which shows the toast on the message thread.
    gatherer.run (*this, [this, file, text = reportView.getText()]() -> DiagnosticsReportGatherer::Continuation
    {
        const auto result = DiagnosticsReportFile::write (text, file);
        return [this, file, result]
        {
            if (result.wasOk())
                toast.showMessage ("Report saved to " + file.getFullPathName(), DiagnosticLog::info);
            else
                toast.showMessage ("The report could not be saved to " + file.getFullPathName() + ": " + result.getErrorMessage(),
                                   DiagnosticLog::error);
        };
    });
}

void DiagnosticsReportComponent::closeWindow()
{
    // Does nothing when the component is not inside a DialogWindow.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void DiagnosticsReportComponent::resized()
{
    auto area = getLocalBounds().reduced (12);

    personalInfoToggle.setBounds (area.removeFromTop (28));
    area.removeFromTop (6);

    auto row = area.removeFromBottom (32);
    copyButton.setBounds (row.removeFromLeft (80));
    row.removeFromLeft (8);
    saveButton.setBounds (row.removeFromLeft (80));
    closeButton.setBounds (row.removeFromRight (80));
    // The toast gets what the buttons leave of the row, so it has to come after them; the report
    // view likewise takes the remaining area last.
    toast.setBounds (row.reduced (12, 2));

    area.removeFromBottom (8);
    reportView.setBounds (area);
}
