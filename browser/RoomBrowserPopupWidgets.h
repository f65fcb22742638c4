#pragma once

#include "ui_kit/TessvaneDSPDialogPanel.h"

#include <functional>

/** The small widgets of the room browser popup: tag chip, search field, magnifier button, the
    dimming layer under the error panel and the import-error panel. The popup places them and
    installs their callbacks. Message thread only. */
namespace RoomBrowserWidgets
{
    /** Colours the popup derives from the palette (brightened panel colours). */
    inline const juce::Colour separatorColour { 0xff323f4a };
    inline const juce::Colour searchFieldBackground { 0xff19222a };
    inline const juce::Colour changeLibraryButtonColour { 0xff273037 };
    inline const juce::Colour userIRWarningColour { 0xffcc8800 };

    /** Word-wrapped text from the top left of the area, clipped to it. */
    void drawWrappedText (juce::Graphics&, const juce::String& text, const juce::Font&, juce::Colour,
                          juce::Rectangle<int> area);

    /** A tag filter chip: a press toggles it and reports the new state. */
    class TagChip : public juce::Component
    {
    public:
        TagChip (juce::String tag, float scale);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

        /** The tag's text width in the chip font, rounded up, plus 10 x scale (truncated). */
        int getPreferredWidth() const;

        /** Sets the selection without reporting it. */
        void setSelected (bool);

        std::function<void (bool selected)> onToggle;
        const juce::String tag;
        const float scale;
        bool selected = false, hovered = false;
    };

    /** The search field: Escape without modifiers reports onEscape. */
    class SearchTextEditor : public juce::TextEditor
    {
    public:
        bool keyPressed (const juce::KeyPress&) override;
        std::function<void()> onEscape;
    };

    /** The magnifier button; its toggle state shows the search mode. */
    class SearchIconButton : public juce::Button
    {
    public:
        SearchIconButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** Dims the popup under the error panel and catches clicks and Escape. */
    class ModalMouseBlocker : public juce::Component
    {
    public:
        ModalMouseBlocker();
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void mouseDown (const juce::MouseEvent&) override;

        std::function<void (const juce::MouseEvent&)> onClick;
        std::function<void()> onEscape;
    };

    /** The panel that tells a user IR could not be imported. */
    class UserIRErrorDialogPanel : public TessvaneDSP::TessvaneDSPDialogPanel
    {
    public:
        UserIRErrorDialogPanel (const juce::String& title, juce::String message, float scale);

        void layoutContent (juce::Rectangle<int> area) override;
        void paintContent (juce::Graphics&) override;
        void setMessage (const juce::String&);
        const juce::String& getMessage() const noexcept    { return message; }

    private:
        juce::String message;
        juce::Rectangle<int> messageArea;
        juce::TextButton closeButton;
    };
}
