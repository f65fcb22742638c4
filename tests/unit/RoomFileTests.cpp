/*
 * Builds room files in memory with the roomgen writer, then checks how RoomFile reads them back,
 * refuses altered ones and reports their fields. A file here is a 566-byte header, one 406-byte
 * record per impulse response, 24-bit stereo samples and a 40-byte trailer; the plain-number
 * offsets in the tests follow from that layout. Ordinary tests go through makeHeader, makeRoomFile
 * and load, while the damage tests change a header or payload before assembly, or a finished file,
 * which is resealed where it has to get past the whole-file digest.
 */
#include "rooms/RoomFile.h"
#include "tools/room_generator/RoomFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Valid values for a test to bend in one place. With the defaults the assembled file has 566 +
    // 2 * 406 + 2 * 32 * 6 + 40 = 1802 bytes, and later offsets such as 566 + 2 * 406 count on
    // there being two records.
    roomgen::RoomFileHeaderFields makeHeader (std::uint16_t numIRs = 2, std::uint32_t frames = 32)
    {
        roomgen::RoomFileHeaderFields h;
        h.name = "TestRoom";
        h.displayName = "Test Room";
        h.description = "A room for tests";
        h.roomSize[0] = 8.0f;  h.roomSize[1] = 10.0f;  h.roomSize[2] = 4.0f;
        h.decayTime = 0.7f;
        h.listenerPosition[0] = 4.0f;  h.listenerPosition[1] = 3.0f;  h.listenerPosition[2] = 1.2f;
        h.numImpulseResponses = numIRs;
        h.framesPerImpulseResponse = frames;
        return h;
    }

    /** A plain payload for a header: one record per IR (IR i at (i, i + 0.5, 1.5)), then
        frames of a recognisable ramp, then `extra` bytes. */
    Bytes makePayload (std::uint16_t numIRs, std::uint32_t frames, size_t extra = 0)
    {
        Bytes payload;

        // The records of all IRs come before the first sample, hence two loops instead of one:
        // sample data starts at numIRs * 406 within the payload.
        for (int i = 0; i < numIRs; ++i)
        {
            const float position[3] = { (float) i, (float) i + 0.5f, 1.5f };
            const auto record = roomgen::encodeRoomFileRecord (position);
            payload.insert (payload.end(), record.begin(), record.end());
        }

        for (int i = 0; i < numIRs; ++i)
            for (std::uint32_t j = 0; j < frames; ++j)
            {
                // The first channel rises and the second falls, with a slope that grows with the
                // IR number, so swapped channels or IRs give other values. For i = 1, j = 50 and
                // 100 frames the pair is 0.01 and -0.02.
                roomgen::appendSample24 (payload, 0.01 * (i + 1) * j / (double) frames);
                roomgen::appendSample24 (payload, -0.02 * (i + 1) * j / (double) frames);
            }

        payload.resize (payload.size() + extra, 0xA5);
        return payload;
    }

    // Takes the payload's counts from the header itself, so the two agree. A test that needs them
    // to disagree assembles the file by hand.
    Bytes makeRoomFile (const roomgen::RoomFileHeaderFields& header, size_t extra = 0)
    {
        return roomgen::assembleRoomFile (roomgen::encodeRoomFileHeader (header),
                                          makePayload (header.numImpulseResponses, header.framesPerImpulseResponse, extra));
    }

    bool load (RoomFile& room, const Bytes& bytes)  { return room.loadFromMemory (bytes.data(), bytes.size()); }

    /** A header field changed after writing: a file whose payload and digests still match
        the header as it was written. */
    Bytes withHeaderField (size_t offset, std::initializer_list<std::uint8_t> newBytes)
    {
        // The bytes are replaced after encoding but before assembly, so the whole-file digest
        // covers the changed header and still matches; a refusal then comes from the field itself.
        // Numbers have to be given low byte first, as in { 65, 0 } for 65.
        auto header = roomgen::encodeRoomFileHeader (makeHeader());
        std::copy (newBytes.begin(), newBytes.end(), header.begin() + (long) offset);
        return roomgen::assembleRoomFile (header, makePayload (2, 32));
    }

    Bytes floatBytes (float value)
    {
        // Copies the float in the machine's own byte order, which the tests rely on being the
        // order in the file. memcpy carries NaN and infinity over bit for bit.
        std::uint8_t b[4];
        std::memcpy (b, &value, 4);
        return { b[0], b[1], b[2], b[3] };
    }

    Bytes withHeaderFloat (size_t offset, float value)
    {
        // The float fields start at offsets 394 to 418 in steps of 4: three for the room size, one
        // for the decay time, three for the listener position.
        auto header = roomgen::encodeRoomFileHeader (makeHeader());
        const auto b = floatBytes (value);
        std::copy (b.begin(), b.end(), header.begin() + (long) offset);
        return roomgen::assembleRoomFile (header, makePayload (2, 32));
    }
}

TEST (RoomFile, LoadsWhatTheWriterWrote)
{
    RoomFile room;
    ASSERT_TRUE (load (room, makeRoomFile (makeHeader (3, 100))));

    EXPECT_EQ (room.name, "TestRoom");
    EXPECT_EQ (room.displayName, "Test Room");
    EXPECT_EQ (room.description, "A room for tests");
    EXPECT_EQ (room.roomSize, (RoomCoordinates { 8.0f, 10.0f, 4.0f }));
    EXPECT_FLOAT_EQ (room.decayTime, 0.7f);
    EXPECT_EQ (room.listenerPosition, (RoomCoordinates { 4.0f, 3.0f, 1.2f }));
    EXPECT_EQ (room.numImpulseResponses, 3);
    EXPECT_EQ (room.sampleRate, 44100u);
    EXPECT_EQ (room.framesPerImpulseResponse, 100u);
    EXPECT_EQ (room.numChannels, 2);
    // Two channels of three bytes each.
    EXPECT_EQ (room.bytesPerFrame, 6);
    ASSERT_EQ (room.getNumDecodedImpulseResponses(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (room.getSourcePosition (i), (RoomCoordinates { (float) i, (float) i + 0.5f, 1.5f }));
        const auto& ir = room.getImpulseResponse (i);
        ASSERT_EQ (ir.getNumChannels(), 2);
        ASSERT_EQ (ir.getNumSamples(), 100);
        // A 24-bit step is about 1.2e-7 wide, so the tolerance leaves room for rounding. Frame 50
        // of 100 sits halfway up the ramp: for i = 2 the first channel holds 0.01 * 3 * 0.5 =
        // 0.015.
        EXPECT_NEAR (ir.getSample (0, 50), 0.01 * (i + 1) * 0.5, 1.0e-6);
        EXPECT_NEAR (ir.getSample (1, 99), -0.02 * (i + 1) * 0.99, 1.0e-6);
    }
}

TEST (RoomFile, DecodesSignedTwentyFourBitSamples)
{
    auto header = makeHeader (1, 3);
    // Zero frames leave just the position record, and the hand-written samples are appended to it.
    // The header announces 3 frames, which matches the 3 * 6 = 18 bytes.
    auto payload = makePayload (1, 0);
    const std::uint8_t frames[] = { 0x00, 0x00, 0x80,   0xFF, 0xFF, 0x7F,     // frame 0: -1, max
                                    0x00, 0x00, 0x00,   0xFF, 0xFF, 0xFF,     // frame 1: 0, -1 LSB
                                    0x01, 0x00, 0x00,   0x00, 0x00, 0x40 };   // frame 2: 1 LSB, 0.5
    payload.insert (payload.end(), std::begin (frames), std::end (frames));

    RoomFile room;
    ASSERT_TRUE (load (room, roomgen::assembleRoomFile (roomgen::encodeRoomFileHeader (header), payload)));

    const auto& ir = room.getImpulseResponse (0);
    // Samples are stored low byte first: 00 00 80 is 0x800000, which is -8388608 as a signed
    // 24-bit number and -1 after division by 8388608. Exact comparison works because a float holds
    // 24-bit integers, and their division by a power of two, without rounding.
    EXPECT_EQ (ir.getSample (0, 0), -1.0f);
    EXPECT_EQ (ir.getSample (1, 0), 8388607.0f / 8388608.0f);
    EXPECT_EQ (ir.getSample (0, 1), 0.0f);
    EXPECT_EQ (ir.getSample (1, 1), -1.0f / 8388608.0f);
    EXPECT_EQ (ir.getSample (0, 2), 1.0f / 8388608.0f);
    EXPECT_EQ (ir.getSample (1, 2), 0.5f);
}

TEST (RoomFile, RefusesEveryDamageOrFaultyField)
{
    // The cases that damage finished bytes copy this file first, so no case sees another's change.
    const auto good = makeRoomFile (makeHeader());

    // Where a case reassembles or reseals the file, the whole-file digest is valid again and
    // cannot be the reason for the refusal. Flipping a sample byte and resealing leaves the
    // samples' own digest to object. Renaming and resealing leaves the payload scrambled with the
    // old name's key, so the reader unscrambles it into other bytes.
    struct Case { const char* what; std::function<Bytes()> make; };
    // Header numbers are low byte first: { 0x81, 0x96, 0x98, 0x00 } is 0x989681 = 10,000,001, and
    // { 0x35, 0x02 } is 565, one less than the real header size.
    const Case cases[] =
    {
        { "shorter than 606 bytes",        [&] { return Bytes (good.begin(), good.begin() + 605); } },
        { "whole-file digest mismatch",    [&] { auto b = good; b[700] ^= 1; return b; } },
        { "trailer digest damaged",        [&] { auto b = good; b.back() ^= 1; return b; } },
        { "wrong magic",                   [] { return withHeaderField (0, { 'L', 'M', 'C', 'X' }); } },
        { "version 2",                     [] { return withHeaderField (4, { 2, 0 }); } },
        { "header size 565",               [] { return withHeaderField (6, { 0x35, 0x02, 0, 0 }); } },
        { "no IRs",                        [] { return withHeaderField (422, { 0, 0 }); } },
        { "65 IRs",                        [] { return withHeaderField (422, { 65, 0 }); } },
        { "no frames",                     [] { return withHeaderField (428, { 0, 0, 0, 0 }); } },
        { "10,000,001 frames",             [] { return withHeaderField (428, { 0x81, 0x96, 0x98, 0x00 }); } },
        { "no channels",                   [] { return withHeaderField (432, { 0, 0 }); } },
        { "9 channels",                    [] { return withHeaderField (432, { 9, 0 }); } },
        { "zero bytes per frame",          [] { return withHeaderField (434, { 0, 0 }); } },
        { "sample rate 0",                 [] { return withHeaderField (424, { 0, 0, 0, 0 }); } },
        { "sample rate 7,999 Hz",          [] { return withHeaderField (424, { 0x3F, 0x1F, 0, 0 }); } },
        { "sample rate 192,001 Hz",        [] { return withHeaderField (424, { 0x01, 0xEE, 0x02, 0 }); } },
        { "room size NaN",                 [] { return withHeaderFloat (394, std::numeric_limits<float>::quiet_NaN()); } },
        { "room size negative",            [] { return withHeaderFloat (398, -1.0f); } },
        { "room size 1e6",                 [] { return withHeaderFloat (402, 1.0e6f); } },
        { "decay time infinite",           [] { return withHeaderFloat (406, std::numeric_limits<float>::infinity()); } },
        { "decay time negative",           [] { return withHeaderFloat (406, -0.5f); } },
        { "listener position NaN",         [] { return withHeaderFloat (414, std::numeric_limits<float>::quiet_NaN()); } },
        { "listener position -1e5",        [] { return withHeaderFloat (410, -1.0e5f); } },
        { "payload without records",       [] { auto h = roomgen::encodeRoomFileHeader (makeHeader()); return roomgen::assembleRoomFile (h, {}); } },
        { "payload short of one record",   [] { auto p = makePayload (2, 32); p.resize (406 * 2 - 1);
                                                // 811 bytes are left, one fewer than the two records
                                                // take.
                                                return roomgen::assembleRoomFile (roomgen::encodeRoomFileHeader (makeHeader()), p); } },
        { "source position NaN",           [] { auto p = makePayload (2, 32); auto nan = floatBytes (std::numeric_limits<float>::quiet_NaN());
                                                // 406 + 4 is the second coordinate of the second
                                                // record, so checking the first record or the first
                                                // number alone would miss it.
                                                std::copy (nan.begin(), nan.end(), p.begin() + 406 + 4);
                                                return roomgen::assembleRoomFile (roomgen::encodeRoomFileHeader (makeHeader()), p); } },
        { "source position 1e9",           [] { auto p = makePayload (2, 32); auto big = floatBytes (1.0e9f);
                                                // A record starts with its position, so this gives
                                                // the first IR a finite but absurd first coordinate.
                                                std::copy (big.begin(), big.end(), p.begin());
                                                return roomgen::assembleRoomFile (roomgen::encodeRoomFileHeader (makeHeader()), p); } },
        { "payload short of the samples",  [] { auto p = makePayload (2, 32); p.pop_back();
                                                // 1195 bytes are left where 812 of records and 384
                                                // of samples make 1196.
                                                return roomgen::assembleRoomFile (roomgen::encodeRoomFileHeader (makeHeader()), p); } },
        { "sample digest mismatch",        [&] { auto b = good; b[566 + 2 * 406 + 10] ^= 0x40; roomgen::resealRoomFile (b); return b; } },
        { "renamed without rescrambling",  [&] { auto b = good; b[10] = 'B'; roomgen::resealRoomFile (b); return b; } },
        { "one channel",                   [] { return withHeaderField (432, { 1, 0 }); } },
        { "four bytes per frame",          [] { return withHeaderField (434, { 4, 0 }); } },
    };

    for (auto& c : cases)
    {
        const auto bytes = c.make();
        // Each case gets a new reader, so the zero lengths below show that the refused load itself
        // left no partly decoded impulse response.
        RoomFile room;
        EXPECT_FALSE (load (room, bytes)) << c.what;

        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (room.getImpulseResponse (i).getNumSamples(), 0) << c.what;
    }

    RoomFile room;
    // A length of 1000 is above the 606-byte minimum, so it has to be the null pointer that is
    // refused.
    EXPECT_FALSE (room.loadFromMemory (nullptr, 1000));
    // Without this control, a fixture that could not load at all would pass every case above.
    EXPECT_TRUE (load (room, good)) << "the unchanged file loads";
}

TEST (RoomFile, WrongSampleFormatPassesHeaderAndDigestsButNotDecoding)
{
    const std::pair<size_t, std::uint8_t> formats[] = { { 432, 1 },     // one channel
                                                        { 434, 4 } };   // four bytes per frame

    for (auto [offset, value] : formats)
    {
        // Both fields are 16 bits wide with the low byte first, so the second byte is zero.
        const auto bytes = withHeaderField (offset, { value, 0 });
        RoomFile room;

        EXPECT_TRUE (room.parseHeader (bytes.data()));
        EXPECT_TRUE (RoomFile::verifyFileDigest (bytes.data(), bytes.size()));
        // The samples begin at 566 + 2 * 406 = 1378. The decoder works on two channels and six
        // bytes per frame, so it has to turn down the format that the header check let through.
        EXPECT_FALSE (room.decodeSamples (bytes.data() + 566 + 2 * 406));
        EXPECT_FALSE (load (room, bytes));
    }
}

TEST (RoomFile, HeaderThatFailsEarlyChangesNothingWhileLaterFieldsStayRead)
{
    RoomFile room;
    ASSERT_TRUE (room.parseHeader (roomgen::encodeRoomFileHeader (makeHeader()).data()));

    auto other = makeHeader();
    other.name = "Other";
    other.magic = "XMCR";
    // The magic is judged before any field is stored, so the name from the earlier parse survives.
    EXPECT_FALSE (room.parseHeader (roomgen::encodeRoomFileHeader (other).data()));
    EXPECT_EQ (room.name, "TestRoom");

    other.magic = "LMCR";
    other.numImpulseResponses = 0;
    // The magic is right this time, and the name is already stored when the zero count is found.
    // After a failed parse the fields may therefore hold new values, and the return value is what
    // a caller has to go by.
    EXPECT_FALSE (room.parseHeader (roomgen::encodeRoomFileHeader (other).data()));
    EXPECT_EQ (room.name, "Other");
    EXPECT_EQ (room.numImpulseResponses, 0);
}

TEST (RoomFile, TextFieldsEndAtTheirFirstNulOrTheirWidth)
{
    auto header = makeHeader();
    // 64 characters fill the field to its last byte and leave no NUL, so the reader has to stop at
    // the width and not run on into the next field.
    header.name = std::string (64, 'n');
    header.displayName = "Caf\xC3\xA9";                 // UTF-8
    header.description = std::string (300, 'd');       // cut to the field's 256 bytes

    RoomFile room;
    ASSERT_TRUE (load (room, makeRoomFile (header)));
    EXPECT_EQ (room.name, juce::String::repeatedString ("n", 64));
    EXPECT_EQ (room.displayName, juce::String (juce::CharPointer_UTF8 ("Caf\xC3\xA9")));
    EXPECT_EQ (room.description.length(), 256);

    header.name = "";                                  // a NUL at offset 10
    // Reusing the same object also shows that an empty name replaces the 64 characters left by the
    // load before.
    ASSERT_TRUE (load (room, makeRoomFile (header)));
    EXPECT_EQ (room.name, "");

    header.name = "Bad\xFF\xFEName";                   // not UTF-8: taken byte by byte, still loads
    ASSERT_TRUE (room.parseHeader (roomgen::encodeRoomFileHeader (header).data()));
    // 3 + 2 + 4 bytes become 9 characters, one for each byte.
    EXPECT_EQ (room.name.length(), 9);
}

TEST (RoomFile, BytesAfterTheSampleBlockAreNotVerified)
{
    auto bytes = makeRoomFile (makeHeader(), 100);
    // Counting back over the 40-byte trailer and 50 more bytes lands in the middle of the 100
    // filler bytes. Resealing then repairs the whole-file digest, so only a digest reaching past
    // the samples could still notice the change.
    bytes[bytes.size() - 40 - 50] ^= 0xFF;
    roomgen::resealRoomFile (bytes);

    RoomFile room;
    EXPECT_TRUE (load (room, bytes));
}

TEST (RoomFile, IndicesOutOfRangeGiveEmptyBufferAndOrigin)
{
    RoomFile room;
    // Nothing has been loaded yet, so even index 0 is out of range.
    EXPECT_EQ (room.getImpulseResponse (0).getNumChannels(), 0);

    ASSERT_TRUE (load (room, makeRoomFile (makeHeader (4, 8))));

    // -1 lies below the range and 4 is one past the last of the four IRs.
    for (int index : { -1, 4, 1000 })
    {
        EXPECT_EQ (room.getImpulseResponse (index).getNumChannels(), 0) << index;
        EXPECT_EQ (room.getImpulseResponse (index).getNumSamples(), 0) << index;
        EXPECT_EQ (room.getSourcePosition (index), RoomCoordinates {}) << index;
    }

    EXPECT_EQ (room.getImpulseResponse (3).getNumSamples(), 8);
}

TEST (RoomFile, ReadHeaderReadsOnlyTheHeaderOfAFile)
{
    // createTempFile only picks an unused path, so the folder has to be created before files can
    // go into it.
    const auto folder = juce::File::createTempFile ("roomfile");
    ASSERT_TRUE (folder.createDirectory());
    const auto bytes = makeRoomFile (makeHeader());

    const auto whole = folder.getChildFile ("whole.lmcroom");
    ASSERT_TRUE (whole.replaceWithData (bytes.data(), bytes.size()));
    const auto headerOnly = folder.getChildFile ("header.lmcroom");
    // 566 bytes are exactly the header, and the 565 of the next file fall one short.
    ASSERT_TRUE (headerOnly.replaceWithData (bytes.data(), 566));
    const auto tooShort = folder.getChildFile ("short.lmcroom");
    ASSERT_TRUE (tooShort.replaceWithData (bytes.data(), 565));

    RoomFile room;
    // Loading first gives the object decoded impulse responses, so the zero after readHeader shows
    // that they were cleared.
    ASSERT_TRUE (load (room, bytes));
    EXPECT_TRUE (room.readHeader (whole));
    EXPECT_EQ (room.getNumDecodedImpulseResponses(), 0) << "a header read empties the decoded IRs";
    EXPECT_EQ (room.name, "TestRoom");
    EXPECT_EQ (room.numImpulseResponses, 2);

    EXPECT_TRUE (room.readHeader (headerOnly));
    EXPECT_FALSE (room.readHeader (tooShort));
    // A failed readHeader also empties the fields of the earlier success, whereas parseHeader can
    // leave them standing.
    EXPECT_EQ (room.name, "");
    EXPECT_FALSE (room.readHeader (folder.getChildFile ("missing.lmcroom")));
    EXPECT_FALSE (room.readHeader (folder));

    folder.deleteRecursively();
}

TEST (RoomFile, PayloadKeyDependsOnTheName)
{
    RoomFile a, b;
    // No file is loaded here: setting the name is enough to derive a key. The two names differ in
    // their last character.
    a.name = "Larkmere2";
    b.name = "Larkmere3";

    const auto keyA = a.makePayloadKeystream();
    EXPECT_EQ (keyA, a.makePayloadKeystream());
    EXPECT_NE (keyA, b.makePayloadKeystream());

    const auto written = roomgen::makeRoomPayloadKey ("Larkmere2");
    // The comparison runs over the reader's length, so the writer's key must be at least that
    // long.
    EXPECT_TRUE (std::equal (keyA.begin(), keyA.end(), written.begin())) << "reader and writer agree";
}
