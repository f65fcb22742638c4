/*
 * Checks the texts and files compiled into the program: the JSON table that getUIString reads
 * from, and the named byte resources that hold it. Lookup, placeholder substitution and parsing
 * are tried separately, and parseUiStringTable gets hand-written JSON so that bad input can be
 * shown without touching the embedded table. A key list in the source tree is the reference the
 * embedded table is held against.
 */
#include "core/UiStrings.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

TEST (UiStrings, LooksUpKeysFromTheEmbeddedTable)
{
    EXPECT_EQ (getUIString ("label.preset.none"), "- No Preset -");
    EXPECT_EQ (getUIString ("label.dialog.close"), "Close");
    EXPECT_EQ (getUIString ("no.such.key"), "");
    // An unknown key gives an empty string even when pairs are passed, so substitution never turns
    // a failed lookup into text.
    EXPECT_EQ (getUIString ("no.such.key", { { "room", "x" } }), "");
}

TEST (UiStrings, EveryListedKeyExistsAndIsNotEmpty)
{
    const auto keyFile = juce::File (LUMISCA_SOURCE_DIR).getChildFile ("tools/ui_string_keys.txt");
    juce::StringArray keys;
    keys.addLines (keyFile.loadFileAsString());
    keys.removeEmptyStrings();
    // A key file that cannot be read loads as an empty string, and the loop below would then pass
    // without checking a single key.
    ASSERT_GT (keys.size(), 100);

    for (auto& key : keys)
        EXPECT_TRUE (getUIString (key.trim()).isNotEmpty()) << key;

    // With the loop above, equal counts mean equal sets of keys. A key listed twice would break
    // the equality, so the list must hold no duplicates.
    EXPECT_EQ (getUiStringTable().size(), (size_t) keys.size())
        << "the table holds the listed keys and no others";
}

TEST (UiStrings, SubstitutesPlaceholdersPairByPair)
{
    EXPECT_EQ (getUIString ("notification.room.damaged", { { "room", "studios:Larkmere2" } }),
               "The room 'studios:Larkmere2' appears to be damaged - see Help/Rooms");

    // A missing pair leaves its placeholder; an unused pair changes nothing.
    EXPECT_EQ (getUIString ("notification.system.version", { { "name", "Lumisca" }, { "version", "1.0.0" }, { "x", "y" } }),
               "Lumisca v1.0.0 [{commit}]");

    // Pairs are applied in order, each over the whole text: {a} becomes {b} by the first pair and
    // B by the second.
    struct Case { const char* text; UiSubstitutions pairs; const char* expected; };
    const Case cases[] =
    {
        { "{room} and {room}",  { { "room", "A" } },                  "A and A" },
        { "{Room} stays",       { { "room", "A" } },                  "{Room} stays" },
        { "{a}",                { { "a", "{a}" } },                   "{a}" },       // not searched again by the same pair
        { "{a}",                { { "a", "{b}" }, { "b", "B" } },     "B" },         // a later pair sees earlier values
    };

    for (auto& c : cases)
        EXPECT_EQ (substitutePlaceholders (c.text, c.pairs), c.expected) << c.text;
}

TEST (UiStrings, OnlyMembersOfStringsBecomeKeys)
{
    // The number 3 is a member of "strings" and so becomes the text "3", while "version" and
    // "locale" sit outside it and are dropped.
    const char json[] = R"({"version": 2, "locale": "en", "strings": {"a.b": "Text", "n": 3}})";
    const auto table = parseUiStringTable (json, (int) sizeof (json) - 1);

    EXPECT_EQ (table.size(), 2u);
    EXPECT_EQ (table.at ("a.b"), "Text");
    EXPECT_EQ (table.at ("n"), "3");
    EXPECT_EQ (table.count ("version"), 0u);
    EXPECT_EQ (table.count ("locale"), 0u);
}

TEST (UiStrings, DamagedTextResourceGivesAnEmptyTable)
{
    const char* damaged[] = { "", "not json", "[1, 2]", R"({"strings": []})", R"({"strings": "x"})" };

    for (auto* text : damaged)
        EXPECT_TRUE (parseUiStringTable (text, (int) strlen (text)).empty()) << text;

    EXPECT_TRUE (parseUiStringTable (nullptr, 10).empty());

    // Bytes after a NUL are not part of the text.
    const char withNul[] = "{\"strings\": {\"k\": \"v\"}}\0garbage";
    EXPECT_EQ (parseUiStringTable (withNul, (int) sizeof (withNul)).size(), 1u);
}

TEST (EmbeddedResources, LookupIsByExactResourceName)
{
    // Starting from -1 shows that the lookup itself writes the size, 0 on a failure included.
    int size = -1;
    const auto* data = BinaryData::getNamedResource ("uistrings_json", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, BinaryData::uistrings_jsonSize);

    for (auto* wrong : { "uistrings.json", "UISTRINGS_JSON", "", "ui-strings.json" })
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (wrong, size), nullptr) << wrong;
        EXPECT_EQ (size, 0) << wrong;
    }

    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, FontsAndDataFilesAreEmbeddedUnderTheirNames)
{
    for (auto* name : { "MontserratRegular_ttf", "MontserratMedium_ttf", "RobotoMonoMedium_ttf", "DosisBold_ttf",
                        "LumiscaSmooth_json", "Lumisca_wavelength_map_json", "Default_lmcpreset" })
    {
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_GT (size, 0) << name;
    }

    int fonts = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        fonts += juce::String (BinaryData::namedResourceList[i]).endsWith ("_ttf") ? 1 : 0;

    EXPECT_EQ (fonts, 37);
}
