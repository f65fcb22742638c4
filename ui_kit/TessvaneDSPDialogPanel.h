#pragma once

#include "ui_kit/TessvaneDSPCloseIconButton.h"
#include "ui_kit/PixelRounding.h"
#include "ui_kit/TessvaneDSPComponent.h"

#include <functional>
#include <vector>

namespace TessvaneDSP
{
/** The frame of every modal dialog: a rounded panel with a centred title, a close button at the
    top right, its own look-and-feel, Escape handling and initial keyboard focus. Subclasses lay
    out and paint the content area below the title.

    The frame never deletes itself: closing calls onClose, and whoever shows the dialog (the
    editor's overlay or a dialog window) owns and deletes it. Message thread only. */
class TessvaneDSPDialogPanel : public juce::Component,
                               public TessvaneDSPComponent
{
public:
    /** Without a look-and-feel of its own the panel makes a TessvaneDSPLookAndFeel. */
    TessvaneDSPDialogPanel (juce::String title, float titleFontSize,
                            std::unique_ptr<juce::LookAndFeel> lookAndFeel = {});
    ~TessvaneDSPDialogPanel() override;

    /** Places the subclass's children in the content area below the title row. */
    virtual void layoutContent (juce::Rectangle<int> contentArea) = 0;

    /** Paints the subclass's content after the frame. */
    virtual void paintContent (juce::Graphics&) {}

    /** Whether Escape, the close button and the content's buttons close the dialog. */
    virtual bool isDismissable() const { return true; }

    virtual bool showsCloseButton() const { return isDismissable(); }

    /** What gets the keyboard focus when the panel first shows. */
    virtual juce::Component* getInitialFocusComponent() { return this; }

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** What closing the dialog does; installed by whoever shows it. */
    std::function<void()> onClose;

    const juce::String& getDialogTitle() const noexcept       { return title; }
    TessvaneDSPCloseIconButton& getCloseButton() noexcept      { return closeButton; }
    juce::LookAndFeel* getOwnLookAndFeel() const noexcept      { return ownLookAndFeel.get(); }
    juce::Rectangle<int> getTitleBounds() const noexcept       { return titleBounds; }
    juce::Rectangle<int> getContentArea() const noexcept       { return contentArea; }

    /** Height of the title row at a scale: the larger of the title font and 24, plus 16. */
    static int titleRowHeight (float titleFontSize, float scale);

protected:
    /** Takes a row of round(34 x scale) pixels off the bottom of the area and places the buttons in
        it right-aligned, the first rightmost; returns the row. */
    juce::Rectangle<int> layoutButtonRow (juce::Rectangle<int>& area, const std::vector<juce::Button*>& buttons);

    /** Calls onClose when the dialog may be dismissed. */
    void closeIfDismissable();

private:
    void focusInitialComponentLater();
    void giveInitialFocus();

    juce::String title;
    float titleFontSize;
    std::unique_ptr<juce::LookAndFeel> ownLookAndFeel;
    TessvaneDSPCloseIconButton closeButton;
    float lookAndFeelScale = -1.0f;
    bool wasShowing = false;
    juce::Rectangle<int> panelBounds;
    juce::Rectangle<int> titleBounds;
    juce::Rectangle<int> contentArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPDialogPanel)
};
} // namespace TessvaneDSP
