/*
 * Measures the generated impulse responses and compares them with the room designs and with the
 * geometry stored beside them. loadRoom takes a room from the embedded data, or else from the
 * generated library, and keeps it for the whole process, so the parameterised tests, which run
 * once per room, share one loaded copy. Decay is measured by filtering to an octave band, summing
 * the energy backwards and fitting a line. The remaining tests scan the library, compare rooms
 * with each other and run the generator again to check that it repeats its output byte for byte.
 */
#include "rooms/BuiltInRoomSource.h"
#include "rooms/DiskRoomSource.h"
#include "rooms/IRLibrary.h"
#include "tools/room_generator/LibraryBundleDesigns.h"
#include "tools/room_generator/RoomDesigns.h"

#include "BinaryData.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
    constexpr double speedOfSound = 343.0;
    const auto& bandCentres = roomgen::bandCentresHz;

    /** Octave band around `centre`: fourth-order Butterworth high- and low-pass at centre /
        sqrt 2 and centre * sqrt 2, each run four times (96 dB per octave), so a neighbouring
        band with a much longer decay does not leak into the measurement. */
    std::vector<double> octaveBand (const float* samples, int numSamples, double sampleRate, double centre)
    {
        using Coefficients = juce::dsp::IIR::Coefficients<double>;
        // The two q values are the two second-order halves of a fourth-order Butterworth filter,
        // so the four repeats make 16 sections. They hold state and are built anew for each call.
        // The upper edge must stay below half the sample rate: at 44100 Hz the centre has to be
        // under about 15.6 kHz.
        std::vector<juce::dsp::IIR::Filter<double>> sections;

        for (int repeat = 0; repeat < 4; ++repeat)
            for (double q : { 0.54119610014619698, 1.30656296487637653 })
            {
                sections.emplace_back (Coefficients::makeHighPass (sampleRate, centre / std::sqrt (2.0), q));
                sections.emplace_back (Coefficients::makeLowPass (sampleRate, centre * std::sqrt (2.0), q));
            }

        std::vector<double> out ((size_t) numSamples);

        for (int n = 0; n < numSamples; ++n)
        {
            double x = samples[n];

            for (auto& section : sections)
                x = section.processSample (x);

            out[(size_t) n] = x;
        }

        return out;
    }

    /** T30 by Schroeder backward integration of both ears' energy: a least-squares line
        through the decay curve from -5 dB to -35 dB, extended to 60 dB. */
    double measureT30 (const juce::AudioBuffer<float>& ir, double sampleRate, double centre)
    {
        const auto length = ir.getNumSamples();
        const auto left = octaveBand (ir.getReadPointer (0), length, sampleRate, centre);
        const auto right = octaveBand (ir.getReadPointer (1), length, sampleRate, centre);

        // Element n holds the energy from sample n to the end. The extra element stays 0, so the
        // last sample can add its successor like the others.
        std::vector<double> remaining ((size_t) length + 1, 0.0);

        for (int n = length; --n >= 0;)
            remaining[(size_t) n] = remaining[(size_t) n + 1] + left[(size_t) n] * left[(size_t) n] + right[(size_t) n] * right[(size_t) n];

        double sumT = 0, sumD = 0, sumTT = 0, sumTD = 0, count = 0;

        for (int n = 0; n < length; ++n)
        {
            // The remaining energy never grows with n, so the level starts at 0 dB and only falls.
            // That is why the loop can skip down to -5 dB and stop for good below -35 dB. A silent
            // response would divide zero by zero here.
            const auto db = 10.0 * std::log10 (remaining[(size_t) n] / remaining[0]);

            if (db > -5.0)
                continue;

            if (db < -35.0)
                break;

            const auto t = n / sampleRate;
            sumT += t; sumD += db; sumTT += t * t; sumTD += t * db; ++count;
        }

        // The slope is in dB per second and negative for a decay: -30 dB/s gives 2 s. The fit
        // needs at least two samples between -5 and -35 dB, or the denominator is zero.
        const auto slope = (count * sumTD - sumT * sumD) / (count * sumTT - sumT * sumT);
        return -60.0 / slope;
    }

    double midBandT30 (const juce::AudioBuffer<float>& ir, double sampleRate)
    {
        return 0.5 * (measureT30 (ir, sampleRate, 500.0) + measureT30 (ir, sampleRate, 1000.0));
    }

    double distance (const RoomCoordinates& a, const RoomCoordinates& b)
    {
        return std::sqrt (std::pow ((double) a.x - b.x, 2) + std::pow ((double) a.y - b.y, 2) + std::pow ((double) a.z - b.z, 2));
    }

    /** The shortest reflected path: a source mirrored in one of the six walls. */
    double firstReflectionPath (const RoomCoordinates& room, const RoomCoordinates& s, const RoomCoordinates& ear)
    {
        // The straight line from a mirrored source to the ear is as long as the path reflected at
        // that wall. In a room 10 wide, a source at x = 3 has its images at -3 and at 17.
        const RoomCoordinates images[] =
        {
            { -s.x, s.y, s.z }, { 2 * room.x - s.x, s.y, s.z },
            { s.x, -s.y, s.z }, { s.x, 2 * room.y - s.y, s.z },
            { s.x, s.y, -s.z }, { s.x, s.y, 2 * room.z - s.z },
        };

        double shortest = 1.0e9;

        for (auto& image : images)
            shortest = std::min (shortest, distance (image, ear));

        return shortest;
    }

    bool inside (const RoomCoordinates& p, const RoomCoordinates& room)
    {
        // A point exactly on a wall counts as outside.
        return p.x > 0 && p.x < room.x && p.y > 0 && p.y < room.y && p.z > 0 && p.z < room.z;
    }

    /** Normalised correlation of the two ears over a stretch of samples. */
    double interauralCorrelation (const float* left, const float* right, int start, int end)
    {
        // Gives 1 for equal signals, about 0 for unrelated ones and -1 for opposite ones, whatever
        // their levels. If either ear is silent over the stretch, the result is not a number.
        double lr = 0, ll = 0, rr = 0;

        for (int n = start; n < end; ++n)
        {
            lr += (double) left[n] * right[n];
            ll += (double) left[n] * left[n];
            rr += (double) right[n] * right[n];
        }

        return lr / std::sqrt (ll * rr);
    }

    /** The generated library's file of a room, found through the bundle that lists it. */
    juce::File libraryRoomFile (const std::string& name)
    {
        // The bundle's id is also its folder name. A name that no bundle lists gives an empty
        // File.
        for (auto& bundle : roomgen::libraryBundleDesigns())
            for (auto& listing : bundle.rooms)
                if (listing.designName == name)
                    return juce::File (LUMISCA_ROOM_LIBRARY_DIR).getChildFile (bundle.id)
                                                              .getChildFile (roomgen::roomFileName (name));
        return {};
    }

    // Owns the source but not the design, which belongs to the generator's list and is null if the
    // name is not found there.
    struct LoadedRoom
    {
        std::unique_ptr<RoomFileSource> source;
        const roomgen::RoomDesign* design = nullptr;
        size_t fileSize = 0;
    };

    /** Each embedded room, or for a library-only room its file in the generated library,
        loaded once for all tests. */
    const LoadedRoom& loadRoom (const std::string& name)
    {
        // A std::map does not move its elements when others are added, so references handed out
        // earlier stay valid while further rooms load.
        static std::map<std::string, LoadedRoom> rooms;
        auto& room = rooms[name];

        if (room.source == nullptr)
        {
            int size = 0;

            // The lookup gives null for a name that is not embedded, and this alone decides
            // between embedded data and the library file.
            if (const auto* data = BinaryData::getNamedResource ((name + "_lmcroom").c_str(), size))
            {
                room.source = std::make_unique<BuiltInRoomSource> (data, size);
                room.fileSize = (size_t) size;
            }
            else
            {
                const auto file = libraryRoomFile (name);
                room.source = std::make_unique<DiskRoomSource> (file, "library");
                room.fileSize = (size_t) file.getSize();
            }

            room.design = roomgen::findRoomDesign (name);
            // A failed load is not reported here; ReadsBack asserts isLoaded and that a design was
            // found.
            room.source->load();
        }

        return room;
    }

    // The lists are not interchangeable: names in the first must exist both as embedded data and
    // in the library, because they are compared byte for byte below.
    const char* const roomNames[] = { "Larkmere2", "TinRoof", "Timberloft", "Quietbox", "Kilnhouse", "Hollow" };
    const char* const libraryOnlyRoomNames[] = { "Brightline", "Deadwood", "Parlour", "Stairwell", "Boilerhouse", "Chapel" };

    class GeneratedRoom : public ::testing::TestWithParam<const char*>
    {
    protected:
        // The order matters: source is initialised through room, so room has to be declared first.
        // The fixture is made anew for each test, but the room comes from the shared map.
        const LoadedRoom& room = loadRoom (GetParam());
        const IRoomSource& source = *room.source;
    };
}

TEST_P (GeneratedRoom, ReadsBack)
{
    ASSERT_NE (room.design, nullptr);
    ASSERT_TRUE (source.isLoaded());
    EXPECT_EQ (source.getName(), GetParam());
    EXPECT_EQ (source.getDisplayName(), juce::String (room.design->displayName));
    EXPECT_EQ (source.getNumImpulseResponses(), 4);
    EXPECT_EQ (source.getSampleRate(), 44100);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (source.getImpulseResponse (i).getNumChannels(), 2);
}

TEST_P (GeneratedRoom, EveryBandDecaysAsDesigned)
{
    // The design times are in the order of the band centres, so one index serves both.
    const auto design = roomgen::designReverbTimes (*room.design);

    for (int i = 0; i < 4; ++i)
        for (size_t b = 0; b < bandCentres.size(); ++b)
        {
            const auto measured = measureT30 (source.getImpulseResponse (i), source.getSampleRate(), bandCentres[b]);
            EXPECT_NEAR (measured / design[b], 1.0, 0.10)
                << "IR " << i << ", " << bandCentres[b] << " Hz: measured " << measured << " s, design " << design[b] << " s";
        }
}

TEST_P (GeneratedRoom, HeaderDecayIsTheMeasuredMidBandT30OfTheCentre)
{
    // Response 0 belongs to the front centre source. The stored decay is held to 2 %, tighter than
    // the 10 % allowed per band, because it should be this very measurement.
    const auto measured = midBandT30 (source.getImpulseResponse (0), source.getSampleRate());
    EXPECT_NEAR (source.getDecayTime() / measured, 1.0, 0.02) << "measured " << measured;
}

TEST_P (GeneratedRoom, IsSilentBeforeTheFirstReflectionAndBelowFullScale)
{
    const auto listener = source.getListenerPosition();
    // The ears lie 0.1 m to either side of the listener's position, so the two arrival times can
    // differ.
    const RoomCoordinates ears[] = { { listener.x - 0.1f, listener.y, listener.z },
                                     { listener.x + 0.1f, listener.y, listener.z } };

    for (int i = 0; i < 4; ++i)
    {
        const auto& ir = source.getImpulseResponse (i);

        for (int ear = 0; ear < 2; ++ear)
        {
            const auto path = firstReflectionPath (source.getRoomSize(), source.getSourcePosition (i), ears[ear]);
            // A path of 3.43 m takes 10 ms, or 441 samples at 44100 Hz. Rounding down keeps the
            // sample in which the reflection begins out of the silence check. The direct path is
            // shorter than a reflected one, so this silence also shows that the response holds no
            // direct sound.
            const auto arrival = (int) std::floor (path / speedOfSound * source.getSampleRate());
            const auto* samples = ir.getReadPointer (ear);

            for (int n = 0; n < arrival; ++n)
                ASSERT_LE (std::abs (samples[n]), 1.0e-6f) << "IR " << i << " ear " << ear << " sample " << n << " of " << arrival;

            // Without this, a response that started late or was empty would pass the silence
            // check. 64 samples are about 1.5 ms.
            EXPECT_GT (ir.getMagnitude (ear, arrival, 64), 1.0e-4f) << "the reflection itself arrives";
        }

        EXPECT_LT (ir.getMagnitude (0, ir.getNumSamples()), 1.0f);
    }
}

TEST_P (GeneratedRoom, TailIsDecorrelatedBetweenTheEarsExceptInTheBass)
{
    const auto& ir = source.getImpulseResponse (0);
    const auto rate = source.getSampleRate();

    // From the end of the crossfade into the tail, for half the decay time.
    const auto start = (int) (1.25 * room.design->mixingTime * rate);
    // With a mixing time of 0.04 s and a decay of 0.9 s at 44100 Hz, the stretch runs from 2205 to
    // 2205 + 19845 = 22050. The end is not clamped, so the response has to be at least that long.
    const auto end = start + (int) (0.5 * source.getDecayTime() * rate);

    const auto bandCorrelation = [&] (double centre)
    {
        // The whole response is filtered and the stretch cut out afterwards, so the filters have
        // settled before it begins.
        const auto left = octaveBand (ir.getReadPointer (0), ir.getNumSamples(), rate, centre);
        const auto right = octaveBand (ir.getReadPointer (1), ir.getNumSamples(), rate, centre);
        const std::vector<float> l (left.begin(), left.end()), r (right.begin(), right.end());
        return interauralCorrelation (l.data(), r.data(), start, end);
    };

    EXPECT_LT (std::abs (interauralCorrelation (ir.getReadPointer (0), ir.getReadPointer (1), start, end)), 0.3);

    // Two points 0.2 m apart in a diffuse field: all but independent from about 1 kHz up,
    // nearly the same signal at 125 Hz.
    EXPECT_LT (std::abs (bandCorrelation (4000.0)), 0.2);
    // In a diffuse field the correlation of two points is sin (x) / x, with x = 2 pi f d / c. For
    // 0.2 m, 125 Hz gives x = 0.46 and 0.97, while 4000 Hz gives x = 14.7 and about 0.06. The
    // limits leave room for the scatter of a finite stretch.
    EXPECT_GT (bandCorrelation (125.0), 0.8);
}

TEST_P (GeneratedRoom, StageLiesInFrontOfTheListenerInARoomSymmetricAboutHim)
{
    const auto roomSize = source.getRoomSize();
    const auto listener = source.getListenerPosition();
    // The index order is fixed: front centre, back centre, front left, back left. The y axis runs
    // from the listener towards the stage, so the back row has the larger y.
    const auto frontCentre = source.getSourcePosition (0), backCentre = source.getSourcePosition (1);
    const auto frontLeft = source.getSourcePosition (2), backLeft = source.getSourcePosition (3);

    EXPECT_FLOAT_EQ (listener.x, roomSize.x / 2) << "symmetric about the listener";
    EXPECT_FLOAT_EQ (frontCentre.x, listener.x);
    EXPECT_FLOAT_EQ (backCentre.x, listener.x);
    EXPECT_LT (frontLeft.x, listener.x);
    EXPECT_FLOAT_EQ (backLeft.x, frontLeft.x);
    EXPECT_FLOAT_EQ (frontLeft.y, frontCentre.y);
    EXPECT_FLOAT_EQ (backLeft.y, backCentre.y);
    EXPECT_GT (frontCentre.y, listener.y) << "the listener is in front of the stage";
    EXPECT_GT (backCentre.y, frontCentre.y);

    EXPECT_TRUE (inside (listener, roomSize));

    for (int i = 0; i < 4; ++i)
    {
        const auto p = source.getSourcePosition (i);
        // Only the centre and the left half are stored. Mirroring about the listener turns x = 3
        // into 7 when he sits at 5, and in a symmetric room that point has to lie inside too.
        const RoomCoordinates mirrored { 2 * listener.x - p.x, p.y, p.z };   // the right half
        EXPECT_TRUE (inside (p, roomSize)) << i;
        EXPECT_TRUE (inside (mirrored, roomSize)) << i;
        EXPECT_LE (distance (p, listener), 7.5) << i;
    }
}

// The room name becomes the end of the test name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (BuiltInRooms, GeneratedRoom, ::testing::ValuesIn (roomNames),
                          [] (const auto& info) { return std::string (info.param); });
INSTANTIATE_TEST_SUITE_P (LibraryOnlyRooms, GeneratedRoom, ::testing::ValuesIn (libraryOnlyRoomNames),
                          [] (const auto& info) { return std::string (info.param); });

TEST (GeneratedRoomLibrary, ListsEveryRoomWithTagsAndCarriesTheBuiltInRoomsBitExactly)
{
    // The scan finds the library through the configured folder, so this has to be written first.
    // The last line of the test deletes the configuration again, so that other tests do not pick
    // up this folder.
    ASSERT_TRUE (LibraryLocations::writeConfiguredFolder (juce::File (LUMISCA_ROOM_LIBRARY_DIR)));
    IRLibrary library;
    library.scan();

    EXPECT_EQ (library.getLastScanMessage(), juce::String());

    juce::StringArray bundleIds;
    for (auto& bundle : library.getBundles())
        bundleIds.add (bundle.id);
    // The comparison includes the order, so the bundles must be listed by ascending id.
    EXPECT_EQ (bundleIds, juce::StringArray ({ "rooms", "studios", "works" }));

    int libraryRooms = 0;

    for (auto& entry : library.getRooms())
    {
        // The list also holds the built-in rooms, which must not enter the count of library rooms.
        if (entry.isBuiltIn)
            continue;

        ++libraryRooms;
        EXPECT_FALSE (entry.tags.isEmpty()) << entry.id;
        const auto info = library.getRoomInfo (entry.id);
        ASSERT_TRUE (info.has_value()) << entry.id;
        EXPECT_TRUE (info->displayName.isNotEmpty() && info->description.isNotEmpty()) << entry.id;
    }

    // Six built-in rooms, which the library carries as copies, and six that exist only there.
    EXPECT_EQ (libraryRooms, 12);
    EXPECT_GE (library.getAllTags().size(), 10);

    for (auto* name : roomNames)
    {
        juce::MemoryBlock copied;
        ASSERT_TRUE (libraryRoomFile (name).loadFileAsData (copied)) << name;
        int size = 0;
        const auto* embedded = BinaryData::getNamedResource ((juce::String (name) + "_lmcroom").toRawUTF8(), size);
        // The comparison covers the size as well as the bytes, so a truncated or extended copy
        // fails.
        EXPECT_TRUE (copied.matches (embedded, (size_t) size)) << name;
    }

    LibraryLocations::getConfigFile().deleteFile();
}

TEST (GeneratedRooms, HaveTheirOwnCharacters)
{
    // Reads the decay stored in the header, which HeaderDecayIsTheMeasuredMidBandT30OfTheCentre
    // ties to the measured one; band below measures the response itself.
    const auto mid = [] (const char* name)
    {
        auto& source = *loadRoom (name).source;
        return (double) source.getDecayTime();
    };

    const auto band = [] (const char* name, double centre)
    {
        auto& source = *loadRoom (name).source;
        return measureT30 (source.getImpulseResponse (0), source.getSampleRate(), centre);
    };

    EXPECT_NEAR (mid ("Larkmere2"), 0.9, 0.1) << "a mid-size studio";
    EXPECT_NEAR (mid ("Quietbox"), 0.3, 0.05) << "a small treated room";
    EXPECT_NEAR (mid ("Hollow"), 4.0, 0.4) << "a very large hall";
    EXPECT_GT (mid ("Kilnhouse"), 2.0) << "a large brick space";
    // A ratio above 1 means that the treble outlasts the bass. The next check turns the ratio
    // round, so there the bass has to last longer.
    EXPECT_GT (band ("TinRoof", 2000.0) / band ("TinRoof", 125.0), 1.2) << "bright and hard";
    EXPECT_GT (band ("Timberloft", 125.0) / band ("Timberloft", 2000.0), 1.4) << "warm wood";

    size_t total = 0;

    for (auto* name : roomNames)
        total += loadRoom (name).fileSize;

    // The limit counts only the six embedded rooms, since these are the ones that make the program
    // larger.
    EXPECT_LT (total, (size_t) 20 * 1000 * 1000);

    EXPECT_LT (mid ("Deadwood"), 0.3) << "an isolation booth";
    EXPECT_GT (mid ("Chapel"), mid ("Parlour") * 3.0) << "a stone chapel against a furnished room";
    EXPECT_GT (band ("Stairwell", 2000.0), 1.0) << "bare concrete";
}

TEST (GeneratedRooms, GeneratingARoomAgainGivesTheEmbeddedBytes)
{
    const auto file = juce::File::createTempFile (".lmcroom");
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { LUMISCA_ROOM_GENERATOR, "--room", "Quietbox", "--out", file.getFullPathName() }));
    // The generator is a process of its own, so its file may be read only once it has ended with
    // exit code 0.
    generator.waitForProcessToFinish (60000);
    ASSERT_EQ (generator.getExitCode(), 0u);

    juce::MemoryBlock generated;
    ASSERT_TRUE (file.loadFileAsData (generated));
    file.deleteFile();

    // Equal bytes require a generator that depends on nothing but the design, neither the clock
    // nor a random seed. A change to the generator or to this design that alters the output fails
    // here until the embedded room is generated anew.
    EXPECT_TRUE (generated.matches (BinaryData::Quietbox_lmcroom, (size_t) BinaryData::Quietbox_lmcroomSize));
}
