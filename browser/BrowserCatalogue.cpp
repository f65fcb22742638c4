#include "browser/BrowserCatalogue.h"

#include "browser/RoomBrowserModel.h"
#include "core/SettingsFile.h"
#include "core/SharedResources.h"
#include "rooms/RoomFileVerification.h"

using namespace TessvaneDSP;

std::vector<RoomEntry> BrowserCatalogue::roomsOfBundle (const juce::String& bundleId) const
{
    std::vector<RoomEntry> result;

    for (const auto& room : rooms)
        if (room.bundleId == bundleId)
            result.push_back (room);

    return result;
}

const RoomEntry* BrowserCatalogue::findRoom (const juce::String& roomId) const
{
    for (const auto& room : rooms)
        if (room.id == roomId)
            return &room;

    return nullptr;
}

std::vector<RecentUserIR> readRecentUserIRs (const juce::String& storedText)
{
    std::vector<RecentUserIR> result;

    for (const auto& path : RoomBrowserModel::recentUserIRCandidates (storedText))
    {
        // A folder or a device of that name is left out: it is neither the file nor missing.
        if (isRegularFile (path))
            result.push_back ({ path, true });
        else if (! juce::File (path).exists())
            result.push_back ({ path, false });
    }

    return result;
}

BrowserCatalogue readBrowserCatalogue (bool rescanFirst)
{
    BrowserCatalogue catalogue;

    // The scan and the header reads run outside the shared lock (the catalogue takes it only to
    // install or copy), so the windows' timers, which take it too, never wait on this disk.
    const auto library = SharedResources::getRoomLibrary();

    if (rescanFirst)
        library->rescan();

    {
        // One hold, so that the copies come from one scan.
        const juce::ScopedLock sl (SharedResources::getLock());
        catalogue.bundles = library->getBundles();
        catalogue.rooms = library->getRooms();
        catalogue.tags = library->getAllTags();
        catalogue.libraryFolder = library->getLibraryFolder();
        catalogue.scanMessage = library->getLastScanMessage();
    }

    for (auto& room : catalogue.rooms)
        if (! room.info.has_value())
            room.info = library->getRoomInfo (room.id);

    catalogue.recentUserIRs = readRecentUserIRs (SharedResources::getSetting (SettingsKeys::recentUserIRs,
                                                                              SettingsDefaults::recentUserIRs));
    catalogue.isRead = true;
    return catalogue;
}
