#pragma once

#include "ui_kit/RichTextComponent.h"
#include "ui_kit/TessvaneDSPDialogPanel.h"

/** The rooms help: where rooms come from and what to do when some are missing, shown by the
    editor as an overlay between header and footer (LumiscaAudioProcessorEditor::showRoomsHelp).
    A scrollable rich-text body above a Close button.

    Message thread only. Closing (its Close button, the frame's close button, Escape) calls
    onClose, which the editor sets; the editor owns and deletes the panel. */
class RoomsHelpComponent : public TessvaneDSP::TessvaneDSPDialogPanel
{
public:
    RoomsHelpComponent (juce::String title, juce::String bodyMarkup, float uiScale);

    void layoutContent (juce::Rectangle<int> contentArea) override;

    const juce::String& getBodyMarkup() const noexcept { return body.getText(); }

    TessvaneDSP::RichTextComponent& getBody() noexcept    { return body; }
    juce::Viewport& getViewport() noexcept                { return viewport; }
    juce::TextButton& getCloseTextButton() noexcept       { return closeButton; }

private:
    TessvaneDSP::RichTextComponent body;
    juce::Viewport viewport;
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomsHelpComponent)
};
