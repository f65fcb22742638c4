/*
 * Checks how room responses become the envelopes and band spectra of a spectral view, how that
 * view is scaled, and how the processor swaps rooms. Most tests build a synthetic decay with a
 * known answer and analyse it through a static call that returns an optional result. A model then
 * takes that result through adopt, after which blend can reweight its four responses by position.
 * Live levels go into a separate ring in the same model, which adopt empties. The layout tests are
 * pure arithmetic, and the last test runs a whole processor.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "core/SourceGeometry.h"
#include "editor/SpectralViewLayout.h"
#include "editor/SpectrogramModel.h"

#include <gtest/gtest.h>

namespace
{
    juce::AudioBuffer<float> exponentialDecay (double rate, double seconds, double tauSeconds)
    {
        juce::AudioBuffer<float> ir (1, (int) (rate * seconds));
        for (int n = 0; n < ir.getNumSamples(); ++n)
            ir.setSample (0, n, (float) std::exp (-n / (tauSeconds * rate)));
        return ir;
    }

    std::optional<SpectrogramAnalysis> analyseOne (const juce::AudioBuffer<float>& ir, double rate, float decay)
    {
        // One response fills all four slots, so tests can read slot 0 and need no blend weights.
        return SpectrogramModel::analyse ({ &ir, &ir, &ir, &ir }, rate, decay, 60.0f);
    }
}

TEST (SpectrogramModel, FrameCountAndHopFollowTheDecayTime)
{
    struct Case { float decay; double rate; int frames, hop; };
    // Frames are decay times 60 per second, at least 2, and the hop divides the decay's samples
    // among them, at least 1. So 1.5 s gives 90 frames of 72000 / 90 = 800 samples, and 0.01 s at
    // 44100 Hz gives 2 frames of 441 / 2, cut to 220.
    const Case cases[] = { { 1.5f, 48000.0, 90, 800 }, { 0.0f, 48000.0, 2, 1 }, { 10.0f, 96000.0, 600, 1600 }, { 0.01f, 44100.0, 2, 220 } };

    const auto ir = exponentialDecay (48000.0, 0.1, 0.02);
    for (const auto& c : cases)
    {
        const auto a = analyseOne (ir, c.rate, c.decay);
        ASSERT_TRUE (a.has_value());
        EXPECT_EQ (a->frameCount, c.frames) << c.decay;
        EXPECT_EQ (a->hopSamples, c.hop) << c.decay;
    }
}

TEST (SpectrogramModel, EnvelopeOfAnExponentialDecayFallsByItsTimeConstant)
{
    // Energy from sample i on is proportional to exp (-2 i / tau), so its root falls as exp (-i / tau).
    const double rate = 48000.0, tau = 0.1;
    const auto ir = exponentialDecay (rate, 2.0, tau);
    SpectrogramModel model;
    model.adopt (*analyseOne (ir, rate, 1.0f));

    ASSERT_EQ (model.getFrameCount(), 60);
    for (int f = 0; f < model.getFrameCount(); ++f)
    {
        // The hop is 800 samples and tau is 4800, so frame 6 should read exp (-1) = 0.368. Late
        // frames drop to about 5e-5, where the fixed part of the tolerance outweighs the relative
        // part.
        const auto expected = std::exp (-(double) f * model.getHopSamples() / (tau * rate));
        EXPECT_NEAR (model.getEnvelope()[(size_t) f], expected, 1.0e-4 + expected * 1.0e-3) << "frame " << f;
    }

    // A response shorter than the frames: zero envelope and flat spectra after its end.
    const auto shortIR = exponentialDecay (rate, 0.5, tau);
    // Half a second is 24000 samples, or 30 hops of 800. Frame 29 starts at 23200 and still has
    // energy after it, while frame 30 starts exactly at the end. The flat value 1/16 keeps the sum
    // of the 16 bands at one even where there is no signal.
    const auto a = analyseOne (shortIR, rate, 1.0f);
    EXPECT_GT (a->irEnvelopes[0][29], 0.0f);
    for (int f = 30; f < a->frameCount; ++f)
    {
        EXPECT_EQ (a->irEnvelopes[0][(size_t) f], 0.0f);
        EXPECT_FLOAT_EQ (a->irSpectra[0][(size_t) f][3], 1.0f / 16.0f);
    }

    // Silence: no envelope at all.
    juce::AudioBuffer<float> silent (1, 4800);
    silent.clear();
    // Silence has no energy to scale the envelope by, so frame 0 must read 0 and not the result of
    // dividing by zero.
    EXPECT_EQ (analyseOne (silent, rate, 0.1f)->irEnvelopes[0][0], 0.0f);
}

TEST (SpectrogramModel, SpectraSumToOneAndFindTheTone)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> tone (1, 48000);
    for (int n = 0; n < tone.getNumSamples(); ++n)
        tone.setSample (0, n, (float) std::sin (juce::MathConstants<double>::twoPi * 2000.0 * n / rate));

    const auto a = analyseOne (tone, rate, 0.5f);
    const auto& bands = a->irSpectra[0][0];
    float sum = 0.0f;
    for (auto v : bands)
        sum += v;

    EXPECT_NEAR (sum, 1.0f, 1.0e-5f);
    EXPECT_EQ (std::max_element (bands.begin(), bands.end()) - bands.begin(), 10);   // centred at 2000 Hz
    EXPECT_NEAR (a->bandCentres[10], 2000.0f, 0.5f);
    // 19845 Hz is 0.9 of the 22050 Hz Nyquist limit, so the top band stays below it at this lower
    // rate.
    EXPECT_NEAR (SpectrogramModel::computeBandCentres (44100.0)[15], 19845.0f, 0.5f);
}

TEST (SpectrogramModel, PositionBlendAtTheFourCornersIsThatCornersResponse)
{
    // Each corner decays at its own rate, so the blended envelope names the response it came from.
    const double rate = 48000.0;
    // The time constants are far enough apart to identify each response: at frame 7, 5600 samples
    // in, the envelopes read about 0.10, 0.31, 0.56 and 0.75, against a tolerance of 1e-5.
    const juce::AudioBuffer<float> irs[4] = { exponentialDecay (rate, 1.0, 0.05), exponentialDecay (rate, 1.0, 0.1),
                                               exponentialDecay (rate, 1.0, 0.2), exponentialDecay (rate, 1.0, 0.4) };   // A, centre, B, C
    SpectrogramModel model;
    model.adopt (*SpectrogramModel::analyse ({ &irs[0], &irs[1], &irs[2], &irs[3] }, rate, 0.5f, 60.0f));

    struct Corner { float x, y; int ir; };
    // Both (1, 0) and (-1, 0) expect response 0, since the view treats the two sides alike.
    const Corner corners[] = { { 0.0f, 0.0f, 1 }, { 1.0f, 0.0f, 0 }, { -1.0f, 0.0f, 0 }, { 1.0f, 1.0f, 2 }, { 0.0f, 1.0f, 3 } };

    for (const auto& c : corners)
    {
        const auto weights = SourceGeometry::computeViewBlendWeights (c.x, c.y, true);
        model.blend (weights.data(), 4);
        const auto single = SpectrogramModel::analyse ({ &irs[c.ir], &irs[c.ir], &irs[c.ir], &irs[c.ir] }, rate, 0.5f, 60.0f);

        for (int f = 0; f < model.getFrameCount(); f += 7)
            EXPECT_NEAR (model.getEnvelope()[(size_t) f], single->irEnvelopes[0][(size_t) f], 1.0e-5f) << c.x << ", " << c.y << " frame " << f;
    }

    // A weight count other than the analysis's changes nothing.
    const auto before = model.getEnvelope();
    const float two[2] = { 0.5f, 0.5f };
    model.blend (two, 2);
    EXPECT_EQ (model.getEnvelope(), before);
}

TEST (SpectrogramModel, LiveHistoryRingKeepsTheNewestTenSecondsAndANewRoomEmptiesIt)
{
    SpectrogramModel model;
    const float bands[16] = {};

    // One push more than the ring's 600 places: value 601 overwrites value 1 and leaves the write
    // index at 1. Age 0 is then the newest, 601, and age 599 the oldest left, 2.
    for (int i = 1; i <= SpectrogramModel::historyFrames + 1; ++i)
        model.pushLive (bands, (float) i);

    EXPECT_EQ (model.getLiveLevel (0), 601.0f);
    EXPECT_EQ (model.getLiveLevel (599), 2.0f);
    EXPECT_EQ (model.getLiveLevel (600), 0.0f);       // beyond the ring: nothing
    EXPECT_EQ (model.getLiveSpectrum (600), nullptr);
    EXPECT_EQ (model.getLiveWriteIndex(), 1);

    const auto ir = exponentialDecay (48000.0, 0.2, 0.05);
    model.adopt (*analyseOne (ir, 48000.0, 0.2f));
    EXPECT_EQ (model.getLiveLevel (0), 0.0f);
    EXPECT_EQ (model.getLiveWriteIndex(), 0);
}

TEST (SpectrogramModel, NothingToAnalyseOrAStoppedAnalysisGivesNoResult)
{
    juce::AudioBuffer<float> empty;
    EXPECT_FALSE (SpectrogramModel::analyse ({ &empty, &empty, nullptr, &empty }, 48000.0, 1.0f, 60.0f).has_value());

    const auto ir = exponentialDecay (48000.0, 1.0, 0.1);
    // The callback asks to stop from the start, so the analysis must return nothing and not a
    // partly filled result.
    EXPECT_FALSE (SpectrogramModel::analyse ({ &ir, &ir, &ir, &ir }, 48000.0, 1.0f, 60.0f, [] { return true; }).has_value());

    SpectrogramModel model;
    EXPECT_EQ (model.frameColour (0, nullptr).getARGB(), 0xff808080u);   // before an analysis
}

TEST (SpectralViewLayout, ZoomSpansGridStepsAndEditedValues)
{
    struct Spans { float decay; std::vector<float> spans; };
    for (const auto& c : { Spans { 10.0f, { 10, 5, 2.5f, 1, 0.5f } }, Spans { 1.5f, { 1.5f, 0.75f, 0.5f } }, Spans { 0.8f, { 0.8f, 0.4f } } })
    {
        const auto z = SpectralViewLayout::zoomSpansFor (c.decay);
        // Only the first count entries of the spans array are meaningful, so the comparison stops
        // there.
        EXPECT_EQ (std::vector<float> (z.spans.begin(), z.spans.begin() + z.count), c.spans) << c.decay;
    }

    EXPECT_FLOAT_EQ (SpectralViewLayout::gridStep (1.5f), 0.5f);
    EXPECT_FLOAT_EQ (SpectralViewLayout::gridStep (0.75f), 0.1f);
    EXPECT_FLOAT_EQ (SpectralViewLayout::gridStep (10.0f), 2.0f);

    // At 120 bpm a unit lasts 0.25 s, so 0.55 s is 2.2 units and lands on the quarter step 2.25.
    // An edit of 100 s stops at 63.75, one step short of 64, the value ReverbTime uses for full
    // length.
    EXPECT_FLOAT_EQ (SpectralViewLayout::beatUnitsFor (0.55f, 120.0), 2.25f);
    EXPECT_FLOAT_EQ (SpectralViewLayout::beatUnitsFor (100.0f, 120.0), 63.75f);
    EXPECT_FLOAT_EQ (SpectralViewLayout::reverbFractionFor (0.0f, 2.0f), 0.01f);
    // 5 s of a 2 s decay is held at 0.999, just short of 1, which ReverbTime treats as full
    // length.
    EXPECT_FLOAT_EQ (SpectralViewLayout::reverbFractionFor (5.0f, 2.0f), 0.999f);
}

TEST (RoomSnapshot, AKeptSnapshotOutlivesTheNextRoomAndIsPublishedBeforeTheVersion)
{
    LumiscaAudioProcessor processor;
    // The processor already has a room when constructed. Holding this pointer keeps that room's
    // responses alive through the swap, and the length and sample are noted beforehand to show
    // that the swap does not write into them.
    const auto first = processor.getRoomImpulseResponses();
    ASSERT_NE (first, nullptr);
    const auto firstLength = first->centre.getNumSamples();
    const auto firstSample = first->centre.getSample (0, 100);
    const auto version = processor.roomVersion.load();

    RoomLoadResult room;
    room.ok = true;
    room.roomId = "user:Other.wav";
    room.roomSampleRate = 44100.0;
    room.roomSize = { 10.0f, 8.0f, 3.0f };
    room.decaySeconds = 0.5f;
    room.listenerPosition = { 5.0f, 1.0f };
    room.frontSourcePosition = { 5.0f, 3.0f };
    room.impulseResponses.centre.setSize (2, 512);
    room.impulseResponses.centre.clear();
    room.impulseResponses.centre.setSample (0, 10, 0.5f);
    // The result is moved in, so room must not be read afterwards; the checks go through the
    // processor instead.
    processor.applyRoomLoadResult (std::move (room));

    EXPECT_EQ (processor.roomVersion.load(), version + 1);
    EXPECT_EQ (processor.getRoomImpulseResponses()->centre.getNumSamples(), 512);
    EXPECT_EQ (first->centre.getNumSamples(), firstLength);   // the old one is untouched
    EXPECT_EQ (first->centre.getSample (0, 100), firstSample);
}
