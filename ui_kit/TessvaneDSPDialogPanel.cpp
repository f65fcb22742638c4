/*
 * Lays out and paints a dialog's frame and leaves the content area to the subclass. resized
 * computes the title, close button and content rectangles from the current scale, and paint uses
 * the stored results, so a layout must come before painting. Escape and the close button both go
 * through closeIfDismissable, which calls onClose. When the panel comes on screen,
 * parentHierarchyChanged posts a message that later gives it the keyboard focus.
 */
#include "ui_kit/TessvaneDSPDialogPanel.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"

namespace TessvaneDSP
{
namespace
{
    void copyScaleInto (juce::LookAndFeel* lookAndFeel, float scale)
    {
        // A null pointer or a look-and-feel of another type fails the cast and is left as it is.
        if (auto* kitLook = dynamic_cast<TessvaneDSPLookAndFeel*> (lookAndFeel))
            kitLook->scale = scale;
    }
}

TessvaneDSPDialogPanel::TessvaneDSPDialogPanel (juce::String dialogTitle, float titleSize,
                                                std::unique_ptr<juce::LookAndFeel> lookAndFeel)
    : title (std::move (dialogTitle)), titleFontSize (titleSize), ownLookAndFeel (std::move (lookAndFeel))
{
    if (ownLookAndFeel == nullptr)
        ownLookAndFeel = std::make_unique<TessvaneDSPLookAndFeel>();

    copyScaleInto (ownLookAndFeel.get(), scale);
    setLookAndFeel (ownLookAndFeel.get());
    // Without this the panel could not take the focus itself, which giveInitialFocus falls back
    // on.
    setWantsKeyboardFocus (true);
    setTitle (title);

    closeButton.onClick = [this] { closeIfDismissable(); };
    addAndMakeVisible (closeButton);
}

TessvaneDSPDialogPanel::~TessvaneDSPDialogPanel()
{
    // No child may still refer to the look-and-feel when it goes.
    setLookAndFeel (nullptr);
}

int TessvaneDSPDialogPanel::titleRowHeight (float titleSize, float s)
{
    // A title size below 24 does not make the row lower: size 20 at scale 1.5 gives 54 against 60,
    // so the row is 60 pixels high.
    return juce::jmax (juce::roundToInt (titleSize * s + 16.0f * s), juce::roundToInt (24.0f * s + 16.0f * s));
}

void TessvaneDSPDialogPanel::closeIfDismissable()
{
    if (! isDismissable() || ! onClose)
        return;

    // A copy, so that an owner that replaces or drops onClose while closing cannot pull the
    // running function out from under itself.
    auto close = onClose;
    close();
}

void TessvaneDSPDialogPanel::resized()
{
    const auto s = scale;
    const auto w = getWidth();
    const auto h = getHeight();

    // lookAndFeelScale starts at -1, so the first layout copies the scale in; later ones do so
    // only when it has really changed.
    if (ownLookAndFeel != nullptr && std::abs (s - lookAndFeelScale) > 0.0001f)
    {
        copyScaleInto (ownLookAndFeel.get(), s);
        lookAndFeelScale = s;
    }

    panelBounds = getLocalBounds();

    const auto pad = roundAwayFromZero (8.0f * s);
    const auto rowHeight = titleRowHeight (titleFontSize, s);

    const auto side = juce::jmax (roundAwayFromZero (12.0f * s), roundAwayFromZero (24.0f * s));
    closeButton.setScale (s);
    // Leaves a margin of two scaled pixels on each side: at scale 1 the button is 24 wide and the
    // icon at most 20. iconSize is a plain field, hence the repaint after it.
    closeButton.iconSize = juce::jlimit (0.0f, 24.0f * s, (float) side - 4.0f * s);
    closeButton.repaint();

    const auto innerWidth = juce::jmax (w - 2 * pad, 0);
    const auto fit = juce::jmin (innerWidth, side);
    // With enough room fit equals side and the button ends at the right padding. In a panel
    // narrower than that it is centred on what is left: with pad 8, an inner width of 10 and side
    // 24, x is 8 + 0 - 7 = 1.
    closeButton.setBounds (pad + innerWidth - fit + (fit - side) / 2, pad, side, side);

    const auto reserve = pad + side;
    // The close button's space is kept free on the left as well, so the title is centred in the
    // whole panel. At scale 1 a panel 400 wide gives x = 40 and a width of 320, which leaves 40 on
    // the right.
    titleBounds = { pad + reserve, pad, juce::jmax (juce::jmax (innerWidth - reserve, 0) - reserve, 0),
                    juce::jmax (juce::jmin (rowHeight, h) - 2 * pad, 0) };

    const auto header = juce::jmin (rowHeight + roundAwayFromZero (8.0f * s), h);
    const auto inset = roundAwayFromZero (16.0f * s);
    // At scale 1 with a title size of 20, a panel of 400 by 300 has a header of 48 and a content
    // area at (16, 64) of 368 by 220. Panels too small for the insets get an empty area, not a
    // negative one.
    contentArea = { inset, header + inset, juce::jmax (w - 2 * inset, 0), juce::jmax (h - header - 2 * inset, 0) };

    // Both virtual methods are asked again at each layout, so a subclass whose answer changes
    // needs a new resized to update the button.
    closeButton.setVisible (showsCloseButton());
    closeButton.setEnabled (isDismissable());

    layoutContent (contentArea);
}

void TessvaneDSPDialogPanel::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto corner = 3.0f * s;

    g.setColour (Palette::backgroundMain.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (panelBounds.toFloat(), corner);

    const auto bounds = panelBounds.toFloat();
    const auto inset = 2.0f * s;
    const juce::Rectangle<float> outline (bounds.getX() + inset, bounds.getY() + inset,
                                          juce::jmax (0.0f, bounds.getWidth() - 2.0f * inset),
                                          juce::jmax (0.0f, bounds.getHeight() - 2.0f * inset));
    g.setColour (Palette::panelOutline);
    // The stroke is centred on a path inset by two scaled pixels, so at scale 1 it covers the band
    // from 1 to 3 pixels inside the edge.
    g.drawRoundedRectangle (outline, corner, juce::jmax (2.0f * s, 1.0f));

    if (! titleBounds.isEmpty())
    {
        g.setColour (Palette::textPrimary);
        g.setFont (makeFont (titleFontSize * s));
        g.drawFittedText (title, titleBounds, juce::Justification::centred, 1);
    }

    paintContent (g);
}

bool TessvaneDSPDialogPanel::keyPressed (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;

    // Consumed also when the dialog may not be dismissed, so Escape never reaches the window
    // behind it.
    closeIfDismissable();
    return true;
}

juce::Rectangle<int> TessvaneDSPDialogPanel::layoutButtonRow (juce::Rectangle<int>& area,
                                                              const std::vector<juce::Button*>& buttons)
{
    const auto s = scale;
    const auto rowHeight = juce::jmin (juce::jmax (roundAwayFromZero (34.0f * s), 1), area.getHeight());
    const auto row = area.removeFromBottom (rowHeight);

    const auto minimumWidth = roundAwayFromZero (104.0f * s);
    const auto textPadding = roundAwayFromZero (16.0f * s);
    const auto gap = roundAwayFromZero (10.0f * s);

    auto right = row.getRight();
    // Width still unused in the row. Gaps and buttons are clipped to it, so when space runs out
    // the later, more leftward buttons shrink, down to zero width. At scale 1 a row of 250 fits
    // two buttons of 104 with a gap of 10, and a third gets 250 - 104 - 10 - 104 - 10 = 22.
    auto free = row.getWidth();
    auto placed = 0;

    for (auto* button : buttons)
    {
        // A null entry takes neither a place nor a gap, so callers can pass optional buttons.
        if (button == nullptr)
            continue;

        if (placed > 0)
        {
            const auto thisGap = juce::jmin (gap, free);
            right -= thisGap;
            free -= thisGap;
        }

        float textWidth = 0.0f;
        // Text buttons are measured in the font the current look-and-feel gives them, so the width
        // follows the drawn text; other buttons are measured in the kit's 18 pixel font.
        if (auto* textButton = dynamic_cast<juce::TextButton*> (button))
            textWidth = getLookAndFeel().getTextButtonFont (*textButton, rowHeight).getStringWidthFloat (button->getButtonText());
        else
            textWidth = makeFont (18.0f * s).getStringWidthFloat (button->getButtonText());

        const auto width = juce::jmin (juce::jmax (minimumWidth, juce::roundToInt (textWidth) + 2 * textPadding), free);
        button->setBounds (right - width, row.getY(), width, rowHeight);
        right -= width;
        free -= width;
        ++placed;
    }

    return row;
}

void TessvaneDSPDialogPanel::parentHierarchyChanged()
{
    if (! isVisible())
    {
        wasShowing = false;
        return;
    }

    const auto showing = isShowing();

    // Only the step from not showing to showing asks for focus, so moving a panel that is already
    // on screen to another parent does not take the focus again.
    if (showing && ! wasShowing)
    {
        wasShowing = true;
        focusInitialComponentLater();
        return;
    }

    wasShowing = showing;
}

void TessvaneDSPDialogPanel::focusInitialComponentLater()
{
    juce::Component::SafePointer<TessvaneDSPDialogPanel> safeThis (this);

    // The call runs in a later message, once the current change of parents is over. The panel may
    // be deleted before then, in which case the safe pointer is null.
    juce::MessageManager::callAsync ([safeThis] {
        if (safeThis != nullptr)
            safeThis->giveInitialFocus();
    });
}

void TessvaneDSPDialogPanel::giveInitialFocus()
{
    // Checked again because the panel may have been hidden or taken off the screen since the call
    // was posted.
    if (! isVisible() || ! isShowing())
        return;

    // The editor focuses an overlay as it shows it; focus already inside stays where it is.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == this || isParentOf (focused))
        return;

    auto* target = getInitialFocusComponent();
    // If the subclass names no component, or one that is not on screen, the panel takes the focus
    // so that Escape still reaches keyPressed.
    if (target != nullptr && target->isShowing())
        target->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}
} // namespace TessvaneDSP
