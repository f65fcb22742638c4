#pragma once

#include "rooms/BlendSchedule.h"
#include "rooms/PublishedSnapshot.h"
#include "rooms/RoomStage.h"
#include "rooms/StereoConvolutionEngine.h"
#include "rooms/WakeUpSignal.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/**
    The room path of one plug-in instance: the convolution of the audio with a blend of six
    component impulse responses whose weights follow the source position.

    Each engine comes with its own data (the six components, read-only and shared with engines
    rebuilt from it, their pre-transformed segment spectra, truncation gains and fades) inside a
    PreparedRoom that has exactly one owner at a time: whoever built it, then the convolver once
    queueRoom or commitRoom took it. Building the next room therefore never touches what the
    audio thread is playing, nor its weights.
    Time is counted in samples, so that the output depends only on the input, the state and
    the automation, never on how fast the host calls nor on the sizes of its calls: every tick
    of audio (10 ms of samples) the audio thread moves the weights one smoothing step toward
    their targets and, for a stage (head or tail) whose blend has moved far enough, asks the
    mixing thread for a mix at those weights, due a fixed number of ticks later (the stage's
    lead, from the size of its spectra). BlendSchedule keeps that timetable. The mixing thread
    writes the weighted sum of the spectra into the stage's back arrays, a large stage in pieces
    with pauses between them so that a moving source never streams a whole room through memory
    in one go, and hands the mix back; the audio thread makes it live exactly at its due sample,
    splitting a call there. A stage asks at most once per block of its own, the rate at which it
    reads its spectra. In real time a mix not ready when due (a stalled machine) is taken up at
    the first call after it is ready and counted as late; when rendering offline the audio
    thread waits for it instead, as long as it takes, so a bounce sounds as the playback did.
    After prepare or reset the clock starts at the next call's first sample and the blend at
    the targets in force then, with no glide from before: every render starts from the same
    state. Otherwise the audio thread only processes, crossfades, counts samples and exchanges
    pointers; it never waits for the mixing thread. Engines it lets go are freed by the mixing
    thread, also in pieces, and rooms built while audio plays are built on a thread of lower
    priority than both.

    Threads:
    - constructor, destructor, prepare, configure, queueRoom, commitRoom: any thread but the
      audio thread (prepare, configure and commitRoom while processing is suspended);
    - buildRoom: any thread but the audio thread, several at once (a thread that builds while
      audio plays calls lowerCallingThreadForBuilding first); a PreparedRoom may be dropped on
      any thread but the audio thread;
    - process, setNonRealtime, getWorkDone: the audio thread (or another while it is kept out);
    - reset: any thread, lock-free (taken up at the next process call);
    - setTargetWeights, setTruncation, setTruncationFraction, setFadeLength and the queries: any
      thread, lock-free;
    - setConfigForNextRooms: any thread but the audio thread.
    prepare, configure, setConfigForNextRooms, queueRoom and commitRoom are serialised by one
    mutex that the audio thread never takes.
*/
class RoomConvolver
{
public:
    static constexpr int numComponents = 6;
    static constexpr int crossfadeLength = 2048;     // samples, at every sample rate
    static constexpr float remixThreshold = BlendSchedule::remixThreshold;
    static constexpr float minimumMixWeight = 0.001f;
    static constexpr size_t mixPieceBytes = 2 << 20;    // spectra a paced mix reads and writes per piece
    static constexpr size_t releasePieceBytes = 4 << 20; // storage of an old engine freed per piece
    static constexpr int pieceGapMs = 1;                 // pause between pieces
    static constexpr int minimumLeadTicks = BlendSchedule::minimumLeadTicks;   // ticks from asking for a mix to taking it up

    /** How an engine's partitions are staged. */
    enum class StageLayout { single, headAndTail };

    /** The partition scheme. */
    struct Config
    {
        StageLayout stages = StageLayout::single;
        int headBlockSize = 256; // block request of the head stage; 0 or less = zero delay
        int headLength = 0;      // samples the head covers with StageLayout::headAndTail
    };

    /** The segment geometry of an engine; all zero without one. */
    struct PartitionLayout
    {
        int headSegmentCount = 0, headSegmentLength = 0;
        int tailSegmentCount = 0, tailSegmentLength = 0;
        int headSpan = 0, totalSpan = 0;

        bool operator== (const PartitionLayout& o) const noexcept
        {
            return headSegmentCount == o.headSegmentCount && headSegmentLength == o.headSegmentLength
                && tailSegmentCount == o.tailSegmentCount && tailSegmentLength == o.tailSegmentLength
                && headSpan == o.headSpan && totalSpan == o.totalSpan;
        }
    };

    using ComponentIRs = std::array<juce::AudioBuffer<float>, numComponents>;
    using Weights = BlendSchedule::Weights;

    struct EngineSlot;

    /** A room's engine, built and mixed at its starting blend, with the components it was built
        from. Move-only; dropping it frees the engine.
    */
    class PreparedRoom
    {
    public:
        PreparedRoom() noexcept;
        PreparedRoom (PreparedRoom&&) noexcept;
        PreparedRoom& operator= (PreparedRoom&&) noexcept;
        ~PreparedRoom();

        bool isValid() const noexcept   { return slot != nullptr; }

        /** The engine's segment geometry and the impulse response's length; zero when invalid. */
        PartitionLayout getLayout() const noexcept;
        int getLength() const noexcept;
        int getLatency() const noexcept;

        /** Keeps `owner` alive as long as this engine: for components that view samples it holds. */
        void keepAlive (std::shared_ptr<const void> owner);

        /** The direct sound's stage that is heard from the block this room's fade begins (see
            getHeardStage); kept through every rebuild of the room. */
        void setStage (const RoomStage& stage) noexcept;

    private:
        friend class RoomConvolver;
        explicit PreparedRoom (std::unique_ptr<EngineSlot>) noexcept;
        std::unique_ptr<EngineSlot> slot;
    };

    explicit RoomConvolver (Config initialConfig);
    ~RoomConvolver();

    //==============================================================================================
    /** Both build the playing room's engine anew (a queued room's, when one waits: it is the
        newer). False when the memory for it was refused: the room then plays on in the engine
        it had when that takes blocks of the prepared size (a queued room stays queued as it
        was), else it is silent (hasEngineToPlay says which); an older room never plays in a
        newer one's place. Never throws for want of memory. prepare also starts a new render: the
        engine heard has no history, and at the next process call the blend starts at the
        targets in force then (the engine is built at those set now) and its clock at 0.
    */
    bool prepare (const juce::dsp::ProcessSpec& spec);
    bool configure (Config newConfig);

    /** Makes `newConfig` the scheme of every room built from now on, and leaves the playing
        engine alone: a room built for it (say the playing room again, on a worker) then takes
        over with the usual crossfade. A room built before is rebuilt when it is queued. */
    void setConfigForNextRooms (Config newConfig);

    /** The latency an engine built for `config` would have at `maxBlockSize`, without building it. */
    static int computeLatency (const Config& config, int maxBlockSize) noexcept;
    int getMaxBlockSize() const noexcept                  { return maxBlockSize; }

    /** Builds an engine for six stereo components of equal length (slot order 0..5, kept by the
        room: pass them moved), mixed at `startWeights`, for the current geometry. Components of
        unequal length give an invalid room. Touches nothing the convolver plays.
    */
    PreparedRoom buildRoom (ComponentIRs components, const Weights& startWeights) const;

    /** Puts the calling thread below the audio and mixing threads: building streams a whole room
        through memory, and a thread that builds while audio plays must leave them their cores.
        A thread whose caller waits for the room (a restore on the host's thread) stays as it is.
    */
    static void lowerCallingThreadForBuilding() noexcept;

    /** Offers a room to the audio thread, which takes it over with a crossfade at its next block,
        or once a hand-over in progress has ended (a newer room offered meanwhile replaces it).
        A room built before the last prepare or configure is rebuilt for the new geometry first.
        False, and nothing changes, for an invalid room or one that cannot be rebuilt for want
        of memory.
    */
    bool queueRoom (PreparedRoom room);

    /** Makes a room current at once (processing suspended), continuing the running convolution;
        a room still waiting for the audio thread is dropped, being older. A hand-over in progress
        goes on from the engine heard when the room continues the engine being faded in, and ends
        otherwise. Otherwise as queueRoom.
    */
    bool commitRoom (PreparedRoom room);

    //==============================================================================================
    /** The blend the weights glide toward; taken in at the audio thread's next tick. */
    void setTargetWeights (const Weights& weights) noexcept;

    /** Keeps `lengthInSamples` of the impulse response and fades the `fadeLength` samples before
        that point. Recorded here; at its next tick the audio thread asks for mixes with the new
        cut, for which the mixing thread rewrites the affected segments.
    */
    void setTruncation (int lengthInSamples) noexcept;

    /** A truncation that follows the room: every engine, whichever way it takes over, keeps
        `fraction` of its own span (at least `minimumSamples`); 1 or more keeps the whole span,
        as setTruncation (span) does. Works before any engine exists. */
    void setTruncationFraction (float fraction, int minimumSamples) noexcept;

    /** Where an engine of this layout is cut by the truncation in force; -1 when none is set. */
    int computeTruncation (const PartitionLayout& layout) const noexcept;

    /** Samples of an impulse response of `irLength` samples that stay audible in an engine of
        this layout under the truncation in force. */
    int computeAudibleLength (const PartitionLayout& layout, int irLength) const noexcept;

    void setFadeLength (int samples) noexcept;

    //==============================================================================================
    /** Audio thread. Input and output may be the same block; blocks longer than the prepared
        size are processed in pieces.
    */
    void process (const juce::dsp::AudioBlock<const float>& input,
                  const juce::dsp::AudioBlock<float>& output) noexcept;

    /** Rendering offline, a mix that is due is waited for, as long as it takes, rather than
        taken up late. */
    void setNonRealtime (bool isNonRealtime) noexcept     { nonRealtime = isNonRealtime; }

    /** Forgets what was heard: at the next process call the engines start without history, a
        hand-over in progress ends, and the blend and its clock start anew as after prepare. */
    void reset() noexcept;

    /** The audio thread's work in every process call so far: the engines' transforms and
        products, the mixes made live and the wake-ups posted. Call it from the thread that
        processes (the difference across a call tells what the call did). */
    const ConvolutionWork& getWorkDone() const noexcept   { return workDone; }

    /** Mixes taken up after their due sample, in real time, since construction. */
    int getLateMixCount() const noexcept                  { return lateMixes.load(); }

    /** Mixes the mixing thread could not make for want of memory, since construction: the
        room plays on at the blend it had. */
    int getRefusedMixCount() const noexcept               { return refusedMixes.load(); }

    /** For tests: passes the mixing thread has made through its loop since construction. */
    int getMixingPassCount() const noexcept               { return mixingPasses.load(); }

    /** For tests: true while the mixing thread, with nothing to do, sleeps until it is woken
        (from just before its last look for work, so it may still be on its way into the wait). */
    bool isMixingThreadAsleep() const noexcept            { return mixerAsleep.load(); }

    /** For tests: the mixing thread waits this long before each mix it starts, as on a stalled
        machine. */
    void holdBackMixesForTesting (int milliseconds) noexcept    { mixHoldBackMs = milliseconds; }

    /** For tests: mixes the mixing thread has begun to hold back, since construction. */
    int getHeldBackMixCount() const noexcept              { return heldBackMixes.load(); }

    //==============================================================================================
    /** The latency of the room that is heard: while an engine of another scheme waits for its
        fade to begin, the outgoing engine's. */
    int getLatencySamples() const noexcept                { return currentLatency.load(); }
    PartitionLayout getCurrentPartitionLayout() const noexcept;
    static PartitionLayout getPartitionLayout (const StereoConvolutionEngine* engine) noexcept;

    int getMixGeneration() const noexcept                 { return mixGeneration.load(); }
    int getMixStepSamples() const noexcept                { return mixStepSamples.load(); }
    float getSmoothingCoefficient() const noexcept        { return smoothingCoefficient.load(); }
    int getTruncationLength() const noexcept              { return computeTruncation (getCurrentPartitionLayout()); }
    int getFadeLength() const noexcept                    { return requestedFadeLength.load(); }
    bool hasCurrentEngine() const noexcept                { return hasEngine.load(); }
    bool hasEngineToPlay() const noexcept                 { return hasEngine.load() || pendingSlot.load() != nullptr; }

    /** The stage of the room that is heard: a room taken up with a hold (a mode change's) is
        heard once its fade begins. Keeps the last one while no engine plays. Any thread. */
    RoomStage getHeardStage() const noexcept              { return heardStage.load(); }
    bool isCrossfading() const noexcept                   { return crossfadeRemaining > 0; }
    Weights getTargetWeights() const noexcept;

    /** True once everything asked so far is heard: no room waits to take over, the weights
        have arrived at their targets, every stage plays a mix at them with the truncation in
        force, and no old engine waits to be freed. Call it from the thread that calls process
        (or while none does). */
    bool hasSettled() const noexcept;

    /** Engines alive in this process, in every convolver and every PreparedRoom. */
    static int countLiveEngines() noexcept;

    /** True when the summed squared weight change since the last mix calls for a new mix. */
    static bool exceedsRemixThreshold (const Weights& current, const Weights& rendered) noexcept
    {
        return BlendSchedule::exceedsRemixThreshold (current, rendered);
    }

    /** Per-segment truncation gains: a segment keeps gain 1 when it starts before the
        truncation point (or ends before the fade begins); every later segment is silent.
    */
    static std::vector<float> computeSegmentGains (int count, int segmentLength, int firstStart,
                                                   int truncation, int fadeLength);

private:
    /** What an engine is built for; a prepare or configure makes a new one. */
    struct Geometry
    {
        Config config;
        int maxBlockSize = 128;
        int serial = 0;
    };

    struct StageMix;

    using MixRequest = BlendSchedule::Request;

    /** One stage's mixes between the audio thread, which asks for them and takes them up, and
        the mixing thread, which writes them. The request is a sequence lock: its writer, the
        audio thread, never waits. */
    struct StageHandOver
    {
        StageHandOver() noexcept;

        std::atomic<juce::uint32> sequence { 0 };       // odd while a request is written
        std::array<std::atomic<float>, numComponents> weights;
        std::atomic<int> truncation { -1 }, fade { 0 };
        std::atomic<juce::uint64> slotSerial { 0 };
        std::atomic<juce::uint32> readySequence { 0 };  // the request the back arrays now hold
        std::atomic<juce::uint32> droppedSequence { 0 }; // a request the mixing thread gave up

        juce::uint32 write (const MixRequest&) noexcept;
        juce::uint32 read (MixRequest&) const noexcept;  // 0: none asked yet
    };

    void mixingThreadLoop();
    void takeRequests (EngineSlot& slot, std::array<StageMix, 2>& stages,
                       std::chrono::steady_clock::time_point& lastRequest) noexcept;
    void mixStagesPiece (EngineSlot& slot, std::array<StageMix, 2>& stages);
    void wakeMixingThread() noexcept;
    bool wakeMixingThreadIfAsleep() noexcept;
    bool mixStagePiece (EngineSlot& slot, StageMix& stage, size_t budgetBytes) const;
    void handBack (EngineSlot& slot, StageMix& stage) noexcept;

    enum class MixArrival { ready, notYet, dropped };

    void followCurrentSlot (const EngineSlot* slot) noexcept;
    void restartIfAsked (EngineSlot* slot) noexcept;
    void takeUpDueMixes (const EngineSlot& slot) noexcept;
    void postRequest (int stage, const MixRequest& request) noexcept;
    MixArrival arrivalOf (int stage) const noexcept;
    MixArrival waitForMix (int stage, const EngineSlot& slot) noexcept;
    BlendSchedule::Cut cutFor (const EngineSlot& slot) const noexcept;
    static BlendSchedule::StageTiming timeStage (const EngineSlot& slot, bool isTail, int mixStep) noexcept;

    std::unique_ptr<EngineSlot> buildSlot (std::shared_ptr<const ComponentIRs> components,
                                           std::shared_ptr<const void> componentOwner, const Weights& startWeights,
                                           const Geometry& geometry) const;
    /** The same room for the current geometry (under buildMutex); null when memory was refused. */
    std::unique_ptr<EngineSlot> tryRebuildSlot (const EngineSlot& source, const Weights& startWeights) const noexcept;
    std::unique_ptr<EngineSlot> takeForCurrentGeometry (PreparedRoom room);
    bool rebuildCurrentLocked (bool restarting);
    void replaceCurrentWhileSuspended (std::unique_ptr<EngineSlot> replacement);
    void endHandOverWhileSuspended() noexcept;
    void publishCurrent (const EngineSlot* slot) noexcept;
    void publishHeard (const EngineSlot* slot) noexcept;
    void pauseMixing() noexcept;
    void resumeMixing() noexcept;
    bool releaseLater (EngineSlot* slot) noexcept;
    void processCounted (StereoConvolutionEngine& engine, const juce::dsp::AudioBlock<const float>& input,
                         const juce::dsp::AudioBlock<float>& output) noexcept;
    void takeReleased (std::vector<std::unique_ptr<EngineSlot>>& into) noexcept;

    void applyTruncation (EngineSlot& slot, int truncationRequest, int fade) const;
    void renderMix (EngineSlot& slot, const Weights& weights) const;
    void processChunk (const juce::dsp::AudioBlock<const float>& input,
                       const juce::dsp::AudioBlock<float>& output) noexcept;
    void processPart (EngineSlot* current, const juce::dsp::AudioBlock<const float>& input,
                      const juce::dsp::AudioBlock<float>& output) noexcept;
    void releaseFadingWhenDone() noexcept;
    void takePendingEngine() noexcept;

    //==============================================================================================
    mutable std::mutex buildMutex;
    Geometry geometry;                             // guarded by buildMutex
    double sampleRate = 44100.0;
    int maxBlockSize = 128;                        // audio thread: read while it cannot run
    int numChannels = 2;

    // The audio thread owns current and fading; pending is handed over by one exchange.
    std::atomic<EngineSlot*> currentSlot { nullptr };
    std::atomic<EngineSlot*> pendingSlot { nullptr };
    EngineSlot* fadingSlot = nullptr;

    juce::AudioBuffer<float> crossfadeBuffer, dryInputBuffer;
    int crossfadeRemaining = 0;
    int crossfadeHold = 0;     // samples the outgoing engine still plays alone before the fade

    // Engines that end their life on the audio thread wait here for the mixing thread, which
    // frees them in pieces. When the queue is full (a starved mixing thread) the faded engine
    // stays with the audio thread, which hands it over at a later call; no new hand-over begins
    // meanwhile, so the audio thread never holds more than that one.
    static constexpr int releaseQueueSize = 16;
    std::array<EngineSlot*, releaseQueueSize> releaseQueue {};
    juce::AbstractFifo releaseFifo { releaseQueueSize };

    std::array<std::atomic<float>, numComponents> targetWeights;
    std::atomic<int> requestedTruncation { -1 };   // -1: none set
    std::atomic<float> truncationFraction { -1.0f }; // below 0: requestedTruncation holds
    std::atomic<int> truncationMinimum { 0 };
    std::atomic<int> requestedFadeLength { 256 };

    std::atomic<float> smoothingCoefficient { 0.15f };
    std::atomic<int> mixStepSamples { 441 };
    std::atomic<int> mixGeneration { 0 };
    std::atomic<int> currentLatency { 0 };
    PublishedSnapshot<RoomStage> heardStage;       // written by the audio thread, or while it is kept out
    std::atomic<bool> hasEngine { false };
    std::array<std::atomic<int>, 6> currentLayout;

    // The audio thread's clock and schedule: samples since the last restart, the weights' glide
    // and each stage's mixes. prepare and reset ask for a restart at the next call; a new engine
    // starts at its built blend.
    BlendSchedule blend;
    std::atomic<bool> restartRequested { true }, historyResetRequested { false };
    std::array<StageHandOver, 2> handOvers;
    std::atomic<bool> nonRealtime { false };
    std::atomic<int> lateMixes { 0 }, refusedMixes { 0 }, mixHoldBackMs { 0 }, releasesInProgress { 0 };
    std::atomic<int> mixingPasses { 0 }, heldBackMixes { 0 };
    ConvolutionWork workDone;

    // Every waker posts the signal after setting its flag, so no wake-up is lost, and posting
    // never blocks, so the audio thread may wake the mixing thread too. The audio thread posts
    // only while the mixing thread sleeps for longer than a poll (in real time), so a glide
    // costs it no system call.
    std::atomic<bool> mixerAsleep { false };
    WakeUpSignal mixWakeUp, mixReady;
    std::atomic<bool> mixingEnabled { false }, mixing { false }, stopRequested { false };
    std::thread mixingThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomConvolver)
};
