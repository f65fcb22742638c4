#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "core/DiagnosticLog.h"
#include "core/RoomImpulseResponses.h"
#include "core/OpenGLCapabilityTest.h"
#include "core/SettingsFile.h"
#include "core/UserIRSamples.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class IRLibrary;

namespace TessvaneDSP
{

/** The registry record of one instance, as the other instances see it. */
struct InstanceInfo
{
    float sourceX = 0.0f;               // -1..1
    float sourceY = 0.0f;               // 0..1
    juce::String roomId;
    juce::String presetName;
    juce::String trackName;             // the host track name, when the host gives one
    bool prepared = false;
    bool syncEnabled = false;
    juce::Colour instanceColour;        // given at registration, never changed
    juce::Colour hostTrackColour;       // 0 when the host gives none
    juce::uint32 positionSequence = 0;  // the last sent source position applied (0: none yet)
};

/** One other instance's marker on the XY pad. */
struct InstancePosition
{
    juce::uint32 instanceId = 0;
    float sourceX = 0.0f, sourceY = 0.0f;
    bool prepared = false;
    juce::Colour instanceColour, hostTrackColour;
    juce::uint32 positionSequence = 0;
};

/** Golden-ratio hues keep neighbouring ids far apart: hue = frac (id x 0.618034), saturation
    0.7, brightness 0.9, opaque. */
juce::Colour getInstanceColourForId (juce::uint32 id);

//==================================================================================================
/** What all plug-in instances of one process share: the settings file, the OpenGL test, the
    instance registry and the calls between instances, the last published room, the room
    catalogue and the process-wide notification log.

    One record behind static functions and one re-entrant lock. The lock is held only for map
    look-ups and copies; calls into other instances are copied under it and posted to the
    message thread after it is left, so a receiver may call back in here. Lock order: this lock
    before the settings file's own lock, never the reverse.

    Threads: anything may be called from the message thread and the room-loading workers. The
    audio thread must not call in at all: it may wait on the lock. getDiagnosticLog and
    postStartupNotifications belong to the message thread.
*/
class SharedResources
{
public:
    using OpenGLStatus = TessvaneDSP::OpenGLStatus;
    using OpenGLCallback = std::function<void (OpenGLStatus)>;
    using SyncReceiver = std::function<void (const juce::String& roomId, const juce::String& presetName)>;
    using PositionReceiver = std::function<void (float x, float y, juce::uint32 sequence)>;

    /** The room an instance last applied, for synced instances to adopt without reloading.
        Never changed once published. */
    struct SharedRoomPayload
    {
        juce::int64 generation = 0;
        juce::String roomId, displayName, userIRPath;
        bool userIREmbedded = false;
        double irSampleRate = 0.0;
        double roomSampleRate = 0.0;        // the rate the impulse responses were prepared for
        bool hasPositionalIRs = true;
        bool builtInSource = false;
        bool normalisationAttenuated = false;
        float normalisationGainDb = 0.0f;

        // The room values, always moved as one block in this order.
        std::array<float, 3> roomSize {};
        float decaySeconds = 0.0f;
        std::array<float, 2> listenerPosition {};
        std::array<float, 2> frontSourcePosition {};
        std::array<float, 2> rearSourcePosition {};
        float zeroDistanceGain = 1.0f;

        std::shared_ptr<const RoomImpulseResponses> impulseResponses;   // never null once published
        UserIRSamples userIRData;                                      // shared with the room that plays
    };

    using SharedRoomPayloadPtr = std::shared_ptr<const SharedRoomPayload>;

    /** Which instance's XY pad drags which other instance's source. */
    struct DragState
    {
        bool active = false;
        juce::uint32 draggerId = 0;
        juce::uint32 targetId = 0;
        juce::uint32 value = 0;
    };

    /** The process-wide record. Destroyed when the module unloads, in reverse order of the
        fields: log, catalogue, payload, receivers, registry, OpenGL, settings file last. */
    struct Record
    {
        Record();
        ~Record();

        std::unique_ptr<juce::PropertiesFile> settingsFile;
        OpenGLCapabilityProbe openGL;       // status, report, renderer, version, waiting callers
        std::atomic<juce::uint32> nextInstanceId { 1 };
        std::map<juce::uint32, InstanceInfo> instances;
        std::map<juce::uint32, SyncReceiver> syncReceivers;
        std::map<juce::uint32, PositionReceiver> positionReceivers;
        DragState dragState;
        SharedRoomPayloadPtr roomPayload;
        std::atomic<juce::int64> payloadGeneration { 1 };
        std::shared_ptr<IRLibrary> roomLibrary;
        std::mutex roomLibraryCreation;     // held while a missing catalogue is made and scanned
        juce::uint64 recentUserIRAddStamps = 0;                     // under the lock
        std::map<juce::String, juce::uint64> recentUserIRRemovals;  // path: the last stamp given out before its removal
        std::unique_ptr<DiagnosticLog> diagnosticLog;

        JUCE_DECLARE_NON_COPYABLE (Record)
    };

    static Record& getInstance();
    static juce::CriticalSection& getLock();

    //==============================================================================================
    // Instance registry.

    /** A new id (never reused in the process) entered with a default record and its colour. */
    static juce::uint32 registerInstance();

    /** Removes the id's record and receivers, clears a drag that names it, and drops the
        shared room payload when no instance is left. */
    static void unregisterInstance (juce::uint32 id);

    /** Replaces the record of a registered id, keeping its registered colour. */
    static void updateInstanceInfo (juce::uint32 id, const InstanceInfo& info);

    /** A copy of the record, or a default record for an unknown id. */
    static InstanceInfo getInstanceInfo (juce::uint32 id);
    static std::map<juce::uint32, InstanceInfo> getOtherInstances (juce::uint32 exceptId);
    static std::vector<InstancePosition> getOtherInstancePositions (juce::uint32 exceptId);
    static int getInstanceCount();

    /** The registry without exceptId as JSON text (an array in id order), for hosts and
        diagnostics tools that cannot see our objects. */
    static juce::String describeOtherInstances (juce::uint32 exceptId);

    //==============================================================================================
    // Calls between instances. Receivers run later, on the message thread.

    static void registerSyncReceiver (juce::uint32 id, SyncReceiver receiver);
    static void unregisterSyncReceiver (juce::uint32 id);
    static void registerPositionReceiver (juce::uint32 id, PositionReceiver receiver);
    static void unregisterPositionReceiver (juce::uint32 id);

    /** Posts (roomId, presetName) to every other instance whose record has sync on. */
    static void broadcastRoomAndPreset (juce::uint32 senderId, const juce::String& roomId, const juce::String& presetName);

    /** Posts a position to one instance; an absent axis arrives as NaN and is left alone. Each
        position sent has its own sequence number, rising across the process, which the receiver
        publishes once it has applied the position (InstanceInfo::positionSequence): a sender can
        then tell an instance that is behind it from one that someone else has moved. Returns the
        sequence number, or 0 when nothing was sent. */
    static juce::uint32 sendSourcePosition (juce::uint32 targetId, bool hasX, float x, bool hasY, float y);
    static juce::uint32 sendSourcePosition (juce::uint32 targetId, float x, float y);

    static void setDragState (juce::uint32 draggerId, juce::uint32 targetId, juce::uint32 value);

    /** A copy of the drag state. */
    static DragState getDragState();

    /** Ends the drag when it is active and this instance is its dragger; else leaves it. */
    static void clearDragState (juce::uint32 draggerId);

    //==============================================================================================
    // The last published room.

    /** Stamps the next generation (1, 2, ...) and makes the payload the shared one. */
    static juce::int64 setSharedRoomPayload (SharedRoomPayload payload);

    /** The shared payload, or null before the first publication and after the last instance. */
    static SharedRoomPayloadPtr getSharedRoomPayload();

    //==============================================================================================
    // Room catalogue.

    /** The catalogue, created, scanned and set verifying on first use and after each release.
        A missing one is made and scanned by one caller away from the lock and installed under
        it, so no thread waits on that disk scan for the lock; other callers meanwhile wait for
        that scan. Never call it holding getLock(): the scan needs the lock to install what it
        read. The pointer keeps the catalogue alive after a release; its queries take the lock
        themselves. Never null. */
    static std::shared_ptr<IRLibrary> getRoomLibrary();

    /** The catalogue when one is in use, else null: never creates one (the next user of a
        missing catalogue scans the folder anyway), but waits for one being made. Never call it
        holding getLock(). */
    static std::shared_ptr<IRLibrary> getOpenRoomLibrary();

    /** Detaches the catalogue under the lock; the last holder destroys it (joining its
        verification), this caller when nobody else uses it. */
    static void releaseRoomLibrary();

    //==============================================================================================
    // Notifications (message thread).

    /** The process-wide log, created empty on first call. */
    static DiagnosticLog& getDiagnosticLog();

    /** Replaces the "System" notices: version and commit, build configuration, OpenGL mode.
        Called from another thread, the notices are posted to the message thread. */
    static void postStartupNotifications();

    //==============================================================================================
    // Settings (the caller of getSettings holds getLock() while using the object).

    static juce::PropertiesFile* getSettings();

    /** The settings object fetched under the shared lock; read it with its own lock only. */
    static juce::PropertiesFile* getSettingsFile();

    /** Stores the value and saves at once (message thread). */
    static void setSetting (const juce::String& key, const juce::String& value);
    static juce::String getSetting (const juce::String& key, const juce::String& defaultValue);

    /** Marks the moment an add to the recent list is asked for, for an add that runs later on
        another thread. */
    static juce::uint64 stampRecentUserIRAdd();

    /** Puts an existing file first in the recent list (at most ten entries). An add stamped
        before a later removal of the same path is dropped, so a failed import's removal wins
        even when a worker runs the add after it; without a stamp the add counts as asked now. */
    static void addRecentUserIR (const juce::String& path, juce::uint64 stamp = 0);
    static void removeRecentUserIR (const juce::String& path);
    static juce::StringArray getRecentUserIRs();

    //==============================================================================================
    // OpenGL (requests on the message thread; the answer is always posted, never immediate).

    static void requestOpenGLStatus (juce::OpenGLContext* context, OpenGLCallback callback);
    static OpenGLStatus getOpenGLStatus();
    static juce::String getOpenGLStatusText (OpenGLStatus status);
    static juce::String getOpenGLReport();
    static juce::String getOpenGLRenderer();
    static juce::String getOpenGLVersion();

    SharedResources() = delete;
};

} // namespace TessvaneDSP
