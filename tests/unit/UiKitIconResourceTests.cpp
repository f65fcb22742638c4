/*
 * Checks the embedded SVG icons and logos in two ways: by the colours their markup names and by
 * the pixels they give at 16 x 16. Icons fall into two groups, split by iconKeepsOwnColours: those
 * drawn in black, which recolouredCopy turns into another colour, and those that keep their own.
 * The tests walk the kit's own list of names, so an icon added there is checked as well.
 */
#include "BinaryData.h"
#include "ui_kit/IconResources.h"
#include "ui_kit/KitPainting.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    juce::String svgText (const char* name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        // An unknown name gives an empty string, which the first test reports as a missing
        // resource.
        return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    /** Every fill and stroke colour named in an SVG, in lower case. */
    juce::StringArray paintColours (const juce::String& svg)
    {
        juce::StringArray colours;
        auto xml = juce::parseXML (svg);
        // Markup that does not parse gives an empty list, the same as an SVG without colours.
        if (xml == nullptr)
            return colours;

        // A lambda cannot name itself, so the recursion goes through a std::function captured by
        // reference.
        std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& e) {
            // Reads these two attributes alone; a colour set inside a style attribute is not
            // collected.
            for (const auto* attribute : { "fill", "stroke" })
                if (e.hasAttribute (attribute))
                    colours.addIfNotAlreadyThere (e.getStringAttribute (attribute).toLowerCase());
            for (auto* child : e.getChildIterator())
                visit (*child);
        };
        visit (*xml);
        return colours;
    }

    juce::Image renderAt16 (const juce::Drawable& drawable)
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);
        // Centred placement keeps the proportions, so an icon that is not square leaves
        // transparent margins.
        drawable.drawWithin (g, { 0.0f, 0.0f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
        return image;
    }
}

TEST (UiKitIcons, EveryIconAndLogoIsAnEmbeddedSvgThatParses)
{
    std::vector<const char*> names (iconResourceNames.begin(), iconResourceNames.end());
    names.push_back (productLogoResource);
    names.push_back (makerLogoResource);

    for (const auto* name : names)
    {
        const auto text = svgText (name);
        ASSERT_TRUE (text.isNotEmpty()) << name;
        // The search is for any part of a word, so fill-opacity and stroke-opacity are caught too.
        EXPECT_FALSE (text.containsIgnoreCase ("opacity")) << name;
        EXPECT_FALSE (text.contains ("<text")) << name << ": shapes only";

        auto drawable = loadEmbeddedDrawable (name);
        ASSERT_NE (drawable, nullptr) << name;
        // An SVG can parse and still hold nothing to draw; its bounds are then empty.
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty()) << name;
    }
}

TEST (UiKitIcons, RecolouredIconsAreBlackAndTakeTheirNewColour)
{
    for (const auto* name : iconResourceNames)
    {
        if (iconKeepsOwnColours (name))
            continue;

        auto colours = paintColours (svgText (name));
        colours.removeString ("none");
        // Removed by exact spelling: black written as "#000" or "black" stays in the list and
        // fails the check below.
        colours.removeString ("#000000");
        // The interaural switch's on icon sits on a white-centred gradient: a dark rim keeps it
        // visible there and is not recoloured.
        if (juce::String (name) == "binauralheadphones_svg")
            colours.removeString ("#1b2a3a");
        EXPECT_TRUE (colours.isEmpty()) << name << ": " << colours.joinIntoString (" ");

        auto drawable = loadEmbeddedDrawable (name);
        ASSERT_NE (drawable, nullptr) << name;
        // Pure red is easy to tell from leftover black in the pixels.
        const auto image = renderAt16 (*recolouredCopy (drawable.get(), juce::Colours::black, juce::Colour (0xffff0000u)));

        auto red = 0, black = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Nearly opaque pixels alone are counted, so smoothed edges and the empty
                // background are neither red nor black.
                if (p.getAlpha() > 200 && p.getRed() > 200 && p.getGreen() < 40)
                    ++red;
                // The dark rim #1b2a3a is (27, 42, 58): its green and blue are above 30, so it
                // does not count as black left behind.
                if (p.getAlpha() > 200 && p.getRed() < 30 && p.getGreen() < 30 && p.getBlue() < 30)
                    ++black;
            }

        EXPECT_GE (red, 8) << name << ": too little ink at 16 px";
        EXPECT_EQ (black, 0) << name;
    }
}

TEST (UiKitIcons, OwnColourIconsHoldNoBlackToRecolour)
{
    for (const auto* name : iconResourceNames)
    {
        if (! iconKeepsOwnColours (name))
            continue;

        const auto colours = paintColours (svgText (name));
        EXPECT_FALSE (colours.contains ("#000000")) << name;
        // Asks for at least one real colour: "none" alone gives 1 > 1 and fails, while "none" with
        // one colour gives 2 > 1.
        EXPECT_GT (colours.size(), (int) colours.contains ("none")) << name;
    }

    // The dialog close icon: an orange rounded square with a white cross.
    const auto closeColours = paintColours (svgText ("close_svg"));
    EXPECT_TRUE (closeColours.contains ("#cc731a"));
    EXPECT_TRUE (closeColours.contains ("#ffffff"));
}

TEST (UiKitIcons, LogosUseTheirDesignSizes)
{
    for (const auto& [name, w, h] : { std::tuple (productLogoResource, productLogoWidth, productLogoHeight),
                                      std::tuple (makerLogoResource, makerLogoWidth, makerLogoHeight) })
    {
        auto drawable = loadEmbeddedDrawable (name);
        ASSERT_NE (drawable, nullptr);
        const auto bounds = drawable->getDrawableBounds();
        // The kit's width and height constants must match the drawn shape to within half a unit.
        EXPECT_NEAR (bounds.getWidth(), (float) w, 0.5f) << name;
        EXPECT_NEAR (bounds.getHeight(), (float) h, 0.5f) << name;

        auto colours = paintColours (svgText (name));
        colours.removeString ("none");
        // Equality with a list of one: a second colour fails, and so does a logo that names no
        // colour.
        EXPECT_EQ (colours, juce::StringArray ("#000000")) << name;
    }
}
