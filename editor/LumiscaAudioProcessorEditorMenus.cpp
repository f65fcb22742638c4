// The header's Help and Settings menus and the silent diagnostics report of the '#' key.
// The editor calls these; what they show and write lives here.

#include "editor/LumiscaAudioProcessorEditor.h"

void LumiscaAudioProcessorEditor::showHelpMenu (juce::Button*) {}

void LumiscaAudioProcessorEditor::showSettingsMenu (juce::Button*) {}

juce::File LumiscaAudioProcessorEditor::writeDiagnosticsReportFile()
{
    // The report goes into the per-user diagnostics folder; without a report there is only the folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("TessvaneDSP").getChildFile ("Lumisca").getChildFile ("Diagnostics");
    folder.createDirectory();
    return folder;
}
