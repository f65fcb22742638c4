/*
 * Gives JUCE's standard controls the kit's fonts, colours and shapes. The constructor sets the
 * typeface and the colour table, and the draw methods take their colours partly from that table
 * and partly straight from Palette. Sizes are mostly multiplied by scale at the time of each call,
 * so whoever owns the object must update scale before its components are laid out or painted, as
 * the dialog panel does in resized. createTickBoxDrawable stands apart and renders a tick box into
 * an image.
 */
#include "ui_kit/TessvaneDSPLookAndFeel.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
TessvaneDSPLookAndFeel::TessvaneDSPLookAndFeel()
{
    setDefaultSansSerifTypeface (getDefaultTypeface());

    // Components without a colour of their own find these through findColour. Changing one does
    // not reach the methods below that use Palette directly, such as drawPopupMenuBackground.
    setColour (juce::ResizableWindow::backgroundColourId, Palette::backgroundMain);
    setColour (juce::TextButton::buttonColourId, Palette::controlInactive);
    setColour (juce::TextButton::buttonOnColourId, Palette::controlActive);
    setColour (juce::TextButton::textColourOffId, Palette::textSecondary);
    setColour (juce::TextButton::textColourOnId, Palette::textPrimary);
    setColour (juce::ComboBox::backgroundColourId, Palette::panelBackground);
    setColour (juce::ComboBox::textColourId, Palette::textPrimary);
    setColour (juce::ComboBox::outlineColourId, Palette::controlInactive);
    setColour (juce::ComboBox::focusedOutlineColourId, Palette::controlInactive);
    setColour (juce::ComboBox::arrowColourId, Palette::textSecondary);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panelBackground);
    setColour (juce::PopupMenu::textColourId, Palette::textPrimary);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textSecondary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::controlActive.withAlpha (0.15f));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::controlActive);
    setColour (juce::Label::textColourId, Palette::textPrimary);
    setColour (juce::Slider::thumbColourId, Palette::controlActive);
    setColour (juce::Slider::rotarySliderFillColourId, Palette::controlActive);
    setColour (juce::Slider::rotarySliderOutlineColourId, Palette::controlInactive);
}

void TessvaneDSPLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                           juce::ComboBox& box)
{
    // The mouse counts as over the box when it is over one of its children too, so the hover look
    // does not drop out above the text label.
    drawDropdownField (g, { 0.0f, 0.0f, (float) width, (float) height }, 3.0f, 20.0f * scale,
                       box.isMouseOver (true), box.isEnabled());
}

juce::Font TessvaneDSPLookAndFeel::getComboBoxFont (juce::ComboBox&)          { return makeFont (18.0f * scale); }
juce::Font TessvaneDSPLookAndFeel::getLabelFont (juce::Label&)                { return makeFont (18.0f * scale); }
// The dialog panel's layoutButtonRow also measures button texts with this font, so a change here
// changes the button widths there.
juce::Font TessvaneDSPLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return makeFont (18.0f * scale); }
juce::Font TessvaneDSPLookAndFeel::getPopupMenuFont()                         { return makeFont (18.0f * scale); }

void TessvaneDSPLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                          bool ticked, bool isEnabled, bool highlighted, bool down)
{
    // Pressed and highlighted share one look, so the two flags are merged.
    paintTickBox (g, { x, y, w, h }, ticked, isEnabled, highlighted || down, scale);
}

void TessvaneDSPLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;

    // A read-only editor keeps the normal outline even with the focus, since nothing can be typed
    // into it.
    const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1),
                            3.0f, 2.0f);
}

void TessvaneDSPLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g,
                                                       const juce::Path& path, juce::Image&)
{
    g.setColour (Palette::backgroundMain);
    g.fillPath (path);

    g.setColour (Palette::controlInactive.withAlpha (0.3f));
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void TessvaneDSPLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The whole rectangle is filled, corners included, so the rounded outline lies on top of a
    // square background.
    g.fillAll (Palette::backgroundMain);

    g.setColour (Palette::controlInactive.withAlpha (0.3f));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1),
                            3.0f * scale, 1.0f);
}

void TessvaneDSPLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                                bool hasSubMenu, const juce::String& text, const juce::String&,
                                                const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        const auto side = (int) (4.0f * scale);
        // Trimming both sides of a very narrow item could leave a negative width, which the next
        // line sets to zero.
        auto line = area.withTrimmedLeft (side).withTrimmedRight (side);
        line.setWidth (juce::jmax (0, line.getWidth()));
        const auto h = juce::jmax (0, area.getHeight());
        // Places the line just above the middle: an item 10 high gives k = 4, so a line one pixel
        // high is drawn 4 pixels below the top.
        const auto k = juce::jmin (h, h / 2 - 1);
        g.setColour (Palette::controlInactive.withAlpha (0.5f));
        g.fillRect (line.getX(), area.getY() + k, line.getWidth(), juce::jmin (1, h - k));
        return;
    }

    // A colour passed by the caller goes before the table's, but the highlight below replaces
    // either.
    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);

    // An inactive item gets no highlight under the mouse, which shows that it cannot be chosen.
    if (isHighlighted && isActive)
    {
        const auto side = (int) (2.0f * scale);
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area.withTrimmedLeft (side).withTrimmedRight (side));
        textColour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    // Derived after the highlight has had its say, so the submenu arrow follows the highlighted
    // colour, a little fainter than the text.
    const auto arrowColour = textColour.withMultipliedAlpha (0.7f);
    // The cast cuts off the fraction, so the margin is 1 pixel at scale 1.5 and none below scale
    // 1.
    auto r = area.reduced ((int) scale);

    if (isTicked || icon != nullptr)
    {
        // Takes a square off the left for the tick or icon. An item 32 high at scale 1 leaves 30
        // after the margin, and the reduction by 4 on each side makes the square 22. jmin keeps it
        // within a narrow item.
        const auto square = r.removeFromLeft (juce::jmin (r.getWidth(), r.getHeight())).toFloat()
                                .reduced (4.0f * scale);

        // A tick wins over an icon, so a ticked item does not show its icon.
        if (isTicked)
        {
            const auto c = square.getCentre();
            const auto q = square.getHeight();
            juce::Path marker;
            // A triangle pointing right, sized from the square: at 22 pixels it is 6.6 wide and
            // 13.2 high, centred on the square's middle.
            marker.addTriangle (c.x - 0.15f * q, c.y - 0.3f * q, c.x - 0.15f * q, c.y + 0.3f * q, c.x + 0.15f * q, c.y);
            g.setColour (Palette::controlActive);
            g.fillPath (marker);
        }
        else
        {
            // The icon may shrink to fit but is not enlarged past its own size.
            icon->drawWithin (g, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                              1.0f);
        }
    }
    else
    {
        // Items without a tick or icon get only this small indent, so their text starts further
        // left than that of ticked ones.
        r.removeFromLeft (juce::jmin (r.getWidth(), (int) (10.0f * scale)));
    }

    g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));

    auto font = getPopupMenuFont();
    // Low items shrink the font. At scale 1 a height of 32 allows 30 / 1.3 = 23, so the 18 pixel
    // font stays; a height of 20 allows only 18 / 1.3 = 13.8.
    const auto maxHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxHeight)
        font.setHeight (maxHeight);
    g.setFont (font);

    r.removeFromRight (juce::jmin (r.getWidth(), (int) (3.0f * scale)));
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (hasSubMenu)
    {
        // Measured from the full item and not from r, so the trims made for the text do not move
        // the arrow.
        const auto right = (float) area.getRight();
        const auto y0 = (float) (area.getY() + area.getHeight() / 2);
        juce::Path arrow;
        arrow.addTriangle (right - 10.0f * scale, y0 - 4.0f * scale, right - 10.0f * scale, y0 + 4.0f * scale,
                           right - 6.0f * scale, y0);
        g.setColour (arrowColour);
        g.fillPath (arrow);
    }
}

void TessvaneDSPLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                        int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = (int) (10.0f * scale);
        return;
    }

    // Rounded up so that the text is not cut by a fraction of a pixel: 80.2 wide at scale 1 gives
    // 81 + 50 = 131. The extra 50 has to cover what drawPopupMenuItem takes away; for a ticked
    // item 32 high that is 2 for the margins, 30 for the square and 3 at the right, 35 in all.
    idealWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text)) + (int) (50.0f * scale);
    idealHeight = (int) (32.0f * scale);
}

// The result is a fixed picture of an enabled, unhighlighted box. It does not follow later changes
// of state or scale, so a new one must be made for those.
std::unique_ptr<juce::Drawable> createTickBoxDrawable (bool ticked, float scale)
{
    // At least one pixel, so that a tiny scale still gives a valid image; scale 1.5 gives 18.
    const auto n = juce::jmax (1, juce::roundToInt (12.0f * scale));
    juce::Image image (juce::Image::ARGB, n, n, true);

    {
        // The block ends the graphics context before the image is handed to the drawable.
        juce::Graphics g (image);
        const auto side = (float) juce::jmax (0, n - 1);
        // Half a pixel in and one pixel smaller than the image, so that an outline one pixel wide
        // would not be cut at the edges.
        paintTickBox (g, { 0.5f, 0.5f, side, side }, ticked, true, false, scale);
    }

    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (image);
    return drawable;
}
} // namespace TessvaneDSP
