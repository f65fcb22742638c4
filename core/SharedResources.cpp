/*
 * Keeps one record per process with what its instances share: their registered data, the receivers
 * for sync and position messages, the drag state, the latest room payload, the room library, the
 * settings and the diagnostic log. An instance registers to get an id and uses that id for its
 * later calls. One lock guards the shared data, except the log, which belongs to the message
 * thread. Receivers are copied under the lock and called later on the message thread, with the
 * lock free. Creating the room library has a mutex of its own, taken before the main lock and
 * never while holding it.
 */
#include "core/SharedResources.h"

#include "core/UiStrings.h"
#include "rooms/IRLibrary.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>


namespace TessvaneDSP
{

// Each id moves the hue on by 0.618034 of the colour circle and keeps the fraction, so
// neighbouring ids look clearly different: id 1 gives 0.618, id 2 gives 0.236, id 3 gives 0.854.
// Saturation and brightness are the same for all.
juce::Colour getInstanceColourForId (juce::uint32 id)
{
    const auto hue = std::fmod ((float) id * 0.618034f, 1.0f);
    return juce::Colour::fromHSV (hue, 0.7f, 0.9f, 1.0f);
}

// The mode is passed as a function, not as a value: reading the setting here would enter
// getInstance again while its static record is still being built.
SharedResources::Record::Record()
    : openGL (SharedResources::getLock(),
              [] { return SharedResources::getSetting (SettingsKeys::openGLMode, SettingsDefaults::openGLMode); })
{
}

SharedResources::Record::~Record() = default;

juce::CriticalSection& SharedResources::getLock()
{
    // Re-entrant, and it has to be: setSetting, getSetting and the recent-list methods hold it
    // while getSettings takes it again.
    static juce::CriticalSection lock;
    return lock;
}

SharedResources::Record& SharedResources::getInstance()
{
    // The lock is made first, so it outlives the record at unload.
    getLock();
    static Record record;
    return record;
}

namespace
{
    /** The process-wide log belongs to the message thread; other threads post their entries. */
    void addProcessNotification (int level, const juce::String& message, const juce::String& category)
    {
        // Captures copies, because the posted call runs after this function has returned. The log
        // is fetched inside the lambda, so that its first creation, which takes no lock, also
        // happens on the message thread.
        auto add = [=] { SharedResources::getDiagnosticLog().add (level, message, category); };

        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
            add();
        else
            juce::MessageManager::callAsync (std::move (add));
    }
}

//==================================================================================================
juce::uint32 SharedResources::registerInstance()
{
    auto& record = getInstance();
    // The atomic counter gives two threads different ids without the lock.
    const auto id = record.nextInstanceId.fetch_add (1);

    InstanceInfo info;
    info.instanceColour = getInstanceColourForId (id);

    const juce::ScopedLock sl (getLock());
    record.instances[id] = info;
    return id;
}

void SharedResources::unregisterInstance (juce::uint32 id)
{
    auto& record = getInstance();
    SharedRoomPayloadPtr droppedPayload;    // its buffers are freed after the lock is left

    const juce::ScopedLock sl (getLock());
    // Once these entries are gone no new message finds the instance. One already posted carries
    // its own copy of the receiver and still runs.
    record.instances.erase (id);
    record.syncReceivers.erase (id);
    record.positionReceivers.erase (id);

    // A drag ends when either of its two instances goes; otherwise getDragState would keep
    // reporting an id that no longer exists.
    if (record.dragState.active && (record.dragState.draggerId == id || record.dragState.targetId == id))
        record.dragState = {};

    // Without instances nobody is left to adopt the room, and the record itself lives until
    // unload, so it must not keep the buffers.
    if (record.instances.empty())
        droppedPayload = std::move (record.roomPayload);
}

void SharedResources::updateInstanceInfo (juce::uint32 id, const InstanceInfo& info)
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    const auto found = record.instances.find (id);

    // An update for an id that is not registered is dropped, so a late one cannot bring a removed
    // instance back.
    if (found == record.instances.end())
        return;

    // The colour is fixed at registration; whatever colour the caller's info holds is ignored.
    const auto registeredColour = found->second.instanceColour;
    found->second = info;
    found->second.instanceColour = registeredColour;
}

InstanceInfo SharedResources::getInstanceInfo (juce::uint32 id)
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    const auto found = record.instances.find (id);
    // An unknown id gives a default InstanceInfo, which the caller cannot tell from a registered
    // instance that has reported nothing but defaults.
    return found != record.instances.end() ? found->second : InstanceInfo();
}

std::map<juce::uint32, InstanceInfo> SharedResources::getOtherInstances (juce::uint32 exceptId)
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    // A copy of the whole map, so the caller can walk it without the lock.
    auto others = record.instances;
    others.erase (exceptId);
    return others;
}

std::vector<InstancePosition> SharedResources::getOtherInstancePositions (juce::uint32 exceptId)
{
    auto& record = getInstance();
    std::vector<InstancePosition> positions;
    const juce::ScopedLock sl (getLock());

    // Copies only what is needed to show a position and leaves out the room, preset and track
    // names that getOtherInstances would copy as well.
    for (const auto& [id, info] : record.instances)
        if (id != exceptId)
            positions.push_back ({ id, info.sourceX, info.sourceY, info.prepared, info.instanceColour, info.hostTrackColour,
                                   info.positionSequence });

    return positions;
}

int SharedResources::getInstanceCount()
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    return (int) record.instances.size();
}

juce::String SharedResources::describeOtherInstances (juce::uint32 exceptId)
{
    juce::Array<juce::var> list;

    for (const auto& [id, info] : getOtherInstances (exceptId))
    {
        auto object = std::make_unique<juce::DynamicObject>();
        // Widened because juce::var has no unsigned 32-bit type; as a plain int, an id above
        // 2147483647 would turn negative.
        object->setProperty ("id", (juce::int64) id);
        object->setProperty ("sourceX", info.sourceX);
        object->setProperty ("sourceY", info.sourceY);
        object->setProperty ("roomId", info.roomId);
        object->setProperty ("presetName", info.presetName);
        object->setProperty ("trackName", info.trackName);
        object->setProperty ("prepared", info.prepared);
        object->setProperty ("syncEnabled", info.syncEnabled);
        object->setProperty ("instanceColour", info.instanceColour.toDisplayString (true));
        object->setProperty ("hostTrackColour", info.hostTrackColour.toDisplayString (true));
        list.add (juce::var (object.release()));
    }

    // The second argument puts the text on one line; with no other instances it is "[]".
    return juce::JSON::toString (juce::var (list), true);
}

//==================================================================================================
void SharedResources::registerSyncReceiver (juce::uint32 id, SyncReceiver receiver)
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    // Replaces an earlier receiver of the same id. The instance must also be registered to be
    // reached, since broadcastRoomAndPreset walks the instances and looks up their receivers.
    record.syncReceivers[id] = std::move (receiver);
}

void SharedResources::unregisterSyncReceiver (juce::uint32 id)
{
    auto& record = getInstance();
    SyncReceiver removed;   // destroyed after the lock is left

    const juce::ScopedLock sl (getLock());
    if (const auto found = record.syncReceivers.find (id); found != record.syncReceivers.end())
    {
        removed = std::move (found->second);
        record.syncReceivers.erase (found);
    }
}

void SharedResources::registerPositionReceiver (juce::uint32 id, PositionReceiver receiver)
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    record.positionReceivers[id] = std::move (receiver);
}

void SharedResources::unregisterPositionReceiver (juce::uint32 id)
{
    auto& record = getInstance();
    PositionReceiver removed;

    const juce::ScopedLock sl (getLock());
    if (const auto found = record.positionReceivers.find (id); found != record.positionReceivers.end())
    {
        removed = std::move (found->second);
        record.positionReceivers.erase (found);
    }
}

// Reaches every registered instance but the sender that has sync enabled and a non-empty receiver.
// Receivers are gathered under the lock and posted after it is left.
void SharedResources::broadcastRoomAndPreset (juce::uint32 senderId, const juce::String& roomId,
                                              const juce::String& presetName)
{
    auto& record = getInstance();
    std::vector<SyncReceiver> receivers;

    {
        const juce::ScopedLock sl (getLock());

        for (const auto& [id, info] : record.instances)
        {
            if (id == senderId || ! info.syncEnabled)
                continue;

            if (const auto found = record.syncReceivers.find (id); found != record.syncReceivers.end() && found->second)
                receivers.push_back (found->second);
        }
    }

    // Posted even when the caller is on the message thread, so no receiver runs inside the
    // sender's call. Each message owns copies of the receiver and both strings.
    for (auto& receiver : receivers)
        juce::MessageManager::callAsync ([receiver, roomId, presetName] { receiver (roomId, presetName); });
}

// Sends a new position to one instance, on one axis or both. Returns the sequence number that
// travels with the message, or 0 when nothing was sent: neither axis given, or no receiver for the
// target.
juce::uint32 SharedResources::sendSourcePosition (juce::uint32 targetId, bool hasX, float x, bool hasY, float y)
{
    if (! hasX && ! hasY)
        return 0;

    auto& record = getInstance();
    PositionReceiver receiver;

    {
        const juce::ScopedLock sl (getLock());

        if (const auto found = record.positionReceivers.find (targetId); found != record.positionReceivers.end())
            receiver = found->second;
    }

    if (! receiver)
        return 0;

    // Never 0, which stands for "none yet".
    static std::atomic<juce::uint32> lastSequence { 0 };
    auto sequence = ++lastSequence;
    // After 4294967295 the counter wraps round to 0; the second increment moves past it.
    if (sequence == 0)
        sequence = ++lastSequence;

    // An axis that is not sent travels as NaN. With x = 0.5 and no y the receiver gets (0.5, NaN),
    // and it must test with std::isnan, because NaN compares unequal even to itself.
    constexpr auto leaveAlone = std::numeric_limits<float>::quiet_NaN();
    juce::MessageManager::callAsync ([receiver, x = hasX ? x : leaveAlone, y = hasY ? y : leaveAlone, sequence]
                                     { receiver (x, y, sequence); });
    return sequence;
}

juce::uint32 SharedResources::sendSourcePosition (juce::uint32 targetId, float x, float y)
{
    return sendSourcePosition (targetId, true, x, true, y);
}

void SharedResources::setDragState (juce::uint32 draggerId, juce::uint32 targetId, juce::uint32 value)
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    // Overwrites whatever drag was recorded before, whoever started it; the latest caller owns the
    // state.
    record.dragState = { true, draggerId, targetId, value };
}

SharedResources::DragState SharedResources::getDragState()
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    return record.dragState;
}

void SharedResources::clearDragState (juce::uint32 draggerId)
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());

    // Only the current dragger can clear the state. If instance 3 has taken over from instance 1,
    // a late clear from 1 leaves the drag of 3 alone.
    if (record.dragState.active && record.dragState.draggerId == draggerId)
        record.dragState = {};
}

//==================================================================================================
juce::int64 SharedResources::setSharedRoomPayload (SharedRoomPayload payload)
{
    auto& record = getInstance();
    // The payload is moved into its shared object before the lock is taken, so that only pointers
    // change hands under it.
    auto shared = std::make_shared<SharedRoomPayload> (std::move (payload));
    SharedRoomPayloadPtr previous;

    const juce::ScopedLock sl (getLock());
    // Numbered before it is installed, so no reader can get a payload without its generation.
    // Numbering under the lock also keeps the generations in the order of installation.
    shared->generation = record.payloadGeneration.fetch_add (1);
    // Declared before the lock, previous is destroyed after it. If this was the last reference,
    // the old buffers are freed with the lock already released.
    previous = std::move (record.roomPayload);
    record.roomPayload = shared;
    return shared->generation;
}

SharedResources::SharedRoomPayloadPtr SharedResources::getSharedRoomPayload()
{
    auto& record = getInstance();
    const juce::ScopedLock sl (getLock());
    // The returned pointer keeps this payload alive for its holder, even when a newer one replaces
    // it in the record.
    return record.roomPayload;
}

//==================================================================================================
std::shared_ptr<IRLibrary> SharedResources::getRoomLibrary()
{
    auto& record = getInstance();

    {
        // The usual case: the library exists, and the creation mutex is not touched.
        const juce::ScopedLock sl (getLock());

        if (record.roomLibrary != nullptr)
            return record.roomLibrary;
    }

    // One thread creates it; the others wait for its scan rather than scan a catalogue of their
    // own: a catalogue scanned and then thrown away would still count as the newest scan, and
    // the installed one's notices (its missing-files warning) would be dropped as stale.
    const std::lock_guard<std::mutex> creating (record.roomLibraryCreation);

    {
        // Looked at again, because another thread may have installed a library while this one
        // waited for the creation mutex.
        const juce::ScopedLock sl (getLock());

        if (record.roomLibrary != nullptr)
            return record.roomLibrary;
    }

    // Scanned before it is installed, so no thread ever sees a catalogue before its scan.
    auto created = std::make_shared<IRLibrary>();
    // Scans with the main lock free, so other instances can still use the registry and settings
    // meanwhile; only callers that need the library wait.
    created->scan();

    {
        const juce::ScopedLock sl (getLock());
        record.roomLibrary = created;
    }

    // Started after the install and outside the main lock, but still inside the creation mutex, so
    // getOpenRoomLibrary returns only after this call as well.
    created->startVerification();
    return created;
}

// Returns the library if there is one and null if not; unlike getRoomLibrary it never creates one.
std::shared_ptr<IRLibrary> SharedResources::getOpenRoomLibrary()
{
    auto& record = getInstance();

    // A catalogue being made now may have read its folder before the caller's change: its maker
    // is waited for, so that the caller sees it and can scan it again.
    const std::lock_guard<std::mutex> creating (record.roomLibraryCreation);
    const juce::ScopedLock sl (getLock());
    return record.roomLibrary;
}

// Drops the record's reference only. Others who hold the library keep it alive, and the next
// getRoomLibrary makes and scans a new one.
void SharedResources::releaseRoomLibrary()
{
    auto& record = getInstance();
    std::shared_ptr<IRLibrary> detached;

    {
        const juce::ScopedLock sl (getLock());
        detached = std::move (record.roomLibrary);
    }

    // If this is the last reference, the library is destroyed here, after the lock is left.
    detached.reset();
}

//==================================================================================================
DiagnosticLog& SharedResources::getDiagnosticLog()
{
    // No lock guards this check and creation, so only the message thread may call it;
    // addProcessNotification posts to that thread for this reason.
    auto& record = getInstance();

    if (record.diagnosticLog == nullptr)
        record.diagnosticLog = std::make_unique<DiagnosticLog>();

    return *record.diagnosticLog;
}

void SharedResources::postStartupNotifications()
{
    // Called on another thread, it posts itself to the message thread and returns at once, before
    // the entries exist.
    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        juce::MessageManager::callAsync ([] { postStartupNotifications(); });
        return;
    }

    const auto openGLMode = getSetting (SettingsKeys::openGLMode, SettingsDefaults::openGLMode);
    const juce::String category ("System");

    auto& log = getDiagnosticLog();
    // Cleared first, so a repeated call replaces the system entries instead of listing them twice.
    log.removeCategory (category);
    log.add (DiagnosticLog::info,
             getUIString ("notification.system.version",
                          { { "name", "Lumisca" }, { "version", LUMISCA_VERSION_STRING }, { "commit", LUMISCA_COMMIT } }),
             category);
    log.add (DiagnosticLog::info, getUIString ("notification.system.build", { { "config", LUMISCA_BUILD_CONFIG } }), category);
    log.add (DiagnosticLog::info, getUIString ("notification.system.openglMode", { { "mode", openGLMode } }), category);
}

//==================================================================================================
juce::PropertiesFile* SharedResources::getSettings()
{
    auto& record = getInstance();
    // Held while the file is opened, so two threads arriving together cannot both open it. Later
    // calls return the same object, and a problem with the file is therefore reported once.
    const juce::ScopedLock sl (getLock());

    if (record.settingsFile == nullptr)
    {
        auto opened = openSettingsFile (getSettingsFileLocation());
        record.settingsFile = std::move (opened.file);

        if (opened.problem.isNotEmpty())
            addProcessNotification (DiagnosticLog::warning, opened.problem, "Settings");
    }

    return record.settingsFile.get();
}

juce::PropertiesFile* SharedResources::getSettingsFile()
{
    const juce::ScopedLock sl (getLock());
    return getSettings();
}

void SharedResources::setSetting (const juce::String& key, const juce::String& value)
{
    // Covers both the change and the save, so no other setSetting call can come between them. When
    // the file cannot be saved, getSetting still returns the new value from memory.
    const juce::ScopedLock sl (getLock());

    if (auto* settings = getSettings())
    {
        settings->setValue (key, value);
        saveSettings (*settings);
    }
}

juce::String SharedResources::getSetting (const juce::String& key, const juce::String& defaultValue)
{
    const juce::ScopedLock sl (getLock());

    if (auto* settings = getSettings())
        return settings->getValue (key, defaultValue);

    return defaultValue;
}

// Marks the moment an add is asked for, when the add itself follows later. addRecentUserIR
// compares the stamp with the removals made in between.
juce::uint64 SharedResources::stampRecentUserIRAdd()
{
    const juce::ScopedLock sl (getLock());
    return ++getInstance().recentUserIRAddStamps;
}

// Ignores a path that is empty, relative or contains ";", or that names no existing file. The disk
// is checked before the lock is taken, so a slow drive does not hold up other users of the record.
void SharedResources::addRecentUserIR (const juce::String& path, juce::uint64 stamp)
{
    // The list is stored ";"-separated, so such a path could only come back as two wrong ones.
    if (path.isEmpty() || path.containsChar (';') || ! juce::File::isAbsolutePath (path)
        || ! juce::File (path).existsAsFile())
        return;

    const juce::ScopedLock sl (getLock());
    auto& record = getInstance();

    // A stamp of 0 means the add is asked for now. The new number is higher than any recorded
    // removal, so the add goes through.
    if (stamp == 0)
        stamp = ++record.recentUserIRAddStamps;

    // A removal wins over adds asked for before it. Say an add takes stamp 5 and the path is then
    // removed, which records 5: when the add arrives, 5 >= 5 drops it. An add asked for after the
    // removal gets 6 and is kept.
    if (const auto removal = record.recentUserIRRemovals.find (path);
        removal != record.recentUserIRRemovals.end() && removal->second >= stamp)
        return;

    if (auto* settings = getSettings())
    {
        // Read, changed and written back under one lock, so that two threads adding at once cannot
        // lose each other's entry.
        const auto entries = splitRecentUserIRs (settings->getValue (SettingsKeys::recentUserIRs));
        settings->setValue (SettingsKeys::recentUserIRs, joinRecentUserIRs (withRecentUserIRAdded (entries, path)));
        saveSettings (*settings);
    }
}

// Takes the path off the stored list and records the newest add stamp given out so far, which
// cancels every add of this path stamped up to now.
void SharedResources::removeRecentUserIR (const juce::String& path)
{
    if (path.isEmpty())
        return;

    const juce::ScopedLock sl (getLock());
    auto& record = getInstance();

    // Also when the path is not listed yet: an add asked for earlier may still be on its way.
    record.recentUserIRRemovals[path] = record.recentUserIRAddStamps;

    if (auto* settings = getSettings())
    {
        const auto entries = splitRecentUserIRs (settings->getValue (SettingsKeys::recentUserIRs));
        settings->setValue (SettingsKeys::recentUserIRs, joinRecentUserIRs (withRecentUserIRRemoved (entries, path)));
        saveSettings (*settings);
    }
}

juce::StringArray SharedResources::getRecentUserIRs()
{
    const juce::ScopedLock sl (getLock());

    // Repeats and entries over the limit are left out of the answer only; the stored text is not
    // changed.
    if (auto* settings = getSettings())
        return recentUserIRsForDisplay (splitRecentUserIRs (settings->getValue (SettingsKeys::recentUserIRs)));

    return {};
}

//==================================================================================================
void SharedResources::requestOpenGLStatus (juce::OpenGLContext* context, OpenGLCallback callback)
{
    getInstance().openGL.request (context, std::move (callback));
}

SharedResources::OpenGLStatus SharedResources::getOpenGLStatus()        { return getInstance().openGL.getStatus(); }
// The namespace must be written out: the bare name would find this member function first and call
// itself without end.
juce::String SharedResources::getOpenGLStatusText (OpenGLStatus status) { return TessvaneDSP::getOpenGLStatusText (status); }
juce::String SharedResources::getOpenGLReport()                         { return getInstance().openGL.getReport(); }
juce::String SharedResources::getOpenGLRenderer()                       { return getInstance().openGL.getRenderer(); }
juce::String SharedResources::getOpenGLVersion()                        { return getInstance().openGL.getVersion(); }

} // namespace TessvaneDSP

//==================================================================================================
// A plain C view of the registry for hosts and diagnostics tools, which have their own copy of
// JUCE and must not touch our objects: the records of every instance but `exceptId` (0: all) as
// JSON text, copied NUL-terminated and cut to fit. Returns the bytes the whole text needs.
#if JUCE_WINDOWS
 #define LUMISCA_EXPORTED_C_FUNCTION extern "C" __declspec (dllexport)
#else
 // Keeps the function visible to callers outside the library even when the build hides symbols by
 // default.
 #define LUMISCA_EXPORTED_C_FUNCTION extern "C" __attribute__ ((visibility ("default")))
#endif

// A caller can pass a null destination to learn the size, then call again with a buffer. Instances
// may come or go between the two calls, so a second result larger than destinationSize means the
// text was cut.
LUMISCA_EXPORTED_C_FUNCTION int LumiscaCopyInstanceRegistry (unsigned int exceptId, char* destination, int destinationSize)
{
    const auto text = TessvaneDSP::SharedResources::describeOtherInstances ((juce::uint32) exceptId);

    if (destination != nullptr && destinationSize > 0)
        text.copyToUTF8 (destination, (size_t) destinationSize);

    // The extra byte is the terminating NUL: for "[]" the result is 3.
    return (int) text.getNumBytesAsUTF8() + 1;
}
