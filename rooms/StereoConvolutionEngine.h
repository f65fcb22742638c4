#pragma once

#include "rooms/PartitionedConvolutionEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

/**
    The two-channel convolution engine of the room path: either one partitioned engine per
    channel over the whole impulse response (single stage), or a head engine per channel with a
    short block over the start of the response and a tail engine per channel with a long block
    over the rest (two stage).

    The tail engines are spread (see PartitionedConvolutionEngine): no call does a whole tail
    block's work, and the two channels do theirs in different halves of each tail block.

    Where both channels are given the same samples (a mono input), the second channel takes the
    first's input spectra instead of transforming the same blocks again; the output is the same.

    The tail's block is chosen so that its built-in delay lines it up exactly behind the head:
    the head covers the tail block less the head's own latency. When the requested head length
    does not give a power-of-two tail block, the head is lengthened to the next one
    (getHeadLength tells how far it reaches).

    Threads:
    - constructor, destructor: any thread but the audio thread (they allocate);
    - processSamples, reset, transferStateFrom, setOutputNeededFor: the audio thread, or another thread while the
      audio thread is kept out;
    - releaseOnePartition: the thread that frees the engine, once nobody processes it;
    - getWorkDone: the thread that processes;
    - the head and tail engines' impulse arrays: see PartitionedConvolutionEngine;
    - the getters: any thread.
*/
class StereoConvolutionEngine
{
public:
    enum class ZeroDelay { no, yes };

    using Engines = std::vector<std::unique_ptr<PartitionedConvolutionEngine>>;

    static constexpr int numChannels = 2;

    /** @param impulseResponse  one or two channels (a single channel feeds both), copied
        @param hostBlockSize    the largest block processSamples will be given
        @param engineBlockSize  block request of the (head) stage
        @param headLength       samples the head stage covers; 0 or less builds a single stage
        @param zeroDelay        yes: the head runs without added latency
    */
    StereoConvolutionEngine (const juce::AudioBuffer<float>& impulseResponse, int hostBlockSize,
                             int engineBlockSize, int headLength, ZeroDelay zeroDelay);

    /** Convolves the common channels of input and output (they may be the same block); output
        channels beyond those get a copy of channel 0. Blocks longer than the host block size
        are processed in pieces.
    */
    void processSamples (const juce::dsp::AudioBlock<const float>& input,
                         const juce::dsp::AudioBlock<float>& output) noexcept;

    void reset() noexcept;

    /** For an engine fading out: only its next numSamples outputs will be used, and the tail
        skips the work whose output would come later (see PartitionedConvolutionEngine). During
        a crossfade shorter than the tail's block the outgoing tail then does no work of its own.
    */
    void setOutputNeededFor (int numSamples) noexcept;

    /** For an engine being discarded: frees one of its partitioned engines (tail first), so that
        a large engine can be freed in pieces between other work. Returns false when none was
        left. The engine must not process afterwards.
    */
    bool releaseOnePartition() noexcept;

    /** Continues the other engine's convolution with this engine's impulse response, sharing
        its input history instead of copying it (PartitionedConvolutionEngine::continueFrom): a
        hand-over copies only what depends on the impulse response, and while both run on the
        same blocks (a crossfade) the input is stored and transformed once. Returns false,
        changing nothing, unless both have the same stages, host block size, delay mode and
        segment geometries. The other engine's output is unchanged and it may keep processing.
    */
    bool transferStateFrom (StereoConvolutionEngine& other) noexcept;

    /** Samples of delay the engine adds: 0 with zero delay, else the head's block size. */
    int getLatency() const noexcept             { return latency; }
    int getIRSize() const noexcept              { return irSize; }
    int getBlockSize() const noexcept           { return blockSize; }
    bool isZeroDelay() const noexcept           { return zeroDelay == ZeroDelay::yes; }

    /** Impulse-response samples [0, getHeadLength()) go through the head, the rest through the
        tail. Equals getIRSize() without a tail.
    */
    int getHeadLength() const noexcept          { return headLength; }

    /** The work of every processing call so far, all partitioned engines together. */
    ConvolutionWork getWorkDone() const noexcept;

    const Engines& getHead() const noexcept     { return head; }
    const Engines& getTail() const noexcept     { return tail; }

private:
    Engines head, tail;
    juce::AudioBuffer<float> tailBuffer;

    int latency = 0;
    int irSize = 0;
    int blockSize = 0;
    int headLength = 0;
    ZeroDelay zeroDelay = ZeroDelay::no;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoConvolutionEngine)
};
