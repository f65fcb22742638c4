#pragma once

#include "rooms/BuiltInRoomCatalogue.h"
#include "rooms/IRoomSource.h"
#include "rooms/LibraryBundles.h"
#include "rooms/RoomFileVerification.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/** A room as its room-file header describes it. */
struct RoomInfo
{
    juce::String id;                    // bundleId + ":" + the header's name
    juce::String name;
    juce::String displayName;
    juce::String description;
    juce::StringArray tags;             // the room's catalogue tags
    juce::String bundleId;              // the part of the requested id before its first ":"
    float roomSizeX = 0.0f, roomSizeY = 0.0f, roomSizeZ = 0.0f;     // metres
    float decayTime = 0.0f;                                         // seconds
    float listenerX = 0.0f, listenerY = 0.0f, listenerZ = 0.0f;
    int numImpulseResponses = 0;
    juce::uint32 sampleRate = 0;
    juce::String filePath;              // empty for a built-in room
};

/** The catalogue's record of one room. */
struct RoomEntry
{
    juce::String bundleId;
    juce::String roomName;
    juce::String id;                    // bundleId + ":" + roomName
    juce::String filePath;              // empty for a built-in room
    juce::StringArray tags;             // from "bundle.json"; none for a built-in room
    RoomFileStatus status = RoomFileStatus::Unverified;
    bool isBuiltIn = false;
    std::optional<RoomInfo> info;       // the header's description, once getRoomInfo has read it
};

/** A description of the room file whose header starts at `data`; empty when there are fewer
    than a header's bytes or the header is rejected. No tags, no file path. Any thread. */
std::optional<RoomInfo> readRoomInfo (const void* data, juce::uint64 size, const juce::String& bundleId);

/** The id to look up for a legacy "factory:" id of older states and presets, or the id itself.
    Exact, case-sensitive comparisons. Any thread. */
juce::String normaliseRoomId (const juce::String& roomId);

//==================================================================================================
/** The process-wide catalogue of rooms: the built-in rooms embedded in the module and the
    library rooms listed by the "bundle.json" files of the library folder's bundle folders,
    under ids of the form bundle + ":" + room name.

    A scan rebuilds everything away from the lock and installs it in one step; a background
    verification pass then examines each library room's file and sets its status. Destroying
    the catalogue, or rescanning it, interrupts a pass that is still waiting or working, so
    neither ever waits for the pass's start delay.

    Threads: the contents are read and written only under SharedResources::getLock(); every
    query copies under it and works on files outside it, so any thread may query. scan, rescan
    and startVerification may be called from the message thread or a worker; call them without
    holding the shared lock, or every thread that takes it waits on the disk (they are safe
    with it held: the verification thread never blocks on that lock without watching for a
    stop request). The catalogue must not be destroyed while another thread is still calling
    into it (SharedResources shares it: its last holder destroys it).
*/
class IRLibrary
{
public:
    using RoomMap = std::map<juce::String, RoomEntry>;              // code-point order of ids
    using BundleMap = std::map<juce::String, BundleInfo>;
    using BuiltInTable = std::map<juce::String, BuiltInRoomData>;

    static constexpr const char* fallbackDefaultRoomId = "studios:Larkmere2";
    static constexpr const char* logCategory = "IRLibrary";
    static constexpr std::chrono::milliseconds defaultVerificationDelay { 2000 };

    /** Reads where the library folder lies; scans nothing. A verification pass starts looking
        at files `verificationDelay` after it was started. */
    explicit IRLibrary (std::chrono::milliseconds verificationDelay = defaultVerificationDelay);

    /** Stops a running verification pass at once and joins it. */
    ~IRLibrary();

    //==============================================================================================
    /** The full path of the library folder, as "library-config.json" chooses it now. */
    static juce::String readLibraryConfig();

    /** Rebuilds the whole catalogue from the library folder and the built-in rooms, installs it
        under the shared lock, and replaces the process-wide "IRLibrary" notices with the
        scan's message (a missing or empty library folder). Reads no room file. */
    void scan();

    /** Starts one verification pass, unless one was started since the last rescan. */
    void startVerification();

    /** Stops a running pass, scans again (the library folder may have changed) and starts a
        new pass. This is what the room browser calls after the user picks a library folder. */
    void rescan();

    //==============================================================================================
    /** Copies of every room, in ascending id order. */
    std::vector<RoomEntry> getRooms() const;

    /** Copies of every library bundle, in ascending id order. */
    std::vector<BundleInfo> getBundles() const;

    /** The distinct tags of all rooms (exact comparison), sorted ignoring case. */
    juce::StringArray getAllTags() const;

    /** The room's header description with its catalogue tags, read once per scan and cached;
        empty for an unknown id or an unreadable header (nothing is cached then). */
    std::optional<RoomInfo> getRoomInfo (const juce::String& roomId);

    /** The room every instance loads first. */
    juce::String getDefaultRoomId() const;

    /** Where a listed room's impulse responses come from: enough to load it without the
        catalogue. */
    struct RoomLocation
    {
        juce::String id;                    // the listed id (a legacy id already mapped)
        bool isBuiltIn = false;
        juce::String filePath;              // a library room's file
        juce::String bundleId;
        BuiltInRoomData builtInBytes;       // a built-in room's embedded bytes
    };

    /** Looks the id up (through normaliseRoomId when it is not listed itself); empty when it
        is not listed or a built-in room has no embedded bytes. */
    std::optional<RoomLocation> locateRoom (const juce::String& roomId) const;

    /** Builds and loads the source of a located room; null when it does not load. Needs no
        catalogue and no lock: a caller that holds the shared lock to reach the catalogue can
        locate under it and load after leaving it. Any thread. */
    static std::unique_ptr<IRoomSource> loadRoomSource (const RoomLocation& location);

    /** locateRoom, then loadRoomSource: a loaded source, or null. Loads outside the lock
        unless the caller holds it. */
    std::unique_ptr<IRoomSource> createRoomSource (const juce::String& roomId);

    /** The library folder the last scan read (the constructor's before the first scan). */
    juce::String getLibraryFolder() const;

    /** The last scan's folder notice; empty when it found bundles. */
    juce::String getLastScanMessage() const;

    /** The embedded bytes of a built-in room id, also when a library room overrides the id. */
    std::optional<BuiltInRoomData> getBuiltInRoomData (const juce::String& roomId) const;

    /** How many scans any catalogue of the process has installed: a reader whose copy is older
        than a change of this reads again (the room browsers, after a rescan they did not ask
        for). Any thread, no lock. */
    static juce::uint64 getScanCount();

    /** True once the last started pass has examined every room. */
    bool isVerificationDone() const     { return verificationDone.load(); }

    //==============================================================================================
    // The built-in part of a scan, each step usable alone.

    /** Reads the module's built-in catalogue; false when it gives no entry. */
    static bool readBuiltInCatalogue (std::vector<BuiltInCatalogueEntry>& entries, juce::String& defaultRoom);

    /** Enters the module's built-in rooms into `rooms`, fills `table` and sets `defaultRoomId`. */
    static void scanBuiltInRooms (RoomMap& rooms, BuiltInTable& table, juce::String& defaultRoomId);

    /** Enters one built-in room per catalogue entry whose name matches an embedded room file.
        A library room already listed under the same id stays; the bytes still go into
        `table`. Without files or entries there are no built-in rooms and the default room is
        the fallback. */
    static void enterBuiltInRooms (const EmbeddedRoomFiles& files, const std::vector<BuiltInCatalogueEntry>& entries,
                                   const juce::String& catalogueDefaultRoomId,
                                   RoomMap& rooms, BuiltInTable& table, juce::String& defaultRoomId);

    /** Adds the missing-files warning to the process-wide log. Message thread. */
    static void postMissingFilesNotification (const juce::String& text);

    /** Tests only: when set, every scan calls it on its own thread, outside the shared lock,
        before it reads the library folder; a test holds a scan there as a slow disk would. */
    static std::atomic<void (*)()> scanStartHookForTests;

private:
    class SharedLockUnlessStopped;

    struct VerificationItem
    {
        juce::String id, roomName, filePath;
    };

    void verifyFilesThread (std::chrono::steady_clock::time_point began);
    void stopVerificationPass();
    bool isStopRequested();
    bool waitForStopRequest (std::chrono::steady_clock::time_point until);
    static void reportScan (juce::uint64 scanSerial, const juce::String& message);

    // Under SharedResources::getLock().
    juce::String libraryFolder;
    juce::String lastScanMessage;
    BundleMap bundles;
    RoomMap rooms;
    BuiltInTable builtInRoomData;
    juce::String defaultRoomId { fallbackDefaultRoomId };
    juce::uint64 scanSerial = 0;            // which scan's notices are current in the log

    // The verification pass.
    const std::chrono::milliseconds verificationDelay;
    std::mutex threadMutex;                 // serialises starting, stopping and joining the pass
    std::thread verificationThread;
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    bool stopRequested = false;             // under stopMutex
    std::atomic<bool> verificationDone { false };
    std::atomic<bool> verificationStarted { false };

    JUCE_DECLARE_NON_COPYABLE (IRLibrary)
};
