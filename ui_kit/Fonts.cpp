#include "ui_kit/Fonts.h"

#include "BinaryData.h"

namespace TessvaneDSP
{
namespace
{
    // JUCE's FreeType typeface does not survive bytes that are no font, so the sfnt header and its
    // table directory are checked first.
    bool looksLikeFontData (const char* data, int size)
    {
        if (data == nullptr || size < 12)
            return false;

        const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
        const auto tag = juce::ByteOrder::bigEndianInt (bytes);
        const auto knownTag = tag == 0x00010000u || tag == 0x74727565u /* true */ || tag == 0x4f54544fu /* OTTO */;
        const auto numTables = (int) juce::ByteOrder::bigEndianShort (bytes + 4);

        return knownTag && numTables > 0 && 12 + 16 * numTables <= size;
    }
}

juce::Typeface::Ptr loadEmbeddedTypeface (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);

    if (! looksLikeFontData (data, size))
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

    // A typeface without a family name draws nothing, so it counts as missing.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;

    return typeface;
}

juce::Typeface::Ptr getDefaultTypeface()
{
    static const juce::Typeface::Ptr typeface = loadEmbeddedTypeface ("MontserratRegular_ttf");
    return typeface;
}

juce::Typeface::Ptr getMediumTypeface()
{
    static const juce::Typeface::Ptr typeface = loadEmbeddedTypeface ("MontserratMedium_ttf");
    return typeface;
}

juce::Typeface::Ptr getTooltipTypeface()
{
    static const juce::Typeface::Ptr typeface = loadEmbeddedTypeface ("RobotoMonoMedium_ttf");
    return typeface;
}

juce::Font makeFontOn (juce::Typeface::Ptr typeface, float height, int styleFlags)
{
    if (typeface == nullptr)
        return juce::Font (height, styleFlags);

    juce::Font font (typeface);
    font.setHeight (height);

    // Underlining keeps the typeface; bold or italic ask JUCE for that style of the family.
    font.setUnderline ((styleFlags & juce::Font::underlined) != 0);
    const auto weightAndSlant = styleFlags & (juce::Font::bold | juce::Font::italic);
    if (weightAndSlant != 0)
        font.setStyleFlags (styleFlags);

    return font;
}

juce::Font makeNumericFontOn (juce::Typeface::Ptr typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);

    // JUCE 7 cannot pick OpenType figure features and drops an embedded typeface when given a
    // style name it does not know, so numbers stay in the embedded face as it is.
    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}

juce::Font makeFont (float height, int styleFlags)
{
    return makeFontOn (getDefaultTypeface(), height, styleFlags);
}

juce::Font makeNumericFont (float height)
{
    return makeNumericFontOn (getDefaultTypeface(), height);
}

juce::Font makeMediumFont (float height)
{
    return makeFontOn (getMediumTypeface(), height, juce::Font::plain);
}
} // namespace TessvaneDSP
