// The blend's timetable on its own: ticks, glide, requests, due samples, take-ups and the split
// of a call. The rule it keeps is that a mix is heard from its due sample, whatever the calls.

#include "rooms/BlendSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace
{
    using Weights = BlendSchedule::Weights;
    using Timings = std::array<BlendSchedule::StageTiming, BlendSchedule::numStages>;

    // Samples from one tick to the next. Leads and periods below are in ticks, so a lead of 4
    // ticks is 4 * 480 = 1920 samples.
    constexpr int step = 480;
    constexpr float coefficient = 0.1f;
    const BlendSchedule::Cut noCut {};

    // Each blend puts its whole weight in a single slot. Moving from one to another therefore
    // changes two weights by 1, and the exact comparisons of weights below meet no rounding in the
    // targets themselves.
    const Weights left { 1, 0, 0, 0, 0, 0 }, centre { 0, 1, 0, 0, 0, 0 }, back { 0, 0, 0, 1, 0, 0 };

    // Times are in ticks, the lead before the period. Both stages are marked present; a schedule
    // without a tail needs a default StageTiming in its place.
    Timings bothStages (int headLead, int headPeriod, int tailLead, int tailPeriod)
    {
        return { BlendSchedule::StageTiming { true, headLead, headPeriod }, BlendSchedule::StageTiming { true, tailLead, tailPeriod } };
    }

    /** A schedule following engine 7, built at `built` with no cut, restarted and begun at `targets`. */
    BlendSchedule makeBegun (const Weights& built, const Weights& targets, const Timings& timings)
    {
        // The order counts: follow says what the engine plays, restart leaves a restart pending,
        // and begin settles it at the targets. With `built` equal to `targets` and no cut, begin
        // finds nothing to mix, so the schedule starts idle.
        BlendSchedule schedule;
        schedule.follow ({ built, -1, 0, 7 }, timings);
        schedule.restart (step);
        schedule.begin (targets, noCut);
        return schedule;
    }

    /** What happened at which sample: a stage asked for a mix due then ('a') or took one up ('t'). */
    struct Event
    {
        char what;
        int stage;
        juce::int64 sample;
        // Needed to compare whole event lists. The sample takes part, so two runs agree only if
        // the same stages acted in the same order at the same positions.
        bool operator== (const Event& o) const { return what == o.what && stage == o.stage && sample == o.sample; }
    };

    /** Plays `total` samples as the convolver does, in calls that `nextCall` sizes, with the
        targets moving at the given samples (the calls are cut there, as a host hands automation
        over at a call's start); every mix is ready when due. */
    std::vector<Event> play (const std::function<int()>& nextCall, int total,
                             const std::vector<std::pair<int, Weights>>& moves)
    {
        // The head asks at most every 4 ticks (1920 samples) and the tail every 18 (8640), with
        // leads of 4 and 6. A run thus mixes due samples of two different rhythms.
        auto schedule = makeBegun (left, left, bothStages (4, 4, 6, 18));
        std::vector<Event> events;
        Weights targets = left;
        size_t move = 0;

        for (int start = 0; start < total;)
        {
            // Moves must be sorted by sample. Since calls are cut at each move, `start` lands
            // exactly on it: with calls of 4096 and a move at 4608, the second call shrinks to 512
            // samples and the third starts with the new targets.
            while (move < moves.size() && moves[move].first <= start)
                targets = moves[move++].second;

            auto n = juce::jmin (nextCall(), total - start);
            // The loop above used up the moves at or before `start`, so this difference is at
            // least 1 and the call cannot shrink to nothing.
            if (move < moves.size())
                n = juce::jmin (n, moves[move].first - start);

            for (int done = 0; done < n;)
            {
                // Due mixes are taken up before the next part is measured. One left in flight
                // would count as late, and a late mix no longer splits the call.
                for (int s = 0; s < BlendSchedule::numStages; ++s)
                {
                    if (! schedule.isDue (s))
                        continue;

                    EXPECT_EQ (schedule.getStage (s).dueSample, schedule.getPosition()) << "a mix taken up after its due sample";
                    events.push_back ({ 't', s, schedule.getPosition() });
                    schedule.takeUp (s);
                }

                const auto part = schedule.samplesBeforeNextDue (n - done);
                schedule.advance (part, targets, coefficient, noCut, [&] (int s, const BlendSchedule::Request&)
                {
                    // The callback records the due sample, not the position of the part that
                    // crossed the tick. The part depends on the call sizes; the due sample must
                    // not.
                    events.push_back ({ 'a', s, schedule.getStage (s).dueSample });
                });
                done += part;
            }

            start += n;
        }

        return events;
    }
}

TEST (BlendSchedule, AMixIsHeardFromItsDueSampleWhateverTheCallSizes)
{
    // The first move falls between ticks (4608 / 480 = 9.6), the second exactly on tick 64. Both
    // are multiples of 512, so the reference run's calls are not cut by them.
    const std::vector<std::pair<int, Weights>> moves { { 4608, back }, { 30720, centre } };
    constexpr int total = 96000;

    // std::function copies its lambda, so the generator is held by a shared pointer and the copies
    // go on drawing from one sequence. The fixed seed makes the run repeatable.
    auto random = std::make_shared<std::mt19937> (3u);
    struct Case { const char* calls; std::function<int()> next; };
    const Case cases[] = {
        { "64",        [] { return 64; } },
        { "1",         [] { return 1; } },
        { "varying",   [random] { return std::uniform_int_distribution<int> (1, 700) (*random); } },
        { "4096",      [] { return 4096; } },
    };

    const auto reference = play ([] { return 512; }, total, moves);
    // Guards the comparison below: if the moves asked for nothing, equal but nearly empty event
    // lists would prove little.
    ASSERT_GT (std::count_if (reference.begin(), reference.end(), [] (const Event& e) { return e.what == 't'; }), 4)
        << "the moves ask for mixes";

    for (const auto& c : cases)
        EXPECT_EQ (play (c.next, total, moves), reference) << "calls of " << c.calls;
}

TEST (BlendSchedule, ACallIsSplitAtTheNextDueSample)
{
    // `due` is indexed by stage, so it holds at most numStages entries; an empty list leaves both
    // stages idle.
    struct Case { const char* what; int advanceBy; std::vector<juce::int64> due; int available; int expected; };
    // Worked out for the earlier of two: at position 100 the mixes are 900 - 100 = 800 and 350 -
    // 100 = 250 samples away, so the call is split at 250. A mix due at 300 when the position is
    // 300 has no samples left before it and does not limit the call.
    const Case cases[] = {
        { "nothing in flight: the whole call",         0,    {},           512, 512 },
        { "due inside the call: up to it",             0,    { 300 },      512, 300 },
        { "the earlier of two",                        100,  { 900, 350 }, 512, 250 },
        { "due beyond the call: the whole call",       0,    { 2000 },     512, 512 },
        { "a long call: no more than the shortest lead", 0,  {},           4096, 4 * step },
        { "due already (late): the whole call",        300,  { 300 },      512, 512 },
        { "one sample left: one",                      0,    { 300 },      1,   1 },
    };

    for (const auto& c : cases)
    {
        auto schedule = makeBegun (left, left, bothStages (4, 4, 4, 4));
        // The largest advance is 300 samples, short of the first tick at 480, so no stage asks for
        // a mix of its own and only the due samples planted below count.
        schedule.advance (c.advanceBy, left, coefficient, noCut, [] (int, const BlendSchedule::Request&) {});

        for (size_t s = 0; s < c.due.size(); ++s)
        {
            auto& stage = schedule.getStage ((int) s);
            stage.inFlight = true;
            stage.dueSample = c.due[s];
        }

        EXPECT_EQ (schedule.samplesBeforeNextDue (c.available), c.expected) << c.what;
    }
}

TEST (BlendSchedule, ARestartBeginsAtTheTargetsWithNoGlideFromBefore)
{
    const BlendSchedule::Cut cut { 9000, 256 };
    struct Case
    {
        const char* what;
        Weights live; BlendSchedule::Cut liveCut; Timings timings; juce::uint64 serial;
        bool headAsks, tailAsks;
    };
    // begin gets `left` and `cut` in every row, so a row asks for mixes only where the live blend
    // or the live cut differs from these. A serial of 0 stands for no engine, and then even a
    // different blend asks for nothing.
    const Case cases[] = {
        { "the engine plays the targets: no mix",          left, cut,    bothStages (4, 4, 6, 18),                 7, false, false },
        { "another blend: both stages, due at once",       back, cut,    bothStages (4, 4, 6, 18),                 7, true,  true },
        { "another cut: both stages",                      left, noCut,  bothStages (4, 4, 6, 18),                 7, true,  true },
        { "no tail: the head alone",                       back, cut,    Timings { BlendSchedule::StageTiming { true, 4, 4 }, {} }, 7, true, false },
        { "no engine: nothing asked",                      back, cut,    bothStages (4, 4, 6, 18),                 0, false, false },
    };

    for (const auto& c : cases)
    {
        BlendSchedule schedule;
        schedule.follow ({ c.live, c.liveCut.truncation, c.liveCut.fade, c.serial }, c.timings);

        // Played, mid-glide and with a mix in flight, when the host restarts.
        schedule.advance (5 * step, back, coefficient, cut, [] (int, const BlendSchedule::Request&) {});
        schedule.restart (step);
        EXPECT_TRUE (schedule.isRestartPending());
        // The restart itself forgets mixes in flight, before begin is called. A mix asked for on
        // the old timeline would otherwise carry a due sample that means nothing on the new one.
        EXPECT_FALSE (schedule.getStage (0).inFlight || schedule.getStage (1).inFlight) << c.what;

        const auto asks = schedule.begin (left, cut);
        // Exact equality: the five ticks towards `back` above must leave no trace in the glide.
        EXPECT_EQ (schedule.getGlide(), left) << c.what;
        EXPECT_TRUE (schedule.hasArrived()) << c.what;
        EXPECT_EQ (schedule.getPosition(), 0) << c.what;
        EXPECT_EQ (asks[0], c.headAsks) << c.what;
        EXPECT_EQ (asks[1], c.tailAsks) << c.what;

        for (int s = 0; s < BlendSchedule::numStages; ++s)
            if (asks[(size_t) s])
            {
                EXPECT_TRUE (schedule.isDue (s)) << c.what << ": due at the first sample";
                EXPECT_EQ (schedule.getStage (s).asked.weights, left) << c.what;
                // After a restart the mix is due at sample 0, with no lead in which to prepare it,
                // so markLate does not count it. In the running case further down, the same call
                // returns true once.
                EXPECT_FALSE (schedule.markLate (s)) << c.what << ": not ready at once is not late";
            }

        // The next tick comes a whole step after the restart.
        int ticks = 0;
        // Only the difference is checked, so the test does not depend on whether the tick count
        // itself starts again.
        const auto before = schedule.getTickCount();
        schedule.advance (step - 1, left, coefficient, cut, [] (int, const BlendSchedule::Request&) {});
        ticks += (int) (schedule.getTickCount() - before);
        EXPECT_EQ (ticks, 0) << c.what;
        schedule.advance (1, left, coefficient, cut, [] (int, const BlendSchedule::Request&) {});
        EXPECT_EQ (schedule.getTickCount(), before + 1) << c.what;
    }
}

TEST (BlendSchedule, AStageAsksOncePerPeriodAndAgainAtOnceAfterADrop)
{
    // Both stages have a lead of 4 ticks and a period of 6, so they act alike and it is enough to
    // record the head.
    auto schedule = makeBegun (left, left, bothStages (4, 6, 4, 6));
    std::vector<juce::int64> asked;
    const auto tick = [&] (const Weights& targets)
    {
        // Each call passes exactly one step, so it crosses one tick and the tick count read in the
        // callback is the number of the tick that asked.
        schedule.advance (step, targets, 0.5f, noCut, [&] (int s, const BlendSchedule::Request&)
        {
            if (s == 0)
                asked.push_back (schedule.getTickCount());
        });
    };

    tick (back);                               // tick 1 asks, due at tick 5
    for (int t = 2; t <= 5; ++t) tick (back);  // in flight: no more asks
    ASSERT_TRUE (schedule.isDue (0));
    EXPECT_TRUE (schedule.markLate (0)) << "not there when due: late, counted once";
    EXPECT_FALSE (schedule.markLate (0));
    schedule.takeUp (0);
    tick (back);                               // tick 6: the period (6 ticks) has not passed
    tick (back);                               // tick 7 asks again
    ASSERT_TRUE (schedule.getStage (0).inFlight);
    schedule.drop (0);                         // refused: asked again at the next tick
    tick (back);

    // The period runs from the ask, not from the take-up: 1 + 6 = 7. After the drop the stage does
    // not wait until 13 but asks at tick 8.
    EXPECT_EQ (asked, (std::vector<juce::int64> { 1, 7, 8 }));
}

TEST (BlendSchedule, TheGlideLandsExactlyOnItsTargets)
{
    Weights weights = left;
    int ticks = 0;

    // glide changes the weights in place and returns true on arrival. The assertion ends the test
    // if it never arrives, instead of looping for ever.
    while (! BlendSchedule::glide (weights, back, 0.0952f))
        ASSERT_LT (++ticks, 200);

    // Steps that each cover a part of the remaining way only come closer and closer, so exact
    // equality needs a last step that lands on the targets. After 50 steps of 0.0952, 0.9048 to
    // the power of 50, about 0.7 percent, still remains.
    EXPECT_EQ (weights, back);
    EXPECT_GT (ticks, 50) << "a step of about a tenth of the way";
}

TEST (BlendSchedule, LeadAndPeriodFollowTheMixesSizeAndTheStagesBlock)
{
    constexpr size_t piece = 2 << 20;
    struct Case { const char* what; size_t blockSize, bytes; int lead, period; };
    // The period is the stage's block in ticks, rounded up, but not less than the lead. 8192 / 480
    // = 17.07 gives 18. 481 samples give 2 ticks, which the lead of 4 raises to 4. Five pieces
    // raise the lead to 6, and the period follows although a block of 256 lasts less than a tick.
    const Case cases[] = {
        { "a small head: the minimum lead",      256,  100000,      4, 4 },
        { "a mix of five pieces: two more",      256,  5 * piece,   6, 6 },
        { "a tail block of 8192: 18 ticks",      8192, piece,       4, 18 },
        { "a block just over a tick: 2 ticks",   481,  piece,       4, 4 },
    };

    for (const auto& c : cases)
    {
        const auto timing = BlendSchedule::timeStage (c.blockSize, c.bytes, piece, step);
        EXPECT_TRUE (timing.present) << c.what;
        EXPECT_EQ (timing.leadTicks, c.lead) << c.what;
        EXPECT_EQ (timing.periodTicks, c.period) << c.what;
    }
}
