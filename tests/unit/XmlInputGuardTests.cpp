/*
 * These tests fix what the XML guard lets through before text reaches the XML reader, and the
 * exact message for what it refuses. Text the plug-in writes itself must pass, while constructs it
 * never writes, broken UTF-8 and documents over the limits must fail. Text that is merely cut
 * short passes, since the reader deals with it. Most checks use the host state limits; the preset
 * file limits and a hand-made small limit have checks of their own.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/PresetManager.h"
#include "core/XmlInputGuard.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

using namespace StateChunkFixtures;

namespace
{
    juce::Result checkState (const juce::String& text)
    {
        return XmlInputGuard::check (text.toRawUTF8(), text.getNumBytesAsUTF8(), XmlInputGuard::forHostState());
    }

    // A std::string carries zero bytes and broken UTF-8 to the guard unchanged, with the length
    // given explicitly. Malformed input has to come through here rather than through a
    // juce::String.
    juce::Result checkRaw (const std::string& bytes)
    {
        return XmlInputGuard::check (bytes.data(), bytes.size(), XmlInputGuard::forHostState());
    }
}

TEST (XmlInputGuard, AcceptsEverythingThePlugInWrites)
{
    // A state with an embedded response, and awkward text in every attribute a user can fill.
    LumiscaAudioProcessor processor;
    auto xml = savedDocument (processor);
    // JUCE writes control and non-ASCII characters in attributes as numeric references, so the
    // guard must accept those along with the usual named escapes. The space after \x01 is needed:
    // a hex escape takes all hex digits that follow, and "Caf" is made of them.
    xml->setAttribute ("odd", juce::CharPointer_UTF8 ("Tab\tLine\nQuote\"Amp&Apos'Less<More>\x01 Caf\xc3\xa9 \xf0\x9f\x98\x80"));
    auto* data = xml->createNewChildElement ("IR_DATA");
    data->addTextElement (LumiscaAudioProcessor::encodeEmbeddedIR (makeResponse (2, 48000, 48000.0)));
    const auto chunk = makeChunk (*xml);
    // The text starts after the chunk's first 8 bytes, so the pointer moves on by 8 and the size
    // shrinks by the same amount.
    EXPECT_TRUE (XmlInputGuard::check (static_cast<const char*> (chunk.getData()) + 8, chunk.getSize() - 8,
                                       XmlInputGuard::forHostState()).wasOk());

    // A preset file as it is written, with a name of the same kind, and a comment added by hand.
    juce::XmlElement preset ("LumiscaPreset");
    // The attribute is read back unescaped, so the preset gets the raw characters and escapes them
    // anew when written.
    preset.setAttribute ("name", xml->getStringAttribute ("odd"));
    preset.createNewChildElement ("PARAM")->setAttribute ("value", 0.25);
    // The replacement can only hit the real element, because a less-than sign inside the name is
    // already escaped in the written text.
    const auto text = preset.toString().replace ("<PARAM", "<!-- by hand --><PARAM");
    EXPECT_TRUE (XmlInputGuard::check (text.toRawUTF8(), text.getNumBytesAsUTF8(), XmlInputGuard::forPresetFile()).wasOk());
}

TEST (XmlInputGuard, RefusesWhatWouldHangRecurseOrBlowUp)
{
    struct Case { const char* what; std::string text; const char* problem; };
    // Rows on limits go one past them: 32 nested elements plus the root make 33 levels, and 4096
    // children plus the root make 4097 elements. The accepted counterparts below use 31 nested
    // elements and 1024 references. The row with the zero byte passes its length of 25, as the
    // string would otherwise end at that byte. The 13 digit reference stands for a plain 65, so it
    // is its length that is refused.
    const Case cases[] =
    {
        { "processing instruction in text",  "<Lumisca><a> <?x?>y</a></Lumisca>",                           "it holds a processing instruction" },
        { "doctype with entity",             "<!DOCTYPE a [<!ENTITY e \"&&e;\">]><Lumisca x=\"&e;\"/>",     "it holds a document type declaration" },
        { "CDATA section",                   "<Lumisca><![CDATA[x]]></Lumisca>",                            "it holds markup this plug-in never writes" },
        { "named entity",                    "<Lumisca x=\"&e;\"/>",                                        "it holds an entity reference" },
        { "unterminated reference",          "<Lumisca>&amp</Lumisca>",                                     "it holds an entity reference" },
        { "reference beyond Unicode",        "<Lumisca x=\"&#x110000;\"/>",                                 "it holds a malformed character reference" },
        { "reference of 13 digits",          "<Lumisca x=\"&#0000000000065;\"/>",                           "it holds a malformed character reference" },
        { "empty reference",                 "<Lumisca x=\"&#;\"/>",                                        "it holds a malformed character reference" },
        { "binary attribute",                "<Lumisca><P base64:b=\"-1.AAAA\"/></Lumisca>",                "it holds a binary attribute" },
        { "33 levels",                       "<Lumisca>" + juce::String::repeatedString ("<a>", 32).toStdString(), "elements are nested deeper than 32" },
        { "too many references",             "<Lumisca x=\"" + juce::String::repeatedString ("&#65;", 1025).toStdString() + "\"/>",
                                                                                                            "an attribute value holds too many character references" },
        { "too many attributes",             "<Lumisca" + juce::String::repeatedString (" a=\"1\"", 257).toStdString() + "/>",
                                                                                                            "an element has more than 256 attributes" },
        { "too many elements",               "<Lumisca>" + juce::String::repeatedString ("<a/>", 4096).toStdString() + "</Lumisca>",
                                                                                                            "it has more than 4096 elements" },
        { "zero byte inside",                std::string ("<Lumisca>\0<?x?></Lumisca>", 25),               "it is not well-formed UTF-8 text" },
        { "broken sequence hiding markup",   "<Lumisca><a>\xf0<?x?>y</a></Lumisca>",                        "it is not well-formed UTF-8 text" },
        { "markup inside a tag",             "<Lumisca <?x?>/>",                                            "it is not XML as this plug-in writes it" },
        { "attribute without value",         "<Lumisca><PARAM id=\"x\" value12.0\"/><R=\"1\"/> <?x?>y</PARAM></Lumisca>",
                                                                                                            "it is not XML as this plug-in writes it" },
        { "stray quote in a tag",            "<Lumisca \"/><a> <?x?>y</a>\"/>",                             "it is not XML as this plug-in writes it" },
        { "space of another script first",   "\xe3\x80\x80<Lumisca><a> <?x?>y</a></Lumisca>",               "it is not XML as this plug-in writes it" },
        { "vertical tab first",              "\v<Lumisca><a> <?x?>y</a></Lumisca>",                          "it is not XML as this plug-in writes it" },
        { "end tag without its end",         "<Lumisca></Lumisca <?x?>>",                                   "it is not XML as this plug-in writes it" },
    };

    for (const auto& c : cases)
    {
        const auto result = checkRaw (c.text);
        EXPECT_TRUE (result.failed()) << c.what;
        // Several rows hold a processing instruction behind another fault. The expected message
        // names the earlier fault, which shows that the guard stopped there and did not read past
        // it.
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.problem)) << c.what;
    }

    // A cut document and text that is not a document at all are left to the reader.
    for (const auto* cut : { "<?xml version=\"1.0\"", "<Lumisca><!-- x</Lumisca>", "<Lumisca x=\"1", "this is { not xml", "<Lumisca><PARAM" })
        EXPECT_TRUE (checkRaw (cut).wasOk()) << cut;

    // Limits hold exactly at their edge; references in element text are not counted.
    EXPECT_TRUE (checkState (xmlHeader + "<Lumisca>" + juce::String::repeatedString ("<a>", 31)).wasOk());
    EXPECT_TRUE (checkState (xmlHeader + "<Lumisca x=\"" + juce::String::repeatedString ("&#65;", 1024) + "\"/>").wasOk());
    // 5000 references are far more than the 1024 an attribute value may hold.
    EXPECT_TRUE (checkState (xmlHeader + "<Lumisca>" + juce::String::repeatedString ("&#x1F600;", 5000) + "</Lumisca>").wasOk());

    XmlInputGuard::Limits small;
    small.maxBytes = 10;
    // The element takes exactly 10 bytes, so the trailing space is the eleventh and counts towards
    // the size.
    EXPECT_EQ (XmlInputGuard::check ("<Lumisca/> ", 11, small).getErrorMessage(), "the document is larger than 10 bytes");
    // Zero bytes at the end do not count: 12 bytes are passed, yet the 10 before the zeros fit the
    // limit. A zero with text after it is refused, as the table above shows.
    EXPECT_TRUE (XmlInputGuard::check ("<Lumisca/>\0\0", 12, small).wasOk());
}

TEST (XmlInputGuard, FindsWhatItRefusesWhereverItStandsInALongRun)
{
    // Runs of plain text are looked at several bytes at a time: what is refused must be found at
    // any place in one, whatever its alignment.
    const std::string run (40, 'A');
    // The zero byte needs the count constructor, since a plain literal would give an empty string.
    // The lone \xc3 opens a two-byte sequence, and the 'A' after it cannot continue one; \xff
    // never occurs in UTF-8.
    struct Case { std::string bytes; const char* problem; };
    const Case cases[] =
    {
        { std::string (1, '\0'),  "it is not well-formed UTF-8 text" },
        { "\xc3",                 "it is not well-formed UTF-8 text" },
        { "\xff",                 "it is not well-formed UTF-8 text" },
        { "<?x?>",                "it holds a processing instruction" },
        { "&x;",                  "it holds an entity reference" },
    };

    for (const auto& c : cases)
    {
        // Places 0 to 24 cover each offset within an 8 or 16 byte block, and at least 16 plain
        // bytes still follow the fault, so it is never found merely because the run is ending.
        for (size_t at = 0; at <= 24; ++at)
        {
            const auto result = checkRaw ("<Lumisca><IR_DATA>" + run.substr (0, at) + c.bytes + run.substr (at) + "</IR_DATA></Lumisca>");
            // An accepted document has an empty error message, so comparing the message also
            // proves the refusal.
            EXPECT_EQ (result.getErrorMessage(), juce::String (c.problem)) << at;
        }
    }
}
