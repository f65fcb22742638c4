/*
 * Checks that a room source answers header questions straight after construction and delivers
 * impulse responses only once load() has succeeded. The tests build room bytes in memory with
 * makeRoom, then pass them to BuiltInRoomSource directly or put them on disk through
 * RoomFileFolder for DiskRoomSource. Each test makes its own source, so no state passes between
 * them. Most expected values trace back to makeRoom's formulas and defaults, so changing those
 * means changing the assertions too.
 */
#include "rooms/BuiltInRoomSource.h"
#include "rooms/DiskRoomSource.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/room_generator/RoomFileWriter.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    /** A small valid room: `numIRs` IRs of `frames` frames, IR i at (i, 2i, 1). */
    Bytes makeRoom (const std::string& name, int numIRs = 4, int frames = 16, float level = 0.25f)
    {
        roomgen::RoomFileHeaderFields header;
        header.name = name;
        // Differs from the name, so a getter returning the wrong one of the two is caught.
        header.displayName = name + " display";
        header.roomSize[0] = 6.0f;  header.roomSize[1] = 9.0f;  header.roomSize[2] = 3.0f;
        header.decayTime = 0.4f;
        header.listenerPosition[0] = 3.0f;  header.listenerPosition[1] = 2.0f;  header.listenerPosition[2] = 1.2f;

        std::vector<roomgen::RoomFileImpulseResponse> irs ((size_t) numIRs);

        for (int i = 0; i < numIRs; ++i)
        {
            auto& ir = irs[(size_t) i];
            ir.sourcePosition[0] = (float) i;
            ir.sourcePosition[1] = 2.0f * (float) i;
            ir.sourcePosition[2] = 1.0f;
            ir.left.assign ((size_t) frames, 0.0);
            ir.right.assign ((size_t) frames, 0.0);
            // The two channels differ in both sign and position, so swapped channels or an offset
            // of one sample would show up in the tests.
            ir.left[0] = level;
            ir.right[1] = -level;
        }

        return roomgen::writeRoomFile (header, irs);
    }

    struct RoomFileFolder : TemporaryFolder
    {
        // Writing a name that already exists replaces that file's content at the same path, which
        // the replaced-file test relies on.
        juce::File write (const juce::String& name, const Bytes& bytes) const
        {
            auto file = folder.getChildFile (name);
            file.replaceWithData (bytes.data(), bytes.size());
            return file;
        }
    };
}

TEST (BuiltInRoomSource, DescribesTheRoomFromItsHeaderBeforeLoading)
{
    const auto bytes = makeRoom ("Chapel", 4, 16);
    BuiltInRoomSource source (bytes.data(), (int) bytes.size());

    EXPECT_TRUE (source.hasValidHeader());
    EXPECT_EQ (source.getSourceType(), RoomSourceType::BuiltIn);
    EXPECT_EQ (source.getId(), "factory:Chapel");
    EXPECT_EQ (source.getName(), "Chapel");
    EXPECT_EQ (source.getDisplayName(), "Chapel display");
    EXPECT_EQ (source.getBundleId(), "factory");
    EXPECT_EQ (source.getRoomSize(), (RoomCoordinates { 6.0f, 9.0f, 3.0f }));
    EXPECT_FLOAT_EQ (source.getDecayTime(), 0.4f);
    EXPECT_EQ (source.getListenerPosition(), (RoomCoordinates { 3.0f, 2.0f, 1.2f }));
    // makeRoom sets none of the three values checked from here on, so they don't follow from its
    // arguments.
    EXPECT_EQ (source.getSampleRate(), 44100);
    EXPECT_TRUE (source.isPositional());
    EXPECT_FALSE (source.reservedFlag());

    // Before load() the count is already known, yet each slot is still empty: index 1 gives the
    // default position, not the (1, 2, 1) stored in the bytes.
    EXPECT_FALSE (source.isLoaded());
    EXPECT_EQ (source.getNumImpulseResponses(), 4) << "the header's count before loading";
    EXPECT_EQ (source.getImpulseResponse (0).getNumSamples(), 0);
    EXPECT_EQ (source.getSourcePosition (1), RoomCoordinates {});
}

TEST (BuiltInRoomSource, LoadsOnceAndHandsOutItsImpulseResponses)
{
    const auto bytes = makeRoom ("Chapel", 4, 16);
    BuiltInRoomSource source (bytes.data(), (int) bytes.size());

    // A fatal assertion, since the sample reads below need a filled buffer.
    ASSERT_TRUE (source.load());
    EXPECT_TRUE (source.isLoaded());
    EXPECT_EQ (source.getSourcePosition (3), (RoomCoordinates { 3.0f, 6.0f, 1.0f }));

    const auto& ir = source.getImpulseResponse (2);
    EXPECT_EQ (ir.getNumChannels(), 2);
    EXPECT_EQ (ir.getNumSamples(), 16);
    EXPECT_FLOAT_EQ (ir.getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (ir.getSample (1, 1), -0.25f);

    // Comparing buffer addresses shows that the second load() kept the existing samples; equal
    // sample values alone would also pass after a full reload.
    const auto* samplesBefore = ir.getReadPointer (0);
    EXPECT_TRUE (source.load()) << "a second load succeeds at once";
    EXPECT_EQ (source.getImpulseResponse (2).getReadPointer (0), samplesBefore) << "and changes nothing";

    // The nearest indices outside the valid range 0 to 3. Both must give an empty response and a
    // default position.
    for (int index : { -1, 4 })
    {
        EXPECT_EQ (source.getImpulseResponse (index).getNumSamples(), 0) << index;
        EXPECT_EQ (source.getImpulseResponse (index).getNumChannels(), 0) << index;
        EXPECT_EQ (source.getSourcePosition (index), RoomCoordinates {}) << index;
    }
}

TEST (BuiltInRoomSource, RefusesTooFewBytesOrADamagedRoom)
{
    const auto bytes = makeRoom ("Chapel");

    BuiltInRoomSource tooShort (bytes.data(), 565);
    EXPECT_FALSE (tooShort.hasValidHeader());
    EXPECT_EQ (tooShort.getId(), "");
    EXPECT_FALSE (tooShort.load());

    BuiltInRoomSource none (nullptr, 0);
    EXPECT_FALSE (none.hasValidHeader());
    EXPECT_FALSE (none.load());

    auto damaged = bytes;
    // Flipping one bit here leaves the header readable but makes load() fail, so a valid header is
    // no promise that the room loads. The index must stay inside the default room's bytes, as
    // operator[] does no bounds check.
    damaged[1000] ^= 1;
    BuiltInRoomSource source (damaged.data(), (int) damaged.size());
    EXPECT_TRUE (source.hasValidHeader());
    EXPECT_FALSE (source.load());
    EXPECT_FALSE (source.isLoaded());
    EXPECT_EQ (source.getImpulseResponse (0).getNumSamples(), 0);
}

TEST (BuiltInRoomSource, LoadsTheDefaultRoomFromTheEmbeddedData)
{
    BuiltInRoomSource source (BinaryData::Larkmere2_lmcroom, BinaryData::Larkmere2_lmcroomSize);

    ASSERT_TRUE (source.hasValidHeader());
    EXPECT_EQ (source.getId(), "factory:Larkmere2");
    ASSERT_TRUE (source.load());
    EXPECT_EQ (source.getNumImpulseResponses(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (source.getImpulseResponse (i).getNumChannels(), 2);
        // More than 22050 samples, which is half a second at 44100 Hz.
        EXPECT_GT (source.getImpulseResponse (i).getNumSamples(), 44100 / 2);
    }
}

TEST (DiskRoomSource, ReadsTheHeaderAtConstructionAndTheWholeFileOnLoad)
{
    RoomFileFolder temp;
    const auto file = temp.write ("Vault.lmcroom", makeRoom ("Vault", 4, 32));

    DiskRoomSource source (file, "crypts");
    ASSERT_TRUE (source.hasValidHeader());
    EXPECT_EQ (source.getSourceType(), RoomSourceType::Disk);
    EXPECT_EQ (source.getId(), "crypts:Vault");
    EXPECT_EQ (source.getBundleId(), "crypts");
    EXPECT_EQ (source.getNumImpulseResponses(), 4);
    EXPECT_EQ (source.getImpulseResponse (0).getNumSamples(), 0);

    ASSERT_TRUE (source.load());
    EXPECT_EQ (source.getImpulseResponse (3).getNumSamples(), 32);
    EXPECT_EQ (source.getSourcePosition (2), (RoomCoordinates { 2.0f, 4.0f, 1.0f }));

    // juce::File is only a path, so the object stays usable after the deletion. With nothing left
    // to read, load() can succeed only from what the source already holds.
    file.deleteFile();
    EXPECT_TRUE (source.load()) << "a loaded source never reads again";
}

TEST (DiskRoomSource, DeletedFileKeepsIdAndHeaderButFailsToLoad)
{
    RoomFileFolder temp;
    const auto file = temp.write ("Vault.lmcroom", makeRoom ("Vault"));

    DiskRoomSource source (file, "crypts");
    ASSERT_TRUE (source.hasValidHeader());
    // Deleting between construction and load() separates the two reads: id and decay time must
    // come from memory, while load() needs the file.
    file.deleteFile();

    EXPECT_EQ (source.getId(), "crypts:Vault");
    EXPECT_FLOAT_EQ (source.getDecayTime(), 0.4f);
    EXPECT_FALSE (source.load());
    EXPECT_FALSE (source.isLoaded());
}

TEST (DiskRoomSource, ReplacedFileLoadsTheNewRoomUnderTheOldId)
{
    RoomFileFolder temp;
    const auto file = temp.write ("Vault.lmcroom", makeRoom ("Vault", 4, 16));

    DiskRoomSource source (file, "crypts");
    // The new room differs in name, count, length and level, so every check below tells it from
    // the old one. The id stays as built at construction from the bundle and the first name, while
    // name and count change on load(): 4 responses become 2, making index 1 the last.
    temp.write ("Vault.lmcroom", makeRoom ("Nave", 2, 64, 0.5f));

    ASSERT_TRUE (source.load());
    EXPECT_EQ (source.getId(), "crypts:Vault");
    EXPECT_EQ (source.getName(), "Nave");
    EXPECT_EQ (source.getNumImpulseResponses(), 2);
    EXPECT_EQ (source.getImpulseResponse (1).getNumSamples(), 64);
    EXPECT_FLOAT_EQ (source.getImpulseResponse (1).getSample (0, 0), 0.5f);
}

TEST (DiskRoomSource, RefusesBadFilesWithoutCrashing)
{
    RoomFileFolder temp;
    auto damaged = makeRoom ("Vault");
    damaged[2000] ^= 0x10;

    // `headerValid` decides two expectations, as a source without a valid header must also have an
    // empty id. load() has to fail in every case.
    struct Case { const char* what; juce::File file; bool headerValid; };
    const Case cases[] =
    {
        { "missing file",        temp.folder.getChildFile ("none.lmcroom"),                 false },
        { "a folder",            temp.folder,                                                false },
        { "empty path",          juce::File(),                                               false },
        { "not a room file",     temp.write ("text.lmcroom", Bytes (1000, 'x')),             false },
        { "damaged payload",     temp.write ("damaged.lmcroom", damaged),                    true },
    };

    for (auto& c : cases)
    {
        DiskRoomSource source (c.file, "crypts");
        EXPECT_EQ (source.hasValidHeader(), c.headerValid) << c.what;
        EXPECT_EQ (source.getId().isEmpty(), ! c.headerValid) << c.what;
        EXPECT_FALSE (source.load()) << c.what;
    }
}

TEST (DiskRoomSource, RefusesAFileLargerThan256MegabytesWithoutReadingIt)
{
    RoomFileFolder temp;
    const auto file = temp.write ("Huge.lmcroom", makeRoom ("Huge"));

    // A sparse file: a valid header followed by a hole, one byte over the limit.
    std::filesystem::resize_file (std::filesystem::u8path (file.getFullPathName().toStdString()), (std::uintmax_t) DiskRoomSource::maxFileSize + 1);

    // Built after the file has grown, so the header is shown to be readable even from an oversized
    // file; only load() applies the limit.
    DiskRoomSource source (file, "big");
    ASSERT_TRUE (source.hasValidHeader());

    // Elapsed time stands in for "did not read": the refusal must come within 1000 ms. Only load()
    // is timed, not construction.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (source.load());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}
