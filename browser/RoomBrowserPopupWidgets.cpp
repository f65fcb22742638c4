/*
 * Draws and handles input for the small pieces of the room popup: toggling chips, a search field
 * and its icon button, a dimming layer and an error panel. Input leaves through std::function
 * callbacks that may be unset, so they are tested before each call. The search field and the
 * dimming layer share one test for Escape, and the error panel draws its message through the
 * wrapped-text helper. State is changed and a repaint requested before a callback runs.
 */
#include "browser/RoomBrowserPopupWidgets.h"

#include "core/UiStrings.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

using namespace TessvaneDSP;

namespace RoomBrowserWidgets
{
namespace
{
    bool isPlainEscape (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == juce::KeyPress::escapeKey
            && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    }
}

// Lays the text out at the area's width, so only the height can overflow; what does not fit is cut
// off, with no ellipsis.
void drawWrappedText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                      juce::Rectangle<int> area)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (attributed, (float) area.getWidth());

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    // The layout gets at least its own height, so long text still starts at the top. With an area
    // 40 high and text 60 high it draws into 60 while the clip stays at 40, and the last 20 are
    // lost.
    layout.draw (g, area.toFloat().withHeight (juce::jmax ((float) area.getHeight(), layout.getHeight())));
}

//==================================================================================================
TagChip::TagChip (juce::String t, float s) : tag (std::move (t)), scale (s)
{
    setName ("tag:" + tag);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
}

// Must measure with the same font as paint, or tags would be shortened there. At scale 1.25 a text
// 30.2 wide gives 31 + 12 = 43.
int TagChip::getPreferredWidth() const
{
    return (int) std::ceil (makeFont (12.0f * scale).getStringWidthFloat (tag)) + (int) (10.0f * scale);
}

void TagChip::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void TagChip::paint (juce::Graphics& g)
{
    // The half-pixel inset keeps a one-pixel outline on whole pixels and inside the bounds; the
    // lower limit of 0 covers a chip that has no size yet.
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                             juce::jmax (0.0f, (float) getHeight() - 1.0f));
    const auto corner = 6.0f * scale;
    // The cast selects the 0 to 255 form of withAlpha; the float form expects 0 to 1.
    g.setColour (selected ? Palette::controlActive.withAlpha ((juce::uint8) (hovered ? 0x59 : 0x3d))
                          : juce::Colour (hovered ? 0xff1d262e : 0xff151e26));
    g.fillRoundedRectangle (box, corner);
    g.setColour (selected ? Palette::controlActive.withAlpha ((juce::uint8) 0xd9)
                          : Palette::panelOutline.withAlpha ((juce::uint8) 0xa6));
    g.drawRoundedRectangle (box, corner, juce::jmax (0.8f * scale, 1.0f));
    g.setColour (selected ? Palette::textPrimary : Palette::textSecondary);
    g.setFont (makeFont (12.0f * scale));
    // Half the room getPreferredWidth adds, on each side, at every zoom.
    const auto inset = (int) (5.0f * scale);
    g.drawText (tag, juce::Rectangle<int> (inset, 0, juce::jmax (0, getWidth() - 2 * inset), getHeight()),
                juce::Justification::centredLeft, true);
}

// Flips the state on the press, not the release. A callback that reads selected already finds the
// new value, whereas setSelected changes it without any callback.
void TagChip::mouseDown (const juce::MouseEvent&)
{
    selected = ! selected;
    repaint();

    if (onToggle)
        onToggle (selected);
}

void TagChip::mouseEnter (const juce::MouseEvent&)   { hovered = true;  repaint(); }
void TagChip::mouseExit (const juce::MouseEvent&)    { hovered = false; repaint(); }

//==================================================================================================
bool SearchTextEditor::keyPressed (const juce::KeyPress& key)
{
    if (isPlainEscape (key))
    {
        if (onEscape)
            onEscape();

        // Plain Escape is consumed even with no callback set, so neither the base editor nor a
        // parent component sees it.
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

//==================================================================================================
SearchIconButton::SearchIconButton() : juce::Button ("roomBrowserSearch") {}

void SearchIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    const auto on = getToggleState();

    if (on)
        g.setColour (Palette::controlActive.withAlpha ((juce::uint8) (down ? 0x52 : 0x38)));
    else if (highlighted)
        g.setColour (Palette::panelOutline.withAlpha ((juce::uint8) 0x33));

    if (on || highlighted)
        g.fillRoundedRectangle (box, 2.25f);

    g.setColour (on ? Palette::controlActive : highlighted ? Palette::textPrimary : Palette::textSecondary);

    // The icon is sized from the shorter side after a margin of 3 on each edge. A 26 x 26 button
    // gives m = 20, a circle 11.2 wide starting at 4.6, and a stroke of 2.2.
    const auto m = juce::jmin (juce::jmax (0.0f, h - 6.0f), juce::jmax (0.0f, w - 6.0f));
    const auto d = 0.56f * m, t = juce::jmax (1.0f, 0.11f * m), origin = 3.0f + 0.08f * m;
    g.drawEllipse (origin, origin, d, d, t);
    // The handle starts near the lower right corner of the circle's bounding box, 15.47 in that
    // example, and stops one stroke width short of the margin, at 20.8.
    const auto p = origin + d - 0.15f * t;
    g.drawLine (p, p, juce::jmax (0.0f, w - 6.0f) + 3.0f - t, juce::jmax (0.0f, h - 6.0f) + 3.0f - t, t);
}

//==================================================================================================
ModalMouseBlocker::ModalMouseBlocker()
{
    // Key presses go to the focused component and then its parents, so without this the layer
    // could not take focus to receive Escape.
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ModalMouseBlocker::paint (juce::Graphics& g)
{
    g.fillAll (Palette::backgroundMain.withAlpha ((juce::uint8) 0xb2));
}

bool ModalMouseBlocker::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent.
    if (! isPlainEscape (key))
        return false;

    if (onEscape)
        onEscape();

    return true;
}

void ModalMouseBlocker::mouseDown (const juce::MouseEvent& event)
{
    if (onClick)
        onClick (event);
}

//==================================================================================================
UserIRErrorDialogPanel::UserIRErrorDialogPanel (const juce::String& title, juce::String text, float s)
    : TessvaneDSPDialogPanel (title, 34.0f), message (std::move (text))
{
    setName ("userIRErrorPanel");
    closeButton.setButtonText (getUIString ("activation.button.close"));
    setScale (s);
    // Capturing this is sound because the button is a member and is destroyed with the panel.
    closeButton.onClick = [this] { closeIfDismissable(); };
    addAndMakeVisible (closeButton);
}

void UserIRErrorDialogPanel::layoutContent (juce::Rectangle<int> area)
{
    layoutButtonRow (area, { &closeButton });
    // Keeps a scaled gap under the message, capped so the height cannot go negative: an area 5
    // high at scale 1 loses 5, not 8, and paintContent then skips the empty result.
    messageArea = area.withTrimmedBottom (juce::jmin (area.getHeight(), juce::roundToInt (8.0f * scale)));
}

void UserIRErrorDialogPanel::paintContent (juce::Graphics& g)
{
    if (messageArea.getWidth() < 1 || messageArea.getHeight() < 1)
        return;

    drawWrappedText (g, message, makeFont (18.0f * scale), Palette::textSecondary, messageArea);
}

// A repaint is enough, since messageArea does not depend on the text.
void UserIRErrorDialogPanel::setMessage (const juce::String& text)
{
    message = text;
    repaint();
}
}
