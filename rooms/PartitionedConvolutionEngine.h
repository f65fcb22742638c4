#pragma once

#include "rooms/ConvolutionWork.h"
#include "rooms/SegmentSpectra.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PreparedSpectrumTransform;

/** The geometry of an engine's impulse-segment spectra. Code that prepares spectra for an
    engine (makeSegmentSpectra) needs exactly these four numbers to lay them out the same way.
*/
struct SegmentSpec
{
    size_t blockSize = 0;    // B: samples per processing block, a power of two
    size_t fftSize = 0;      // N: 2B above 128, else 4B
    size_t numSegments = 0;  // S: segments of N - B samples covering the range, plus one
    int fftOrder = 0;        // log2 (N)

    /** The geometry an engine gets for a block request and a range of numSamples samples.
        A request below 1 counts as 1.
    */
    static SegmentSpec forRange (size_t requestedBlockSize, size_t numSamples) noexcept;

    size_t getSegmentLength() const noexcept   { return fftSize - blockSize; }

    /** True when the numbers describe spectra an engine can use. */
    bool isValid() const noexcept;

    bool operator== (const SegmentSpec& other) const noexcept
    {
        return blockSize == other.blockSize && fftSize == other.fftSize
            && numSegments == other.numSegments && fftOrder == other.fftOrder;
    }

    bool operator!= (const SegmentSpec& other) const noexcept   { return ! (*this == other); }
};

/** The prepared spectra of consecutive segments of fftSize - blockSize samples, laid out exactly
    as an engine of that geometry holds its impulse segments: spec.numSegments segments of
    fftSize + 1 floats in the prepared half-spectrum layout (real parts, then imaginary parts,
    then the Nyquist bin at fftSize; exactly what products read), samples
    past numSamples read as zero, and an empty range giving a unit impulse. Returns an empty list
    when the SegmentSpec is not valid. Allocates: never call it on the audio thread.
*/
SegmentSpectra makeSegmentSpectra (const float* samples, size_t numSamples, const SegmentSpec& spec);

//==============================================================================
/**
    Uniformly partitioned FFT convolution (overlap-add) of one channel with one range of an
    impulse response.

    The engine holds two arrays of impulse-segment spectra: a live one that processing reads and
    a back one that a mixing thread may rewrite and then swap in. Each processing call loads the
    live array once at its start, so a swap takes effect from the next call on. A block whose
    products are spread over several calls takes each product from the array of the call that
    computes it.

    Work per call. With added latency the products of the older segments with the older input
    blocks are computed a little in every call of the block, in proportion to its samples; only
    the newest block's transforms and product wait for the call that completes it. A spread
    engine (Scheduling::spread, blocks of minimumSpreadBlockSize and more) also spreads those:
    segment 0 is convolved at half the block with its output one half-block later, and the later
    segments one block later, which the engine's latency allows; so every transform and product
    of a block is done over the calls of the following block, none waits for a particular call.
    The output is the same either way.

    Threads:
    - constructor, destructor, setWorkWindow, followInputOf: any thread but the audio thread,
      before processing;
    - processSamples, processSamplesWithAddedLatency, reset, copyStateFrom, continueFrom,
      setOutputNeededFor: the audio thread, or another thread while the audio thread is kept out; engines that share a
      history, and a follower and its leader, are processed on one thread;
    - getBackImpulseSegments, swapImpulseSegments, completeBackImpulseSegments,
      canWriteBackImpulseSegments: one mixing thread at a time (swapImpulseSegments and
      completeBackImpulseSegments of a spread engine transform: never the audio thread);
    - takeUpBackImpulseSegments: the thread that processes, between its calls, once the mixing
      thread has completed the back array and handed it over.
    - getWorkDone: the thread that processes;
    - the geometry getters: any thread.
*/
class PartitionedConvolutionEngine
{
public:
    enum class Scheduling { immediate, spread };

    /** Smallest block a spread engine spreads; smaller ones process as immediate ones. */
    static constexpr size_t minimumSpreadBlockSize = 512;

    /** Builds an engine over numSamples samples. The samples are copied; a null pointer reads
        as an empty range, whose single segment is a unit impulse (the engine passes its input).
    */
    PartitionedConvolutionEngine (const float* samples, size_t numSamples, size_t requestedBlockSize,
                                  Scheduling scheduling = Scheduling::immediate);
    ~PartitionedConvolutionEngine();

    /** Convolution without added latency. Input and output may be the same memory.
        inputIsLeaders: the caller knows these samples are also the input the leader was given
        for the same samples (see followInputOf).
    */
    void processSamples (const float* input, float* output, size_t numSamples, bool inputIsLeaders = false) noexcept;

    /** Convolution delayed by exactly getBlockSize() samples, one FFT pair per completed block.
        Input and output may be the same memory. inputIsLeaders: as for processSamples.
    */
    void processSamplesWithAddedLatency (const float* input, float* output, size_t numSamples,
                                         bool inputIsLeaders = false) noexcept;

    /** Follows another engine of the same geometry and scheduling, the other channel of a pair,
        which is given each call's samples before this one: an input block all of whose samples
        the caller marked as the leader's too (a mono input, heard by both channels) takes its
        spectrum from the leader's history, where the leader still holds it, instead of being
        transformed again. The output is the same either way. Returns false, changing nothing,
        when the geometries differ. Call before processing starts; the leader must be processed
        and freed with this engine (it may continue others, as this one may).
    */
    bool followInputOf (const PartitionedConvolutionEngine& leader) noexcept;

    /** Forgets all input; the impulse response stays. An engine that shares its history goes
        back to one of its own when it holds a spare (one that continued another has one).
        The history is not cleared, however long the response: the blocks from before read as
        silence, so a reset and the call after it cost about what an ordinary call does.
    */
    void reset() noexcept;

    /** A spread engine does each block's deferred work while the next block is between these
        shares of its length (0 <= begin < end <= 1; the whole block by default). Engines that
        run side by side get different windows, so their large transforms fall in different
        calls. Call before processing starts.
    */
    void setWorkWindow (double begin, double end) noexcept;

    bool isSpread() const noexcept                      { return firstSegmentStage != nullptr; }

    /** For an engine fading out: only its next numSamples outputs will be used, so a spread
        engine skips the deferred work whose output would come later (its input still reaches a
        shared history); what it outputs after them is undefined.
    */
    void setOutputNeededFor (size_t numSamples) noexcept;

    /** Continues another engine's convolution: takes over a copy of its input history, overlap
        and position and keeps its own impulse response. Returns false, changing nothing, when
        the geometries differ. This engine must not share its history (see continueFrom).
    */
    bool copyStateFrom (const PartitionedConvolutionEngine& other) noexcept;

    /** As copyStateFrom, but without copying the input history: from now on both engines use
        the other's, and either may keep processing (the same input, in the same calls: the
        first to get to a sample or a block stores or transforms it, the other finds it done).
        Copies only what depends on the impulse response (outputs, overlap, partial sums). The
        other engine gets this engine's own history to free with itself, so nothing is freed
        here. Returns false, changing nothing, when the geometries differ.
    */
    bool continueFrom (PartitionedConvolutionEngine& other) noexcept;

    //==============================================================================
    /** The array a mixer may write. Before writing it after a swap, wait until
        canWriteBackImpulseSegments() is true.
    */
    SegmentSpectra& getBackImpulseSegments() noexcept   { return *backImpulseSegments; }

    /** Makes the back array live (one atomic exchange) and returns the new back array. A spread
        engine first re-derives segment 0 at its half block from the back array, which must hold
        spectra as makeSegmentSpectra makes them (or sums of such).
    */
    SegmentSpectra& swapImpulseSegments() noexcept;

    /** The two halves of swapImpulseSegments, for a back array handed to the processing thread
        to take up between its calls at a time of its choosing: the mixer completes what a spread
        engine derives from the array, then the processing thread makes it live (one exchange).
        The array given back is free to write at once, since no call runs at the exchange.
    */
    void completeBackImpulseSegments() noexcept;
    void takeUpBackImpulseSegments() noexcept;

    /** False while a processing call that began before the last swap may still be reading
        what is now the back array.
    */
    bool canWriteBackImpulseSegments() const noexcept;

    /** The transforms, products and copied spectra of every processing call so far (the mixing
        thread's transforms are not counted: they never hold the audio thread up). */
    const ConvolutionWork& getWorkDone() const noexcept   { return work; }

    //==============================================================================
    SegmentSpec getSegmentSpec() const noexcept         { return spec; }
    size_t getBlockSize() const noexcept                { return spec.blockSize; }
    size_t getFftSize() const noexcept                  { return spec.fftSize; }
    size_t getNumSegments() const noexcept              { return spec.numSegments; }
    size_t getSegmentLength() const noexcept            { return spec.getSegmentLength(); }
    size_t getNumInputSegments() const noexcept         { return numInputSegments; }

private:
    struct ProcessingScope;
    struct StageHistory;
    struct InputHistory;
    struct DeferredStage;
    using Kernel = void (*) (const float*, const float*, float*, size_t) noexcept;

    static Kernel selectedMultiplyAccumulate() noexcept;

    bool writesInput() const noexcept;
    void noteInputWritten (size_t numSamples, bool inputIsLeaders) noexcept;
    void transformInputSegment() noexcept;
    void transformOrTakeLeadersSpectrum (bool leaderCompletesBlocks) noexcept;
    void restartOlderSegments() noexcept;
    const float* olderInputSpectrum (size_t index, size_t age) const noexcept;
    void accumulateOlderSegments (const SegmentSpectra& impulse, size_t upToProduct) noexcept;
    void finishBlockSpectrum (const SegmentSpectra& impulse) noexcept;
    void stepToNextSegment() noexcept;

    void processSpread (const float* input, float* output, size_t numSamples, const SegmentSpectra& impulse,
                        bool inputIsLeaders) noexcept;
    bool hasSameGeometry (const PartitionedConvolutionEngine& other) const noexcept;
    void copyOutputStateFrom (const PartitionedConvolutionEngine& other) noexcept;
    void deriveFirstSegmentSplit (const SegmentSpectra& segments, SegmentSpectra& split) noexcept;
    const SegmentSpectra& firstSegmentSplitFor (const SegmentSpectra& impulse) const noexcept;

    const SegmentSpec spec;
    const size_t numInputSegments;
    const std::unique_ptr<PreparedSpectrumTransform> transform;
    const Kernel multiplyAccumulateKernel;

    size_t currentSegment = 0, inputDataPos = 0;
    size_t olderProductsDone = 0;   // products of older segments already in bufferTempOutput
    uint64_t samplesProcessed = 0;
    ConvolutionWork work;

    juce::AudioBuffer<float> bufferOutput, bufferTempOutput, bufferOverlap;
    std::vector<float> silence;   // immediate engines: the spectrum of an input block before the history began
    SegmentSpectra impulseSegmentsA, impulseSegmentsB;

    // The input side (the block being received, past blocks' spectra), shared with the engines
    // that continue this one or that this one continues; the spare is only kept to be freed
    // with this engine, never on the audio thread.
    std::shared_ptr<InputHistory> history, spareHistory;

    // The engine whose input spectra this one may take (see followInputOf), or null.
    const PartitionedConvolutionEngine* inputLeader = nullptr;

    std::atomic<SegmentSpectra*> liveImpulseSegments { &impulseSegmentsA };
    SegmentSpectra* backImpulseSegments = &impulseSegmentsB;

    // Odd while a processing call runs; lets a mixer see when the array it swapped out is free.
    std::atomic<uint32_t> processingSequence { 0 };
    uint32_t sequenceAtSwap = 0;

    // Spread engines: segment 0 at half the block (its spectra derived from each impulse array,
    // A's and B's kept apart so that one load of the live pointer selects both), and the later
    // segments. The derivation's transforms and scratch belong to whoever swaps.
    std::unique_ptr<DeferredStage> firstSegmentStage, laterSegmentsStage;
    SegmentSpectra firstSegmentSplitA, firstSegmentSplitB;
    std::unique_ptr<PreparedSpectrumTransform> splitInverse, splitForward;
    std::vector<float> splitScratch, spreadScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartitionedConvolutionEngine)
};

/** An engine over samples [startSample, startSample + numSamples) of one channel of a buffer
    (the last channel when `channel` is beyond it). The range is clipped to the buffer; a buffer
    without channels gives an empty range. The samples are copied.
*/
std::unique_ptr<PartitionedConvolutionEngine> makePartitionedEngine (const juce::AudioBuffer<float>& impulseResponse,
                                                                     int channel, int startSample, int numSamples,
                                                                     int blockSize,
                                                                     PartitionedConvolutionEngine::Scheduling scheduling
                                                                         = PartitionedConvolutionEngine::Scheduling::immediate);
