/*
 * Keeps the tables of bundles and rooms found in the library folder and among the embedded
 * resources, and answers lookups from them. A scan builds new tables unlocked and swaps them in
 * under the shared lock; the getters copy out under that same lock. A verification thread then
 * checks the disk rooms' files and writes each status back, and a rescan stops it before scanning
 * again. threadMutex covers starting and joining that thread, stopMutex its stop flag. Log notices
 * are handed to the message thread and dropped there if a newer scan has published its tables.
 */
#include "rooms/IRLibrary.h"

#include "core/SharedResources.h"
#include "core/UiStrings.h"
#include "rooms/BuiltInRoomSource.h"
#include "rooms/DiskRoomSource.h"
#include "rooms/RoomFile.h"

#include <juce_events/juce_events.h>

#include <algorithm>

using TessvaneDSP::SharedResources;

namespace
{
    /** The scan whose notices the process-wide log shows. Every scan removes the notices of
        the scans before it, so a notice still on its way from an older scan or pass is
        dropped on arrival instead of coming back. */
    std::atomic<juce::uint64> latestScanSerial { 0 };

    bool isLatestScan (juce::uint64 serial)    { return latestScanSerial.load() == serial; }

    // Copies header values only; tags and filePath are left for the caller to fill. The id joins
    // the given bundle with the header's name.
    RoomInfo makeRoomInfo (const RoomFile& header, const juce::String& bundleId)
    {
        RoomInfo info;
        info.bundleId = bundleId;
        info.name = header.name;
        info.id = bundleId + ":" + header.name;
        info.displayName = header.displayName;
        info.description = header.description;
        info.roomSizeX = header.roomSize.x;
        info.roomSizeY = header.roomSize.y;
        info.roomSizeZ = header.roomSize.z;
        info.decayTime = header.decayTime;
        info.listenerX = header.listenerPosition.x;
        info.listenerY = header.listenerPosition.y;
        info.listenerZ = header.listenerPosition.z;
        info.numImpulseResponses = (int) header.numImpulseResponses;
        info.sampleRate = header.sampleRate;
        return info;
    }

    // "studios:Aldwick" gives "studios"; an id without a colon comes back whole.
    juce::String bundlePartOf (const juce::String& roomId)
    {
        return roomId.upToFirstOccurrenceOf (":", false, false);
    }

    /** Posts to the message thread, or runs at once when already there. */
    void onMessageThread (std::function<void()> call)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            call();
        else
            juce::MessageManager::callAsync (std::move (call));
    }
}

//==================================================================================================
std::optional<RoomInfo> readRoomInfo (const void* data, juce::uint64 size, const juce::String& bundleId)
{
    // parseHeader takes no size, so the length must be settled before it reads.
    if (data == nullptr || size < (juce::uint64) RoomFile::headerSize)
        return std::nullopt;

    RoomFile header;

    if (! header.parseHeader (data))
        return std::nullopt;

    return makeRoomInfo (header, bundleId);
}

// Maps legacy "factory" ids to the ids in use now: "factory:HollinsHall" becomes "studios:Aldwick"
// and "factory:TinRoof" becomes "studios:TinRoof". An id that is not listed comes back unchanged.
juce::String normaliseRoomId (const juce::String& roomId)
{
    // Renamed rooms first; every other legacy room moved to "studios" under its own name.
    if (roomId == "factory:HollinsHall")  return "studios:Aldwick";
    if (roomId == "factory:BrickleyA")    return "studios:BrackleyA";

    static const juce::StringArray legacyStudioRooms { "Larkmere1", "Larkmere2", "Larkmere3", "CedarHallA",
                                                       "CedarHallB", "TinRoof", "Westcombe", "Lanternhall",
                                                       "BrackleyA", "Aldwick" };

    if (roomId.startsWith ("factory:"))
    {
        // 8 is the length of "factory:".
        const auto name = roomId.substring (8);

        // The comparison is case-sensitive, so "factory:tinroof" is not mapped.
        if (legacyStudioRooms.contains (name, false))
            return "studios:" + name;
    }

    return roomId;
}

//==================================================================================================
/** Holds the shared lock, unless a stop request came first. The verification thread must
    never sit blocked on the lock: whoever stops the pass may hold it while joining. */
class IRLibrary::SharedLockUnlessStopped
{
public:
    explicit SharedLockUnlessStopped (IRLibrary& libraryToUse)
    {
        using namespace std::chrono;
        auto& lock = SharedResources::getLock();

        // The wait for a stop request doubles as the pause between attempts: it lasts up to 1 ms,
        // and a stop ends it at once. After a stop `held` stays null, so users must test the
        // object before touching the tables.
        while (! lock.tryEnter())
            if (libraryToUse.waitForStopRequest (steady_clock::now() + milliseconds (1)))
                return;

        held = &lock;
    }

    ~SharedLockUnlessStopped()
    {
        // Leaves the lock only if it was entered; a stopped attempt never owned it.
        if (held != nullptr)
            held->exit();
    }

    explicit operator bool() const  { return held != nullptr; }

private:
    juce::CriticalSection* held = nullptr;
    JUCE_DECLARE_NON_COPYABLE (SharedLockUnlessStopped)
};

//==================================================================================================
IRLibrary::IRLibrary (std::chrono::milliseconds delay)
    : libraryFolder (readLibraryConfig()),
      verificationDelay (delay)
{
}

// The thread uses this object's members, so it has to be joined before they go. Destroying a
// std::thread that is still joinable would also terminate the process.
IRLibrary::~IRLibrary()
{
    const std::lock_guard<std::mutex> guard (threadMutex);
    stopVerificationPass();
}

juce::String IRLibrary::readLibraryConfig()
{
    return LibraryLocations::readConfiguredFolder();
}

//==================================================================================================
std::atomic<void (*)()> IRLibrary::scanStartHookForTests { nullptr };

void IRLibrary::scan()
{
    if (auto* hook = scanStartHookForTests.load())
        hook();

    // The folder setting is read afresh on each scan, so a change to it takes effect here.
    const auto folderPath = readLibraryConfig();
    const juce::File folder (folderPath);

    BundleMap newBundles;
    RoomMap newRooms;
    BuiltInTable newBuiltIns;
    juce::String newDefaultRoomId;
    juce::String message;

    if (folder.isDirectory())
    {
        // Hidden folders count too. Sorted, so that of two folders claiming one bundle id the
        // later name wins on every system.
        auto subFolders = folder.findChildFiles (juce::File::findDirectories, false, "*");
        std::sort (subFolders.begin(), subFolders.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

        for (const auto& subFolder : subFolders)
        {
            auto bundle = readBundleInfo (subFolder);

            if (! bundle.has_value())
                continue;

            for (const auto& room : bundle->rooms)
            {
                RoomEntry entry;
                entry.bundleId = bundle->id;
                entry.roomName = room.roomName;
                entry.id = bundle->id + ":" + room.roomName;
                entry.filePath = subFolder.getChildFile (room.file).getFullPathName();
                entry.tags = room.tags;
                entry.status = RoomFileStatus::Unverified;
                newRooms[entry.id] = std::move (entry);
            }

            // Must follow the loop, which still reads the bundle's id and rooms; the move may
            // leave them empty.
            newBundles[bundle->id] = std::move (*bundle);
        }

        // The folder exists but no subfolder gave a readable bundle. A missing folder gets its own
        // message below.
        if (newBundles.empty())
            message = getUIString ("notification.library.noBundles", { { "path", folderPath } });
    }
    else
    {
        message = getUIString ("notification.library.pathNotFound", { { "path", folderPath } });
    }

    // Runs after the disk pass because built-in rooms give way to library rooms already entered
    // under the same id.
    scanBuiltInRooms (newRooms, newBuiltIns, newDefaultRoomId);

    juce::uint64 serial = 0;

    {
        // The slow disk work is over by now, so other users of the lock wait only for the swaps.
        // All the fields change under one hold, and no reader sees new rooms beside old bundles.
        const juce::ScopedLock sl (SharedResources::getLock());
        std::swap (bundles, newBundles);        // the old contents are freed after the lock
        std::swap (rooms, newRooms);
        std::swap (builtInRoomData, newBuiltIns);
        defaultRoomId = newDefaultRoomId;
        libraryFolder = folderPath;
        lastScanMessage = message;
        // Raised under the same lock as the swap, so the stored serial belongs to the tables just
        // put in place, and a later swap gets the higher number.
        serial = scanSerial = ++latestScanSerial;
    }

    // Called with the lock released, because on the message thread the log is written during this
    // very call.
    reportScan (serial, message);
}

// The counter is shared by the whole process, so it covers the scans of every library object, not
// just this one.
juce::uint64 IRLibrary::getScanCount()
{
    return latestScanSerial.load();
}

void IRLibrary::reportScan (juce::uint64 serial, const juce::String& message)
{
    // Captures values and not the library, which may be gone by the time a posted call runs.
    onMessageThread ([serial, message]
    {
        // If scans 4 and 5 follow each other closely, the notice of scan 4 may arrive when the
        // latest serial is 5; it then leaves the log alone.
        if (! isLatestScan (serial))
            return;

        auto& log = SharedResources::getDiagnosticLog();
        // Cleared even when there is no message, so a scan that went well removes the error of an
        // earlier one.
        log.removeCategory (logCategory);

        if (message.isNotEmpty())
            log.add (DiagnosticLog::error, message, logCategory);
    });
}

//==================================================================================================
bool IRLibrary::readBuiltInCatalogue (std::vector<BuiltInCatalogueEntry>& entries, juce::String& defaultRoom)
{
    juce::String text;

    if (! readResourceAsText (builtInCatalogueResourceName, text))
        return false;

    BuiltInCatalogue catalogue;

    if (! parseBuiltInCatalogue (text, catalogue))
        return false;

    // Both outputs are written only once parsing has succeeded; on a false return they keep their
    // old values.
    entries = std::move (catalogue.entries);
    defaultRoom = catalogue.defaultRoomId;
    return true;
}

void IRLibrary::scanBuiltInRooms (RoomMap& newRooms, BuiltInTable& table, juce::String& newDefaultRoomId)
{
    std::vector<BuiltInCatalogueEntry> entries;
    juce::String catalogueDefault;
    const auto files = collectEmbeddedRoomFiles (getEmbeddedResources());

    // With no room files the catalogue is not even read. Either lack leaves no entries, which
    // enterBuiltInRooms answers with an empty table and the fallback default room.
    if (files.empty() || ! readBuiltInCatalogue (entries, catalogueDefault))
        entries.clear();

    enterBuiltInRooms (files, entries, catalogueDefault, newRooms, table, newDefaultRoomId);
}

// Joins the catalogue with the embedded files by room name. An entry without a file is skipped,
// and a file without an entry is not listed.
void IRLibrary::enterBuiltInRooms (const EmbeddedRoomFiles& files, const std::vector<BuiltInCatalogueEntry>& entries,
                                   const juce::String& catalogueDefaultRoomId,
                                   RoomMap& newRooms, BuiltInTable& table, juce::String& newDefaultRoomId)
{
    table.clear();
    newDefaultRoomId = fallbackDefaultRoomId;

    if (files.empty() || entries.empty())
        return;

    newDefaultRoomId = catalogueDefaultRoomId;

    for (const auto& entry : entries)
    {
        // Must form the key just as collectEmbeddedRoomFiles does, trimmed and lower-cased, or no
        // file would be found.
        const auto file = files.find (entry.name.trim().toLowerCase());

        if (file == files.end())
            continue;

        const auto id = entry.getId();
        // Entered before the check below, so the bytes can still be looked up by id when a library
        // room hides the built-in one from the list.
        table[id] = file->second.bytes;

        if (newRooms.find (id) != newRooms.end())
            continue;   // a library room of this id takes its place in the list

        RoomEntry room;
        room.bundleId = entry.bundle;
        room.roomName = entry.name;
        room.id = id;
        room.status = RoomFileStatus::BuiltIn;
        room.isBuiltIn = true;
        newRooms[id] = std::move (room);
    }
}

//==================================================================================================
std::vector<RoomEntry> IRLibrary::getRooms() const
{
    std::vector<RoomEntry> copies;
    // Whole entries are copied under the lock, so the caller's list is not affected by later scans
    // or status changes.
    const juce::ScopedLock sl (SharedResources::getLock());
    copies.reserve (rooms.size());

    for (const auto& [id, entry] : rooms)
        copies.push_back (entry);

    return copies;
}

std::vector<BundleInfo> IRLibrary::getBundles() const
{
    std::vector<BundleInfo> copies;
    const juce::ScopedLock sl (SharedResources::getLock());
    copies.reserve (bundles.size());

    for (const auto& [id, bundle] : bundles)
        copies.push_back (bundle);

    return copies;
}

juce::StringArray IRLibrary::getAllTags() const
{
    juce::StringArray tags;

    {
        const juce::ScopedLock sl (SharedResources::getLock());

        for (const auto& [id, entry] : rooms)
        {
            // Duplicates are compared with case, so "Hall" and "hall" both stay.
            for (const auto& tag : entry.tags)
                tags.addIfNotAlreadyThere (tag, false);

            if (entry.info.has_value())
                for (const auto& tag : entry.info->tags)
                    tags.addIfNotAlreadyThere (tag, false);
        }
    }

    // Sorting ignores case, unlike the duplicate test, so "Hall" and "hall" end up side by side.
    tags.sort (true);
    return tags;
}

juce::String IRLibrary::getDefaultRoomId() const
{
    const juce::ScopedLock sl (SharedResources::getLock());
    return defaultRoomId.isNotEmpty() ? defaultRoomId : juce::String (fallbackDefaultRoomId);
}

juce::String IRLibrary::getLibraryFolder() const
{
    const juce::ScopedLock sl (SharedResources::getLock());
    return libraryFolder;
}

juce::String IRLibrary::getLastScanMessage() const
{
    const juce::ScopedLock sl (SharedResources::getLock());
    return lastScanMessage;
}

std::optional<BuiltInRoomData> IRLibrary::getBuiltInRoomData (const juce::String& roomId) const
{
    const juce::ScopedLock sl (SharedResources::getLock());
    const auto found = builtInRoomData.find (roomId);

    if (found == builtInRoomData.end())
        return std::nullopt;

    // The copy is just a pointer and a size. It points into the module's own data, which no scan
    // frees, so it stays usable after the lock is released.
    return found->second;
}

// Answers from the entry's cached info if there is one. Otherwise it copies what it needs under
// the lock, reads the header unlocked, and locks again to store the result. Only the exact id is
// looked up; legacy ids are not mapped here as they are in locateRoom.
std::optional<RoomInfo> IRLibrary::getRoomInfo (const juce::String& roomId)
{
    juce::StringArray tags;
    juce::String filePath;
    std::optional<BuiltInRoomData> builtInBytes;
    bool isBuiltIn = false;

    {
        const juce::ScopedLock sl (SharedResources::getLock());
        const auto found = rooms.find (roomId);

        if (found == rooms.end())
            return std::nullopt;

        if (found->second.info.has_value())
            return found->second.info;

        tags = found->second.tags;
        filePath = found->second.filePath;
        isBuiltIn = found->second.isBuiltIn;

        if (isBuiltIn)
        {
            const auto bytes = builtInRoomData.find (roomId);

            if (bytes == builtInRoomData.end())
                return std::nullopt;

            builtInBytes = bytes->second;
        }
    }

    // The bundle comes from the requested id but the name from the header, so the id inside the
    // info can differ from `roomId`.
    const auto bundleId = bundlePartOf (roomId);
    std::optional<RoomInfo> info;

    if (isBuiltIn)
    {
        // A negative size cast to unsigned would become huge and pass the length check; clamped,
        // -1 becomes 0 and is refused.
        info = readRoomInfo (builtInBytes->data, (juce::uint64) juce::jmax (0, builtInBytes->size), bundleId);
    }
    else if (isRegularFile (filePath))
    {
        RoomFile header;

        if (header.readHeader (juce::File (filePath)))
        {
            info = makeRoomInfo (header, bundleId);
            info->filePath = filePath;
        }
    }

    if (! info.has_value())
        return std::nullopt;    // nothing cached: the next call looks again

    // Headers carry no tags into the info, so those saved from the entry are added before it is
    // cached.
    info->tags = tags;

    {
        const juce::ScopedLock sl (SharedResources::getLock());

        // Looked up anew, since a scan may have swapped the tables during the read and the first
        // iterator could point to a freed entry. If the room is gone, the info is returned but not
        // cached.
        if (const auto found = rooms.find (roomId); found != rooms.end())
            found->second.info = info;
    }

    return info;
}

// Gathers all that loading needs under one hold of the lock, so that loadRoomSource can run
// without it.
std::optional<IRLibrary::RoomLocation> IRLibrary::locateRoom (const juce::String& roomId) const
{
    const juce::ScopedLock sl (SharedResources::getLock());
    auto found = rooms.find (roomId);

    if (found == rooms.end())
    {
        // Tried only when the exact id is missing, so a room really listed as "factory:TinRoof" is
        // found as itself and not redirected.
        const auto mapped = normaliseRoomId (roomId);

        if (mapped != roomId)
            found = rooms.find (mapped);
    }

    if (found == rooms.end())
        return std::nullopt;

    RoomLocation location;
    // The key found, not the id asked for: after a mapping, "factory:BrickleyA" is reported as
    // "studios:BrackleyA".
    location.id = found->first;
    location.isBuiltIn = found->second.isBuiltIn;
    location.filePath = found->second.filePath;
    location.bundleId = found->second.bundleId;

    if (location.isBuiltIn)
    {
        const auto bytes = builtInRoomData.find (found->first);

        if (bytes == builtInRoomData.end())
            return std::nullopt;

        location.builtInBytes = bytes->second;
    }

    return location;
}

// Works from the copied location alone and takes no lock, so a slow read holds up nobody. Only a
// fully loaded source is returned; any failure gives null.
std::unique_ptr<IRoomSource> IRLibrary::loadRoomSource (const RoomLocation& location)
{
    if (location.isBuiltIn)
    {
        auto source = std::make_unique<BuiltInRoomSource> (location.builtInBytes.data, location.builtInBytes.size);

        if (source->hasValidHeader() && source->load())
            return source;

        return nullptr;
    }

    // A pipe or device in place of a room file would block the loading thread for good.
    if (! isRegularFile (location.filePath))
        return nullptr;

    auto source = std::make_unique<DiskRoomSource> (juce::File (location.filePath), location.bundleId);

    if (source->load())
        return source;

    return nullptr;
}

std::unique_ptr<IRoomSource> IRLibrary::createRoomSource (const juce::String& roomId)
{
    const auto location = locateRoom (roomId);
    // Null stands for both an unknown id and a room that would not load.
    return location.has_value() ? loadRoomSource (*location) : nullptr;
}

//==================================================================================================
void IRLibrary::startVerification()
{
    bool expected = false;

    // The exchange lets a single caller through; later calls return at once until rescan resets
    // the flag.
    if (! verificationStarted.compare_exchange_strong (expected, true))
        return;

    const std::lock_guard<std::mutex> guard (threadMutex);
    stopVerificationPass();     // an earlier pass worked for a scan that is gone
    // The clock is read in this call and not in the new thread, so the delay counts from the
    // request however late the thread starts.
    verificationThread = std::thread ([this, began = std::chrono::steady_clock::now()] { verifyFilesThread (began); });
}

void IRLibrary::rescan()
{
    {
        // This block must end before startVerification below, which locks threadMutex again; a
        // std::mutex cannot be taken twice by one thread.
        const std::lock_guard<std::mutex> guard (threadMutex);
        // Joined before the flags are reset, or a pass just finishing could set verificationDone
        // again after it was cleared.
        stopVerificationPass();
        verificationDone = false;
        verificationStarted = false;
    }

    scan();
    startVerification();
}

// The caller must hold threadMutex, as each caller here does; otherwise two threads could join the
// same pass. Returns at once when no thread is running.
void IRLibrary::stopVerificationPass()
{
    if (! verificationThread.joinable())
        return;

    {
        const std::lock_guard<std::mutex> guard (stopMutex);
        // Set under stopMutex, so the pass cannot check the flag, miss the change and then sleep
        // through the notification.
        stopRequested = true;
    }

    stopCondition.notify_all();
    verificationThread.join();

    const std::lock_guard<std::mutex> guard (stopMutex);
    // Cleared only after the join: earlier, the old pass might miss the request, and left set, it
    // would end the next pass at its first wait.
    stopRequested = false;
}

bool IRLibrary::isStopRequested()
{
    const std::lock_guard<std::mutex> lock (stopMutex);
    return stopRequested;
}

bool IRLibrary::waitForStopRequest (std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> lock (stopMutex);
    // True means a stop was requested, false that the time ran out. A flag already set returns
    // without waiting, and a spurious wake-up just waits on.
    return stopCondition.wait_until (lock, until, [this] { return stopRequested; });
}

void IRLibrary::verifyFilesThread (std::chrono::steady_clock::time_point began)
{
    // Hosts create and destroy instances in quick succession while scanning plug-ins; the
    // delay keeps those from touching the disk at all.
    if (waitForStopRequest (began + verificationDelay))
        return;

    std::vector<VerificationItem> work;
    juce::uint64 serial = 0;

    {
        const SharedLockUnlessStopped hold (*this);

        if (! hold)
            return;

        // Only disk rooms have a file to check. The list is copied so that the lock is free during
        // the checks.
        for (const auto& [id, entry] : rooms)
            if (! entry.isBuiltIn)
                work.push_back ({ id, entry.roomName, entry.filePath });

        serial = scanSerial;
    }

    for (const auto& item : work)
    {
        if (isStopRequested())
            return;

        // Done before the lock is taken, so a slow disk does not block other users. The lock is
        // then held just long enough to store one status.
        const auto status = checkRoomFile (item.filePath, item.roomName);
        const SharedLockUnlessStopped hold (*this);

        if (! hold)
            return;

        // A scan in between may have replaced the entry with one for another file.
        if (const auto found = rooms.find (item.id); found != rooms.end() && found->second.filePath == item.filePath)
            found->second.status = status;
    }

    int missing = 0;

    {
        const SharedLockUnlessStopped hold (*this);

        if (! hold)
            return;

        // Counts the table as it stands now, not the work list, so rooms brought in by a scan in
        // between are included. The serial taken with the work list later tells whether the notice
        // is still current.
        missing = (int) std::count_if (rooms.begin(), rooms.end(),
                                       [] (const auto& room) { return room.second.status == RoomFileStatus::Missing; });
    }

    if (missing > 0)
    {
        const auto text = getUIString ("notification.library.missingFiles", { { "count", juce::String (missing) } });

        // Posted without `this`, so the library may be destroyed before the message thread gets to
        // it.
        juce::MessageManager::callAsync ([text, serial]
        {
            if (isLatestScan (serial))
                postMissingFilesNotification (text);
        });
    }

    // Reached only by a pass that ran to its end; a stopped one returns earlier and leaves the
    // flag alone.
    verificationDone = true;
}

void IRLibrary::postMissingFilesNotification (const juce::String& text)
{
    // Adds without clearing the category first, so an error reported by the same scan stays
    // visible beside it.
    SharedResources::getDiagnosticLog().add (DiagnosticLog::warning, text, logCategory);
}
