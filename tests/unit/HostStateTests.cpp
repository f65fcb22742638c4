/*
 * Checks that host state survives a save and a restore, and what happens when the stored data is
 * old, damaged, too large or names a room that cannot be loaded. A typical test edits the
 * processor's own saved XML, wraps it as a chunk, restores it and compares the playing room, the
 * pending room id, the diagnostic log and the next save. When a named room cannot be loaded, the
 * default room plays while the pending id and later saves keep the requested name. The last tests
 * save, restore and prepare from a second thread or across sample-rate changes.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

using namespace StateChunkFixtures;
using TessvaneDSP::SharedResources;

namespace
{
    // Names come back in document order, so comparing the result with a list also pins the order
    // in which attributes are written.
    juce::StringArray attributeNames (const juce::XmlElement& element)
    {
        juce::StringArray names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.add (element.getAttributeName (i));

        return names;
    }

    /** The processor's saved document with its room reference replaced by `roomRef` (and `irData`). */
    juce::MemoryBlock withRoomReference (LumiscaAudioProcessor& processor, juce::XmlElement* roomRef, juce::XmlElement* irData = nullptr)
    {
        auto xml = savedDocument (processor);

        // getChildByName finds just the first match, so the loop runs until none is left. The
        // second argument deletes the removed element as well as unlinking it.
        while (auto* old = xml->getChildByName ("ROOM_REF"))
            xml->removeChildElement (old, true);

        // The document takes ownership of both elements and deletes them when this function
        // returns, so a caller must not use or delete them afterwards. A null roomRef leaves the
        // document with no room reference at all.
        if (roomRef != nullptr)  xml->addChildElement (roomRef);
        if (irData != nullptr)   xml->addChildElement (irData);

        return makeChunk (*xml);
    }

    // Builds a user-room reference as a raw pointer that the caller owns until it is added to a
    // document. An empty path leaves the attribute out altogether instead of writing an empty one.
    juce::XmlElement* userRef (const juce::String& room, const juce::String& storage, const juce::String& path = {})
    {
        auto* ref = new juce::XmlElement ("ROOM_REF");
        ref->setAttribute ("type", "user");
        ref->setAttribute ("room", room);
        ref->setAttribute ("irStorage", storage);

        if (path.isNotEmpty())
            ref->setAttribute ("path", path);

        return ref;
    }

    // The declared rate and counts are written as given and are not checked against the text, so a
    // test can describe a response that its samples do not match. Ownership passes to the caller,
    // as with userRef.
    juce::XmlElement* irDataElement (double rate, juce::int64 channels, juce::int64 samples, const juce::String& text)
    {
        auto* data = new juce::XmlElement ("IR_DATA");
        data->setAttribute ("sampleRate", rate);
        // The 64-bit counts go in as strings because XmlElement's integer overload takes an int,
        // which could not hold the oversized count used further down.
        data->setAttribute ("channels", juce::String (channels));
        data->setAttribute ("samples", juce::String (samples));
        data->addTextElement (text);
        return data;
    }
}

//==================================================================================================
TEST (HostState, DefaultSaveIsTheChunkHostsStore)
{
    // Pins the exact bytes of a chunk from an untouched processor: four bytes of magic, a
    // little-endian length, the XML on one line and a closing zero byte. Hosts keep these bytes in
    // their projects, so a change in the layout or the attribute order shows up here.
    LumiscaAudioProcessor processor;
    const auto chunk = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());

    // The nine bytes are four of magic, four of length and one terminator. This has to stop the
    // test on failure, because the unsigned subtractions below would wrap round for a smaller
    // chunk.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The stored length counts the XML text alone, without the eight bytes before it or the zero
    // after it.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) chunk.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Lumisca "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = readChunk (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Lumisca");

    const auto names = attributeNames (*xml);
    ASSERT_GE (names.size(), 2);
    // The sync switch and the version come last among the root's attributes, in this order,
    // whatever stands before them.
    EXPECT_EQ (names[names.size() - 2], "instanceSyncEnabled");
    EXPECT_EQ (names[names.size() - 1], "stateVersion");
    EXPECT_EQ (xml->getStringAttribute ("instanceSyncEnabled"), "0");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "3");

    int params = 0;
    // An entry counts only if it has both an id and a value, so a half-written parameter lowers
    // the total instead of going unnoticed.
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params += child->hasAttribute ("id") && child->hasAttribute ("value") ? 1 : 0;
    EXPECT_EQ (params, 17);

    auto* ref = xml->getChildByName ("ROOM_REF");
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (attributeNames (*ref), juce::StringArray ({ "type", "irStorage", "bundle", "room" }));
    EXPECT_EQ (ref->getStringAttribute ("type"), "room");
    EXPECT_EQ (ref->getStringAttribute ("irStorage"), "path");
    EXPECT_EQ (ref->getStringAttribute ("bundle"), "studios");
    EXPECT_EQ (ref->getStringAttribute ("room"), "Larkmere2");
    EXPECT_EQ (xml->getChildByName ("IR_DATA"), nullptr);
    // The room reference follows the parameters as the last child. With an embedded response,
    // IR_DATA takes the last place instead, as the next test checks.
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), ref);
}

TEST (HostState, EmbeddedUserIRRoundTripsBitForBit)
{
    // The encoded text starts with its size in bytes and a full stop: 2 channels x 96000 samples x
    // 4 bytes per float gives 768000.
    const auto ir = makeResponse (2, 96000, 44100.0);
    const auto encoded = LumiscaAudioProcessor::encodeEmbeddedIR (ir);
    EXPECT_TRUE (encoded.startsWith ("768000."));

    LumiscaAudioProcessor processor;
    restore (processor, withRoomReference (processor, userRef ("Cellar", "embedded"), irDataElement (44100.0, 2, 96000, encoded)));

    EXPECT_TRUE (processor.currentRoomId.startsWith ("user:"));
    EXPECT_TRUE (processor.userIREmbedded);
    // An empty pending id means the requested room was loaded, so no unresolved name is being
    // carried for the next save.
    EXPECT_TRUE (processor.getPendingRoomId().isEmpty());
    ASSERT_NE (processor.userIRData, nullptr);
    ASSERT_EQ (processor.userIRData->getNumChannels(), 2);
    ASSERT_EQ (processor.userIRData->getNumSamples(), 96000);

    // The comparison is on raw memory because the promise is identical bits, which a tolerance, or
    // even float equality, would not prove: 0.0 and -0.0 compare equal.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (processor.userIRData->getReadPointer (ch), ir.getReadPointer (ch), 96000 * sizeof (float)), 0);

    auto xml = savedDocument (processor);
    auto* ref = xml->getChildByName ("ROOM_REF");
    auto* data = xml->getChildByName ("IR_DATA");
    ASSERT_NE (ref, nullptr);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (ref->getStringAttribute ("type"), "user");
    EXPECT_EQ (ref->getStringAttribute ("irStorage"), "embedded");
    // The rate is stored as a decimal number and keeps its ".0", while the two counts are plain
    // integers.
    EXPECT_EQ (data->getStringAttribute ("sampleRate"), "44100.0");
    EXPECT_EQ (data->getStringAttribute ("channels"), "2");
    EXPECT_EQ (data->getStringAttribute ("samples"), "96000");
    EXPECT_EQ (data->getAllSubText(), encoded);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), data);
}

TEST (HostState, DecodeRefusesBadShapesBeforeAllocating)
{
    // One channel of 100 samples is 400 bytes, so this text starts with "400.". Each case below
    // spoils either the text or the shape declared for it.
    const auto good = LumiscaAudioProcessor::encodeEmbeddedIR (makeResponse (1, 100, 44100.0));

    struct Case { const char* what; juce::String text; int channels, samples; };
    // The declared shape has to agree with the byte count in the text: 1 channel x 99 samples
    // needs 396 bytes, not 400, and is refused. The longest response allowed is 10 x 192000 =
    // 1920000 samples, so the length case asks for one more. Character 10 lies behind the
    // four-character "400." prefix, so the asterisk lands in the encoded data and not in the
    // count.
    const Case cases[] =
    {
        { "three channels",             good, 3, 100 },
        { "no channels",                good, 0, 100 },
        { "no samples",                 good, 1, 0 },
        { "beyond 10 s at 192 kHz",     good, 1, 10 * 192000 + 1 },
        { "size differs",               good, 1, 99 },
        { "huge byte count",            "99999999999999999." + good.fromFirstOccurrenceOf (".", false, false), 1, 100 },
        { "negative byte count",        "-400." + good.fromFirstOccurrenceOf (".", false, false), 1, 100 },
        { "truncated text",             good.dropLastCharacters (3), 1, 100 },
        { "empty text",                 {}, 1, 100 },
        { "no full stop",               "AAAA", 1, 100 },
        { "outside the alphabet",       good.replaceSection (10, 1, "*"), 1, 100 },
    };

    for (const auto& c : cases)
    {
        // The odd size of 1 x 5 is a marker: a decoder that resized the destination before
        // refusing would leave a different sample count.
        juce::AudioBuffer<float> destination (1, 5);
        EXPECT_FALSE (LumiscaAudioProcessor::decodeEmbeddedIR (c.text, c.channels, c.samples, destination)) << c.what;
        EXPECT_EQ (destination.getNumSamples(), 5) << c.what;
    }

    // The unspoiled text must decode, otherwise the refusals above would prove nothing.
    juce::AudioBuffer<float> destination;
    EXPECT_TRUE (LumiscaAudioProcessor::decodeEmbeddedIR (good, 1, 100, destination));

    // Every byte pattern comes back as it went in, whatever the length's remainder by three.
    juce::Random random (17);

    // Two channels of 4-byte floats give 8 bytes per sample, so lengths 1 to 6 make 8, 16, 24, 32,
    // 40 and 48 bytes. Their remainders by three are 2, 1, 0, 2, 1, 0, which covers both kinds of
    // incomplete last group twice.
    for (int samples = 1; samples <= 6; ++samples)
    {
        juce::AudioBuffer<float> original (2, samples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
            {
                // Random bits can form NaNs and denormals, which ordinary random samples would
                // not. They are copied in with memcpy so that no float conversion alters them, and
                // the result is compared as memory since a NaN does not equal itself.
                const auto bits = (juce::uint32) random.nextInt();
                std::memcpy (original.getWritePointer (ch) + i, &bits, sizeof (bits));
            }

        juce::AudioBuffer<float> decoded;
        ASSERT_TRUE (LumiscaAudioProcessor::decodeEmbeddedIR (LumiscaAudioProcessor::encodeEmbeddedIR (original), 2, samples, decoded));

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (decoded.getReadPointer (ch), original.getReadPointer (ch), (size_t) samples * sizeof (float)), 0) << samples;
    }
}

TEST (HostState, MalformedChunksChangeNothing)
{
    LumiscaAudioProcessor processor;
    // Room, sync switch and mix are all moved away from their starting values, so a restore that
    // reset the processor to its defaults would show in the comparison.
    processor.selectRoom ("studios:TinRoof");
    processor.setInstanceSyncEnabled (true);
    setRealValue (processor, ParameterIds::earlyLateMix, 0.8f);

    const auto before = saveState (processor);
    const auto logSize = processor.diagnosticLog.entries.size();
    const auto goodText = readChunk (before)->toString (juce::XmlElement::TextFormat().singleLine());

    juce::MemoryBlock eightBytes (8, true);
    // Half the chunk keeps a valid magic and a length larger than what follows. That alone is no
    // reason to refuse it, as the next test shows; here the XML itself breaks off in the middle.
    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);

    struct Case { const char* what; juce::MemoryBlock chunk; };
    // makeChunk takes the text, then an optional length that replaces the true one, then an
    // optional magic. Passing nullopt keeps the true length, so the second case is wrong in its
    // magic alone.
    const Case cases[] =
    {
        { "eight bytes",        eightBytes },
        { "wrong magic",        makeChunk (goodText, std::nullopt, 0x12345678) },
        { "length zero",        makeChunk (goodText, 0) },
        { "negative length",    makeChunk (goodText, -5) },
        { "not XML",            makeChunk ("this is { not xml") },
        { "cut in the middle",  truncated },
    };

    for (const auto& c : cases)
    {
        restore (processor, c.chunk);
        EXPECT_EQ (saveState (processor), before) << c.what;
        // These chunks are dropped silently. Text that is refused for what it contains is logged
        // instead, see RefusedTextChangesNothingAndSaysWhy.
        EXPECT_EQ (processor.diagnosticLog.entries.size(), logSize) << c.what;
        EXPECT_EQ (processor.currentRoomId, "studios:TinRoof") << c.what;
        EXPECT_TRUE (processor.instanceSyncEnabled) << c.what;
    }

    // A null pointer with a positive size must be ignored like the malformed chunks, without
    // reading the 100 bytes it claims.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (processor), before);
}

TEST (HostState, LengthBeyondTheDataUsesTheBytesPresent)
{
    LumiscaAudioProcessor processor;
    auto xml = savedDocument (processor);
    xml->setAttribute ("instanceSyncEnabled", "1");
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());

    // The header promises 5000 bytes more than the XML has. The length is treated as an upper
    // limit, so the complete document that is present is still read.
    restore (processor, makeChunk (text, text.getNumBytesAsUTF8() + 5000));
    EXPECT_TRUE (processor.instanceSyncEnabled);
}

TEST (HostState, HugeDeclaredEmbeddedIRFallsBackAndIsKeptForTheNextSave)
{
    LumiscaAudioProcessor processor;
    processor.selectRoom ("studios:TinRoof");

    // The sample count is far beyond a 32-bit int, so narrowing it before the check could turn it
    // into a plausible number. The size has to be refused from the declaration, with no attempt to
    // allocate it.
    auto* data = irDataElement (48000.0, 2, 4000000000000LL, "32000000000000000.AAAA");
    // A copy is needed because withRoomReference hands the element to a document that is gone by
    // the time of the comparison.
    const juce::XmlElement original (*data);
    restore (processor, withRoomReference (processor, userRef ("Big Cave", "embedded"), data));

    // The fallback goes to the default room, not to TinRoof, which was playing before the restore.
    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_EQ (processor.getPendingRoomId(), "user:Big Cave");
    EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore", "Embedded user IR restore failed: invalid IR data payload"), 1);

    // Saving at once writes the same reference and the same samples back.
    auto xml = savedDocument (processor);
    auto* ref = xml->getChildByName ("ROOM_REF");
    auto* savedData = xml->getChildByName ("IR_DATA");
    ASSERT_NE (ref, nullptr);
    ASSERT_NE (savedData, nullptr);
    EXPECT_EQ (ref->getStringAttribute ("room"), "Big Cave");
    EXPECT_EQ (ref->getStringAttribute ("irStorage"), "embedded");
    // Passing false makes the order of the attributes count too, so the refused element has to
    // come back as it was written.
    EXPECT_TRUE (savedData->isEquivalentTo (&original, false));

    // Until another room is applied.
    processor.selectRoom ("studios:TinRoof");
    xml = savedDocument (processor);
    EXPECT_EQ (xml->getChildByName ("ROOM_REF")->getStringAttribute ("room"), "TinRoof");
    EXPECT_EQ (xml->getChildByName ("IR_DATA"), nullptr);
}

TEST (HostState, Version2FactoryIdKeepsItsMappedIdWhileTheRoomIsMissing)
{
    // Turns a current document into a version 2 one: the reference has no type or storage
    // attribute and uses the old "factory" bundle. The old id maps to studios:Aldwick, which does
    // not load here, so the mapped id and not the old one must be pending and saved.
    LumiscaAudioProcessor processor;
    auto xml = savedDocument (processor);
    xml->setAttribute ("stateVersion", "2");
    auto* ref = xml->getChildByName ("ROOM_REF");
    ref->removeAttribute ("type");
    ref->removeAttribute ("irStorage");
    ref->setAttribute ("bundle", "factory");
    ref->setAttribute ("room", "HollinsHall");

    restore (processor, makeChunk (*xml));

    EXPECT_EQ (processor.getPendingRoomId(), "studios:Aldwick");
    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    // Counted without a message text, so this is one RoomLoad entry in total: the failed load is
    // reported once and not again by the fallback.
    EXPECT_EQ (countLog (processor.diagnosticLog, "RoomLoad"), 1);

    auto saved = savedDocument (processor);
    EXPECT_EQ (saved->getChildByName ("ROOM_REF")->getStringAttribute ("room"), "Aldwick");
}

TEST (HostState, Version2WithoutRoomReferenceFallsBackWithNotice)
{
    LumiscaAudioProcessor processor;
    processor.selectRoom ("studios:TinRoof");
    auto xml = savedDocument (processor);
    xml->setAttribute ("stateVersion", "2");
    // Version 2 is expected to name a room, so a missing reference gives the default room and a
    // notice. A version 1 state without a room parameter gets the same room with no notice.
    xml->removeChildElement (xml->getChildByName ("ROOM_REF"), true);

    restore (processor, makeChunk (*xml));
    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore", getUIString ("notification.room.stateRestoreFallback")), 1);
}

TEST (HostState, Version1RoomIndicesAndRenamedParameters)
{
    // Three of the cases end in the same default room, and the notice count tells them apart: "1"
    // stands for that room, "12" matches no room and is reported, and an absent value is accepted
    // quietly. "6.7" shows that a fractional value still selects a room.
    struct Case { const char* roomValue; const char* expectedRoom; int fallbackNotices; };
    const Case cases[] =
    {
        { "6.7",  "studios:TinRoof",   0 },
        { "1",    "studios:Larkmere2", 0 },
        { "12",   "studios:Larkmere2", 1 },
        { nullptr, "studios:Larkmere2", 0 },   // no "room" parameter at all
    };

    for (const auto& c : cases)
    {
        LumiscaAudioProcessor processor;
        // Starts from a room that no case expects, so a restore that left the room alone would
        // fail. The log is cleared afterwards so that just the restore's own entries are counted.
        processor.selectRoom ("rooms:Timberloft");
        processor.diagnosticLog.clear();

        // Version 1 is recognised by what is absent: the root has no stateVersion and no ROOM_REF,
        // and the room is an ordinary parameter.
        juce::XmlElement xml ("Lumisca");
        auto addParam = [&xml] (const char* id, const char* value)
        {
            auto* p = xml.createNewChildElement ("PARAM");
            p->setAttribute ("id", id);
            p->setAttribute ("value", value);
        };

        addParam ("roomHPFreq", "150");
        addParam ("roomLPFreq", "9000");
        addParam ("earlyLateMix", "0.25");
        if (c.roomValue != nullptr)
            addParam ("room", c.roomValue);

        restore (processor, makeChunk (xml));

        EXPECT_EQ (processor.currentRoomId, c.expectedRoom) << (c.roomValue ? c.roomValue : "none");
        EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore"), c.fallbackNotices) << (c.roomValue ? c.roomValue : "none");
        // The values were stored under roomHPFreq and roomLPFreq and must arrive in roomLCFreq and
        // roomHCFreq. earlyLateMix has the same id in both, which shows that an unrenamed
        // parameter still passes through.
        EXPECT_NEAR (realValue (processor, ParameterIds::roomLCFreq), 150.0f, 0.5f);
        EXPECT_NEAR (realValue (processor, ParameterIds::roomHCFreq), 9000.0f, 0.5f);
        EXPECT_NEAR (realValue (processor, ParameterIds::earlyLateMix), 0.25f, 1e-4f);
    }
}

TEST (HostState, InstanceSyncSwitchIsADecimalInteger)
{
    struct Case { const char* value; bool expected; };
    // The value is read as a number and any nonzero result counts as on, so "2" is on. The word
    // "true" has no leading digits, reads as 0 and is off, as is a missing attribute.
    const Case cases[] = { { "1", true }, { "2", true }, { "0", false }, { "true", false }, { nullptr, false } };

    for (const auto& c : cases)
    {
        LumiscaAudioProcessor processor;
        // The switch starts in the opposite position, so each case passes only if the restore
        // really sets it, including the cases where the attribute is absent.
        processor.setInstanceSyncEnabled (! c.expected);
        auto xml = savedDocument (processor);
        xml->removeAttribute ("instanceSyncEnabled");
        if (c.value != nullptr)
            xml->setAttribute ("instanceSyncEnabled", c.value);

        restore (processor, makeChunk (*xml));
        EXPECT_EQ (processor.instanceSyncEnabled, c.expected) << (c.value ? c.value : "absent");
        // The shared instance information has to follow the processor's own flag, since a restore
        // that set the member alone would leave the two disagreeing.
        EXPECT_EQ (SharedResources::getInstanceInfo (processor.instanceId).syncEnabled, c.expected);
    }

    // Another root element: only the switch is read.
    LumiscaAudioProcessor processor;
    processor.selectRoom ("studios:TinRoof");
    juce::XmlElement other ("SomethingElse");
    other.setAttribute ("instanceSyncEnabled", "1");
    restore (processor, makeChunk (other));
    EXPECT_TRUE (processor.instanceSyncEnabled);
    EXPECT_EQ (processor.currentRoomId, "studios:TinRoof");
}

TEST (HostState, UnknownVersionDropsRoomReferenceAndKeepsOtherChildren)
{
    LumiscaAudioProcessor processor;
    processor.selectRoom ("studios:TinRoof");
    auto xml = savedDocument (processor);
    xml->setAttribute ("stateVersion", "4");
    // The added IR_DATA shows how narrow the clean-up is: with version 4 the room reference is
    // dropped from the parameter tree, but other children are left as they came.
    xml->addChildElement (irDataElement (48000.0, 1, 10, "40.AAAA"));

    restore (processor, makeChunk (*xml));

    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore", getUIString ("notification.room.stateRestoreFallback")), 1);
    EXPECT_FALSE (processor.parameters.state.getChildWithName ("ROOM_REF").isValid());
    EXPECT_TRUE (processor.parameters.state.getChildWithName ("IR_DATA").isValid());
}

TEST (HostState, MissingUserIRFileFallsBackPrunesRecentListAndKeepsItsPath)
{
    // The order matters here: the file must exist when it enters the recent list and must be gone
    // before the restore. The chunk just carries the path as text, so it can be built first.
    TemporaryFolder temp;
    const auto wav = writeWav (temp.folder.getChildFile ("Stone Hall.wav"), makeResponse (1, 24000, 48000.0), 48000.0);
    const auto path = wav.getFullPathName();
    SharedResources::addRecentUserIR (path);
    ASSERT_TRUE (SharedResources::getRecentUserIRs().contains (path));

    LumiscaAudioProcessor processor;
    const auto chunk = withRoomReference (processor, userRef ("Stone Hall", "path", path));
    wav.deleteFile();
    processor.selectRoom ("studios:TinRoof");
    processor.diagnosticLog.clear();

    restore (processor, chunk);

    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_EQ (processor.getPendingRoomId(), "user:Stone Hall");
    EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore", "Saved user IR missing: Stone Hall (" + path + "). Loaded default room."), 1);
    // A restore that finds the file missing also takes it out of the shared recent list, so the
    // list does not keep offering a path that cannot be loaded.
    EXPECT_FALSE (SharedResources::getRecentUserIRs().contains (path));

    auto savedXml = savedDocument (processor);
    auto* ref = savedXml->getChildByName ("ROOM_REF");
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (ref->getStringAttribute ("type"), "user");
    EXPECT_EQ (ref->getStringAttribute ("room"), "Stone Hall");
    EXPECT_EQ (ref->getStringAttribute ("irStorage"), "path");
    EXPECT_EQ (ref->getStringAttribute ("path"), path);

    // Saved again and restored again on the same machine: still the same reference.
    restore (processor, saveState (processor));
    EXPECT_EQ (savedDocument (processor)->getChildByName ("ROOM_REF")->getStringAttribute ("path"), path);
}

TEST (HostState, MissingUserIRNamesTheFileWhateverItsSeparators)
{
    // A state may come from another operating system, so the file name is taken after the last
    // separator of either kind. "C:\\IRs\\Big Hall.wav" must give "Big Hall.wav" even where a
    // backslash is an ordinary character in a file name.
    struct Case { const char* path; const char* name; };
    const Case cases[] =
    {
        { "C:\\IRs\\Big Hall.wav",            "Big Hall.wav" },
        { "/nowhere/at/all/Plate.wav",        "Plate.wav" },
        { "relative/Spring.wav",              "Spring.wav" },
        { "",                                 "" },
    };

    for (const auto& c : cases)
    {
        LumiscaAudioProcessor processor;
        processor.diagnosticLog.clear();
        // The room name is empty, so the pending id is the bare "user:" prefix. In the last case
        // userRef writes no path attribute at all, which must read the same as an empty path.
        restore (processor, withRoomReference (processor, userRef ("", "path", c.path)));

        const juce::String expected = juce::String ("Saved user IR missing: ") + c.name + " (" + c.path + "). Loaded default room.";
        EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore", expected), 1) << c.path;
        EXPECT_EQ (processor.getPendingRoomId(), "user:") << c.path;
    }
}

TEST (HostState, UserIRByPathIsRestoredFromItsFile)
{
    TemporaryFolder temp;
    const auto wav = writeWav (temp.folder.getChildFile ("Vault.wav"), makeResponse (2, 24000, 48000.0), 48000.0);

    LumiscaAudioProcessor processor;
    restore (processor, withRoomReference (processor, userRef ("Vault", "path", wav.getFullPathName())));

    EXPECT_TRUE (processor.currentRoomId.startsWith ("user:"));
    EXPECT_EQ (processor.userIRPath, wav.getFullPathName());
    EXPECT_FALSE (processor.userIREmbedded);

    auto xml = savedDocument (processor);
    EXPECT_EQ (xml->getChildByName ("ROOM_REF")->getStringAttribute ("path"), wav.getFullPathName());
    // A response stored by path is saved as a reference alone; its samples go into the state just
    // when the storage is "embedded".
    EXPECT_EQ (xml->getChildByName ("IR_DATA"), nullptr);
}

TEST (HostState, RestoredBpmLockKeepsTheStoredReverbTimes)
{
    LumiscaAudioProcessor processor;
    processor.lastHostBpm = 120.0;   // conversion is possible: a tempo is known

    auto xml = savedDocument (processor);
    // Turning the lock on normally converts one reverb time into the other. Both times are stored,
    // so the restored pair must stay as written: 0.3 and 8.0, in whichever order the parameters
    // are applied.
    for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = p->getStringAttribute ("id");
        if (id == "bpmLock")        p->setAttribute ("value", "1.0");
        if (id == "reverbTime")     p->setAttribute ("value", "0.3");
        if (id == "bpmReverbTime")  p->setAttribute ("value", "8.0");
    }

    restore (processor, makeChunk (*xml));
    EXPECT_NEAR (realValue (processor, ParameterIds::bpmReverbTime), 8.0f, 1e-4f);
    EXPECT_NEAR (realValue (processor, ParameterIds::reverbTime), 0.3f, 1e-4f);
    EXPECT_TRUE (processor.isBpmLockOn());

    // By hand, switching still converts.
    setRealValue (processor, ParameterIds::bpmLock, 0.0f);
    // What is checked is the flag and not a converted value: suppression must end with the
    // restore, otherwise later switching by hand would leave the reverb times unconverted.
    EXPECT_FALSE (processor.reverbTimeConversionSuppressed.load());
}

TEST (HostState, EmbeddedUserIRRestoredOffTheMessageThreadIsSavedAgainBitForBit)
{
    // A VST3 host on Linux calls in from its own thread, which is not the plug-in's message thread.
    const auto ir = makeResponse (2, 24000, 48000.0);
    const auto encoded = LumiscaAudioProcessor::encodeEmbeddedIR (ir);

    // The first document is saved straight after the restore and the second once the pending
    // messages have run. Each is written by one thread and read here after that thread is joined,
    // so they need no lock.
    std::unique_ptr<juce::XmlElement> resaved, resavedAfterMessages;
    std::unique_ptr<LumiscaAudioProcessor> processor;

    std::thread host ([&]
    {
        // The processor is also built on the host thread, so neither its constructor nor the
        // restore can rely on running on the message thread.
        processor = std::make_unique<LumiscaAudioProcessor>();
        restore (*processor, withRoomReference (*processor, userRef ("HostIR", "embedded"), irDataElement (48000.0, 2, 24000, encoded)));
        resaved = savedDocument (*processor);
    });
    host.join();

    // Whatever the restore posted to the message thread must not undo it.
    ASSERT_TRUE (settle (*processor));

    std::thread later ([&] { resavedAfterMessages = savedDocument (*processor); });
    later.join();

    for (auto* xml : { resaved.get(), resavedAfterMessages.get() })
    {
        ASSERT_NE (xml, nullptr);
        auto* ref = xml->getChildByName ("ROOM_REF");
        auto* data = xml->getChildByName ("IR_DATA");
        ASSERT_NE (ref, nullptr);
        // On failure the room reference is printed, which shows what the save named in place of
        // the embedded response.
        ASSERT_NE (data, nullptr) << ref->toString();
        EXPECT_EQ (ref->getStringAttribute ("type"), "user");
        EXPECT_EQ (ref->getStringAttribute ("irStorage"), "embedded");
        EXPECT_EQ (data->getStringAttribute ("channels"), "2");
        EXPECT_EQ (data->getStringAttribute ("samples"), "24000");
        EXPECT_EQ (data->getAllSubText(), encoded);
    }

    // Destruction happens away from the message thread as well, to complete the life cycle such a
    // host gives the plug-in.
    std::thread teardown ([&] { processor.reset(); });
    teardown.join();
}

TEST (HostState, RefusedTextChangesNothingAndSaysWhy)
{
    LumiscaAudioProcessor processor;
    processor.selectRoom ("studios:TinRoof");
    setRealValue (processor, ParameterIds::earlyLateMix, 0.8f);
    const auto before = saveState (processor);
    const auto goodText = readChunk (before)->toString (juce::XmlElement::TextFormat().singleLine());

    struct Case { const char* what; juce::String text; };
    // Each case plants one construct in text that would otherwise restore, so the refusal can come
    // from that construct alone. The entity contains itself and would expand without end. The
    // 40000 open tags would cost a recursive reader a stack frame each, and the 100000 references
    // each have to be resolved to an "A".
    const Case cases[] =
    {
        { "processing instruction",  goodText.replace ("<ROOM_REF", "<a> <?x?>y</a><ROOM_REF") },
        { "self-referring entity",   goodText.replace ("<Lumisca", "<!DOCTYPE Lumisca [<!ENTITY e \"&&e;\">]><Lumisca x=\"&e;\"") },
        { "deep nesting",            goodText.replace ("<ROOM_REF", juce::String::repeatedString ("<a>", 40000) + "<ROOM_REF") },
        { "many references",         goodText.replace ("<ROOM_REF", "<X x=\"" + juce::String::repeatedString ("&#65;", 100000) + "\"/><ROOM_REF") },
    };

    for (const auto& c : cases)
    {
        processor.diagnosticLog.clear();
        restore (processor, makeChunk (c.text));
        EXPECT_EQ (saveState (processor), before) << c.what;
        // The expected text stops at the colon, so the wording of the reason is not pinned. The
        // chunk is well formed up to its text, and the user is told once that the state was not
        // restored.
        EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore", "Saved state not restored: "), 1) << c.what;
    }
}

TEST (HostState, NonFiniteValuesAreIgnoredAndOthersClampedInEveryParameter)
{
    struct Case { const char* text; enum { keeps, start, end } expected; };
    // 1e39 and -1e300 do not fit in a float but are finite as doubles. They must be clamped to the
    // end or the start of the range, so the decision has to be made before narrowing, where they
    // would become infinite and be mistaken for "inf".
    const Case cases[] =
    {
        { "nan", Case::keeps }, { "-nan", Case::keeps }, { "inf", Case::keeps }, { "-inf", Case::keeps },
        { "1e30", Case::end }, { "1e39", Case::end }, { "-1e30", Case::start }, { "-1e300", Case::start },
    };

    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    for (const auto& c : cases)
    {
        // Every parameter starts a little off its default, so "keeps" cannot pass by accident.
        for (auto* id : ParameterIds::all)
        {
            auto* parameter = processor.parameters.getParameter (id);
            // These are normalised values: a default of 0.8 moves to 0.3 and one of 0.2 moves to
            // 0.7, so the new value never equals the default. It is set again for each case
            // because the previous one left the parameters at new values.
            parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.3f : 0.7f);
        }

        auto xml = savedDocument (processor);
        std::map<juce::String, float> previous;

        for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
        {
            // The value to keep is read back from the processor in real units, after any rounding
            // or snapping, so the later comparison can be exact.
            previous[p->getStringAttribute ("id")] = realValue (processor, p->getStringAttribute ("id").toRawUTF8());
            p->setAttribute ("value", c.text);
        }

        restore (processor, makeChunk (*xml));

        for (auto* id : ParameterIds::all)
        {
            const auto& range = processor.parameters.getParameter (id)->getNormalisableRange();
            // The range's start and end are in real units, like realValue, and not the normalised
            // 0 and 1.
            const auto expected = c.expected == Case::keeps ? previous[id] : (c.expected == Case::start ? range.start : range.end);
            EXPECT_EQ (realValue (processor, id), expected) << id << " from " << c.text;
        }

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        // A single impulse is run through the processor with the restored settings, because values
        // that are legal one by one can still drive the audio to infinity when they all sit at an
        // end of their range.
        buffer.setSample (0, 0, 1.0f);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 256)) && std::isfinite (buffer.getMagnitude (1, 256))) << c.text;
    }
}

TEST (HostState, EmbeddedIRThatWouldOverflowFallsBackWithItsReason)
{
    // A huge but finite sample at a low rate: resampled to 48 kHz it would become infinite.
    auto ir = makeResponse (2, 400, 8000.0);
    // The value is just under the largest float, about 3.4028e38, so it is finite in the file.
    // Resampling from 8 to 48 kHz can overshoot the original peak, which leaves no headroom at all
    // here.
    ir.setSample (0, 200, 3.4e38f);

    LumiscaAudioProcessor processor;
    // Preparing first fixes the target rate at 48 kHz, so the restore has to resample the
    // response.
    processor.prepareToPlay (48000.0, 256);
    restore (processor, withRoomReference (processor, userRef ("Huge", "embedded"),
                                           irDataElement (8000.0, 2, 400, LumiscaAudioProcessor::encodeEmbeddedIR (ir))));

    EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2");
    EXPECT_EQ (processor.getPendingRoomId(), "user:Huge");
    // The limit in the message, +60 dBFS, is an amplitude of 10^(60/20) = 1000. The shape and the
    // encoding are valid, so this reason has to differ from the "invalid IR data payload" one.
    EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore",
                         "Embedded user IR restore failed: Cannot restore embedded IR: sample values too large (peak above +60 dBFS)"), 1);
}

TEST (HostState, StoredSamplesAreReadWhereverTheyStandAndDamagedOnesAreKeptForTheNextSave)
{
    // The reader takes plain text straight from the host's bytes and leaves anything else to
    // JUCE's reader: a response restores (or fails) the same way either way.
    const auto ir = makeResponse (2, 4800, 48000.0);
    const auto encoded = LumiscaAudioProcessor::encodeEmbeddedIR (ir);

    struct Case { const char* what; juce::String text; bool restores; };
    // The size prefix is 2 x 4800 x 4 = 38400, so the text starts with "3" and the reference case
    // writes it as "&#51;" followed by "8400.". Position 100 is well inside the encoded data,
    // behind that prefix. Space around the data is accepted, while a space within it is not.
    const Case cases[] =
    {
        { "as written",                       encoded,                                                    true },
        { "white space around",               "\n  " + encoded + " \t",                                   true },
        { "line breaks of another system",    "\r\n" + encoded + "\r\n",                                  true },
        { "a comment after it",               encoded + "<!-- by hand -->",                               true },
        { "a character as a reference",       "&#" + juce::String ((int) encoded[0]) + ";" + encoded.substring (1), true },
        { "a character outside the alphabet", encoded.replaceSection (100, 1, "*"),                       false },
        { "a space inside",                   encoded.replaceSection (100, 0, " "),                       false },
        { "cut short",                        encoded.dropLastCharacters (1),                             false },
        { "white space alone",                "   ",                                                      false },
    };

    for (const auto& c : cases)
    {
        LumiscaAudioProcessor processor;
        processor.selectRoom ("studios:TinRoof");

        auto xml = savedDocument (processor);
        xml->removeChildElement (xml->getChildByName ("ROOM_REF"), true);
        xml->addChildElement (userRef ("Vault", "embedded"));
        // The samples are put in as a marker and swapped after serialising. Added as a text
        // element, the comment and the character reference would be escaped and reach the reader
        // as plain characters instead of markup.
        xml->addChildElement (irDataElement (48000.0, 2, 4800, "@SAMPLES@"));
        const auto chunk = makeChunk (xml->toString (juce::XmlElement::TextFormat().singleLine()).replace ("@SAMPLES@", c.text));
        restore (processor, chunk);

        if (c.restores)
        {
            EXPECT_EQ (processor.currentRoomId, "user:Vault") << c.what;
            ASSERT_NE (processor.userIRData, nullptr) << c.what;
            ASSERT_EQ (processor.userIRData->getNumSamples(), 4800) << c.what;

            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (processor.userIRData->getReadPointer (ch), ir.getReadPointer (ch), 4800 * sizeof (float)), 0) << c.what;

            continue;
        }

        EXPECT_EQ (processor.currentRoomId, "studios:Larkmere2") << c.what;
        EXPECT_EQ (countLog (processor.diagnosticLog, "StateRestore", "Embedded user IR restore failed: invalid IR data payload"), 1) << c.what;

        const auto resaved = savedDocument (processor);
        auto* saved = resaved->getChildByName ("IR_DATA");
        ASSERT_NE (saved, nullptr) << c.what;
        // The kept text is compared with what a plain XML read of the same chunk gives, not with
        // c.text, because parsing may already change white space.
        EXPECT_EQ (saved->getAllSubText(), readChunk (chunk)->getChildByName ("IR_DATA")->getAllSubText()) << c.what;
    }
}

TEST (HostState, ARestoreBetweenTheHostsAnnouncementAndItsPrepareLoadsTheRoomOnce)
{
    // Before any prepare the engine already has the two stages of the default mode, as a
    // prepare sets them: a long room restored then is not built with short partitions throughout.
    LumiscaAudioProcessor processor;
    EXPECT_GT (processor.convolver.getCurrentPartitionLayout().tailSegmentCount, 0);

    // A VST3 host announces 48 kHz, restores, then prepares: the restored room is not loaded again.
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    const auto ir = makeResponse (2, 9600, 96000.0);
    restore (processor, withRoomReference (processor, userRef ("Hall", "embedded"),
                                           irDataElement (96000.0, 2, 9600, LumiscaAudioProcessor::encodeEmbeddedIR (ir))));
    ASSERT_EQ (processor.currentRoomId, "user:Hall");

    const auto restored = processor.getRoomImpulseResponses();
    processor.prepareToPlay (48000.0, 256);
    // The same object must still be in use after the prepare, since a reload would have produced a
    // new one. Its length shows that the announced rate was used at the restore: 9600 samples at
    // 96 kHz become 4800 at 48 kHz.
    EXPECT_EQ (processor.getRoomImpulseResponses(), restored);
    EXPECT_EQ (restored->centre.getNumSamples(), 4800);
}

TEST (HostState, ARoomTheStateNamesStaysNamedThroughEveryRateChangeUntilTheUserPicksAnother)
{
    // The room the user loaded cannot be had at the new rate (its WAV is gone, or was gone at
    // the restore, or the saved room did not load): another room plays, and every saved state
    // still names the user's room, never an earlier one of the same name, through any number of
    // rate changes and re-prepares. A Standalone restores at 44.1 kHz and then prepares at 48 kHz.
    enum Start { loadedThenDeleted, loadedAfterARestoreNamingAnotherFile, missingAtRestore, roomMissingAtRestore };

    struct Case { const char* name; Start start; };
    const Case cases[] =
    {
        { "user IR loaded, then its file deleted",               loadedThenDeleted },
        { "the same after a restore that named another file",   loadedAfterARestoreNamingAnotherFile },
        { "user IR file missing at the restore",                 missingAtRestore },
        { "saved catalogue room missing at the restore",         roomMissingAtRestore },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder temp;
        temp.folder.getChildFile ("new").createDirectory();
        const auto wav = writeWav (temp.folder.getChildFile ("new").getChildFile ("Vault.wav"), makeResponse (2, 24000, 48000.0), 48000.0);
        const auto path = wav.getFullPathName();

        LumiscaAudioProcessor processor;
        // Built for each case but used by just one. That case gives the element to the document
        // and clears the pointer, so the delete below then does nothing; in the others it frees
        // the unused element.
        auto* catalogueRef = new juce::XmlElement ("ROOM_REF");
        catalogueRef->setAttribute ("type", "room");
        catalogueRef->setAttribute ("bundle", "rooms");
        catalogueRef->setAttribute ("room", "Nowhere");

        switch (c.start)
        {
            case loadedAfterARestoreNamingAnotherFile:
                // The "old" folder is never created, so this restore leaves a pending user:Vault
                // with another path. The import that follows has the same room name, so a save
                // that matched by name alone could bring back the wrong path.
                restore (processor, withRoomReference (processor, userRef ("Vault", "path", temp.folder.getChildFile ("old/Vault.wav").getFullPathName())));
                [[fallthrough]];
            case loadedThenDeleted:
                // Loading and applying are two steps: importUserIR reads the file for the given
                // rate, and applyRoomLoadResult makes the result the current room.
                processor.applyRoomLoadResult (processor.importUserIR (path, processor.currentSampleRate));
                ASSERT_EQ (processor.userIRPath, path);
                // The response is already in memory and keeps playing. The missing file matters at
                // the next rate change, when the room has to be loaded again.
                wav.deleteFile();
                break;
            case missingAtRestore:
                wav.deleteFile();
                restore (processor, withRoomReference (processor, userRef ("Vault", "path", path)));
                break;
            case roomMissingAtRestore:
                restore (processor, withRoomReference (processor, catalogueRef));
                catalogueRef = nullptr;
                break;
        }

        delete catalogueRef;

        // A failed ASSERT inside the lambda leaves the lambda alone, so the calling loop goes on;
        // the text in "when" tells which step failed.
        auto expectTheUsersRoom = [&] (const juce::String& when)
        {
            auto xml = savedDocument (processor);
            auto* ref = xml->getChildByName ("ROOM_REF");
            ASSERT_NE (ref, nullptr) << when;

            if (c.start == roomMissingAtRestore)
            {
                EXPECT_EQ (ref->getStringAttribute ("type"), "room") << when;
                EXPECT_EQ (ref->getStringAttribute ("room"), "Nowhere") << when;
                return;
            }

            EXPECT_EQ (ref->getStringAttribute ("type"), "user") << when;
            EXPECT_EQ (ref->getStringAttribute ("room"), "Vault") << when;
            EXPECT_EQ (ref->getStringAttribute ("path"), path) << when;
        };

        expectTheUsersRoom ("before any prepare");

        // The repeated 48000 covers a prepare with no change of rate, and the later rates make a
        // fallback follow a fallback, where the name to keep can no longer be taken from the
        // playing room.
        for (auto rate : { 48000.0, 48000.0, 96000.0, 44100.0 })
        {
            processor.prepareToPlay (rate, 512);
            // Makes sure another room really is playing. If the named room had loaded, the checks
            // on the saved name would pass without testing anything.
            EXPECT_NE (processor.currentRoomId, c.start == roomMissingAtRestore ? "rooms:Nowhere" : "user:Vault");
            expectTheUsersRoom ("prepared at " + juce::String (rate));
            // Saving twice in a row shows that writing the kept reference does not use it up.
            expectTheUsersRoom ("saved again at " + juce::String (rate));
        }

        // The user's next pick is what the state names from then on.
        processor.selectRoom ("studios:TinRoof");
        // The extra prepare comes after the pick so that a leftover reference would have its
        // chance to return and be saved in place of TinRoof.
        processor.prepareToPlay (48000.0, 512);
        auto xml = savedDocument (processor);
        auto* ref = xml->getChildByName ("ROOM_REF");
        ASSERT_NE (ref, nullptr);
        EXPECT_EQ (ref->getStringAttribute ("room"), "TinRoof");
    }
}

TEST (HostState, ThePresetsChangeMarkReadsTheRoomWhileAHostRestoresOnItsOwnThread)
{
    // The window's preset field asks on the message thread whether the room is still the
    // preset's while the host restores states naming other rooms on a thread of its own (the
    // thread sanitizer build checks how the room is read).
    TemporaryFolder temp;
    LumiscaAudioProcessor source;
    std::vector<juce::MemoryBlock> states;

    for (auto* name : { "A.wav", "B.wav" })
    {
        const auto wav = writeWav (temp.folder.getChildFile (name), makeResponse (2, 4800, 48000.0), 48000.0);
        source.applyRoomLoadResult (source.importUserIR (wav.getFullPathName(), source.currentSampleRate));
        // The chunks are made beforehand, so the host thread just reads them and shares no
        // processor but the one under test.
        states.push_back (saveState (source));
    }

    LumiscaAudioProcessor processor;
    processor.currentPresetName = "Studio";
    processor.currentPreset = juce::ValueTree ("Preset");
    // No restored state names this room, so the preset counts as modified at every moment,
    // whichever room the host thread has just put in. That gives a fixed answer to check in spite
    // of the timing.
    processor.currentPreset.setProperty ("roomId", "studios:NoSuchRoom", nullptr);

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 6; ++i)
            restore (processor, states[(size_t) i % 2]);

        done = true;
    });

    while (! done.load())
        ASSERT_TRUE (processor.isPresetModified());

    host.join();
}

TEST (HostState, AHostSavingOnItsOwnThreadWhileTheRateChangesReadsAWholeReference)
{
    // The host saves on a thread of its own while the message thread re-prepares at a new rate
    // and the playing user IR, whose file is gone, falls back to the default room each time:
    // every save names that user IR, whole (the thread sanitizer build checks the locking).
    TemporaryFolder temp;
    const auto original = writeWav (temp.folder.getChildFile ("Original.wav"), makeResponse (2, 4800, 48000.0), 48000.0);
    const auto wav = temp.folder.getChildFile ("Vault.wav");

    LumiscaAudioProcessor processor;
    // Brings the file back just long enough to import it. Afterwards the room plays from memory
    // with its file gone, so the next change of rate has to fall back.
    auto playTheUserIR = [&]
    {
        ASSERT_TRUE (original.copyFileTo (wav));
        processor.applyRoomLoadResult (processor.importUserIR (wav.getFullPathName(), processor.currentSampleRate));
        ASSERT_EQ (processor.userIRPath, wav.getFullPathName());
        wav.deleteFile();
    };

    playTheUserIR();
    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 };

    std::thread host ([&]
    {
        // The save count keeps the thread going for at least two saves even if the message thread
        // finishes first.
        while (! done || saves < 2)
        {
            auto xml = savedDocument (processor);
            auto* ref = xml != nullptr ? xml->getChildByName ("ROOM_REF") : nullptr;
            // The reference may come from the playing room or from the one kept after a fallback,
            // depending on the moment. Type and path must belong together in both cases, and the
            // default room must never appear.
            EXPECT_TRUE (ref != nullptr && ref->getStringAttribute ("type") == "user"
                         && ref->getStringAttribute ("path") == wav.getFullPathName());
            ++saves;
        }
    });

    for (int i = 0; i < 8; ++i)
    {
        // The rate alternates, so each prepare differs from the one before it and forces the room
        // to be loaded again.
        processor.prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 512);
        playTheUserIR();
    }

    done = true;
    host.join();
}

TEST (HostState, AHostPreparingOnItsOwnThreadWhileTheMessageThreadAppliesRoomsAndModes)
{
    // A host re-prepares on a thread of its own (other rates, other block sizes) while the
    // message thread applies rooms and convolver modes: the engines change hands under one lock,
    // and the processor plays one whole room afterwards (the thread sanitizer build checks the
    // locking).
    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        // The two patterns have periods of 2 and 3, so within six steps both rates meet both block
        // sizes. Step 0 is 44.1 kHz with 256, step 1 is 48 kHz with 512, step 2 is 44.1 kHz with
        // 512 and step 3 is 48 kHz with 256.
        for (int i = 0; i < 12; ++i)
            processor.prepareToPlay (i % 2 == 0 ? 44100.0 : 48000.0, i % 3 == 0 ? 256 : 512);

        done = true;
    });

    const juce::String rooms[] = { "studios:TinRoof", "rooms:Timberloft" };
    const juce::String modes[] = { "U512", "T8192" };

    // Runs as long as the host thread does, and at least four times, so both pairs of room and
    // mode are applied twice even if that thread finishes early.
    for (int i = 0; ! done || i < 4; ++i)
    {
        SharedResources::setSetting ("convolver_mode", modes[i % 2]);
        processor.applyConvolverModeSetting();
        processor.selectRoom (rooms[i % 2]);
    }

    host.join();
    // Timing decides which mode the loop ends on, so the shared setting is put to a known value
    // before the final prepare, which also fixes the rate and block size for the blocks below.
    SharedResources::setSetting ("convolver_mode", "T8192");
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    // Forty blocks of 512 are 20480 samples, about 0.43 s at 48 kHz. With an impulse in each
    // block, the later parts of the response add to the output as well, and a non-finite value
    // left in the engine would have time to come out.
    for (int i = 0; i < 40; ++i)
    {
        block.clear();
        block.setSample (0, 0, 1.0f);
        block.setSample (1, 0, 1.0f);
        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < block.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, s))) << i;
    }

    EXPECT_TRUE (processor.convolver.hasCurrentEngine());
}
