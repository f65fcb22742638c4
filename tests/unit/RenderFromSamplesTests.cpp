// A moving source through the whole processor: what is rendered depends on the input, the state
// and the automation alone. The same section sounds the same in calls of any size, offline and
// in real time, and every render starts from the same state whatever was played before it.
// The default room is positional, so the source's moves re-mix the room's blend.

#include "core/LumiscaAudioProcessor.h"
#include "core/Parameters.h"
#include "core/RoomLoadResult.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/StateChunkFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 512;

    /** The source is moved to (x, y) at the start of the call that begins at `sample`, as a
        host hands automation over. Every point lies on a multiple of 512 samples. */
    struct SourcePoint { int sample; float x, y; };
    using Automation = std::vector<SourcePoint>;

    juce::AudioBuffer<float> makeQuietNoise (int length, int seed)
    {
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (seed);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
        return buffer;
    }

    using StateChunkFixtures::setRealValue;

    void moveSource (LumiscaAudioProcessor& p, float x, float y)
    {
        setRealValue (p, ParameterIds::sourceLocationX, x);
        setRealValue (p, ParameterIds::sourceLocationY, y);
    }

    /** `input` through the processor in calls whose sizes `nextCallSize` gives (each cut at the
        next automation point), each point applied by `apply` where its call begins; `afterCall`
        is told each call's size. */
    template <typename Point, typename Apply>
    juce::AudioBuffer<float> renderCalls (LumiscaAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                          const std::function<int()>& nextCallSize, const std::vector<Point>& automation,
                                          Apply&& apply, const std::function<void (int)>& afterCall)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        size_t point = 0;

        for (int start = 0; start < output.getNumSamples();)
        {
            for (; point < automation.size() && automation[point].sample <= start; ++point)
                apply (automation[point]);

            auto n = juce::jmin (nextCallSize(), output.getNumSamples() - start);

            if (point < automation.size())
                n = juce::jmin (n, automation[point].sample - start);

            juce::AudioBuffer<float> call (output.getArrayOfWritePointers(), 2, start, n);
            p.processBlock (call, midi);
            start += n;
            afterCall (n);
        }

        return output;
    }

    /** The source moved as `automation` says; paced at the audio's own speed when `paced`. */
    juce::AudioBuffer<float> renderSection (LumiscaAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                            const std::function<int()>& nextCallSize, const Automation& automation,
                                            bool paced = false)
    {
        auto due = std::chrono::steady_clock::now();

        return renderCalls (p, input, nextCallSize, automation, [&p] (const SourcePoint& point) { moveSource (p, point.x, point.y); },
                            [&] (int n)
                            {
                                if (paced)
                                    std::this_thread::sleep_until (due += std::chrono::microseconds ((juce::int64) (1.0e6 * n / sampleRate)));
                            });
    }

    std::function<int()> callsOf (int size)
    {
        return [size] { return size; };
    }

    /** Calls of 1 to 512 samples, the same sequence in every run. */
    std::function<int()> varyingCalls()
    {
        auto random = std::make_shared<std::mt19937> (17u);
        return [random] { return std::uniform_int_distribution<int> (1, preparedBlock) (*random); };
    }

    /** The largest RMS of `a` - `b` relative to the RMS of `b`, over windows of 0.1 s. */
    double worstWindowDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        constexpr int window = (int) (sampleRate / 10);
        double worst = 0.0;

        for (int start = 0; start + window <= b.getNumSamples(); start += window)
        {
            double difference = 0.0, reference = 0.0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = start; i < start + window; ++i)
                {
                    const auto d = (double) a.getSample (ch, i) - (double) b.getSample (ch, i);
                    difference += d * d;
                    reference += (double) b.getSample (ch, i) * (double) b.getSample (ch, i);
                }

            worst = std::max (worst, std::sqrt (difference / std::max (reference, 1.0e-30)));
        }

        return worst;
    }

    const Automation sourceMoves { { 0, -0.6f, 0.1f }, { 12288, 0.8f, 0.9f }, { 36864, 0.0f, 0.5f } };

    /** A freshly loaded instance, prepared for a render; with `startAt`, the source stands
        there when it is prepared. */
    std::unique_ptr<LumiscaAudioProcessor> makePrepared (bool offline, const SourcePoint* startAt = nullptr)
    {
        auto p = std::make_unique<LumiscaAudioProcessor>();
        p->setNonRealtime (offline);

        if (startAt != nullptr)
            moveSource (*p, startAt->x, startAt->y);

        p->prepareToPlay (sampleRate, preparedBlock);
        return p;
    }
}

// Offline, the same section in calls of 512, of 64 and of varying sizes.
TEST (RenderFromSamples, AMovingSourceSoundsTheSameInCallsOfAnySize)
{
    const auto input = makeQuietNoise (72000, 5);   // 1.5 s
    const auto reference = renderSection (*makePrepared (true), input, callsOf (preparedBlock), sourceMoves);

    // The moves are heard: without them the section sounds otherwise.
    const auto still = renderSection (*makePrepared (true), input, callsOf (preparedBlock), { sourceMoves.front() });
    ASSERT_GT (worstWindowDifference (still, reference), 0.01);

    struct Case { const char* calls; std::function<int()> sizes; };
    const Case cases[] = { { "64", callsOf (64) }, { "varying", varyingCalls() }, { "512 again", callsOf (preparedBlock) } };

    for (const auto& c : cases)
    {
        const auto output = renderSection (*makePrepared (true), input, c.sizes, sourceMoves);
        EXPECT_LT (worstWindowDifference (output, reference), 1.0e-4) << "calls of " << c.calls;
    }
}

// In real time, at the audio's own speed, the section sounds as the offline render does when no
// mix came late; a machine too slow for that is told, not compared. The source stands where the
// section begins when playback starts, so that its first block needs no mix at once.
TEST (RenderFromSamples, InRealTimeAMovingSourceSoundsAsOffline)
{
    const auto input = makeQuietNoise (72000, 6);
    const auto* start = &sourceMoves.front();
    const auto reference = renderSection (*makePrepared (true), input, callsOf (preparedBlock), sourceMoves);

    for (int size : { 64, preparedBlock })
    {
        auto compared = false;

        for (int attempt = 0; attempt < 3 && ! compared; ++attempt)
        {
            auto p = makePrepared (false, start);
            const auto output = renderSection (*p, input, callsOf (size), sourceMoves, true);

            if (p->convolver.getLateMixCount() > 0)
                continue;

            EXPECT_LT (worstWindowDifference (output, reference), 1.0e-4) << "real time, calls of " << size;
            compared = true;
        }

        if (! compared)
            GTEST_SKIP() << "every real-time render had a mix come late (a machine too busy to play in real time)";
    }
}

// A bounce after playback (the host stops, then prepares again or resets, as it does before an
// offline render) sounds as a freshly loaded instance's bounce, and two bounces in a row are
// the same: nothing of what played before, nor of the glide it was in, is heard.
TEST (RenderFromSamples, EveryRenderStartsFromTheSameState)
{
    const auto input = makeQuietNoise (48000, 7);
    const auto section = callsOf (preparedBlock);

    auto fresh = makePrepared (true);
    const auto reference = renderSection (*fresh, input, section, sourceMoves);

    fresh->prepareToPlay (sampleRate, preparedBlock);
    EXPECT_LT (worstWindowDifference (renderSection (*fresh, input, section, sourceMoves), reference), 1.0e-4)
        << "a second bounce in a row";

    enum class Restart { prepare, reset };

    for (auto restart : { Restart::prepare, Restart::reset })
    {
        const auto what = restart == Restart::prepare ? "prepared again" : "reset";
        auto played = makePrepared (false);

        // Played in real time with the source elsewhere, stopped mid-glide.
        const Automation playback { { 0, 1.0f, 1.0f }, { 24576, -1.0f, 0.0f } };
        renderSection (*played, makeQuietNoise (30720, 8), callsOf (preparedBlock), playback);

        played->setNonRealtime (true);

        if (restart == Restart::prepare)
            played->prepareToPlay (sampleRate, preparedBlock);
        else
            played->reset();

        const auto bounce = renderSection (*played, input, section, sourceMoves);
        EXPECT_LT (worstWindowDifference (bounce, reference), 1.0e-4) << what;
    }
}

namespace
{
    /** A user IR's parameter set to `value` at the start of the call that begins at `sample`. */
    struct UserIRPoint { int sample; const char* id; float value; };

    /** A spatialised user IR playing in an instance prepared for an offline render, whose worker
        takes `workerDelayMs` more for each room it builds (a slow or busy machine). */
    std::unique_ptr<LumiscaAudioProcessor> makeUserIRPlaying (int workerDelayMs)
    {
        auto p = makePrepared (true);
        auto* raw = p.get();

        p->roomLoaderOverride = [raw, workerDelayMs] (const RoomLoadRequest& request)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (workerDelayMs));
            return raw->rebuildUserIR (request);
        };

        setRealValue (*p, ParameterIds::spatialiseUserIRs, 1.0f);
        p->applyRoomLoadResult (p->spatialiseUserIR ("Vault", StateChunkFixtures::makeResponse (2, 24000, sampleRate), sampleRate, sampleRate));
        return p;
    }

    /** `input` through the processor on a thread of its own, as a host's audio thread renders
        offline while its message thread runs, in calls that `nextCallSize` sizes (cut at each
        automation point, applied there on that thread); `slowHost` pauses now and then. */
    juce::AudioBuffer<float> renderOnAudioThread (LumiscaAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                                  const std::function<int()>& nextCallSize,
                                                  const std::vector<UserIRPoint>& automation, bool slowHost)
    {
        juce::AudioBuffer<float> output;
        std::atomic<bool> done { false };

        std::thread audio ([&]
        {
            int calls = 0;
            output = renderCalls (p, input, nextCallSize, automation,
                                  [&p] (const UserIRPoint& point) { setRealValue (p, point.id, point.value); },
                                  [&] (int)
                                  {
                                      if (slowHost && ++calls % 16 == 0)
                                          std::this_thread::sleep_for (std::chrono::milliseconds (20));
                                  });
            done = true;
        });

        // The render waits for the message loop as long as it takes: pumped until it ends.
        while (! done.load())
            TestEnvironment::pumpMessagesUntil ([&] { return done.load(); }, 60000);

        audio.join();
        return output;
    }
}

// The Spatialize switch and the Sound Stage size of a playing user IR, automated: each change of
// the switch rebuilds the room on the worker, and a change of the size moves its virtual room on
// the message thread. Offline, the render waits for them, so it sounds the same in calls of any
// size, at any speed of the host and of the worker.
TEST (RenderFromSamples, AutomatedUserIRSwitchAndSizeSoundTheSameOfflineAtAnySpeed)
{
    const auto input = makeQuietNoise (72000, 9);
    const std::vector<UserIRPoint> automation { { 9216, ParameterIds::userIRWidth, 19.0f },
                                                { 24576, ParameterIds::spatialiseUserIRs, 0.0f },
                                                { 43008, ParameterIds::spatialiseUserIRs, 1.0f } };

    const auto reference = renderOnAudioThread (*makeUserIRPlaying (0), input, callsOf (preparedBlock), automation, false);

    // The automation is heard: without it the section sounds otherwise.
    const auto still = renderOnAudioThread (*makeUserIRPlaying (0), input, callsOf (preparedBlock), {}, false);
    ASSERT_GT (worstWindowDifference (still, reference), 0.01);

    struct Case { const char* what; std::function<int()> sizes; int workerDelayMs; bool slowHost; };
    const Case cases[] =
    {
        { "calls of 64",                                    callsOf (64),           0,   false },
        { "calls of 1 to 512, a slow worker",               varyingCalls(),         150, false },
        { "calls of 512, a slow worker and a slow host",    callsOf (preparedBlock), 150, true },
    };

    for (const auto& c : cases)
    {
        const auto output = renderOnAudioThread (*makeUserIRPlaying (c.workerDelayMs), input, c.sizes, automation, c.slowHost);
        EXPECT_LT (worstWindowDifference (output, reference), 1.0e-4) << c.what;
    }
}

// A host that renders offline on a thread of its own while its message thread waits for the
// render (and so never runs the loop that follows the automation) gets its render, late, instead
// of a hang: each change is waited for at most a bounded time.
TEST (RenderFromSamples, AnOfflineRenderWhoseMessageThreadIsHeldEnds)
{
    const auto input = makeQuietNoise (16384, 3);
    const std::vector<UserIRPoint> automation { { 4096, ParameterIds::spatialiseUserIRs, 0.0f } };
    auto p = makeUserIRPlaying (0);

    juce::AudioBuffer<float> output;
    std::thread audio ([&]
    {
        output = renderCalls (*p, input, callsOf (preparedBlock), automation,
                              [&p] (const UserIRPoint& point) { setRealValue (*p, point.id, point.value); },
                              [] (int) {});
    });
    audio.join();   // the message loop is not run meanwhile

    EXPECT_EQ (output.getNumSamples(), input.getNumSamples());
    TestEnvironment::pumpMessagesUntil ([&] { return ! p->isRoomLoadPending(); }, 30000);
}
