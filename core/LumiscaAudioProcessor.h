#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "core/ConvolverModes.h"
#include "core/DeferredMessageThreadAction.h"
#include "core/DiagnosticLog.h"
#include "core/EarlyLateMixer.h"
#include "core/LatencyCompensatedBypass.h"
#include "core/LaunchArguments.h"
#include "core/PendingRoom.h"
#include "core/Parameters.h"
#include "core/PresetManager.h"
#include "core/ProcessingSuspension.h"
#include "core/RoomApplication.h"
#include "core/RoomFilters.h"
#include "core/RoomLoader.h"
#include "core/RoomLoadRequest.h"
#include "core/SharedResources.h"
#include "core/SourceGeometry.h"
#include "core/SpectrumAnalyser.h"
#include "core/StateChunkReader.h"
#include "rooms/CrossfadingDelayLine.h"
#include "rooms/PublishedSnapshot.h"
#include "rooms/RoomConvolver.h"
#include "rooms/WakeUpSignal.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Index of the processor's level arrays. */
enum MeterPoint : int
{
    meterInput = 0,
    meterDirect,
    meterRoom,
    meterOutput,
    meterOutputBeforeCompensation,
    numMeterPoints
};

/** The plug-in: one per instance, owner of the parameters and of every per-instance part of the
    signal path, and the hub the editor reads and calls.

    Threads: construction, destruction, state, presets and room application run on the message
    thread, or on a host's own thread (a host may construct, restore and save away from the
    plug-in's message thread); processBlock / processBlockBypassed on the host's audio thread.
    The room and everything it sets are changed only under the room loader's application lock;
    other threads read the room through getRoomIdentity and getRoomImpulseResponses. The
    "published" members below are written by one thread and read by the editor's timers
    without a lock.
*/
class LumiscaAudioProcessor final : public juce::AudioProcessor,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    LumiscaAudioProcessor();
    ~LumiscaAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /** Forgets what was played (the host stopped processing): the next block starts as the
        first block after prepareToPlay does. Any thread, lock-free. */
    void reset() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Sets every value of the four meter arrays to 0. */
    void resetMeters() noexcept;

    //==============================================================================================
    // What parameter values turn into: geometry, blend weights, filters and reverb time.
    // Any thread unless stated; values for the audio thread are handed over lock-free.

    /** The direct path's delays, gains and level compensation for the source position, from
        the stage in force (stageInForce). */
    void updateGeometry() noexcept;
    void updatePositionWeights() noexcept;

    /** The stage the direct sound follows: the applied room's once its engine is heard (so a
        later change of its size counts at once), until then the room's that is heard. */
    RoomStage stageInForce() const noexcept;

    /** Builds the engine for a room's impulse responses, starting at the blend the room calls
        for at the current source position. Touches nothing the convolver plays, so any thread
        but the audio thread; an invalid room when there is nothing to build. Its components
        view the responses' samples: the room is given them to keep (keepAlive) before it plays. */
    RoomConvolver::PreparedRoom rebuildIRSlots (const RoomImpulseResponses& responses, bool positional) const;

    void updateRoomFilters() noexcept;
    void updateLevelHoldDecay() noexcept;
    void scheduleReverbTimeUpdate() noexcept;
    void applyReverbTime() noexcept;
    void convertReverbTimeForBpmLock (bool lockOn);
    int beatsToSamples (float units) const noexcept;
    int reverbFractionToSamples (float fraction) const noexcept;

    //==============================================================================================
    // Queries for the editor (message thread, no lock).
    bool isDistanceAttenuationOn() const noexcept;
    bool isStereoDistanceDelayOn() const noexcept;
    bool isOverallDistanceDelayOn() const noexcept;
    bool isBpmLockOn() const noexcept;
    float getEarlyLateMix() const noexcept;
    double getHostBpm() const noexcept            { return hostBpm.load(); }

    /** True once the host has given a tempo, in this block or any earlier one: a block without
        one (a transport that stops, a host that skips it once) does not take it back. */
    bool hasHostTempo() const noexcept            { return hostBpm.load() > 0.0 || lastHostBpm.load() > 0.0; }

    /** The direct path's delay of each ear in samples: the overall distance delay while it is
        on, plus that ear's interaural delay while it is on; the latency is not included. */
    float getLeftEarDelaySamples() const noexcept;
    float getRightEarDelaySamples() const noexcept;
    int getIRLengthSamples() const noexcept;
    double getIRLengthSeconds() const noexcept;
    double getEffectiveReverbTimeSeconds() const noexcept;
    double getFadeTimeSeconds() const noexcept;
    bool isIREndInsideFade() const noexcept;

    /** The applied room's impulse responses, never changed once published; roomVersion is bumped
        after each. Any thread but the audio thread; never null. */
    std::shared_ptr<const RoomImpulseResponses> getRoomImpulseResponses() const;

    /** Who the applied room is, as one consistent copy. Any thread but the audio thread. */
    struct RoomIdentity
    {
        juce::String roomId, displayName, userIRPath;
    };

    std::shared_ptr<const RoomIdentity> getRoomIdentity() const;
    std::array<float, 4> getViewBlendWeights() const noexcept;
    static float toDecibels (float linear) noexcept;

    //==============================================================================================
    // Registry record and the calls other instances make.

    /** Stores this instance's record in the shared registry. Any thread: off the message thread
        (host automation on the audio thread) it only marks the record, and the message thread
        publishes it a few milliseconds later, so the audio thread never waits on the shared lock. */
    void publishInstanceInfo();

    /** Receivers registered under instanceId; they run on the message thread. */
    void receiveSyncedRoomAndPreset (const juce::String& roomId, const juce::String& presetName);
    void receiveSourcePosition (float x, float y, juce::uint32 sequence = 0);

    /** The standalone application's --load-room / --load-preset; always empty in a plug-in host. */
    static LaunchArguments parseLaunchArguments();

    //==============================================================================================
    // Editor callbacks: set by the editor, emptied in its destructor, called on the message thread.
    std::function<void (ConvolverModeApplied)> onConvolverModeApplied;
    std::function<void (bool)> onRoomLoaded;
    std::function<void (const juce::String&)> onUserIRLoadFailed;

    std::atomic<int> processedBlockCount { 0 };   // published; the editor exchanges it with 0
    std::atomic<bool> bypassed { false };          // published

    juce::AudioProcessorValueTreeState parameters;

private:
    // The parameter state runs a timer of its own, 2 to 50 wake-ups a second for the plug-in's
    // whole life, window or not, only to copy the parameter values into its tree; the tree is
    // read by copyState alone (a save), which copies them itself. It is stopped as soon as the
    // state exists, before it could first fire on a message thread while the rest of the
    // processor is still being built on the host's.
    static bool stopParameterFlushTimer (juce::AudioProcessorValueTreeState&) noexcept;
    const bool parameterFlushTimerStopped = stopParameterFlushTimer (parameters);

public:
    juce::uint32 instanceId = 0;
    juce::String getTrackName() const;
    std::atomic<juce::uint32> hostTrackColour { 0 };
    std::atomic<bool> instanceSyncEnabled { false };
    std::atomic<bool> restoringState { false };
    juce::int64 lastSyncedPayloadGeneration = 0;

    RoomConvolver convolver { RoomConvolver::Config {} };
    ProcessingSuspension processingSuspension { *this };   // every rebuild that must not be heard holds a Scope
    int convolverModeIndex = 0;                    // published

    EarlyLateMixer earlyLateMixer;
    RoomFilters roomFilters;
    juce::AudioBuffer<float> dryBuffer;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> overallDelaySmoother;
    std::atomic<float> overallDelaySamples { 0.0f };                 // published
    std::array<std::atomic<float>, 2> earDelaySamples {};            // published
    std::atomic<bool> snapOverallDelay { false };
    std::atomic<bool> glideOverallDelay { false };  // a room hand-over: glide over the crossfade
    std::atomic<bool> delaySwitchChanged { false };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delaySwitchFade;
    std::array<float, 2> previousDelaySamples {};
    bool delaySwitchFading = false;
    std::atomic<bool> prepared { false };          // written by the host's thread, read by the publisher
    std::atomic<double> currentSampleRate { 44100.0 };   // published
    double roomSampleRate = 0.0;

    CrossfadingDelayLine directDelay;
    PublishedSnapshot<RoomStage> appliedStage;      // published: the applied room's stage, written under the application lock
    std::array<float, 4> roomValues {};            // room size x, y, z (m) and decay time (s)
    std::array<std::atomic<float>, 2> distanceGainDb {};             // published

    using MeterArray = std::atomic<float>[numMeterPoints][2];
    MeterArray meterRms {}, meterPeak {}, meterRmsSmoothed {}, meterPeakSmoothed {}; // published

    std::atomic<float> cpuLoad { 0.5f };           // published
    float averageBlockNanos = 0.0f, averageConvolutionNanos = 0.0f;
    std::atomic<float> roomDecaySeconds { 1.5f };  // published
    std::atomic<int> roomVersion { 0 };            // published
    juce::String currentRoomId, currentRoomName, userIRPath; // under the room application lock; see getRoomIdentity
    bool userIREmbedded = false;
    double irSampleRate = 0.0;
    UserIRSamples userIRData;                      // shared, never copied: see UserIRSamples
    std::atomic<bool> hasPositionalIRs { true };   // published
    bool userIRBuiltForSpatialise = true;          // the Spatialize switch the playing user IR was built for; under the application lock
    bool userIRAtRestoredSize = false;             // the playing user IR keeps a restored IR's fixed room; under the application lock

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<juce::CriticalSection> postedCallLock = std::make_shared<juce::CriticalSection>();

    // Parameter copies for the audio thread.
    std::atomic<bool> monoInputOn { true };
    std::atomic<int> gainCompensationMode { 0 };
    std::atomic<bool> overallDistanceDelayOn { true }, stereoDistanceDelayOn { true }, distanceAttenuateOn { true };
    std::atomic<float> earlyLateMixProportion { 0.5f };
    std::atomic<int> fadeLengthSamples { 256 };   // published

    std::array<std::atomic<float>, 3> levelHolds {};                 // input, direct, output; published
    std::atomic<float> levelHoldDecay { 1.0f };
    float compensationGain = 1.0f;
    std::atomic<bool> compensationGainResetRequested { false };
    std::atomic<float> zeroDistanceGain { 1.0f }; // of the stage in force
    std::atomic<bool> outputLimited { false };     // published
    std::atomic<float> sourceX { 0.0f }, sourceY { 0.0f }; // published
    std::atomic<double> lastHostBpm { 0.0 };       // published
    std::atomic<double> hostBpm { 0.0 };           // tempo of the current block, 0 without one; published
    std::atomic<juce::int64> samplesProcessed { 0 };

    std::atomic<juce::int64> lastReverbTimeUpdateSample { 0 };
    std::atomic<bool> reverbTimeUpdatePending { false };
    juce::int64 lastBpmReapplySample = 0;

    SpectrumAnalyser spectrumAnalyser;
    std::atomic<bool> analyserFeedEnabled { true }; // set by the editor while the visualisers show
    DiagnosticLog diagnosticLog;

    // Mixes of the source's blend that came late in real time (a stalled machine), or that
    // memory was refused to, are counted in the notification log; the audio thread only asks
    // for the report.
    int lateMixesHeard = 0, refusedMixesHeard = 0; // audio thread
    void reportLateMixes();                        // message thread
    DeferredMessageThreadAction lateMixReport { [this] { reportLateMixes(); } };

    // Memory refused where saying so at once could be refused too (a worker, a lock let go, a
    // save on the host's thread): noted without allocating, and told in words from the message
    // loop. What was refused changed nothing that plays or that the host saves.
    enum class RefusedMemory : juce::uint32
    {
        roomRequest  = 1 << 0,     // a room or user IR picked could not be asked for
        modeRebuild  = 1 << 1,     // the playing room could not be built for a new convolver mode
        waitingCalls = 1 << 2,     // calls waiting for the room could not be handed on; tried again
        savedSamples = 1 << 3,     // a save kept the user IR's reference without its samples
        savedState   = 1 << 4      // a save could not be made: the host got no state
    };

    void noteRefusedMemory (RefusedMemory what) noexcept;   // any thread
    void reportRefusedMemory();                             // message thread
    std::atomic<juce::uint32> refusedMemory { 0 };

    juce::String currentPresetName;
    juce::ValueTree currentPreset;

    LaunchArguments launchArguments;               // read once at construction

    //==============================================================================================
    // Rooms: requests (message thread), the room-loading worker, loading and applying a room.

    /** Asks for a catalogue room by id. On the message thread the worker loads it and the
        result is applied later; on any other thread it is loaded there at once. A room asked
        for as part of a synced change is taken over as synced: never published or passed on. */
    void requestRoomLoad (const juce::String& roomId, RoomLoadRequest::Origin origin = RoomLoadRequest::Origin::user);

    /** Asks for a user WAV impulse response; from another thread the request is re-posted. */
    void requestUserIRLoad (const juce::File& file, RoomLoadRequest::Origin origin = RoomLoadRequest::Origin::user);

    /** Loads and applies a catalogue room on the calling thread (no crossfade). It outranks
        every load begun before it, unless it only reloads the playing room (for a new rate):
        a room requested before that is still applied when it arrives, and reloaded in turn. */
    enum class LoadPrecedence { outranksEarlierLoads, reloadOnly };
    void selectRoom (const juce::String& roomId, LoadPrecedence precedence = LoadPrecedence::outranksEarlierLoads);

    /** Reads a catalogue room and prepares its impulse responses for `sampleRate`. Any thread;
        touches nothing of a processor. */
    static struct RoomLoadResult loadRoom (const juce::String& roomId, double sampleRate);

    /** Makes a load result the current room, or reports its failure (see RoomApplication). */
    void applyRoomLoadResult (struct RoomLoadResult result);

    /** Adds an entry to this instance's notification log on the message thread: at once when
        called there, posted from any other thread. */
    void postNotification (int level, const juce::String& message, const juce::String& category);

    /** Loads the current room again when it was prepared for another rate than the current
        one. What the saved state names stays named. The message thread or the host's thread
        that prepares; under the application lock. */
    void reloadCurrentRoom();

    juce::String getDefaultRoomId() const;
    static SyncMode getSyncMode();

    /** Gain that undoes the distance attenuation of a source at `source` heard at `listener`. */
    static float computeZeroDistanceGain (std::array<float, 2> listener, std::array<float, 2> source) noexcept;

    /** Applies the "convolver_mode" setting; message thread. While playing, the new engine is
        built on the room-loading worker and crossfaded in; prepareToPlay applies it at once. */
    void applyConvolverModeSetting (bool whilePlaying = true);

    /** Replaces what the room-loading worker reads for a request (tests gate and fake loads
        with it; the engine is still built). Set before the first request; read on the worker. */
    std::function<struct RoomLoadResult (const RoomLoadRequest&)> roomLoaderOverride;

    const juce::String& getRequestedRoomId() const noexcept   { return roomLoader.getRequestedRoomId(); }
    bool isRoomLoadPending() const noexcept                   { return roomLoader.isPending(); }

    /** For tests: loads the room-loading worker has finished and posted to the message thread
        (which may not have taken them yet), since construction. Any thread. */
    int getRoomLoadsPosted() const noexcept                   { return roomLoader.getDeliveryCount(); }

    /** The room the saved state names while another plays; empty when it names the playing
        room. Any thread but the audio thread. */
    juce::String getPendingRoomId() const;

    //==============================================================================================
    // User impulse responses (LumiscaAudioProcessorUserIR.cpp; include core/RoomLoadResult.h to
    // call them).

    /** A room from the WAV file at `path`, prepared for `sampleRate` in a userIRWidth x
        userIRDepth virtual room and spatialised while spatialiseUserIRs is on. Reads parameters
        and one setting and changes nothing else: safe on the room-loading worker. */
    struct RoomLoadResult importUserIR (const juce::String& path, double sampleRate);

    /** The same for a user IR restored from a state as sample data, in a 12 m x 12 m room; the
        buffer is copied, or taken over when passed as an rvalue. Message thread. */
    struct RoomLoadResult spatialiseUserIR (const juce::String& name, const juce::AudioBuffer<float>& buffer,
                                            double bufferRate, double sampleRate);
    struct RoomLoadResult spatialiseUserIR (const juce::String& name, juce::AudioBuffer<float>&& buffer,
                                            double bufferRate, double sampleRate);

    /** Moves a playing user IR's virtual room to the current width and depth; renders nothing.
        Message thread. */
    void applyUserIRRoomSize();

    /** The playing user IR built again from its samples, as `request` (playingUserIR) names it,
        for the current Spatialize switch and Sound Stage size. Safe on the room-loading worker. */
    struct RoomLoadResult rebuildUserIR (const RoomLoadRequest& request);

    /** A playing user IR follows the Spatialize switch and the Sound Stage size whatever changed
        them (the user, the host's automation, a preset, a state): a change of the switch has the
        worker build it again and crossfade it in, a change of the size moves its virtual room.
        That happens on the message thread soon after the change; this does it now, when one is
        waiting (the editor calls it after the user's own click, so that the wait shows at once).
        Message thread. */
    void followUserIRParameters();

    //==============================================================================================
    // Host state, presets and instance sync (LumiscaAudioProcessorState.cpp and
    // LumiscaAudioProcessorSync.cpp). Message thread.

    /** The restore's fallback to the default room, with its notification. */
    void restoreDefaultRoom();

    /** A user IR's samples as the state's "IR_DATA" text, and back. decode refuses anything but
        one or two channels of at most ten seconds at 192 kHz before it allocates. */
    static juce::String encodeEmbeddedIR (const juce::AudioBuffer<float>& buffer);
    static bool decodeEmbeddedIR (const juce::String& text, int channels, int samples,
                                  juce::AudioBuffer<float>& destination);

    /** Applies a preset's parameters and requests its room; false (nothing changed) when there
        is no usable preset of that name. A synced preset's room is taken over as synced. */
    bool applyPreset (const juce::String& name, RoomLoadRequest::Origin origin = RoomLoadRequest::Origin::user);
    bool isPresetModified() const;
    void clearCurrentPreset();
    void setInstanceSyncEnabled (bool enabled);
    juce::Colour getInstanceColour() const;

    PresetManager presetManager;
    bool skipPresetRoomIfCurrent = false;          // consumed by the next applyPreset

    /** Set while a preset or a state is applied, so switching BPM lock leaves the stored reverb
        times alone. Read by parameterChanged on any thread. */
    std::atomic<bool> reverbTimeConversionSuppressed { false };

private:
    void postRoomLoadRequest (RoomLoadRequest request);
    /** A room the user, a preset or a sync picked, asked of the worker; refused the memory to
        ask, nothing changes and the user is told. */
    void postPickedRoom (RoomLoadRequest request);
    struct RoomLoadResult loadOnWorker (const RoomLoadRequest& request);
    static struct RoomLoadResult adoptPayload (const RoomLoadRequest& request);
    static struct RoomLoadResult readRoom (const juce::String& roomId, double sampleRate);
    void deliverRoomLoadResult (std::shared_ptr<RoomLoader::Delivery> delivery);
    static juce::String describeRebuildFailure (const struct RoomLoadResult& result);
    void reportUserIRRebuildFailed (const juce::String& reason);
    void publishRoom (std::shared_ptr<const RoomImpulseResponses> responses);
    void publishSharedRoomPayload (const struct RoomLoadResult& result, std::shared_ptr<const RoomImpulseResponses> responses);
    void publishSharedRoomPayloadOrThrow (const struct RoomLoadResult& result, std::shared_ptr<const RoomImpulseResponses> responses);
    /** Applies a preset another instance sent, as synced, from the message loop soon after: never
        from inside a posted call or under the application lock, since it calls the host. */
    void applySyncedPreset (const juce::String& presetName, bool skipRoomIfCurrent);
    void applyDueSyncedPreset();
    void runOnMessageThread (std::function<void()> job);

    /** Message thread, for a call that found the application lock held (a restore on the host's
        thread): runs it on the message thread once the lock is let go, neither waiting for the
        lock nor asking again and again meanwhile. The call tries the lock again itself. */
    void runWhenRoomIsFree (std::function<void()> call);
    void runCallsWaitingForRoom();

    /** Run by whoever lets the application lock go: what calls the host (the latency, the source
        moved to the front centre) is done there, with no lock of ours held, or, inside a posted
        call (which holds the posted-call lock), left to the message loop. */
    void roomLockReleased();
    void resetSourceIfDue();
    static bool isInsidePostedCall() noexcept;
    std::atomic<bool> sourceResetDue { false };

    struct SyncedPreset
    {
        juce::String name;
        bool skipRoomIfCurrent = false;
    };

    SyncedPreset syncedPresetDue;   // message thread

    /** A position another instance sent, applied from the message loop soon after: never from
        inside a posted call, since it calls the host. NaN leaves an axis alone. */
    std::array<std::atomic<float>, 2> sourcePositionDue { std::numeric_limits<float>::quiet_NaN(),
                                                          std::numeric_limits<float>::quiet_NaN() };
    std::atomic<juce::uint32> sourcePositionSequenceDue { 0 };
    std::atomic<juce::uint32> appliedPositionSequence { 0 };   // the last sent position applied
    void moveSourceToDuePosition();

    /** Stops every deferred action for good, waiting for a running one (the destructor's). */
    void stopDeferredActions();

    /** Applies the user IR file at `path`, or reports why not through `fallBack`. While it is
        applied the saved state names `named` (unless empty), so a room refused its memory stays
        named as a catalogue room that fails to load does. */
    void restoreUserIRFile (const juce::String& path, const juce::String& room, PendingRoom named,
                            const std::function<void (const juce::String&)>& fallBack);
    void postToMessageThread (std::function<void()> job);

    /** The body of every call posted to this processor (by it or by other instances): the job
        runs only while `alive`, under the posted-call lock, so the destructor waits for it. */
    static void runPostedCall (const std::atomic<bool>& alive, juce::CriticalSection& lock,
                               const std::function<void()>& job);

    RoomLoader roomLoader { [this] (const RoomLoadRequest& r) { return loadOnWorker (r); },
                            [this] (std::shared_ptr<RoomLoader::Delivery> d)
                            {
                                postToMessageThread ([this, d] { deliverRoomLoadResult (d); });
                            } };
    bool reloadingRoom = false;

    friend class RoomApplication;
    RoomApplication roomApplication { *this };

    // Published with std::atomic_load / std::atomic_store.
    std::shared_ptr<const RoomImpulseResponses> roomImpulseResponses = std::make_shared<const RoomImpulseResponses>();
    std::shared_ptr<const RoomIdentity> roomIdentity = std::make_shared<const RoomIdentity>();

    // The per-block path, in pieces of at most the prepared block size.
    void prepareSignalPath (double sampleRate, int blockSize);
    void resetSignalPathState() noexcept;         // audio thread, or while it is kept out
    std::atomic<bool> signalPathResetRequested { false };
    void processInPieces (juce::AudioBuffer<float>& buffer, bool bypassedNow) noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int numSamples, bool bypassedNow) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void letTheRoomDecayWhileBypassed (int numSamples) noexcept;
    void followHeardStage() noexcept;
    void applyDistanceGains (int numSamples) noexcept;
    void renderDirectPath (int numSamples) noexcept;
    void applyGainCompensation (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void followHostTempo() noexcept;
    void measureMeterPoint (MeterPoint point, const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    int preparedBlockSize = 512;
    float appliedMixProportion = -1.0f;
    std::array<float, 2> lastReadDelays {};       // the direct path's delays at its last sample
    bool handOverGlide = false;                    // the overall delay glides over a crossfade
    RoomStage followedStage;                       // the heard room's stage the direct path last followed
    int appliedBaseDelay = -1;                     // the engine latency the direct path last used
    LatencyCompensatedBypass bypassPath;
    int roomSilenceHeard = 0;                      // silence the room heard since the processed path last ran

    void publishInstanceInfoNow();
    void logLaunchArguments();

    // Host state.
    /** False when a user IR's samples could not be encoded: the rest of the reference is there. */
    bool appendRoomReference (juce::XmlElement& xml) const;
    /** The playing user IR as the state names it, `roomId`: by its path, or by its samples (shared,
        encoded when saved). */
    PendingRoom describeUserIR (const juce::String& roomId) const;
    static bool appendUserIRReference (juce::XmlElement& xml, const PendingRoom& userIR);
    void prepareForAnnouncedConfiguration();
    void restoreParameters (juce::XmlElement& xml);   // with no lock of ours held: the host hears of each
    void restoreParametersAndRoom (juce::XmlElement& xml, StateChunkReader::TextSpan sampleText);
    void restoreVersion3 (juce::XmlElement& xml, StateChunkReader::TextSpan sampleText);

    // What the saved state names while another room plays, under the application lock, as is
    // the flag set while rooms are applied that stand in for it or only reload the playing one
    // at a new rate: those leave it named.
    PendingRoom pendingRoom;
    bool keepPendingRoomId = false;

    /** Plays the default room in place of a user IR that could not be brought back, which the
        saved state names from now on (unless it already names a room of its own). */
    void standInForUserIR (PendingRoom userIR, LoadPrecedence precedence);

    // The host may name the track on a thread of its own.
    mutable std::mutex trackNameLock;
    juce::String trackName;

    /** Brings a playing user IR in line with the Spatialize switch and, when it changed since,
        the Sound Stage size. Message thread, under the application lock. */
    void updateUserIRRoom();

    /** The playing user IR as a request to build it again from its samples, at the room size
        it plays at. Under the application lock. */
    RoomLoadRequest describePlayingUserIR() const;
    std::atomic<bool> userIRRoomSizeChanged { false };   // set on any thread

    // Changes of the switch and the size, counted as asked on any thread and as followed on the
    // message thread once all asked before are (a rebuild they called for handed to the
    // convolver). Rendering offline, the audio thread waits for them before its next block, as it
    // waits for a mix: the bounce hears them from the same sample whatever the worker's speed.
    std::atomic<juce::uint32> userIRChangesAsked { 0 }, userIRChangesFollowed { 0 };
    WakeUpSignal userIRChangesFollowedSignal;
    void markUserIRChangesFollowed (juce::uint32 asked) noexcept;
    void waitForUserIRChanges() noexcept;                 // audio thread, offline
    juce::uint32 userIRChangesGivenUp = 0;                // audio thread: the count it stopped waiting for
    static constexpr int userIRChangeWaitLimitMs = 30000;

    // The thread restoring a state: its own changes of the size are no change (the room is built
    // at the restored size), a change another thread makes meanwhile (the user's) is.
    std::atomic<std::thread::id> restoringThread {};

    std::mutex callsWaitingForRoomLock;
    std::vector<std::function<void()>> callsWaitingForRoom;   // under callsWaitingForRoomLock
    std::atomic<bool> callsWaitingForRoomPosted { false };    // their run is posted and has not begun

    // Stopped first in the destructor (stopDeferredActions), before anything they use is stopped.
    DeferredMessageThreadAction deferredInstanceInfoPublish { [this] { publishInstanceInfoNow(); } };
    DeferredMessageThreadAction deferredSyncedPreset { [this] { applyDueSyncedPreset(); } };
    DeferredMessageThreadAction deferredSourcePosition { [this] { moveSourceToDuePosition(); } };
    DeferredMessageThreadAction hostCallsAfterPostedCall { [this]
    {
        // Let go again outside the posted call: roomLockReleased makes the calls. A holder on
        // another thread makes them as it lets go.
        auto& lock = roomLoader.getApplicationLock();

        if (lock.try_lock())
            lock.unlock();
    } };
    DeferredMessageThreadAction deferredUserIRRoomUpdate { [this]
    {
        std::unique_lock<RoomApplicationLock> lock (roomLoader.getApplicationLock(), std::try_to_lock);

        if (! lock.owns_lock())
            runWhenRoomIsFree ([this] { deferredUserIRRoomUpdate.request(); });
        else if (! isRestoringOnAnotherThread())
            updateUserIRRoom();
        else
        {
            // The restore replaces the room: its end asks again, unless it ended meanwhile.
            userIRUpdateWaitsForRestore = true;

            if (! isRestoringOnAnotherThread() && userIRUpdateWaitsForRestore.exchange (false))
                updateUserIRRoom();
        }
    } };
    std::atomic<bool> userIRUpdateWaitsForRestore { false };
    bool isRestoringOnAnotherThread() const noexcept
    {
        const auto restorer = restoringThread.load();
        return restorer != std::thread::id() && restorer != std::this_thread::get_id();
    }
    DeferredMessageThreadAction refusedMemoryReport { [this] { reportRefusedMemory(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumiscaAudioProcessor)
};
