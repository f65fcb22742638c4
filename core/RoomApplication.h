#pragma once

#include "core/ConvolverModes.h"
#include "core/DeferredMessageThreadAction.h"
#include "rooms/RoomConvolver.h"

#include <atomic>
#include <mutex>

class LumiscaAudioProcessor;
struct RoomLoadResult;

/**
    The second half of a processor's room loading: what happens when a room takes over. The
    room loader reads and builds a room; this makes it the processor's room (identity, values,
    engine, publication, callbacks) or reports why not. Every way an engine takes over goes
    through takeOver (a synchronous load, a worker's load, a sync, a user WAV, a reload after a
    sample-rate change, a convolver mode change), so each of them cuts the new room by the
    current reverb time at the new room's own length, reports the new latency and tail, and
    hands the convolver the room's stage with its engine: the direct sound glides into the new
    room's distance when that room is heard (a room that waits for a mode change's hold waits
    with its direct sound). A room refused the memory to be taken up changes nothing and says so.

    Threads:
    - apply, changeConvolverMode: the message thread, or a host's thread that constructs,
      prepares or restores the processor; each holds the room loader's application lock
      throughout;
    - updateTail, getTailSeconds, getReportedLatency: any thread, lock-free (the audio thread re-truncates under
      automation); the host hears of a new tail on the message thread;
    - followHeardLatency: the audio thread; the host hears of the latency on the message thread;
      every report of the latency (that one, and a take-over's or mode change's on its own
      thread) is made with no lock of ours held, when the application lock is next free, by one
      thread at a time;
    - the mode change builds its engine on the room loader's worker and takes it over on the
      message thread.
*/
class RoomApplication
{
public:
    explicit RoomApplication (LumiscaAudioProcessor& owner);

    /** Who tells the user that a room was refused the memory to be taken up: this, as a load
        that failed, or the caller, for a room the user did not ask for (the playing one rebuilt). */
    enum class Refusal { reportedAsFailedLoad, leftToCaller };

    /** Makes a load result the current room, or reports its failure (keeping the room); false
        when the room was not taken up. */
    bool apply (RoomLoadResult result, Refusal refusal = Refusal::reportedAsFailedLoad);

    /** Switches the convolver to a mode's scheme. While a room plays, the room is built again
        for the new scheme on the worker and crossfaded in as a new room is, so nothing goes
        silent; otherwise (preparing, no room yet) the scheme is applied at once. */
    void changeConvolverMode (const ConvolverModeInfo& mode, bool whilePlaying);

    /** Tells the user, as an error, when the convolver's prepare or configure was refused the
        memory for its new engine (false from it): whether the room plays on as it was or the
        reverb is silent. Any thread. */
    void reportIfEngineRefused (bool built);

    /** The scheme of a mode at a maximum block size, with no engine built: a two-stage mode
        whose tail would start inside the head's latency runs as one stage at that latency. */
    static RoomConvolver::Config resolveConvolverMode (const ConvolverModeInfo& mode, int maxBlockSize) noexcept;

    /** A user WAV impulse response's id ("user:" and its path). */
    static bool isUserRoom (const juce::String& id);

    /** The part of an id after its first ':', or the whole id when nothing follows one. */
    static juce::String roomNameOf (const juce::String& id);

    /** Recomputes the tail from the playing room, the reverb time and the direct path. */
    void updateTail() noexcept;

    /** Audio thread, after each block's room path: a latency that the room heard has and the
        host was not told of yet is reported from the message thread, with the tail. */
    void followHeardLatency() noexcept;

    /** The latency last reported to the host; any thread. */
    int getReportedLatency() const noexcept    { return latency.load(); }

    /** The only writer of the host's latency value: run by whoever lets the application lock
        go, with no lock of ours held. */
    void reportLatencyIfDue();
    bool isLatencyReportDue() const noexcept   { return latencyReportDue.load(); }

    /** Stops the tail's and the latency's notifications for good, waiting for a running one. */
    void stopNotifications();

    /** The playing room's audible length after truncation plus the direct path's largest delay. */
    double getTailSeconds() const noexcept     { return tailSeconds.load(); }

private:
    void applyFailed (const RoomLoadResult& result);
    void applyRefused (RoomLoadResult& result);   // the memory for its engine was refused
    /** Hands a room's engine to the convolver with the stage its direct sound is to have; false
        (nothing changed) when it was refused the memory to be taken up. */
    bool takeOver (RoomConvolver::PreparedRoom room, bool crossfade, const RoomStage& stage);
    /** Has the host (and the bypass) told the latency the convolver has, as soon as the
        application lock is free. Any thread but the audio thread. */
    void reportHeardLatency();
    void takeOverModeEngine (RoomConvolver::PreparedRoom room, int request, int roomVersionBuiltFrom,
                             int modeNumber, juce::String modeName);
    void announceMode (int modeNumber, const juce::String& modeName);

    LumiscaAudioProcessor& processor;

    // The room that plays (or is about to, once the audio thread takes it), for the tail.
    std::atomic<int> roomSpan { 0 }, roomLength { 0 }, latency { 0 };
    std::atomic<int> modeRequests { 0 };
    std::uint32_t stageTags = 0;   // under the application lock
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<double> reportedTailSeconds { 0.0 };
    std::atomic<bool> latencyReportDue { false }, reportingLatency { false };

    DeferredMessageThreadAction tailNotification, latencyNotification;

    JUCE_DECLARE_NON_COPYABLE (RoomApplication)
};
