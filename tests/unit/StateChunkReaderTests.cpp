/*
 * Holds StateChunkReader::read to JUCE's own reading of the same host state chunk. The reader
 * hands back a document, the run of sample text it left out of it, and a refusal text. The tests
 * build chunks with the fixtures, put the cut run back into the document and compare the result
 * with what readChunk gets from the same bytes. The rest covers damaged chunk headers, a refusal,
 * and characters that must keep the text from being cut.
 */
#include "core/StateChunkReader.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

using namespace StateChunkFixtures;

namespace
{
    /** The reader's document with the cut text put back where it was. */
    std::unique_ptr<juce::XmlElement> readAndPutBack (const juce::MemoryBlock& chunk, juce::String& cut)
    {
        // The chunk has to outlive this call's use of the result, since the cut run is handed out
        // as a start and a size and is read again below.
        auto document = StateChunkReader::read (chunk.getData(), (int) chunk.getSize());
        // Filled before the document is looked at, so the caller can check what was cut even when
        // no document came back.
        cut = juce::String::fromUTF8 (document.sampleText.begin, (int) document.sampleText.size());

        // The text is tested as well as the run: for white space alone JUCE's document holds no
        // text node, so an empty one added here would be a difference. getChildByName takes the
        // first match among the root's direct children and ignores letter case, which also finds
        // <ir_Data>.
        if (document.xml != nullptr && ! document.sampleText.isEmpty())
            if (auto* data = document.xml->getChildByName ("IR_DATA"))
                if (auto text = document.sampleText.toString(); text.isNotEmpty())
                    data->insertChildElement (juce::XmlElement::createTextElement (text), 0);

        // The move is needed because xml is a member of a local, which a plain return would try to
        // copy.
        return std::move (document.xml);
    }
}

TEST (StateChunkReader, CutsOnlyTextJuceWouldCopyUnchangedAndReadsTheRestAsJuceDoes)
{
    // The reader's document, with the cut text put back, must be JUCE's document of the whole
    // chunk; the text is cut exactly when it is one plain run in the root's first IR_DATA.
    // A name with a letter outside ASCII is refused: JUCE's reader takes its letters from the
    // system's character tables (on Windows it reads such an element, on Linux it does not), and
    // this plug-in writes none.
    struct Case { const char* what; juce::String body; const char* cut; bool refused = false; };
    // The third column is the exact run expected to be cut, white space included; an empty one
    // means that the text must still be in the document. With two IR_DATA elements, 8.AB is cut
    // and 8.CD stays, so putting back one run has to restore both.
    const Case cases[] =
    {
        { "as this plug-in writes it",      "<Lumisca a=\"1\"><PARAM id=\"x\" value=\"1\"/><IR_DATA samples=\"2\">8.AB+</IR_DATA></Lumisca>", "8.AB+" },
        { "white space around",             "<Lumisca><IR_DATA>\n  8.AB+ \t</IR_DATA></Lumisca>",              "\n  8.AB+ \t" },
        { "white space alone",              "<Lumisca><IR_DATA>  </IR_DATA></Lumisca>",                       "  " },
        { "tag name in another case",       "<Lumisca><ir_Data>8.AB</ir_Data></Lumisca>",                     "8.AB" },
        { "'>' and a tag inside a value",   "<Lumisca><R v=\"><IR_DATA>no\"/><IR_DATA v='a>b'>8.AB</IR_DATA></Lumisca>", "8.AB" },
        { "after a comment and others",     "<!-- c --><Lumisca><!-- <IR_DATA>no</IR_DATA> --><A><B/></A><IR_DATA>8.AB</IR_DATA></Lumisca>", "8.AB" },
        { "only the first of two",          "<Lumisca><IR_DATA>8.AB</IR_DATA><IR_DATA>8.CD</IR_DATA></Lumisca>", "8.AB" },
        { "no IR_DATA",                     "<Lumisca><PARAM id=\"x\" value=\"1\"/></Lumisca>",              "" },
        { "IR_DATA deeper down",            "<Lumisca><A><IR_DATA>8.AB</IR_DATA></A></Lumisca>",              "" },
        { "IR_DATA as the root",            "<IR_DATA>8.AB</IR_DATA>",                                        "" },
        { "empty element",                  "<Lumisca><IR_DATA samples=\"2\"/></Lumisca>",                    "" },
        { "a reference in the text",        "<Lumisca><IR_DATA>8&#46;AB</IR_DATA></Lumisca>",                 "" },
        { "a comment in the text",          "<Lumisca><IR_DATA>8.A<!-- c -->B</IR_DATA></Lumisca>",           "" },
        { "an element in the text",         "<Lumisca><IR_DATA>8.A<X/>B</IR_DATA></Lumisca>",                 "" },
        { "a carriage return",              "<Lumisca><IR_DATA>8.AB\r\n</IR_DATA></Lumisca>",                 "" },
        { "text that is not ASCII",         juce::CharPointer_UTF8 ("<Lumisca><IR_DATA>8.AB\xc3\xa9</IR_DATA></Lumisca>"), "" },
        { "a name before it not ASCII",     juce::CharPointer_UTF8 ("<Lumisca><\xc4\xb1R_DATA>x</\xc4\xb1R_DATA><IR_DATA>8.AB</IR_DATA></Lumisca>"), "", true },
        { "a root that never closes",       "<Lumisca><IR_DATA>8.AB",                                         "" },
    };

    for (const auto& c : cases)
    {
        const auto chunk = makeChunk (xmlHeader + c.body);
        juce::String cut;
        const auto read = readAndPutBack (chunk, cut);
        const auto expected = readChunk (chunk);

        EXPECT_EQ (cut, juce::String (c.cut)) << c.what;

        // JUCE's result is not compared for a refused row, as it depends on the system.
        if (c.refused)
        {
            EXPECT_EQ (read, nullptr) << c.what;
            continue;
        }

        // Where JUCE finds no document the reader must find none either. This also has to stop the
        // test on a mismatch, because both pointers are used below.
        ASSERT_EQ (read == nullptr, expected == nullptr) << c.what;

        // The false means that the order of attributes counts too.
        if (expected != nullptr)
            EXPECT_TRUE (read->isEquivalentTo (expected.get(), false)) << c.what << "\n" << read->toString() << "\n" << expected->toString();
    }
}

TEST (StateChunkReader, TakesTheChunkAsJuceTakesItAndGuardsItFirst)
{
    const juce::String text (xmlHeader + "<Lumisca><IR_DATA>8.AB</IR_DATA></Lumisca>");

    struct Case { const char* what; juce::MemoryBlock chunk; bool document; const char* refusal; };
    // Eight bytes hold just the magic and the length, with no text. The length 1 << 20 claims far
    // more than the chunk has, and the text that is there must still be read.
    const Case cases[] =
    {
        { "eight bytes",             juce::MemoryBlock (8, true),               false, "" },
        { "wrong magic",             makeChunk (text, std::nullopt, 0x12345678), false, "" },
        { "length zero",             makeChunk (text, 0),                       false, "" },
        { "length beyond the bytes", makeChunk (text, 1 << 20),                 true,  "" },
        { "refused by the guard",    makeChunk ("<Lumisca><IR_DATA>8.AB<?x?></IR_DATA></Lumisca>"), false, "it holds a processing instruction" },
    };

    for (const auto& c : cases)
    {
        const auto document = StateChunkReader::read (c.chunk.getData(), (int) c.chunk.getSize());
        EXPECT_EQ (document.xml != nullptr, c.document) << c.what;
        // A chunk that is not recognised gives no refusal text; the guard's row is the one that
        // names a reason.
        EXPECT_EQ (document.refusal, juce::String (c.refusal)) << c.what;
        // The row with a document has plain IR_DATA text, so a cut run must come with it, and none
        // without it.
        EXPECT_EQ (document.sampleText.isEmpty(), ! c.document) << c.what;
    }
}

TEST (StateChunkReader, SeesACharacterJuceWouldChangeWhereverItStandsInALongRun)
{
    // The run is looked at several bytes at a time: one such character at any place in it,
    // whatever its alignment, keeps the text in the document.
    const std::string run (40, 'A');

    for (const auto* character : { "&#65;", "\r", "\xc3\xa9" })
    {
        // 25 successive offsets cover each remainder modulo 16, and at the last one 16 letters
        // still follow the character.
        for (size_t at = 0; at <= 24; ++at)
        {
            const auto text = run.substr (0, at) + character + run.substr (at);
            // fromUTF8 decodes the two-byte letter, so that makeChunk writes the same two bytes
            // again.
            const auto chunk = makeChunk (xmlHeader + juce::String::fromUTF8 (("<Lumisca><IR_DATA>" + text + "</IR_DATA></Lumisca>").c_str()));
            juce::String cut;
            const auto read = readAndPutBack (chunk, cut);
            const auto expected = readChunk (chunk);

            EXPECT_TRUE (cut.isEmpty()) << at;
            ASSERT_NE (read, nullptr) << at;
            // "&#65;" stands for an A, so for that character both documents must hold 41 letters.
            EXPECT_TRUE (read->isEquivalentTo (expected.get(), false)) << at;
        }
    }
}
