/*
 * Convolves two channels by cutting the impulse response into a head and, where one is wanted, a
 * tail, and adding their outputs. The constructor picks the cut so that both stages line up. Each
 * processing call runs the tail into one scratch buffer and the head into the output, then sums
 * them, channel by channel. The remaining methods walk the same two engine lists to reset, count,
 * release or hand over state; once an engine has been released, nothing may be processed.
 */
#include "rooms/StereoConvolutionEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
    // Capped where the partitioned engine caps its block size.
    int nextPowerOfTwo (int64_t n) noexcept
    {
        // The loop stops at this cap even when n is larger, so the result can be smaller than n.
        // An n of 1 or less gives 1.
        const auto largest = (int) SegmentSpec::forRange ((size_t) 1 << 30, 0).blockSize;
        int p = 1;

        while (p < n && p < largest)
            p <<= 1;

        return p;
    }
}

StereoConvolutionEngine::StereoConvolutionEngine (const juce::AudioBuffer<float>& impulseResponse, int hostBlockSize,
                                                  int engineBlockSize, int requestedHeadLength, ZeroDelay delay)
    : tailBuffer (1, std::max (hostBlockSize, 1)),
      irSize (impulseResponse.getNumSamples()),
      blockSize (std::max (hostBlockSize, 1)),
      headLength (impulseResponse.getNumSamples()),
      zeroDelay (delay)
{
    // Requests below 1 count as 1. The head's real block size comes from the segment spec, because
    // the latency sum below needs the size in use, not the one asked for.
    const auto engineBlock = std::max (engineBlockSize, 1);
    const auto headBlock = (int) SegmentSpec::forRange ((size_t) engineBlock, 0).blockSize;

    // The tail engine delays its output by its own block size T and starts at the head's end H,
    // so H + head latency must equal T, a power of two.
    const auto headLatency = zeroDelay == ZeroDelay::yes ? 0 : headBlock;
    // With a requested head of 1000 and a head block of 64, 1064 rounds up to 2048 and the head
    // covers 2048 - 64 = 1984 samples. With zero delay, 1000 rounds up to 1024 and the head covers
    // all 1024.
    const auto tailBlock = nextPowerOfTwo ((int64_t) requestedHeadLength + headLatency);

    // The second test fails only when the cap held the tail block down to the head latency or
    // less; the head would then have no length, so a single stage is built.
    if (requestedHeadLength > 0 && tailBlock > headLatency)
    {
        // A response shorter than the head ends here, and no tail is built.
        headLength = std::min (tailBlock - headLatency, irSize);

        for (int channel = 0; channel < numChannels; ++channel)
            head.push_back (makePartitionedEngine (impulseResponse, channel, 0, headLength, engineBlock));

        if (headLength < irSize)
        {
            // The work windows come out as 0 to 0.45 of the tail block for channel 0 and 0.5 to
            // 0.95 for channel 1.
            for (int channel = 0; channel < numChannels; ++channel)
            {
                tail.push_back (makePartitionedEngine (impulseResponse, channel, headLength, irSize - headLength, tailBlock,
                                                       PartitionedConvolutionEngine::Scheduling::spread));

                // Each channel's deferred work in its own part of the block, ending a little
                // before the next part begins: the channels' large transforms, and those of the
                // half-block stage inside, never meet in one call.
                tail.back()->setWorkWindow ((double) channel / numChannels, (channel + 0.9) / numChannels);
            }
        }
    }
    else
    {
        // headLength keeps the full response length it was initialised with, as the getter
        // promises without a tail.
        for (int channel = 0; channel < numChannels; ++channel)
            head.push_back (makePartitionedEngine (impulseResponse, channel, 0, irSize, engineBlock));
    }

    // A mono input reaches both channels: the second takes the first's input spectra.
    for (auto* stage : { &head, &tail })
        for (size_t channel = 1; channel < stage->size(); ++channel)
            (*stage)[channel]->followInputOf (*stage->front());

    latency = zeroDelay == ZeroDelay::yes ? 0 : (int) head.front()->getBlockSize();
    tailBuffer.clear();
}

void StereoConvolutionEngine::processSamples (const juce::dsp::AudioBlock<const float>& input,
                                              const juce::dsp::AudioBlock<float>& output) noexcept
{
    // Bounding by head.size() keeps the channel index inside both engine lists, also when the
    // blocks have more than two channels.
    const auto channels = std::min ({ input.getNumChannels(), output.getNumChannels(), head.size() });
    const auto numSamples = std::min (input.getNumSamples(), output.getNumSamples());

    if (channels == 0)
    {
        output.clear();
        return;
    }

    // The tail's scratch holds one host block; longer blocks are taken in host-block pieces.
    const auto pieceLength = (size_t) tailBuffer.getNumSamples();
    auto* tailData = tailBuffer.getWritePointer (0);

    // A piece is at least one sample long, so the loop always advances. With a host block of 512,
    // a call of 1000 samples runs as 512 and 488.
    for (size_t start = 0; start < numSamples; start += pieceLength)
    {
        const auto n = std::min (pieceLength, numSamples - start);

        // Compared before the first channel's output may overwrite its input.
        const auto sameInput = channels > 1 && std::memcmp (input.getChannelPointer (0) + start, input.getChannelPointer (1) + start,
                                                            n * sizeof (float)) == 0;

        // Channel 0 has to go first in each piece, since channel 1 may take over its input
        // spectra.
        for (size_t channel = 0; channel < channels; ++channel)
        {
            const auto* in = input.getChannelPointer (channel) + start;
            auto* out = output.getChannelPointer (channel) + start;
            const auto inputIsLeaders = channel > 0 && sameInput;

            // The tail reads the input first: the head may overwrite it in place.
            if (! tail.empty())
                tail[channel]->processSamplesWithAddedLatency (in, tailData, n, inputIsLeaders);

            if (zeroDelay == ZeroDelay::yes)
                head[channel]->processSamples (in, out, n, inputIsLeaders);
            else
                head[channel]->processSamplesWithAddedLatency (in, out, n, inputIsLeaders);

            // Both channels share the tail scratch, so it must be added before the next channel
            // overwrites it.
            if (! tail.empty())
                juce::FloatVectorOperations::add (out, tailData, (int) n);
        }
    }

    // Runs after the loop, so the extra channels receive the finished sum of head and tail.
    for (auto channel = channels; channel < output.getNumChannels(); ++channel)
        output.getSingleChannelBlock (channel).copyFrom (output.getSingleChannelBlock (0));
}

ConvolutionWork StereoConvolutionEngine::getWorkDone() const noexcept
{
    ConvolutionWork work;

    for (const auto* stage : { &head, &tail })
        for (const auto& engine : *stage)
            work += engine->getWorkDone();

    return work;
}

void StereoConvolutionEngine::reset() noexcept
{
    // Both stages must forget their input together, or the tail would go on sounding input the
    // head has dropped.
    for (auto& engine : head)
        engine->reset();

    for (auto& engine : tail)
        engine->reset();

    tailBuffer.clear();
}

void StereoConvolutionEngine::setOutputNeededFor (int numSamples) noexcept
{
    // Clamped before the conversion, where a negative count would become a huge unsigned one.
    for (auto& engine : tail)
        engine->setOutputNeededFor ((size_t) std::max (0, numSamples));
}

bool StereoConvolutionEngine::releaseOnePartition() noexcept
{
    // Within a stage the last engine goes first, so a channel that follows the first one's input
    // is freed before the engine it follows.
    for (auto* stage : { &tail, &head })
    {
        if (! stage->empty())
        {
            stage->pop_back();
            return true;
        }
    }

    return false;
}

bool StereoConvolutionEngine::transferStateFrom (StereoConvolutionEngine& other) noexcept
{
    if (&other == this)
        return true;

    const auto sameGeometry = [] (const Engines& a, const Engines& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
            if (a[i]->getSegmentSpec() != b[i]->getSegmentSpec() || a[i]->isSpread() != b[i]->isSpread())
                return false;

        return true;
    };

    // Every comparison comes before the first change, so a refusal leaves this engine as it was.
    if (blockSize != other.blockSize
        || zeroDelay != other.zeroDelay
        || ! sameGeometry (head, other.head)
        || ! sameGeometry (tail, other.tail)
        || tailBuffer.getNumChannels() != other.tailBuffer.getNumChannels()
        || tailBuffer.getNumSamples() != other.tailBuffer.getNumSamples())
        return false;

    for (size_t i = 0; i < head.size(); ++i)
        head[i]->continueFrom (*other.head[i]);

    for (size_t i = 0; i < tail.size(); ++i)
        tail[i]->continueFrom (*other.tail[i]);

    // The sizes were found equal above, so with reallocation avoided this copy does not allocate.
    tailBuffer.makeCopyOf (other.tailBuffer, true);
    return true;
}
