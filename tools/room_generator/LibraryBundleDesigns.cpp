/*
 * Holds the fixed catalogue of room bundles and writes one bundle as JSON text. The catalogue
 * stores only design names and tags; display names and descriptions are looked up in the room
 * designs while the JSON is built.
 */
#include "tools/room_generator/LibraryBundleDesigns.h"

#include "tools/room_generator/RoomDesigns.h"

#include <sstream>

namespace roomgen
{
namespace
{
    // Escapes only quotes and backslashes; control characters pass through unchanged, so the texts
    // must not contain line breaks or tabs if the JSON is to stay valid.
    std::string quoted (const std::string& text)
    {
        std::string out = "\"";

        for (auto c : text)
        {
            if (c == '"' || c == '\\')
                out += '\\';

            out += c;
        }

        return out + "\"";
    }
}

const std::vector<LibraryBundleDesign>& libraryBundleDesigns()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. The order here is the order of the rooms in the JSON.
    static const std::vector<LibraryBundleDesign> bundles {
        { "studios", "Studios", "1.0",
          { { "Larkmere2",  { "studio", "medium", "natural", "vocal", "drums" } },
            { "TinRoof",    { "bright", "large", "metallic", "drums" } },
            { "Brightline", { "studio", "small", "bright", "drums" } },
            { "Deadwood",   { "studio", "small", "dry", "vocal" } } } },
        { "rooms", "Rooms", "1.0",
          { { "Timberloft", { "medium", "warm", "wood", "vocal" } },
            { "Quietbox",   { "small", "dry", "vocal" } },
            { "Parlour",    { "small", "warm", "natural" } },
            { "Stairwell",  { "small", "bright", "metallic", "drums" } } } },
        { "works", "Works", "1.0",
          { { "Kilnhouse",   { "large", "brick", "dense" } },
            { "Hollow",      { "large", "hall", "dark" } },
            { "Boilerhouse", { "large", "metallic", "brick", "drums" } },
            { "Chapel",      { "medium", "hall", "natural", "vocal" } } } },
    };

    return bundles;
}

std::string roomFileName (const std::string& designName)
{
    return designName + ".lmcroom";
}

std::string bundleJson (const LibraryBundleDesign& bundle)
{
    std::ostringstream out;
    out << "{\n  \"id\": " << quoted (bundle.id) << ",\n  \"name\": " << quoted (bundle.name)
        << ",\n  \"version\": " << quoted (bundle.version) << ",\n  \"removable\": true,\n  \"rooms\": [";

    for (size_t i = 0; i < bundle.rooms.size(); ++i)
    {
        const auto& listing = bundle.rooms[i];
        // The lookup can return null, in which case the design name serves as display name and the
        // description is empty.
        const auto* design = findRoomDesign (listing.designName);

        // The separator goes before each room rather than after it, so no comma trails the last
        // one, which JSON forbids. The tags below follow the same pattern.
        out << (i == 0 ? "\n" : ",\n") << "    {\n      \"room_name\": " << quoted (listing.designName)
            << ",\n      \"file\": " << quoted (roomFileName (listing.designName))
            << ",\n      \"display_name\": " << quoted (design != nullptr ? design->displayName : listing.designName)
            << ",\n      \"description\": " << quoted (design != nullptr ? design->description : std::string())
            << ",\n      \"tags\": [";

        for (size_t t = 0; t < listing.tags.size(); ++t)
            out << (t == 0 ? "" : ", ") << quoted (listing.tags[t]);

        out << "]\n    }";
    }

    // With no rooms this still closes a valid empty array.
    out << "\n  ]\n}\n";
    return out.str();
}
}
