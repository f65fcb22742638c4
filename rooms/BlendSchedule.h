#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    The audio thread's timetable for the blend of a room's six components, counted in samples
    so that what is heard depends on the samples alone, never on the host's call sizes or speed.

    - The clock: samples since the last restart, and a tick every mix step (10 ms of samples).
    - The glide: at each tick the weights move one smoothing step toward their targets, and land
      on them exactly once they have arrived.
    - The stages (head and tail of the engine): each plays one mix (`live`) and may have asked
      for another (`asked`) at a tick; that mix is due a fixed number of ticks later (the
      stage's lead) and is heard from its due sample on. A stage asks at most once per period.
    - The split of a call: samplesBeforeNextDue tells how much of a call to process before the
      next mix falls due, so that the mix is taken up exactly at its sample whatever the calls.
    - A restart (prepare, reset): the clock starts anew at the next call's first sample and the
      blend starts at the targets in force then, with no glide from before; a stage that plays
      another blend asks for one due at once.

    Pure: no threads, engines or clocks of its own; its owner calls it from the audio thread
    (or while that is kept out) and hands the mixes asked for to whoever writes them.
*/
class BlendSchedule
{
public:
    static constexpr int numComponents = 6;
    static constexpr int numStages = 2;          // [0] head, [1] tail
    static constexpr int minimumLeadTicks = 4;   // room for a sleep's granularity (up to 16 ms on Windows)
    static constexpr float settledDistance = 1.0e-4f;   // weights this close to their targets have arrived
    static constexpr float remixThreshold = 0.05f * 0.05f;

    using Weights = std::array<float, numComponents>;
    using StageMask = std::array<bool, numStages>;

    /** What a stage's arrays hold or are to hold: a blend, the cut it was mixed with and the
        engine it is for. */
    struct Request
    {
        Weights weights {};
        int truncation = -1, fade = 0;
        juce::uint64 slotSerial = 0;
    };

    /** The cut a mix is made with: the truncation point (-1: none) and its fade. */
    struct Cut
    {
        int truncation = -1, fade = 0;
    };

    /** How a stage's mixes are timed: lead, from asking to hearing; period, between two asks. */
    struct StageTiming
    {
        bool present = false;
        int leadTicks = minimumLeadTicks, periodTicks = minimumLeadTicks;
    };

    struct Stage
    {
        StageTiming timing;
        Request live, asked;
        bool inFlight = false, late = false;
        juce::uint32 askedSequence = 0;     // the owner's number for `asked`
        juce::int64 dueSample = 0, nextStartTick = 0;
    };

    /** The timing of a stage whose engines take blocks of `blockSize` and whose mix writes
        `mixBytes` in pieces of `pieceBytes`, at `mixStep` samples per tick. */
    static StageTiming timeStage (size_t blockSize, size_t mixBytes, size_t pieceBytes, int mixStep) noexcept;

    /** True when the summed squared weight change since the last mix calls for a new mix. */
    static bool exceedsRemixThreshold (const Weights& current, const Weights& rendered) noexcept;

    /** Moves `current` one smoothing step toward `targets`; true once it has arrived, and then
        it lands exactly on them. */
    static bool glide (Weights& current, const Weights& targets, float coefficient) noexcept;

    //==============================================================================================
    /** The clock starts anew at the next call (begin), with ticks every `mixStep` samples; what
        was asked is forgotten (the stages keep what they play). */
    void restart (int mixStep) noexcept;
    bool isRestartPending() const noexcept          { return restartPending; }

    /** A new engine plays the request it was built with and glides on from its blend. */
    void follow (const Request& built, const std::array<StageTiming, numStages>& timings) noexcept;
    void forget() noexcept                          { serial = 0; }
    juce::uint64 getFollowedSerial() const noexcept { return serial; }

    /** The first call after a restart: the blend is at `targets`, arrived; every stage that
        plays another blend or cut asks for it, due at once. Returns the stages that ask. */
    StageMask begin (const Weights& targets, const Cut& cut) noexcept;

    //==============================================================================================
    /** Of a call with `available` samples left, how many to process before the next mix falls
        due (all of them when none falls due within, but never more than the shortest lead).
        At least 1. */
    int samplesBeforeNextDue (int available) const noexcept;

    /** In flight and due at or before the current sample. */
    bool isDue (int stage) const noexcept;

    /** The stage's asked mix is heard from now on. */
    void takeUp (int stage) noexcept;

    /** The due mix is not there: true the first time for this mix (never for one asked at a
        restart, which no machine could have ready at once). */
    bool markLate (int stage) noexcept;

    /** The asked mix will not come (refused or given up): the stage asks again at its next
        chance. */
    void drop (int stage) noexcept;

    /** Advances the clock by `numSamples`; each tick reached moves the glide toward `targets`
        and may ask for mixes: onAsk (stage, request) is called for each. */
    template <typename OnAsk>
    void advance (int numSamples, const Weights& targets, float coefficient, const Cut& cut, OnAsk&& onAsk) noexcept
    {
        position += numSamples;

        for (; position >= nextTickSample; nextTickSample += mixStep)
        {
            const auto asking = tick (nextTickSample, targets, coefficient, cut);

            for (int s = 0; s < numStages; ++s)
                if (asking[(size_t) s])
                    onAsk (s, stages[(size_t) s].asked);
        }
    }

    //==============================================================================================
    const Stage& getStage (int stage) const noexcept    { return stages[(size_t) stage]; }
    Stage& getStage (int stage) noexcept                { return stages[(size_t) stage]; }
    const Weights& getGlide() const noexcept            { return glideWeights; }
    bool hasArrived() const noexcept                    { return glideArrived; }
    juce::int64 getPosition() const noexcept            { return position; }
    juce::int64 getTickCount() const noexcept           { return tickCount; }

    /** Every present stage plays the glide's blend with this cut and asks for nothing. */
    bool playsTheGlide (const Cut& cut) const noexcept;

private:
    StageMask tick (juce::int64 tickSample, const Weights& targets, float coefficient, const Cut& cut) noexcept;
    void ask (Stage& stage, const Request& wanted, juce::int64 dueSample) noexcept;

    /** Every present stage with no mix in flight for which dueFor (stage, the glide's request)
        gives a due sample asks for that request, due then. */
    template <typename DueFor>
    StageMask askWhere (const Cut& cut, DueFor&& dueFor) noexcept;

    int mixStep = 441;
    juce::int64 position = 0, nextTickSample = 441, tickCount = 0;
    bool restartPending = true;
    Weights glideWeights {};
    bool glideArrived = true;
    juce::uint64 serial = 0;
    std::array<Stage, numStages> stages;
};
