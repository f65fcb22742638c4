// Makes the built-in room files, or inspects a room file.
//
//   lumisca_room_generator --room NAME --out FILE     one built-in room
//   lumisca_room_generator --all DIRECTORY            all six, as NAME.lmcroom
//   lumisca_room_generator --inspect FILE             header, positions, per-band T30
//   lumisca_room_generator --list                     design times per band of each room

#include "tools/room_generator/DecayAnalysis.h"
#include "tools/room_generator/RoomDesigns.h"
#include "tools/room_generator/RoomFileSummary.h"
#include "tools/room_generator/RoomFileWriter.h"
#include "tools/room_generator/RoomSynthesiser.h"

#include <fstream>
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
        return std::rename (temporary.c_str(), path.c_str()) == 0;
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

    void listDesigns()
    {
        std::cout << std::fixed << std::setprecision (2);

        for (auto& design : roomgen::builtInRoomDesigns())
        {
            std::cout << std::left << std::setw (12) << design.name << std::right;

            for (auto t : roomgen::designReverbTimes (design))
                std::cout << std::setw (7) << t;

            std::cout << "   V " << design.volume() << " m3\n";
        }
    }

    int usage()
    {
        std::cerr << "usage: lumisca_room_generator --room NAME --out FILE | --all DIRECTORY | --inspect FILE | --list\n";
        return 2;
    }
}

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);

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
