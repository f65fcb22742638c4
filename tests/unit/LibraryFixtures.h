#pragma once

#include "core/DiagnosticLog.h"
#include "core/SharedResources.h"
#include "rooms/IRLibrary.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestEnvironment.h"
#include "tools/room_generator/RoomFileWriter.h"

#include <gtest/gtest.h>

/** Room files and library folders for the catalogue tests, written with the room generator's
    writer into the test process's own per-user folder. */
namespace LibraryFixtures
{
    using Bytes = std::vector<std::uint8_t>;

    /** A small valid room file whose header carries `headerName`. */
    inline Bytes makeRoomFile (const std::string& headerName, const std::string& description = "A test room")
    {
        roomgen::RoomFileHeaderFields header;
        header.name = headerName;
        header.displayName = headerName + " display";
        header.description = description;
        header.roomSize[0] = 8.0f;  header.roomSize[1] = 12.0f;  header.roomSize[2] = 4.0f;
        header.decayTime = 1.25f;
        header.listenerPosition[0] = 4.0f;  header.listenerPosition[1] = 3.0f;  header.listenerPosition[2] = 1.5f;
        header.sampleRate = 48000;

        std::vector<roomgen::RoomFileImpulseResponse> irs (2);

        for (size_t i = 0; i < irs.size(); ++i)
        {
            irs[i].sourcePosition[0] = (float) i;
            irs[i].sourcePosition[1] = 2.0f;
            irs[i].left.assign (32, 0.0);
            irs[i].right.assign (32, 0.0);
            irs[i].left[0] = 0.5;
            irs[i].right[1] = 0.25;
        }

        return roomgen::writeRoomFile (header, irs);
    }

    inline juce::File writeFile (const juce::File& file, const Bytes& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    inline juce::File writeText (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    /** A FIFO at the file's path where the system has them (SpecialFiles); else nothing is
        made and the path names no file. */
    inline juce::File makeFifo (const juce::File& file)
    {
        SpecialFiles::makeFifo (file);
        return file;
    }

    /** The entries of the process-wide log in the catalogue's category. */
    inline std::vector<DiagnosticLog::Entry> libraryNotices()
    {
        std::vector<DiagnosticLog::Entry> notices;

        for (const auto& entry : TessvaneDSP::SharedResources::getDiagnosticLog().entries)
            if (entry.category == IRLibrary::logCategory)
                notices.push_back (entry);

        return notices;
    }

    inline void pumpFor (int milliseconds)
    {
        TestEnvironment::pumpMessagesFor (milliseconds);
    }

    /** Gives each test an empty library: no configuration, no default library folder, no
        process catalogue whose pass could post into the log, and no library notices. */
    class LibraryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            TessvaneDSP::SharedResources::releaseRoomLibrary();
            removeLibraryFiles();
            TestEnvironment::runPostedCalls();   // what a released catalogue's pass posted
            TessvaneDSP::SharedResources::getDiagnosticLog().removeCategory (IRLibrary::logCategory);
        }

        void TearDown() override
        {
            removeLibraryFiles();
            TestEnvironment::runPostedCalls();
        }

        static juce::File defaultLibrary()      { return LibraryLocations::getDefaultLibraryFolder(); }

        /** Writes "bundle.json" into a bundle folder of `library`. */
        static juce::File addBundle (const juce::String& folderName, const juce::String& json,
                                     const juce::File& library = defaultLibrary())
        {
            const auto folder = library.getChildFile (folderName);
            writeText (folder.getChildFile ("bundle.json"), json);
            return folder;
        }

        /** A bundle.json with the given id and rooms given as (room_name, file) pairs. */
        static juce::String bundleJson (const juce::String& id, std::initializer_list<std::pair<const char*, const char*>> rooms,
                                        const juce::String& extraRoomMembers = {})
        {
            juce::StringArray elements;

            for (const auto& [name, file] : rooms)
                elements.add ("{ \"room_name\": \"" + juce::String (name) + "\", \"file\": \"" + juce::String (file) + "\""
                              + extraRoomMembers + " }");

            return "{ \"id\": \"" + id + "\", \"name\": \"Bundle " + id + "\", \"rooms\": [ " + elements.joinIntoString (", ") + " ] }";
        }

        static void removeLibraryFiles()
        {
            LibraryLocations::getConfigFile().deleteFile();
            defaultLibrary().deleteRecursively();
            otherLibraries().deleteRecursively();
        }

        /** A parent for libraries outside the default place. */
        static juce::File otherLibraries()      { return TestEnvironment::getHome().getChildFile ("libraries"); }
    };
}
