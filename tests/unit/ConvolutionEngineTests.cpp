/*
 * Compares the convolution engines with a reference: a direct convolution in double precision,
 * within a tolerance, or a second engine, often bit for bit. Seeded noise is sent through
 * runEngine or runStereo in calls of a chosen size, and the output is then compared. The engines
 * keep their input history from call to call, so a test builds new engines where it needs silence,
 * and continues the same ones where it checks a swap, a reset or a hand-over. The stereo tests
 * that run over the convolver modes take their sizes from modeGeometry.
 */
#include "core/ConvolverModes.h"
#include "rooms/PartitionedConvolutionEngine.h"
#include "rooms/PreparedSpectrumTransform.h"
#include "rooms/StereoConvolutionEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    using Signal = std::vector<float>;

    // The same length and seed give the same noise, so a failure can be repeated. Samples lie
    // between -1 and 1 and are scaled by exp (-decayPerSample * i); the default of 0 leaves them
    // at full level throughout.
    Signal makeNoise (size_t length, juce::int64 seed, float decayPerSample = 0.0f)
    {
        juce::Random random (seed);
        Signal signal (length);

        for (size_t i = 0; i < length; ++i)
            signal[i] = (random.nextFloat() * 2.0f - 1.0f) * std::exp (-decayPerSample * (float) i);

        return signal;
    }

    // Reference convolution in double precision; an empty response is a unit impulse.
    Signal convolveDirectly (const Signal& input, const Signal& response, size_t delay = 0)
    {
        const Signal unit { 1.0f };
        const auto& h = response.empty() ? unit : response;
        Signal output (input.size(), 0.0f);

        // Samples before `delay` keep their zeros, which is just what an engine with added latency
        // should give in its first block.
        for (size_t n = delay; n < input.size(); ++n)
        {
            double sum = 0.0;
            const auto t = n - delay;

            // The bound k <= t treats the input before its first sample as silence. The output is
            // as long as the input, so whatever of the response rings on after it is not computed.
            for (size_t k = 0; k < h.size() && k <= t; ++k)
                sum += (double) h[k] * (double) input[t - k];

            output[n] = (float) sum;
        }

        return output;
    }

    float peakOf (const Signal& s)
    {
        float peak = 0.0f;

        for (auto v : s)
            peak = std::max (peak, std::abs (v));

        return peak;
    }

    // Largest difference, relative to the larger of the reference's peak and 1.
    float relativeError (const Signal& actual, const Signal& expected)
    {
        float worst = 0.0f;

        for (size_t i = 0; i < std::min (actual.size(), expected.size()); ++i)
            worst = std::max (worst, std::abs (actual[i] - expected[i]));

        // A difference of 2e-5 against a peak of 10 counts as 2e-6 and passes the tolerance.
        // Against a peak of 0.1 it stays 2e-5 and fails, because the divisor never drops below 1.
        return worst / std::max (1.0f, peakOf (expected));
    }

    // About forty times the spacing of floats at 1. It allows for the different rounding of a
    // direct sum and a transform; tests that compare engines doing the same arithmetic demand
    // equality instead.
    constexpr float tolerance = 5.0e-6f;

    // spread: added latency with every block's work spread over the following block's calls.
    enum class Variant { zeroLatency, addedLatency, spread };

    constexpr Variant allVariants[] = { Variant::zeroLatency, Variant::addedLatency, Variant::spread };

    // A spread engine spreads from minimumSpreadBlockSize on: smaller requests are raised to it.
    std::unique_ptr<PartitionedConvolutionEngine> makeEngine (const Signal& response, size_t block, Variant variant)
    {
        // The engine must later be run with the same variant, because runEngine picks the
        // processing call from it: zero latency has a call of its own, the other two share one.
        if (variant != Variant::spread)
            return std::make_unique<PartitionedConvolutionEngine> (response.data(), response.size(), block);

        return std::make_unique<PartitionedConvolutionEngine> (response.data(), response.size(),
                                                               std::max (block, PartitionedConvolutionEngine::minimumSpreadBlockSize),
                                                               PartitionedConvolutionEngine::Scheduling::spread);
    }

    // Processes the samples from `begin` up to `end` and returns only their output, so output[0]
    // belongs to input[begin]. The engine carries on from where it was: a run over 0 to 1700
    // followed by one from 1700 is one continuous stream, and a test can act on the engine in
    // between.
    Signal runEngine (PartitionedConvolutionEngine& engine, Variant variant, const Signal& input,
                      size_t callSize, size_t begin = 0, size_t end = SIZE_MAX)
    {
        end = std::min (end, input.size());
        Signal output (end - begin);

        for (size_t start = begin; start < end; start += callSize)
        {
            // The last call takes what is left and may be shorter than callSize.
            const auto n = std::min (callSize, end - start);

            if (variant == Variant::zeroLatency)
                engine.processSamples (input.data() + start, output.data() + start - begin, n);
            else
                engine.processSamplesWithAddedLatency (input.data() + start, output.data() + start - begin, n);
        }

        return output;
    }

    juce::AudioBuffer<float> makeStereoResponse (int length, juce::int64 seed)
    {
        // Noise with an exponential decay, different per channel, as a room would give.
        juce::AudioBuffer<float> response (2, length);

        for (int channel = 0; channel < 2; ++channel)
        {
            // A decay of 4 / length brings the last sample down to exp (-4), about 0.018 of the
            // first, whatever the length. The maximum with 1 avoids a division by zero for an
            // empty response. The channels use neighbouring seeds, so swapped channels would show
            // as an error.
            const auto noise = makeNoise ((size_t) length, seed + channel, 4.0f / (float) std::max (length, 1));
            response.copyFrom (channel, 0, noise.data(), length);
        }

        return response;
    }

    juce::AudioBuffer<float> makeStereoNoise (int length, juce::int64 seed)
    {
        juce::AudioBuffer<float> buffer (2, length);

        for (int channel = 0; channel < 2; ++channel)
        {
            // Multiplying by 7 keeps the channels of neighbouring seeds apart: seed 31 uses 217
            // and 218, seed 32 uses 224 and 225.
            const auto noise = makeNoise ((size_t) length, seed * 7 + channel);
            buffer.copyFrom (channel, 0, noise.data(), length);
        }

        return buffer;
    }

    // Runs a stereo engine over the whole input in calls of callSize samples (out of place).
    juce::AudioBuffer<float> runStereo (StereoConvolutionEngine& engine, const juce::AudioBuffer<float>& input,
                                        int callSize, int outputChannels = 2)
    {
        juce::AudioBuffer<float> output (outputChannels, input.getNumSamples());
        // A sample that the engine failed to write then shows up as zero, not as whatever the
        // memory held.
        output.clear();

        for (int start = 0; start < input.getNumSamples(); start += callSize)
        {
            const auto n = std::min (callSize, input.getNumSamples() - start);
            // The blocks only point into the buffers at an offset, so the engine reads and writes
            // there directly. Input and output may have different numbers of channels.
            const juce::dsp::AudioBlock<const float> in (input.getArrayOfReadPointers(), (size_t) input.getNumChannels(),
                                                         (size_t) start, (size_t) n);
            const juce::dsp::AudioBlock<float> out (output.getArrayOfWritePointers(), (size_t) outputChannels,
                                                    (size_t) start, (size_t) n);
            engine.processSamples (in, out);
        }

        return output;
    }

    Signal channelOf (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return Signal (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples());
    }

    // Returns the smallest power of two not below n, and 1 for any n of 1 or less: 100 gives 128,
    // 128 stays 128.
    int nextPowerOfTwo (int n)
    {
        int p = 1;

        while (p < n)
            p <<= 1;

        return p;
    }
}

//==============================================================================
TEST (PartitionedConvolutionEngine, BlockFftAndSegmentSizesFollowTheRequest)
{
    struct Row { size_t requested, blockSize, fftSize, segmentLength, inputSegmentsPerSegment; };

    // Blocks up to 128 use a transform of four blocks, larger ones of two. A segment is the
    // transform less one block: for 100 the block becomes 128, the transform 512 and the segment
    // 512 - 128 = 384. The last column is the segment's length in blocks, 3 or 1.
    const Row rows[] = {
        { 0,    1,    4,    3,    3 },   // a request below 1 counts as 1
        { 1,    1,    4,    3,    3 },
        { 64,   64,   256,  192,  3 },
        { 100,  128,  512,  384,  3 },
        { 128,  128,  512,  384,  3 },
        { 129,  256,  512,  256,  1 },
        { 256,  256,  512,  256,  1 },
        { 512,  512,  1024, 512,  1 },
        { 2048, 2048, 4096, 2048, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("requested block " + std::to_string (row.requested));
        const auto response = makeNoise (1000, 3);
        const PartitionedConvolutionEngine engine (response.data(), response.size(), row.requested);

        EXPECT_EQ (engine.getBlockSize(), row.blockSize);
        EXPECT_EQ (engine.getFftSize(), row.fftSize);
        EXPECT_EQ (engine.getSegmentLength(), row.segmentLength);
        // Whole segments plus one: 1000 samples in segments of 192 give 5 + 1 = 6, in segments of
        // 256 they give 3 + 1 = 4. The division rounds down, so an exact multiple gets one segment
        // more than it needs, which the next test pins.
        EXPECT_EQ (engine.getNumSegments(), 1000 / row.segmentLength + 1);
        EXPECT_EQ (engine.getNumInputSegments(), row.inputSegmentsPerSegment * engine.getNumSegments());
        EXPECT_EQ (1u << engine.getSegmentSpec().fftOrder, row.fftSize);
    }
}

TEST (PartitionedConvolutionEngine, ExactMultipleOfTheSegmentLengthGetsOneMoreEmptySegment)
{
    // 768 samples fill three segments of 256 exactly, and the count of 768 / 256 + 1 adds a fourth
    // with nothing in it. Its prepared spectrum must be exactly zero, so that it adds nothing to
    // the output.
    const auto response = makeNoise (3 * 256, 4);
    PartitionedConvolutionEngine engine (response.data(), response.size(), 256);
    ASSERT_EQ (engine.getNumSegments(), 4u);

    const auto& segments = engine.getBackImpulseSegments();
    const auto* last = segments.back();
    EXPECT_TRUE (std::all_of (last, last + segments.getSegmentSize(), [] (float x) { return x == 0.0f; }));
}

TEST (PartitionedConvolutionEngine, EmptyRangeIsAUnitImpulse)
{
    // With a length of 0 the null pointer must not be read. The block of 100 becomes 128, so the
    // transform has 512 points.
    PartitionedConvolutionEngine engine (nullptr, 0, 100);
    ASSERT_EQ (engine.getNumSegments(), 1u);

    // Prepared spectrum of a unit impulse: every real part 1, every imaginary part 0.
    const auto* spectrum = engine.getBackImpulseSegments().front();
    const auto fftSize = engine.getFftSize();

    // The prepared floats hold fftSize / 2 real parts, then as many imaginary parts, and one more
    // float at index fftSize. That last one is a real part too, and must be 1 like the others.
    for (size_t i = 0; i < fftSize / 2; ++i)
        EXPECT_FLOAT_EQ (spectrum[i], 1.0f) << "real part of bin " << i;

    for (size_t i = fftSize / 2; i < fftSize; ++i)
        EXPECT_NEAR (spectrum[i], 0.0f, 1.0e-6f) << "imaginary part at " << i;

    EXPECT_FLOAT_EQ (spectrum[fftSize], 1.0f);
}

TEST (PartitionedConvolutionEngine, SegmentSpectraAreLaidOutExactlyAsTheEnginesOwn)
{
    // The two sizes cover both geometries, a transform of four blocks at 64 and of two blocks at
    // 512.
    for (auto requested : { 64, 512 })
    {
        const auto response = makeNoise (2000, 5);
        PartitionedConvolutionEngine engine (response.data(), response.size(), (size_t) requested);

        const auto spectra = makeSegmentSpectra (response.data(), response.size(), engine.getSegmentSpec());
        const auto& own = engine.getBackImpulseSegments();
        // An assertion, not an expectation, since the loops below index both arrays by the
        // engine's own count.
        ASSERT_EQ (spectra.size(), own.size());
        EXPECT_EQ (spectra.getSegmentSize(), engine.getFftSize() + 1) << "the prepared floats alone";

        // Exact equality matters because spectra made outside an engine are put in place of its
        // own, as the swap test below does. The layout and the scaling must both agree.
        for (size_t k = 0; k < own.size(); ++k)
            for (size_t i = 0; i < own.getSegmentSize(); ++i)
                ASSERT_EQ (spectra[k][i], own[k][i]) << "segment " << k << ", float " << i;
    }
}

TEST (PartitionedConvolutionEngine, SegmentSpectraRefuseAnInconsistentSegmentSpec)
{
    const auto samples = makeNoise (100, 6);
    auto spec = SegmentSpec::forRange (64, samples.size());
    EXPECT_TRUE (spec.isValid());
    EXPECT_EQ (makeSegmentSpectra (samples.data(), samples.size(), spec).size(), spec.numSegments);

    // A block of 64 has a transform of 256 points, which is order 8. Order 9 means 512 points and
    // contradicts fftSize.
    auto wrongOrder = spec;
    wrongOrder.fftOrder = 9;
    auto blockTooLarge = spec;
    // A block as long as the transform leaves a segment of no samples.
    blockTooLarge.blockSize = spec.fftSize;
    auto noSegments = spec;
    noSegments.numSegments = 0;

    // A refusal is an empty result, so a caller has to check for it before using the spectra. A
    // default SegmentSpec is refused like the others.
    for (const auto& bad : { wrongOrder, blockTooLarge, noSegments, SegmentSpec {} })
        EXPECT_TRUE (makeSegmentSpectra (samples.data(), samples.size(), bad).empty());
}

//==============================================================================
enum class ResponseLength { empty, one, segmentMinusOne, segment, segmentPlusOne, threeSegments };

// Supplies part of the test names. GoogleTest accepts only letters, digits and underscores there,
// so the words are joined without spaces or signs.
static std::string describe (ResponseLength length)
{
    switch (length)
    {
        case ResponseLength::empty:            return "Empty";
        case ResponseLength::one:              return "OneSample";
        case ResponseLength::segmentMinusOne:  return "SegmentMinusOne";
        case ResponseLength::segment:          return "Segment";
        case ResponseLength::segmentPlusOne:   return "SegmentPlusOne";
        case ResponseLength::threeSegments:    return "ThreeSegments";
    }

    return {};
}

// Gives the lengths around a segment's edge, where the number of segments and the filling of the
// last one change. With a block of 64 and a segment of 192 they are 0, 1, 191, 192, 193 and 576.
static size_t samplesFor (ResponseLength length, size_t segmentLength)
{
    switch (length)
    {
        case ResponseLength::empty:            return 0;
        case ResponseLength::one:              return 1;
        case ResponseLength::segmentMinusOne:  return segmentLength - 1;
        case ResponseLength::segment:          return segmentLength;
        case ResponseLength::segmentPlusOne:   return segmentLength + 1;
        case ResponseLength::threeSegments:    return 3 * segmentLength;
    }

    return 0;
}

// Doubles from 64 to 32768, ten sizes. The largest is the transform of a tail block of 16384,
// which the test of stretched heads below builds.
TEST (PreparedSpectrumTransform, EverySizeTheEnginesUseIsPlannedFromTheKeptWisdom)
{
    // Without it a size gets FFTW's estimated plan: the same results, up to twice as slow.
    for (size_t size = 64; size <= 32768; size *= 2)
        EXPECT_TRUE (PreparedSpectrumTransform::hasKeptWisdomFor (size)) << size << " points";
}

// The parameters are the requested block, which the engine may round up, and a response length
// relative to the segment that results.
class PartitionedEngineOutput : public ::testing::TestWithParam<std::tuple<int, ResponseLength>> {};

// Both variants, every call size: the zero-latency output is the direct convolution, the
// added-latency output the same delayed by exactly one block (zeros before).
TEST_P (PartitionedEngineOutput, MatchesDirectConvolutionAtEveryCallSize)
{
    const auto [requestedBlock, length] = GetParam();
    // Only the sizes are wanted here, so the range is empty; the response can be made only once
    // the segment length is known.
    const auto spec = SegmentSpec::forRange ((size_t) requestedBlock, 0);
    const auto blockSize = spec.blockSize;

    const auto response = makeNoise (samplesFor (length, spec.getSegmentLength()), 11);
    // Longer than the response by three blocks and 11 samples: the whole response comes into play,
    // and the run ends inside a block.
    const auto input = makeNoise (response.size() + 3 * blockSize + 11, 12);
    const auto expected = convolveDirectly (input, response);
    const auto expectedLate = convolveDirectly (input, response, blockSize);

    // Single samples, a size that divides none of the larger blocks, exactly one block, and calls
    // that span several blocks and end inside one. The output must not depend on how the stream is
    // cut. Each size gets new engines, since a used one would bring its history along.
    for (auto callSize : { (size_t) 1, (size_t) 37, blockSize, 3 * blockSize + 5 })
    {
        SCOPED_TRACE ("call size " + std::to_string (callSize));

        PartitionedConvolutionEngine immediate (response.data(), response.size(), (size_t) requestedBlock);
        EXPECT_LT (relativeError (runEngine (immediate, Variant::zeroLatency, input, callSize), expected), tolerance);

        PartitionedConvolutionEngine late (response.data(), response.size(), (size_t) requestedBlock);
        const auto lateOutput = runEngine (late, Variant::addedLatency, input, callSize);
        EXPECT_LT (relativeError (lateOutput, expectedLate), tolerance);
        // Exactly zero, not merely within the tolerance: nothing may be heard before the first
        // block is complete.
        EXPECT_EQ (peakOf (Signal (lateOutput.begin(), lateOutput.begin() + (long) blockSize)), 0.0f);

        // Spread, over the whole block and over its second half only.
        for (auto windowBegin : { 0.0, 0.5 })
        {
            PartitionedConvolutionEngine spread (response.data(), response.size(), (size_t) requestedBlock,
                                                 PartitionedConvolutionEngine::Scheduling::spread);
            // The window says over which part of the block the work is spread. It may move the
            // work about, but the output has to stay the same, so both windows are compared with
            // one expectation.
            spread.setWorkWindow (windowBegin, 1.0);
            // Here the engine is built without makeEngine, so blocks below minimumSpreadBlockSize
            // are tried as well. Such an engine is not spread, yet its output must still come
            // exactly one block late.
            EXPECT_EQ (spread.isSpread(), blockSize >= PartitionedConvolutionEngine::minimumSpreadBlockSize);
            EXPECT_LT (relativeError (runEngine (spread, Variant::spread, input, callSize), expectedLate), tolerance)
                << "window from " << windowBegin;
        }
    }
}

// Eight requested blocks by six lengths make 48 cases. 100 and 129 are rounded up to 128 and 256,
// which lie on either side of the change from four blocks per transform to two.
INSTANTIATE_TEST_SUITE_P (Table, PartitionedEngineOutput,
                          ::testing::Combine (::testing::Values (1, 64, 100, 128, 129, 256, 512, 2048),
                                              ::testing::Values (ResponseLength::empty, ResponseLength::one,
                                                                 ResponseLength::segmentMinusOne, ResponseLength::segment,
                                                                 ResponseLength::segmentPlusOne, ResponseLength::threeSegments)),
                          [] (const auto& info)
                          {
                              return "Block" + std::to_string (std::get<0> (info.param))
                                   + "Response" + describe (std::get<1> (info.param));
                          });

//==============================================================================
TEST (PartitionedConvolutionEngine, InPlaceProcessingMatchesSeparateBuffers)
{
    const auto response = makeNoise (700, 13);
    const auto input = makeNoise (3000, 14);

    // An engine given the same pointer twice must take in its input before it writes output over
    // it. Any sample overwritten too early would break the exact equality with the run on separate
    // buffers.
    for (auto variant : allVariants)
    {
        auto separateEngine = makeEngine (response, 128, variant);
        auto inPlaceEngine = makeEngine (response, 128, variant);
        auto& separate = *separateEngine;
        auto& inPlace = *inPlaceEngine;
        const auto expected = runEngine (separate, variant, input, 100);

        auto buffer = input;

        for (size_t start = 0; start < buffer.size(); start += 100)
        {
            const auto n = std::min<size_t> (100, buffer.size() - start);

            if (variant == Variant::zeroLatency)
                inPlace.processSamples (buffer.data() + start, buffer.data() + start, n);
            else
                inPlace.processSamplesWithAddedLatency (buffer.data() + start, buffer.data() + start, n);
        }

        EXPECT_EQ (buffer, expected);
    }
}

TEST (PartitionedConvolutionEngine, ResetForgetsTheInputAndStartsWithABlockOfZeros)
{
    const auto response = makeNoise (900, 15);
    const auto input = makeNoise (2000, 16);

    PartitionedConvolutionEngine fresh (response.data(), response.size(), 256);
    const auto expected = runEngine (fresh, Variant::addedLatency, input, 64);

    PartitionedConvolutionEngine used (response.data(), response.size(), 256);
    // 1234 = 4 * 256 + 210, so the reset comes in the middle of a block. A partly filled block
    // must be forgotten along with the complete ones.
    runEngine (used, Variant::addedLatency, makeNoise (1234, 17), 64);
    used.reset();
    const auto afterReset = runEngine (used, Variant::addedLatency, input, 64);

    EXPECT_EQ (peakOf (Signal (afterReset.begin(), afterReset.begin() + 256)), 0.0f);
    EXPECT_EQ (afterReset, expected);
}

// A reset leaves the input history where it is and reads the blocks from before as silence: the
// output after it is bit for bit a fresh engine's, with every slot of the history full of what
// was heard before, at every geometry (N = 4B and 2B, spread), in calls across and within blocks,
// and for an engine that goes back to its own history after sharing another's.
TEST (PartitionedConvolutionEngine, AfterAResetTheOutputIsAFreshEnginesBitForBit)
{
    // The decay is mild, exp (-0.7) or about half at the end, so old input left in any part of the
    // history would still be clearly audible in the output.
    const auto response = makeNoise (7000, 70, 1.0e-4f);
    const auto input = makeNoise (9000, 71);

    // Blocks of 16 and 64 have N = 4B, 256 and 1024 have N = 2B. A spread engine raises requests
    // below its minimum, so `block` need not be its real block, though it still sets the call
    // size.
    for (size_t block : { 16, 64, 256, 1024 })
        for (auto variant : allVariants)
            for (auto shared : { false, true })
                for (size_t callSize : { (size_t) 37, block })
                {
                    SCOPED_TRACE ("block " + std::to_string (block) + ", variant " + std::to_string ((int) variant)
                                  + (shared ? ", back from a shared history" : "") + ", calls of " + std::to_string (callSize));

                    auto fresh = makeEngine (response, block, variant);
                    auto used = makeEngine (response, block, variant);
                    // 12000 samples are more than the response's 7000, so the history has been
                    // filled all the way round before the reset.
                    runEngine (*used, variant, makeNoise (12000, 72), callSize);

                    if (shared)
                    {
                        // `other` continues `used`, which then holds other's history, full of
                        // what other heard, as its own to go back to.
                        auto other = makeEngine (makeNoise (7000, 73, 1.0e-4f), block, variant);
                        runEngine (*other, variant, makeNoise (12000, 74), callSize);
                        ASSERT_TRUE (other->continueFrom (*used));
                        // Both engines now work on one history, so they are given the same samples
                        // in calls of the same size.
                        const auto more = makeNoise (5000, 75);
                        runEngine (*used, variant, more, callSize);
                        runEngine (*other, variant, more, callSize);
                    }

                    used->reset();
                    const auto expected = runEngine (*fresh, variant, input, callSize);
                    const auto actual = runEngine (*used, variant, input, callSize);
                    ASSERT_EQ (actual.size(), expected.size());
                    // Stricter than comparing floats: a comparison of bytes also tells 0.0 from
                    // -0.0. The assertion on the sizes above it keeps the read inside both
                    // signals.
                    EXPECT_EQ (std::memcmp (actual.data(), expected.data(), actual.size() * sizeof (float)), 0);
                }
}

// A swap between calls changes the response from the next call on, continuing the same input
// history: exactly what an engine built for the new response does after taking over the state.
TEST (PartitionedConvolutionEngine, SwappedImpulseArrayTakesEffectAtTheNextCall)
{
    const auto responseA = makeNoise (1500, 18);
    const auto responseB = makeNoise (1500, 19);
    const auto input = makeNoise (4000, 20);

    for (auto variant : allVariants)
    {
        // Three engines take part: one that is swapped from A to B, one that stays with A, and one
        // built for B. The second supplies the reference before the swap and the state from which
        // the third continues.
        auto swappedEngine = makeEngine (responseA, 128, variant);
        auto unswappedEngine = makeEngine (responseA, 128, variant);
        auto builtWithBEngine = makeEngine (responseB, 128, variant);
        auto& swapped = *swappedEngine;
        auto& unswapped = *unswappedEngine;
        auto& builtWithB = *builtWithBEngine;

        auto& back = swapped.getBackImpulseSegments();
        // Written before the first call, while no call can be reading. The spec comes from the
        // engine itself, so the new spectra have the layout and the number of segments it expects.
        back = makeSegmentSpectra (responseB.data(), responseB.size(), swapped.getSegmentSpec());

        // 1700 = 13 * 128 + 36, so with a block of 128 the swap falls inside a block. The new
        // response must take over at the next call and not wait for the block to fill.
        const auto before = runEngine (swapped, variant, input, 37, 0, 1700);
        EXPECT_EQ (before, runEngine (unswapped, variant, input, 37, 0, 1700)) << "the back array is not read";

        ASSERT_TRUE (swapped.canWriteBackImpulseSegments());
        // The swap returns the array that was in use until now, which becomes the new back array.
        // The two arrays change roles, so a reference kept from before the swap refers to the
        // array now playing.
        auto& newBack = swapped.swapImpulseSegments();
        EXPECT_NE (&newBack, &back);
        EXPECT_TRUE (swapped.canWriteBackImpulseSegments()) << "no call was running at the swap";

        // Must come before the unswapped engine is run any further: its state here is the history
        // up to sample 1700, with which the engine for B then continues.
        ASSERT_TRUE (builtWithB.copyStateFrom (unswapped));
        const auto afterSwap = runEngine (swapped, variant, input, 37, 1700);
        EXPECT_EQ (afterSwap, runEngine (builtWithB, variant, input, 37, 1700));
        // Makes sure that the swap was heard at all; without this, equality could also come from
        // two responses that sound the same.
        EXPECT_NE (afterSwap, runEngine (unswapped, variant, input, 37, 1700));
    }
}

// A mixer that waits for canWriteBackImpulseSegments never rewrites an array that a running
// call reads. With a unit impulse of gain g in one segment every call's output is its input
// times one g; a half-written array would make the gain differ across the spectrum.
TEST (PartitionedConvolutionEngine, MixerHandshakeKeepsRunningCallsOnOneArray)
{
    PartitionedConvolutionEngine engine (nullptr, 0, 64);
    const auto fftSize = engine.getFftSize();
    std::atomic<bool> mixerDone { false };

    // The mixer repeats one cycle 400 times: wait until the back array is free, rewrite it, swap.
    // The main thread convolves all the while, so rewrites and calls overlap in changing ways.
    std::thread mixer ([&]
    {
        for (int swap = 0; swap < 400; ++swap)
        {
            // The wait has to come before the writing. Straight after a swap, a call that began
            // earlier may still be reading the array that has just become the back one.
            while (! engine.canWriteBackImpulseSegments())
                std::this_thread::yield();

            auto* data = engine.getBackImpulseSegments().front();
            // The gain alternates between 2 and 1, so an array that was only half rewritten holds
            // both.
            const auto gain = swap % 2 == 0 ? 2.0f : 1.0f;

            // Only real parts are written, since those of a unit impulse equal its gain and the
            // imaginary parts stay zero. Yielding halfway lets the other thread run while the
            // array holds two gains, which makes a broken handshake far more likely to show.
            for (size_t i = 0; i < fftSize / 2; ++i)
            {
                data[i] = gain;

                if (i == fftSize / 4)
                    std::this_thread::yield();
            }

            // The real part stored behind the others needs the gain too, and before the swap: once
            // swapped, the array belongs to the running calls.
            data[fftSize] = gain;
            engine.swapImpulseSegments();
        }

        mixerDone = true;
    });

    const auto input = makeNoise (64, 21);
    Signal output (64);
    int calls = 0, inconsistentCalls = 0;

    // Goes on as long as the mixer does, and makes at least ten calls even if it finishes first.
    while (! mixerDone || calls < 10)
    {
        engine.processSamples (input.data(), output.data(), input.size());
        ++calls;

        // With zero latency this output is this call's input times the gain, so the first sample
        // shows which array was used. It must be 1 or 2, and the remaining samples must agree with
        // it.
        const auto gain = output[0] / input[0];
        bool consistent = std::abs (gain - 1.0f) < 1.0e-3f || std::abs (gain - 2.0f) < 1.0e-3f;

        for (size_t i = 0; i < input.size(); ++i)
            consistent = consistent && std::abs (output[i] - gain * input[i]) < 1.0e-4f;

        inconsistentCalls += consistent ? 0 : 1;
    }

    // The thread uses locals of this test by reference, so it must have ended before they go out
    // of scope. The counters need no lock, as only this thread touches them.
    mixer.join();
    EXPECT_EQ (inconsistentCalls, 0) << "of " << calls << " calls";
}

TEST (PartitionedConvolutionEngine, CopiedStateContinuesIdentically)
{
    const auto response = makeNoise (2500, 22);
    const auto input = makeNoise (6000, 23);

    for (auto variant : allVariants)
    {
        auto originalEngine = makeEngine (response, 64, variant);
        auto copyEngine = makeEngine (response, 64, variant);
        auto& original = *originalEngine;
        auto& copy = *copyEngine;

        // 3001 = 46 * 64 + 57, so at a block of 64 the state is copied inside a block. The partly
        // filled block and the position in it have to be copied along with the history.
        runEngine (original, variant, input, 50, 0, 3001);
        ASSERT_TRUE (copy.copyStateFrom (original));

        // The copy owns its history, so it does not matter which of the two runs first. Sharing a
        // history, as the hand-over tests below do, is a different operation.
        EXPECT_EQ (runEngine (copy, variant, input, 50, 3001), runEngine (original, variant, input, 50, 3001));
    }
}

TEST (PartitionedConvolutionEngine, CopyingStateBetweenGeometriesIsRefused)
{
    const auto response = makeNoise (2500, 24);
    const auto input = makeNoise (1000, 25);

    PartitionedConvolutionEngine source (response.data(), response.size(), 64);
    // The first refusal comes from another block size, the second from another number of segments:
    // at a segment length of 192, 2500 samples need 14 and 1000 need 6.
    PartitionedConvolutionEngine otherBlock (response.data(), response.size(), 256);
    PartitionedConvolutionEngine otherLength (response.data(), 1000, 64);
    PartitionedConvolutionEngine twin (response.data(), response.size(), 256);

    runEngine (source, Variant::zeroLatency, input, 64);
    EXPECT_FALSE (otherBlock.copyStateFrom (source));
    EXPECT_FALSE (otherLength.copyStateFrom (source));

    // The refused engine still starts from silence, like its untouched twin.
    EXPECT_EQ (runEngine (otherBlock, Variant::zeroLatency, input, 64), runEngine (twin, Variant::zeroLatency, input, 64));
}

TEST (PartitionedConvolutionEngine, BuildsFromAClippedRangeOfABuffer)
{
    juce::AudioBuffer<float> buffer (1, 500);
    const auto noise = makeNoise (500, 26);
    buffer.copyFrom (0, 0, noise.data(), 500);
    const auto input = makeNoise (1500, 27);

    // Channel 3 of a one-channel buffer reads channel 0; the range is clipped at the end.
    auto engine = makePartitionedEngine (buffer, 3, 400, 1000, 64);
    // From 400 on only 100 of the 1000 requested samples exist, so the engine must behave as if
    // built from these 100 alone.
    const Signal range (noise.begin() + 400, noise.end());
    EXPECT_LT (relativeError (runEngine (*engine, Variant::zeroLatency, input, 64), convolveDirectly (input, range)), tolerance);

    auto outside = makePartitionedEngine (buffer, 0, 900, 10, 64);
    EXPECT_LT (relativeError (runEngine (*outside, Variant::zeroLatency, input, 64), input), tolerance)
        << "nothing left: a unit impulse";

    // With no channels there is nothing to read for any range, and the engine must still be
    // usable. The block of 0 counts as 1.
    auto noChannels = makePartitionedEngine (juce::AudioBuffer<float>(), 0, 0, 100, 0);
    EXPECT_LT (relativeError (runEngine (*noChannels, Variant::zeroLatency, input, 64), input), tolerance);
}

//==============================================================================
// The engine each convolver mode builds at a host block, compared with one uniform stage of the
// same engine block: the head/tail split must not change the result.
struct ModeGeometry { int engineBlock, headLength; };

// The engine block and head length a convolver mode gives at a host block.
static ModeGeometry modeGeometry (const ConvolverModeInfo& mode, int hostBlock)
{
    // The engine block is a power of two not below the host block, 64 or the mode's own head
    // block: a host block of 333 gives at least 512.
    const auto engineBlock = nextPowerOfTwo (std::max ({ hostBlock, 64, nextPowerOfTwo (mode.headBlockSize) }));
    const auto twoStage = mode.stages == RoomConvolver::StageLayout::headAndTail;
    // The tail comes out one tail block late and the head one engine block late. The tail's part
    // of the response must therefore start at tailStart - engineBlock: 8192 - 256 = 7936. A
    // difference of 0 or less leaves no room for a head of its own, and the engine is built with a
    // single stage.
    return { engineBlock, twoStage ? std::max (0, mode.tailStart - engineBlock) : 0 };
}

// The parameters are an index into the table of convolver modes and a host block.
class StereoEngineModes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P (StereoEngineModes, TwoStageMatchesSingleStage)
{
    const auto [modeIndex, hostBlock] = GetParam();
    const auto& mode = getConvolverModeTable()[modeIndex];
    const auto [engineBlock, headLength] = modeGeometry (mode, hostBlock);

    const auto response = makeStereoResponse (24000, 30);
    const auto input = makeStereoNoise (42000, 31);

    StereoConvolutionEngine modeEngine (response, hostBlock, engineBlock, headLength, StereoConvolutionEngine::ZeroDelay::no);
    // A head length of 0 asks for a single stage. It has the same engine block and so the same
    // latency, and the outputs can be compared without shifting either.
    StereoConvolutionEngine uniform (response, hostBlock, engineBlock, 0, StereoConvolutionEngine::ZeroDelay::no);

    EXPECT_EQ (modeEngine.getLatency(), engineBlock);
    // The response of 24000 samples is meant to outlast the head in each mode, so a tail is
    // missing only where the geometry asked for none.
    EXPECT_EQ (modeEngine.getTail().empty(), headLength == 0);

    if (! modeEngine.getTail().empty())
    {
        EXPECT_EQ ((int) modeEngine.getTail().front()->getBlockSize(), mode.tailStart);
        EXPECT_EQ (modeEngine.getHeadLength(), headLength);
    }

    const auto actual = runStereo (modeEngine, input, hostBlock);
    const auto expected = runStereo (uniform, input, hostBlock);

    // Within a tolerance, because two stages cut the response into different transforms and round
    // differently.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (relativeError (channelOf (actual, channel), channelOf (expected, channel)), tolerance)
            << "channel " << channel;
}

// The host blocks run from 32, below the smallest engine block of 64, up to 2048, where
// engineBlock may reach a mode's tailStart and the head length becomes 0.
INSTANTIATE_TEST_SUITE_P (ConvolverModes, StereoEngineModes,
                          ::testing::Combine (::testing::Range (0, numConvolverModes),
                                              ::testing::Values (32, 64, 512, 2048)),
                          [] (const auto& info)
                          {
                              return std::string (getConvolverModeTable()[std::get<0> (info.param)].name)
                                   + "AtHostBlock" + std::to_string (std::get<1> (info.param));
                          });

TEST (StereoConvolutionEngine, UniformStageMatchesDirectConvolutionPerChannel)
{
    const auto response = makeStereoResponse (3000, 32);
    const auto input = makeStereoNoise (5000, 33);

    // Without zero delay the latency is the engine block of 256, not the host block of 128. The
    // direct reference is delayed by the same 256 samples.
    StereoConvolutionEngine late (response, 128, 256, 0, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine immediate (response, 128, 128, 0, StereoConvolutionEngine::ZeroDelay::yes);
    EXPECT_EQ (late.getLatency(), 256);
    EXPECT_EQ (immediate.getLatency(), 0);

    const auto lateOutput = runStereo (late, input, 128);
    const auto immediateOutput = runStereo (immediate, input, 128);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto x = channelOf (input, channel);
        const auto h = channelOf (response, channel);
        EXPECT_LT (relativeError (channelOf (lateOutput, channel), convolveDirectly (x, h, 256)), tolerance);
        EXPECT_LT (relativeError (channelOf (immediateOutput, channel), convolveDirectly (x, h)), tolerance);
    }
}

// The tail lines up behind the head whatever head length is asked for: 8192 at block 512
// gives a tail block of 16384, so the head reaches to 16384 - 512.
TEST (StereoConvolutionEngine, HeadLengthIsStretchedToLineUpTheTail)
{
    const auto response = makeStereoResponse (30000, 34);
    const auto input = makeStereoNoise (40000, 35);

    // Head and engine block together must make a power of two: 8192 + 512 = 8704 is rounded up to
    // 16384, and the head then takes 16384 - 512 = 15872. The response has to be longer than that,
    // or no tail would be built.
    StereoConvolutionEngine stretched (response, 512, 512, 8192, StereoConvolutionEngine::ZeroDelay::no);
    ASSERT_EQ (stretched.getTail().size(), 2u);
    EXPECT_EQ (stretched.getTail().front()->getBlockSize(), 16384u);
    EXPECT_EQ (stretched.getHeadLength(), 16384 - 512);

    // With zero delay the head is not late, so only the tail's own block has to be covered: 5000
    // is rounded up to 8192, and the head reaches that far with nothing taken off.
    StereoConvolutionEngine zeroDelay (response, 512, 512, 5000, StereoConvolutionEngine::ZeroDelay::yes);
    EXPECT_EQ (zeroDelay.getTail().front()->getBlockSize(), 8192u);
    EXPECT_EQ (zeroDelay.getHeadLength(), 8192);

    StereoConvolutionEngine uniform (response, 512, 512, 0, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine uniformImmediate (response, 512, 512, 0, StereoConvolutionEngine::ZeroDelay::yes);

    // Each stretched engine needs a uniform one with the same ZeroDelay setting as its reference,
    // since the two settings differ in latency by one block.
    const auto expected = runStereo (uniform, input, 512);
    const auto expectedImmediate = runStereo (uniformImmediate, input, 512);
    const auto actual = runStereo (stretched, input, 512);
    const auto actualImmediate = runStereo (zeroDelay, input, 512);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_LT (relativeError (channelOf (actual, channel), channelOf (expected, channel)), tolerance);
        EXPECT_LT (relativeError (channelOf (actualImmediate, channel), channelOf (expectedImmediate, channel)), tolerance);
    }
}

TEST (StereoConvolutionEngine, HeadCoveringTheWholeResponseBuildsNoTail)
{
    // The response of 5000 samples ends before the 7936 asked for. The head length reported is
    // then that of the response, and the engine does the same work as a uniform one, so the
    // outputs are equal exactly.
    const auto response = makeStereoResponse (5000, 36);
    const auto input = makeStereoNoise (9000, 37);

    StereoConvolutionEngine twoStage (response, 64, 256, 7936, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine uniform (response, 64, 256, 0, StereoConvolutionEngine::ZeroDelay::no);

    EXPECT_TRUE (twoStage.getTail().empty());
    EXPECT_EQ (twoStage.getHeadLength(), 5000);

    const auto a = runStereo (twoStage, input, 64);
    const auto b = runStereo (uniform, input, 64);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (channelOf (a, channel), channelOf (b, channel));
}

TEST (StereoConvolutionEngine, EmptyResponsePassesTheInputOneBlockLate)
{
    const auto input = makeStereoNoise (1000, 38);
    // Two channels with no samples: each becomes a unit impulse, so the engine only delays by its
    // block of 64.
    StereoConvolutionEngine engine (juce::AudioBuffer<float> (2, 0), 64, 64, 0, StereoConvolutionEngine::ZeroDelay::no);

    const auto output = runStereo (engine, input, 64);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (output.getMagnitude (channel, 0, 64), 0.0f);

        for (int i = 64; i < 1000; ++i)
            ASSERT_NEAR (output.getSample (channel, i), input.getSample (channel, i - 64), 1.0e-6f);
    }
}

TEST (StereoConvolutionEngine, SizesBelowOneCountAsOne)
{
    const auto response = makeStereoResponse (50, 49);
    const auto input = makeStereoNoise (300, 50);

    // Host block, engine block and head length are all out of range. The first two become 1, and a
    // negative head length means no tail, as 0 does.
    StereoConvolutionEngine engine (response, 0, -5, -1, StereoConvolutionEngine::ZeroDelay::no);
    EXPECT_EQ (engine.getBlockSize(), 1);
    EXPECT_EQ (engine.getLatency(), 1);
    EXPECT_TRUE (engine.getTail().empty());

    // Calls of 7 samples are longer than the host block of 1, so the engine also has to divide
    // them into pieces. The expected delay is the single sample of its block.
    const auto output = runStereo (engine, input, 7);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (relativeError (channelOf (output, channel),
                                  convolveDirectly (channelOf (input, channel), channelOf (response, channel), 1)), tolerance);
}

TEST (StereoConvolutionEngine, ChannelsFollowTheBlocksGiven)
{
    juce::AudioBuffer<float> mono (1, 2000);
    const auto noise = makeNoise (2000, 39);
    mono.copyFrom (0, 0, noise.data(), 2000);
    const auto input = makeStereoNoise (4000, 40);

    StereoConvolutionEngine engine (mono, 256, 256, 0, StereoConvolutionEngine::ZeroDelay::yes);
    // Two input channels and three output channels, so the third output has no input or response
    // of its own.
    const auto output = runStereo (engine, input, 256, 3);

    // A one-channel response feeds both channels; a third output channel copies channel 0.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (relativeError (channelOf (output, channel), convolveDirectly (channelOf (input, channel), noise)), tolerance);

    EXPECT_EQ (channelOf (output, 2), channelOf (output, 0));

    // An input without channels leaves nothing to convolve: silence.
    juce::AudioBuffer<float> out (2, 64);
    out.applyGain (0.0f);
    // A marker in the output: an engine that merely returned without writing would leave the 5
    // behind and fail the check for silence.
    out.setSample (0, 0, 5.0f);
    engine.processSamples (juce::dsp::AudioBlock<const float>(), juce::dsp::AudioBlock<float> (out));
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

TEST (StereoConvolutionEngine, InPlaceMatchesSeparateBuffers)
{
    const auto response = makeStereoResponse (20000, 41);
    const auto input = makeStereoNoise (20000, 42);

    // 7936 + 256 = 8192, and the response of 20000 samples goes beyond the head, so both the head
    // and the tail work in place here.
    StereoConvolutionEngine separate (response, 256, 256, 7936, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine inPlace (response, 256, 256, 7936, StereoConvolutionEngine::ZeroDelay::no);
    const auto expected = runStereo (separate, input, 256);

    auto buffer = input;

    for (int start = 0; start < buffer.getNumSamples(); start += 256)
    {
        const auto n = std::min (256, buffer.getNumSamples() - start);
        const juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
        // The same block is input and output. Both stages need the input, so it must have reached
        // the tail too before the head's output replaces it.
        inPlace.processSamples (block, block);
    }

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (channelOf (buffer, channel), channelOf (expected, channel));
}

// A host that passes more than it announced must not overrun the tail's scratch.
TEST (StereoConvolutionEngine, BlocksLongerThanTheHostBlockAreTakenInPieces)
{
    const auto response = makeStereoResponse (12000, 43);
    const auto input = makeStereoNoise (12000, 44);

    StereoConvolutionEngine announced (response, 64, 64, 1984, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine overrun (response, 64, 64, 1984, StereoConvolutionEngine::ZeroDelay::no);

    const auto expected = runStereo (announced, input, 64);
    // A call of 1000 samples makes 15 pieces of 64 and one of 40, so later calls start inside a
    // block. The output must still equal that of the announced size exactly.
    const auto actual = runStereo (overrun, input, 1000);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (channelOf (actual, channel), channelOf (expected, channel));
}

// A stereo engine in every mode, reset after it has heard more than its history holds, sounds bit
// for bit as a fresh one: head and tail, the second channel taking the first's spectra of a mono
// input or transforming its own.
class StereoEngineReset : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P (StereoEngineReset, AfterAResetTheOutputIsAFreshEnginesBitForBit)
{
    const auto [modeIndex, hostBlock] = GetParam();
    const auto [engineBlock, headLength] = modeGeometry (getConvolverModeTable()[modeIndex], hostBlock);
    const auto delay = StereoConvolutionEngine::ZeroDelay::no;
    const auto response = makeStereoResponse (24000, 76);

    for (auto mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono input" : "stereo input");
        auto input = makeStereoNoise (42000, 77);

        // Copies the first channel over the second, so the case in which the second takes over the
        // first's spectra is tested too. After a reset such reuse must not reach back to spectra
        // from before.
        if (mono)
            input.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

        StereoConvolutionEngine fresh (response, hostBlock, engineBlock, headLength, delay);
        StereoConvolutionEngine used (response, hostBlock, engineBlock, headLength, delay);
        // Always heard in stereo, even before the mono run, and longer than the response of 24000
        // samples, so both channels' histories are full of unrelated sound.
        runStereo (used, makeStereoNoise (30000, 78), hostBlock);
        used.reset();

        const auto expected = runStereo (fresh, input, hostBlock);
        const auto actual = runStereo (used, input, hostBlock);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (actual.getReadPointer (channel), expected.getReadPointer (channel),
                                    sizeof (float) * (size_t) input.getNumSamples()), 0)
                << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (ConvolverModes, StereoEngineReset,
                          ::testing::Combine (::testing::Range (0, numConvolverModes),
                                              ::testing::Values (32, 64, 512)),
                          [] (const auto& info)
                          {
                              return std::string (getConvolverModeTable()[std::get<0> (info.param)].name)
                                   + "AtHostBlock" + std::to_string (std::get<1> (info.param));
                          });

// A deep copy of every stage's state, as hand-overs were done before histories were shared.
static bool copyStereoState (StereoConvolutionEngine& to, const StereoConvolutionEngine& from)
{
    // Stages are copied in pairs, so the counts must match first; `copied` in the loop conditions
    // then keeps the indices valid. It stops at the first refusal, and stages before it have been
    // changed by then, so after a result of false the target should not be used.
    bool copied = to.getHead().size() == from.getHead().size() && to.getTail().size() == from.getTail().size();

    for (size_t i = 0; copied && i < to.getHead().size(); ++i)
        copied = to.getHead()[i]->copyStateFrom (*from.getHead()[i]);

    for (size_t i = 0; copied && i < to.getTail().size(); ++i)
        copied = to.getTail()[i]->copyStateFrom (*from.getTail()[i]);

    return copied;
}

// A hand-over as the room convolver does it: the new engine continues the running one, sharing
// its input history, and both then process the same calls (a crossfade), the new one first.
// Each must give exactly what it would with a history of its own, at every convolver mode's
// geometry (spread tails included) and at host blocks that do not divide the engine blocks;
// also when the running engine is told it fades out (it then skips the work for later outputs,
// and only the crossfade's samples of it are heard).
class StereoEngineHandOver : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P (StereoEngineHandOver, SharedHistoryGivesBothEnginesTheirOwnResult)
{
    const auto [modeIndex, hostBlock, runningFades] = GetParam();
    constexpr int fadeLength = 2048;
    const auto [engineBlock, headLength] = modeGeometry (getConvolverModeTable()[modeIndex], hostBlock);
    const auto delay = StereoConvolutionEngine::ZeroDelay::no;

    const auto responseA = makeStereoResponse (40000, 45);
    const auto responseB = makeStereoResponse (40000, 145);
    const auto input = makeStereoNoise (60000, 46);
    // Rounded down to a whole call this gives 23360 at a host block of 64 and 23310 at 333. With a
    // tail block of 8192, the boundary at 24576 then falls inside the 2048 samples of the
    // crossfade.
    constexpr int handOverAt = 23384;   // the crossfade crosses a tail block boundary

    // References: A alone, and B continuing a deep copy of A's state at the hand-over.
    StereoConvolutionEngine referenceA (responseA, hostBlock, engineBlock, headLength, delay);
    // A second engine for A with a history of its own. It hands its state to referenceB, so that
    // no reference ever touches the shared history under test.
    StereoConvolutionEngine twinOfA (responseA, hostBlock, engineBlock, headLength, delay);
    StereoConvolutionEngine referenceB (responseB, hostBlock, engineBlock, headLength, delay);
    StereoConvolutionEngine running (responseA, hostBlock, engineBlock, headLength, delay);
    StereoConvolutionEngine replacement (responseB, hostBlock, engineBlock, headLength, delay);

    juce::AudioBuffer<float> expectedA (2, input.getNumSamples()), expectedB (2, input.getNumSamples());
    juce::AudioBuffer<float> actualA (2, input.getNumSamples()), actualB (2, input.getNumSamples());

    const auto process = [&] (StereoConvolutionEngine& engine, juce::AudioBuffer<float>& output, int start, int n)
    {
        const juce::dsp::AudioBlock<const float> in (input.getArrayOfReadPointers(), 2, (size_t) start, (size_t) n);
        const juce::dsp::AudioBlock<float> out (output.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
        engine.processSamples (in, out);
    };

    // Calls of hostBlock samples, the hand-over before call `handOverCall`.
    const auto handOverCall = handOverAt / hostBlock;
    int call = 0;

    for (int start = 0; start < input.getNumSamples(); start += hostBlock, ++call)
    {
        const auto n = std::min (hostBlock, input.getNumSamples() - start);

        // The state changes hands between two calls, before either engine hears the new one. The
        // running engine is told about its fade only after the transfer.
        if (call == handOverCall)
        {
            ASSERT_TRUE (copyStereoState (referenceB, twinOfA));
            ASSERT_TRUE (replacement.transferStateFrom (running));

            // From here on, the running engine owes only the next 2048 samples; its output after
            // those must be neither used nor compared.
            if (runningFades)
                running.setOutputNeededFor (fadeLength);
        }

        process (referenceA, expectedA, start, n);

        // Up to the hand-over, twinOfA and the running engine hear the same calls, so the states
        // passed on are alike. The replacement gets nothing yet: its history comes from the
        // transfer.
        if (call < handOverCall)
        {
            process (twinOfA, expectedB, start, n);
            process (running, actualA, start, n);
            continue;
        }

        process (referenceB, expectedB, start, n);
        // The replacement goes first, because the engine that took over the shared history is the
        // one to run ahead of the old one in each call.
        process (replacement, actualB, start, n);

        // A call that starts within the fade is processed whole. At a host block of 333 the last
        // one starts 1998 samples after the hand-over and ends at 2331, past the 2048 that count.
        if (! runningFades || start < handOverCall * hostBlock + fadeLength)
            process (running, actualA, start, n);
    }

    const auto from = handOverCall * hostBlock;
    // Limits the comparison to what the running engine still owes. The comparison starts at the
    // hand-over, since actualB holds nothing meaningful before it.
    const auto runningEnd = runningFades ? from + fadeLength : input.getNumSamples();

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto rangeOf = [&] (const juce::AudioBuffer<float>& b, int end)
        {
            return Signal (b.getReadPointer (channel) + from, b.getReadPointer (channel) + end);
        };

        EXPECT_EQ (rangeOf (actualA, runningEnd), rangeOf (expectedA, runningEnd)) << "the running engine, channel " << channel;
        EXPECT_EQ (rangeOf (actualB, input.getNumSamples()), rangeOf (expectedB, input.getNumSamples()))
            << "the replacement, channel " << channel;
    }
}

// Each mode is run at a host block that divides the engine blocks and at one that does not, with
// and without the fade.
INSTANTIATE_TEST_SUITE_P (ConvolverModes, StereoEngineHandOver,
                          ::testing::Combine (::testing::Range (0, numConvolverModes),
                                              ::testing::Values (64, 333),
                                              ::testing::Bool()),
                          [] (const auto& info)
                          {
                              return std::string (getConvolverModeTable()[std::get<0> (info.param)].name)
                                   + "AtHostBlock" + std::to_string (std::get<1> (info.param))
                                   + (std::get<2> (info.param) ? "RunningFades" : "");
                          });

TEST (StereoConvolutionEngine, TransferBetweenDifferentGeometriesIsRefusedAndChangesNothing)
{
    const auto response = makeStereoResponse (20000, 47);
    const auto input = makeStereoNoise (6000, 48);

    StereoConvolutionEngine source (response, 128, 256, 7936, StereoConvolutionEngine::ZeroDelay::no);
    // Hears the same as the source but is never offered for a transfer, so any difference later on
    // comes from a refused attempt.
    StereoConvolutionEngine sourceTwin (response, 128, 256, 7936, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine otherHostBlock (response, 256, 256, 7936, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine otherHostBlockTwin (response, 256, 256, 7936, StereoConvolutionEngine::ZeroDelay::no);
    StereoConvolutionEngine otherDelay (response, 128, 256, 7936, StereoConvolutionEngine::ZeroDelay::yes);
    StereoConvolutionEngine singleStage (response, 128, 256, 0, StereoConvolutionEngine::ZeroDelay::no);

    runStereo (source, input, 128);
    runStereo (sourceTwin, input, 128);

    // Tried in both directions: neither the engine that asks nor the one it asks may change when
    // the host blocks differ. The other two refusals come from the delay setting and from a
    // missing tail.
    EXPECT_FALSE (otherHostBlock.transferStateFrom (source));
    EXPECT_FALSE (source.transferStateFrom (otherHostBlock));
    EXPECT_FALSE (otherDelay.transferStateFrom (source));
    EXPECT_FALSE (singleStage.transferStateFrom (source));

    // Continues from the first run, so the history the source had before the refusals is heard as
    // well. The engines with the other host block start from silence, which a partial transfer
    // would have spoiled.
    const auto a = runStereo (source, input, 128);
    const auto b = runStereo (sourceTwin, input, 128);
    const auto c = runStereo (otherHostBlock, input, 256);
    const auto d = runStereo (otherHostBlockTwin, input, 256);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (channelOf (a, channel), channelOf (b, channel));
        EXPECT_EQ (channelOf (c, channel), channelOf (d, channel));
    }
}

// A mono input reaches both channels, and the second channel takes the first's input spectra
// instead of transforming the same samples again. Its output must be exactly what it is when the
// first channel hears something else: through the input parting from the first channel's and
// meeting it again inside blocks, host blocks that do not divide the engine blocks, zero delay,
// and a hand-over to another room while the running engine fades out.
class StereoEngineMonoInput : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P (StereoEngineMonoInput, TheSecondChannelIsTheSameWhateverTheFirstHears)
{
    const auto [modeIndex, hostBlock, zeroDelay] = GetParam();
    constexpr int fadeLength = 2048;
    const auto [engineBlock, headLength] = modeGeometry (getConvolverModeTable()[modeIndex], hostBlock);
    const auto delay = zeroDelay ? StereoConvolutionEngine::ZeroDelay::yes : StereoConvolutionEngine::ZeroDelay::no;

    const auto responseA = makeStereoResponse (40000, 50);
    const auto responseB = makeStereoResponse (40000, 150);
    constexpr int length = 60000;
    constexpr int handOverAt = 23384;

    // Mostly mono; the first channel parts from the second for a few samples inside a block,
    // and for longer than a tail block.
    auto mono = makeStereoNoise (length, 51);
    // Makes both channels equal first; the loops below then part them only where wanted.
    mono.copyFrom (0, 0, mono, 1, 0, length);

    // Negating keeps the level but makes the samples differ, except for zeros. 100 samples can
    // part and meet again inside one block, and 9000 are more than a tail block of 8192, so whole
    // blocks differ too.
    for (auto [from, to] : { std::pair { 5000, 5100 }, std::pair { 30000, 39000 } })
        for (int i = from; i < to; ++i)
            mono.setSample (0, i, -mono.getSample (0, i));

    // The second channel is the same as in `mono`, while the first is unrelated noise. The second
    // channel's spectra can hardly be taken from the first here, which makes this run the
    // reference.
    auto apart = makeStereoNoise (length, 52);
    apart.copyFrom (1, 0, mono, 1, 0, length);

    struct Run
    {
        // Only refers to the input, so `mono` and `apart` must outlive the runs.
        const juce::AudioBuffer<float>& input;
        StereoConvolutionEngine running, replacement;
        juce::AudioBuffer<float> runningOut { 2, length }, replacementOut { 2, length };
    };

    // The two runs are alike except for the input, so any difference in the second channel can
    // come only from what the first one hears.
    Run runs[] { { mono,  { responseA, hostBlock, engineBlock, headLength, delay }, { responseB, hostBlock, engineBlock, headLength, delay } },
                 { apart, { responseA, hostBlock, engineBlock, headLength, delay }, { responseB, hostBlock, engineBlock, headLength, delay } } };

    const auto handOverCall = handOverAt / hostBlock;
    const auto handOverStart = handOverCall * hostBlock;

    for (auto& run : runs)
    {
        run.runningOut.clear();
        run.replacementOut.clear();
        int call = 0;

        for (int start = 0; start < length; start += hostBlock, ++call)
        {
            const auto n = std::min (hostBlock, length - start);
            const juce::dsp::AudioBlock<const float> in (run.input.getArrayOfReadPointers(), 2, (size_t) start, (size_t) n);

            if (call == handOverCall)
            {
                // The transfer must come before this call is processed. The fade is announced to
                // the engine that is being replaced, not to its successor.
                ASSERT_TRUE (run.replacement.transferStateFrom (run.running));
                run.running.setOutputNeededFor (fadeLength);
            }

            // As in the hand-over test above, the replacement runs before the engine whose history
            // it shares, and only from the hand-over on.
            if (call >= handOverCall)
                run.replacement.processSamples (in, { run.replacementOut.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n });

            if (start < handOverStart + fadeLength)
                run.running.processSamples (in, { run.runningOut.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n });
        }
    }

    const auto second = [] (const juce::AudioBuffer<float>& b, int from, int to)
    {
        // Reads channel 1 only; the first channels hear different sound and are bound to differ.
        return Signal (b.getReadPointer (1) + from, b.getReadPointer (1) + to);
    };

    // The running engine is compared from the very start, through the first place where the
    // channels part, up to the end of its fade. The last call may go beyond that, but those
    // samples are not needed and not compared.
    EXPECT_EQ (second (runs[0].runningOut, 0, handOverStart + fadeLength), second (runs[1].runningOut, 0, handOverStart + fadeLength));
    // The replacement is compared from its first call to the end, which includes the long stretch
    // from 30000 to 39000.
    EXPECT_EQ (second (runs[0].replacementOut, handOverStart, length), second (runs[1].replacementOut, handOverStart, length));
}

// 512 is added to the host blocks of the hand-over test, so calls as long as, or longer than, an
// engine block of 64 to 512 occur as well, each with and without zero delay.
INSTANTIATE_TEST_SUITE_P (ConvolverModes, StereoEngineMonoInput,
                          ::testing::Combine (::testing::Range (0, numConvolverModes),
                                              ::testing::Values (64, 333, 512),
                                              ::testing::Bool()),
                          [] (const auto& info)
                          {
                              return std::string (getConvolverModeTable()[std::get<0> (info.param)].name)
                                   + "AtHostBlock" + std::to_string (std::get<1> (info.param))
                                   + (std::get<2> (info.param) ? "ZeroDelay" : "");
                          });
