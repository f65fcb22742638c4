/*
 * Shared drawing helpers for the kit's controls, plus the loading and recolouring of embedded
 * drawables. The painters keep no state: they take the graphics context, an area and flags, and
 * layer fills first, then outlines, then marks. Text with note signs is split at the signs and
 * laid out piece by piece, with each sign drawn as a path.
 */
#include "ui_kit/KitPainting.h"

#include "BinaryData.h"
#include "ui_kit/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
namespace
{
    // A stroke is centred on its path, so a one-pixel outline on the area's edge would spill half
    // a pixel outside. An area of 100 x 20 at 0, 0 becomes 99 x 19 at 0.5, 0.5; sizes below one
    // pixel stop at zero.
    juce::Rectangle<float> insetHalfPixel (juce::Rectangle<float> area)
    {
        return { area.getX() + 0.5f, area.getY() + 0.5f,
                 juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f) };
    }
}

void drawHoverSheen (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto centre = area.getCentre();

    // Both gradients are nearly transparent white, so the sheen must be drawn over the finished
    // background: the first brightens from the centre towards the corners, the second from the
    // bottom up to the top edge.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ffffffu), centre,
                                             juce::Colour (0x0affffffu), area.getTopRight(), true));
    g.fillRoundedRectangle (area, cornerSize);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x14ffffffu), centre.x, area.getY(),
                                             juce::Colour (0x00000000u), centre.x, area.getBottom(), false));
    g.fillRoundedRectangle (area, cornerSize);
}

void drawDropdownField (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                        float arrowZoneWidth, bool mouseOver, bool enabled)
{
    g.setColour (Palette::backgroundMain);
    g.fillRoundedRectangle (area, cornerSize);

    if (mouseOver)
        drawHoverSheen (g, area, cornerSize);

    g.setColour (Palette::controlInactive.withAlpha (0.3f));
    g.drawRoundedRectangle (insetHalfPixel (area), cornerSize, 1.0f);

    // Proportions follow the arrow zone: for a zone of 20 in a field 100 wide at x = 0, s is 4 and
    // cx is 88, so the triangle spans 84 to 92 and is 4 high.
    const auto a = arrowZoneWidth;
    const auto s = 0.2f * a;
    const auto cx = area.getX() + area.getWidth() - a + 0.4f * a;
    const auto cy = area.getY() + area.getHeight() / 2.0f;

    juce::Path chevron;
    chevron.addTriangle (cx - s, cy - s / 2.0f, cx + s, cy - s / 2.0f, cx, cy + s / 2.0f);
    g.setColour (Palette::textSecondary.withAlpha (enabled ? 0.7f : 0.3f));
    g.fillPath (chevron);
}

void paintTickBox (juce::Graphics& g, juce::Rectangle<float> area, bool ticked, bool enabled,
                   bool highlighted, float scale)
{
    const auto corner = juce::jmax (2.0f * scale, 1.5f);
    const auto lineWidth = juce::jmax (scale, 1.0f);

    juce::Colour fill = Palette::backgroundMain;
    if (ticked)
        fill = ! enabled ? Palette::textDisabled
                         : (highlighted ? Palette::controlHover : Palette::controlActive);

    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);

    juce::Colour outline;
    if (! enabled)
        outline = Palette::textDisabled;
    else if (ticked)
        outline = Palette::controlActive.brighter (0.2f);
    else
        outline = (highlighted ? Palette::textPrimary : Palette::textSecondary).withAlpha (0.9f);

    g.setColour (outline);
    g.drawRoundedRectangle (insetHalfPixel (area), corner, lineWidth);

    if (! ticked)
        return;

    const auto margin = juce::jmax (2.0f * scale, 1.0f);
    const auto inner = area.reduced (margin);
    // Maps fractions of the inner area to points, so the tick's two strokes scale with the box and
    // meet at the same point.
    const auto at = [&] (float fx, float fy) {
        return juce::Point<float> (inner.getX() + fx * inner.getWidth(), inner.getY() + fy * inner.getHeight());
    };

    g.setColour (enabled ? Palette::textPrimary : Palette::textSecondary);
    g.drawLine ({ at (0.08f, 0.55f), at (0.42f, 0.86f) }, lineWidth);
    g.drawLine ({ at (0.42f, 0.86f), at (0.94f, 0.12f) }, lineWidth);
}

juce::Path makeEighthNotePath (juce::Rectangle<float> area)
{
    // Designed in a 10 x 16 box: an oval head at the bottom left, a stem up its right side and a
    // flag curling down from the top of the stem.
    juce::Path note;
    note.addEllipse (0.0f, 11.0f, 6.4f, 4.6f);
    // Tilts the head about its own centre; this comes before the stem is added, which would
    // otherwise tilt too.
    note.applyTransform (juce::AffineTransform::rotation (-0.35f, 3.2f, 13.3f));
    note.addRectangle (5.2f, 1.0f, 1.2f, 12.6f);

    juce::Path flag;
    flag.startNewSubPath (5.2f, 1.0f);
    flag.cubicTo (6.4f, 3.6f, 10.0f, 4.6f, 8.6f, 9.6f);
    flag.cubicTo (9.0f, 6.6f, 7.6f, 5.4f, 6.4f, 5.0f);
    flag.closeSubPath();
    note.addPath (flag);

    // Keeps the proportions and centres the note: an area of 11 x 16 gives scale 1 and leaves 0.5
    // free on each side.
    note.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                             .getTransformToFit ({ 0.0f, 0.0f, 10.0f, 16.0f }, area));
    return note;
}

void drawTextWithNoteSigns (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    constexpr juce::juce_wchar noteSign = 0x266a;

    if (! text.containsChar (noteSign))
    {
        g.drawText (text, area, juce::Justification::centred, true);
        return;
    }

    const auto font = g.getCurrentFont();
    const auto noteWidth = font.getHeight() * 0.55f;
    // Splitting at n signs gives n + 1 pieces, some possibly empty, so a sign belongs before every
    // piece but the first, even when the text starts or ends with one.
    const auto pieces = juce::StringArray::fromTokens (text, juce::String::charToString (noteSign), {});

    // The full width is needed before drawing, to centre the line as a whole. This sum and the
    // drawing loop must use the same widths.
    auto total = 0.0f;
    for (int i = 0; i < pieces.size(); ++i)
        total += font.getStringWidthFloat (pieces[i]) + (i > 0 ? noteWidth : 0.0f);

    auto x = (float) area.getX() + ((float) area.getWidth() - total) / 2.0f;
    const auto top = (float) area.getY() + ((float) area.getHeight() - font.getHeight()) / 2.0f;

    for (int i = 0; i < pieces.size(); ++i)
    {
        if (i > 0)
        {
            g.fillPath (makeEighthNotePath ({ x, top + font.getHeight() * 0.1f, noteWidth, font.getHeight() * 0.8f }));
            x += noteWidth;
        }

        const auto w = font.getStringWidthFloat (pieces[i]);
        // The extra pixel gives rounding some room so the last glyph is not cut; x still advances
        // by the measured width alone.
        g.drawText (pieces[i], juce::Rectangle<float> (x, (float) area.getY(), w + 1.0f, (float) area.getHeight()),
                    juce::Justification::centredLeft, false);
        x += w;
    }
}

// Works on a copy, so one loaded drawable can serve several colours. The caller owns the result.
std::unique_ptr<juce::Drawable> recolouredCopy (const juce::Drawable* source, juce::Colour from,
                                                juce::Colour to)
{
    if (source == nullptr)
        return nullptr;

    auto copy = source->createCopy();
    copy->replaceColour (from, to);
    return copy;
}

std::unique_ptr<juce::Drawable> drawableFromData (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;

    return juce::Drawable::createFromImageData (data, size);
}

std::unique_ptr<juce::Drawable> loadEmbeddedDrawable (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    // Testing the size first keeps a failed lookup from reaching the cast to size_t; data that is
    // no readable image also gives null.
    return size > 0 ? drawableFromData (data, (size_t) size) : nullptr;
}
} // namespace TessvaneDSP
