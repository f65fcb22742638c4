// Makes the built-in room files, or inspects a room file.
//
//   lumisca_room_generator --room NAME --out FILE     one built-in room
//   lumisca_room_generator --all DIRECTORY            all six, as NAME.lmcroom
//   lumisca_room_generator --library DIRECTORY [--built-in-rooms DIRECTORY]
//                                                     the installed room library: one folder
//                                                     per bundle with bundle.json and its rooms;
//                                                     built-in rooms are copied from the given
//                                                     folder when they are there
//   lumisca_room_generator --inspect FILE             header, positions, per-band T30
//   lumisca_room_generator --list                     design times per band of each room

#include "tools/room_generator/DecayAnalysis.h"
#include "tools/room_generator/LibraryBundleDesigns.h"
#include "tools/room_generator/RoomDesigns.h"
#include "tools/room_generator/RoomFileSummary.h"
#include "tools/room_generator/RoomFileWriter.h"
#include "tools/room_generator/RoomSynthesiser.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <iomanip>
#include <iostream>
#include <string>

namespace
{
    constexpr double sampleRate = 44100.0;

    bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        // Written beside the target and renamed, so a failed run never leaves half a room.
        const auto temporary = path + ".partial";
        {
            std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
            out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());

            if (! out)
                return false;
        }
        // std::filesystem::rename replaces an existing target on Windows too; std::rename does not.
        std::error_code error;
        std::filesystem::rename (temporary, path, error);
        return ! error;
    }

    bool makeRoom (const roomgen::RoomDesign& design, const std::string& path)
    {
        const auto room = roomgen::synthesiseRoom (design, sampleRate);
        const auto& centre = room.impulseResponses.front();
        const auto measured = roomgen::measureBandT30s (centre.left, centre.right, sampleRate);
        const auto listener = roomgen::listenerPosition (design);

        roomgen::RoomFileHeaderFields header;
        header.name = design.name;
        header.displayName = design.displayName;
        header.description = design.description;
        header.roomSize[0] = (float) design.width;
        header.roomSize[1] = (float) design.length;
        header.roomSize[2] = (float) design.height;
        header.decayTime = (float) roomgen::midBandT30 (measured);
        header.listenerPosition[0] = (float) listener.x;
        header.listenerPosition[1] = (float) listener.y;
        header.listenerPosition[2] = (float) listener.z;
        header.sampleRate = (std::uint32_t) sampleRate;

        std::vector<roomgen::RoomFileImpulseResponse> responses;

        for (auto& ir : room.impulseResponses)
        {
            roomgen::RoomFileImpulseResponse out;
            out.sourcePosition[0] = (float) ir.sourcePosition.x;
            out.sourcePosition[1] = (float) ir.sourcePosition.y;
            out.sourcePosition[2] = (float) ir.sourcePosition.z;
            out.left = ir.left;
            out.right = ir.right;
            responses.push_back (std::move (out));
        }

        if (! writeFile (path, roomgen::writeRoomFile (header, responses)))
        {
            std::cerr << "cannot write " << path << "\n";
            return false;
        }

        std::cout << design.name << ": " << std::fixed << std::setprecision (3) << header.decayTime
                  << " s mid-band, scale " << room.scale << ", " << responses.front().left.size() << " frames\n";
        return true;
    }

    /** Copies a room file already made by this tool (the build's built-in rooms): same
        design, same bytes, no second synthesis. False when there is none to copy. */
    bool copyRoom (const std::string& from, const std::string& to)
    {
        std::ifstream in (from, std::ios::binary);

        if (! in)
            return false;

        const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        return ! bytes.empty() && writeFile (to, bytes);
    }

    bool makeLibrary (const std::string& directory, const std::string& builtInRooms)
    {
        namespace fs = std::filesystem;

        for (auto& bundle : roomgen::libraryBundleDesigns())
        {
            const auto folder = fs::path (directory) / bundle.id;
            std::error_code error;
            fs::create_directories (folder, error);

            if (error)
            {
                std::cerr << "cannot create " << folder.string() << "\n";
                return false;
            }

            for (auto& listing : bundle.rooms)
            {
                const auto* design = roomgen::findRoomDesign (listing.designName);
                const auto target = (folder / roomgen::roomFileName (listing.designName)).string();

                if (design == nullptr)
                {
                    std::cerr << "no room design named " << listing.designName << "\n";
                    return false;
                }

                const auto copied = ! builtInRooms.empty()
                                 && copyRoom ((fs::path (builtInRooms) / roomgen::roomFileName (listing.designName)).string(), target);

                if (! copied && ! makeRoom (*design, target))
                    return false;
            }

            const auto json = roomgen::bundleJson (bundle);

            if (! writeFile ((folder / "bundle.json").string(), std::vector<std::uint8_t> (json.begin(), json.end())))
            {
                std::cerr << "cannot write the bundle description of " << bundle.id << "\n";
                return false;
            }
        }

        return true;
    }

    void listDesigns()
    {
        std::cout << std::fixed << std::setprecision (2);

        for (auto* designs : { &roomgen::builtInRoomDesigns(), &roomgen::libraryOnlyRoomDesigns() })
        for (auto& design : *designs)
        {
            std::cout << std::left << std::setw (12) << design.name << std::right;

            for (auto t : roomgen::designReverbTimes (design))
                std::cout << std::setw (7) << t;

            std::cout << "   V " << design.volume() << " m3\n";
        }
    }

    int usage()
    {
        std::cerr << "usage: lumisca_room_generator --room NAME --out FILE | --all DIRECTORY | --library DIRECTORY [--built-in-rooms DIRECTORY] | --inspect FILE | --list\n";
        return 2;
    }
}

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.empty())
        return usage();

    if (args.size() == 1 && args[0] == "--list")
    {
        listDesigns();
        return 0;
    }

    if (args.size() == 2 && args[0] == "--inspect")
        return roomgen::inspectRoomFile (args[1], std::cout) ? 0 : 1;

    if (args.size() == 2 && args[0] == "--all")
    {
        for (auto& design : roomgen::builtInRoomDesigns())
            if (! makeRoom (design, args[1] + "/" + design.name + ".lmcroom"))
                return 1;

        return 0;
    }

    if (args[0] == "--library" && (args.size() == 2 || (args.size() == 4 && args[2] == "--built-in-rooms")))
        return makeLibrary (args[1], args.size() == 4 ? args[3] : std::string()) ? 0 : 1;

    if (args.size() == 4 && args[0] == "--room" && args[2] == "--out")
    {
        const auto* design = roomgen::findRoomDesign (args[1]);

        if (design == nullptr)
        {
            std::cerr << "no built-in room named " << args[1] << "\n";
            return 1;
        }

        return makeRoom (*design, args[3]) ? 0 : 1;
    }

    return usage();
}
