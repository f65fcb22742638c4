#pragma once

#include "editor/DiagnosticsReportGatherer.h"
#include "ui_kit/SystemFileChooser.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"
#include "ui_kit/ToastOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the "Diagnostics" window: the report text, the personal-information toggle,
    Copy, Save and Close, with a toast strip in the button row that says what Copy and Save did.

    It knows nothing of the processor: the context provider, called on the message thread when
    the window opens and at each toggle, says what the instance knows; the report is then built
    in the background and shown when it arrives (only the newest request's text is shown). Save
    writes the text on screen, through the file chooser, in the background too.

    Message thread only. The window that shows it must be deleted before whatever the provider
    reads (the editor deletes its diagnostics window with itself).
*/
class DiagnosticsReportComponent : public juce::Component
{
    // First, so that it outlives the widgets that use it.
    TessvaneDSP::TessvaneDSPLookAndFeel lookAndFeel;

public:
    using ContextProvider = std::function<DiagnosticsContext()>;

    explicit DiagnosticsReportComponent (ContextProvider provider);
    ~DiagnosticsReportComponent() override;

    /** Asks for a new report in the toggle's privacy mode. */
    void refreshReport();

    /** Writes the text on screen to the file in the background; the toast tells the outcome. */
    void saveReportTo (const juce::File& file);

    void resized() override;

    bool isGathering() const noexcept { return gathering; }

    static juce::String personalInfoToggleText();

    juce::TextEditor reportView;
    juce::ToggleButton personalInfoToggle;
    juce::TextButton closeButton { "Close" }, copyButton { "Copy" }, saveButton { "Save" };
    TessvaneDSP::ToastOverlay toast { nullptr, nullptr };

private:
    void copyReport();
    void chooseFileAndSave();
    void closeWindow();

    ContextProvider contextProvider;
    DiagnosticsReportGatherer gatherer;
    std::unique_ptr<TessvaneDSP::SystemFileChooser> chooser;
    int newestRequest = 0;
    bool gathering = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiagnosticsReportComponent)
};
