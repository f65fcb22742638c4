#pragma once

#include <string>
#include <vector>

namespace roomgen
{
    /** One room as the installed library lists it: the design's name, its catalogue tags. */
    struct LibraryRoomListing
    {
        std::string designName;
        std::vector<std::string> tags;
    };

    /** One bundle folder of the installed room library. Its id is the bundle part of the
        built-in room ids, so the built-in rooms are listed under the same ids. */
    struct LibraryBundleDesign
    {
        std::string id, name, version;
        std::vector<LibraryRoomListing> rooms;
    };

    /** The three bundles, every built-in room in its own bundle plus the library-only rooms. */
    const std::vector<LibraryBundleDesign>& libraryBundleDesigns();

    /** The bundle's "bundle.json": id, name, version, and per room its name, file, display
        name, description and tags. */
    std::string bundleJson (const LibraryBundleDesign& bundle);

    /** The room file's name inside its bundle folder. */
    std::string roomFileName (const std::string& designName);
}
