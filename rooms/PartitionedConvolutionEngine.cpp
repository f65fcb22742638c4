#include "rooms/PartitionedConvolutionEngine.h"
#include "rooms/PreparedSpectrumTransform.h"

#include <algorithm>
#include <limits>

namespace
{
    using FVO = juce::FloatVectorOperations;

    constexpr int maxFftOrder = 30;

    using MultiplyAccumulate = void (*) (const float*, const float*, float*, size_t) noexcept;

    // A stored spectrum: the prepared half-spectrum's N + 1 floats.
    constexpr size_t spectrumSize (size_t fftSize) noexcept   { return fftSize + 1; }

    size_t nextPowerOfTwo (size_t n) noexcept
    {
        size_t p = 1;

        while (p < n)
            p <<= 1;

        return p;
    }

    int log2Of (size_t powerOfTwo) noexcept
    {
        int order = 0;

        while (((size_t) 1 << order) < powerOfTwo)
            ++order;

        return order;
    }

    // y += x * h on prepared half-spectra, in one pass over the four runs: the product is
    // memory-bound, and one pass reads each run once where four separate vector passes read
    // every run twice.
    #if defined (__GNUC__)
     #define LUMISCA_ALWAYS_INLINE inline __attribute__ ((always_inline))
    #else
     #define LUMISCA_ALWAYS_INLINE inline
    #endif

    LUMISCA_ALWAYS_INLINE void multiplyAccumulateLoop (const float* x, const float* h, float* y, size_t fftSize) noexcept
    {
        const auto half = fftSize / 2;
        const float* __restrict xr = x;
        const float* __restrict xi = x + half;
        const float* __restrict hr = h;
        const float* __restrict hi = h + half;
        float* __restrict yr = y;
        float* __restrict yi = y + half;

        for (size_t k = 0; k < half; ++k)
        {
            const auto a = xr[k], b = xi[k], c = hr[k], d = hi[k];
            yr[k] += a * c - b * d;
            yi[k] += a * d + b * c;
        }

        y[fftSize] += x[fftSize] * h[fftSize];
    }

    void multiplyAccumulatePortable (const float* x, const float* h, float* y, size_t fftSize) noexcept
    {
        multiplyAccumulateLoop (x, h, y, fftSize);
    }

   #if defined (__GNUC__) && defined (__x86_64__)
    #define LUMISCA_HAS_AVX2_KERNEL 1

    // The same loop eight lanes wide with fused multiply-adds, for processors that have them.
    __attribute__ ((target ("avx2,fma")))
    void multiplyAccumulateAvx2 (const float* x, const float* h, float* y, size_t fftSize) noexcept
    {
        multiplyAccumulateLoop (x, h, y, fftSize);
    }
   #endif

    MultiplyAccumulate chooseMultiplyAccumulate() noexcept
    {
       #if LUMISCA_HAS_AVX2_KERNEL
        __builtin_cpu_init();

        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return multiplyAccumulateAvx2;
       #endif

        return multiplyAccumulatePortable;
    }

    void fillSegmentSpectra (SegmentSpectra& segments, const float* samples, size_t numSamples,
                             const SegmentSpec& spec)
    {
        const PreparedSpectrumTransform transform (spec.fftSize);
        const auto segmentLength = spec.getSegmentLength();

        if (samples == nullptr)
            numSamples = 0;

        segments = SegmentSpectra (spec.numSegments, spectrumSize (spec.fftSize));

        for (size_t k = 0; k < spec.numSegments; ++k)
        {
            const auto start = k * segmentLength;
            const auto count = start < numSamples ? std::min (numSamples - start, segmentLength) : 0;

            // An empty range gives a unit impulse: the engine then passes its input.
            const float unit = 1.0f;
            const auto* from = count > 0 ? samples + start : &unit;
            transform.forward (from, count > 0 || k > 0 ? count : 1, segments[k]);
        }
    }

    void copyBufferState (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source) noexcept
    {
        if (source.hasBeenCleared())
            destination.clear();
        else
            destination.copyFrom (0, 0, source, 0, 0, source.getNumSamples());
    }
}

//==============================================================================
SegmentSpec SegmentSpec::forRange (size_t requestedBlockSize, size_t numSamples) noexcept
{
    SegmentSpec spec;
    // Capped so that the FFT size stays within maxFftOrder.
    spec.blockSize = nextPowerOfTwo (std::clamp<size_t> (requestedBlockSize, 1, (size_t) 1 << (maxFftOrder - 2)));
    spec.fftSize = spec.blockSize > 128 ? 2 * spec.blockSize : 4 * spec.blockSize;
    spec.numSegments = numSamples / spec.getSegmentLength() + 1;
    spec.fftOrder = log2Of (spec.fftSize);
    return spec;
}

bool SegmentSpec::isValid() const noexcept
{
    return fftOrder >= 2 && fftOrder <= maxFftOrder
        && fftSize == ((size_t) 1 << fftOrder)
        && blockSize >= 1 && blockSize < fftSize
        && numSegments >= 1;
}

SegmentSpectra makeSegmentSpectra (const float* samples, size_t numSamples, const SegmentSpec& spec)
{
    SegmentSpectra segments;

    if (spec.isValid())
        fillSegmentSpectra (segments, samples, numSamples, spec);

    return segments;
}

//==============================================================================
PartitionedConvolutionEngine::Kernel PartitionedConvolutionEngine::selectedMultiplyAccumulate() noexcept
{
    static const auto kernel = chooseMultiplyAccumulate();
    return kernel;
}

// Marks a processing call as running for the mixer's handshake (see canWriteBackImpulseSegments).
struct PartitionedConvolutionEngine::ProcessingScope
{
    explicit ProcessingScope (std::atomic<uint32_t>& s) noexcept : sequence (s)   { sequence.fetch_add (1); }
    ~ProcessingScope()                                                            { sequence.fetch_add (1); }

    std::atomic<uint32_t>& sequence;
};

/*  The input side of a deferred stage: the spectra of the newest blocks in a ring, the incoming
    block's samples in the slot after them. Engines that continue one another share it; the one
    that gets to a sample or a block first writes or transforms it, the others find it done.
*/
struct PartitionedConvolutionEngine::StageHistory
{
    StageHistory (size_t numSlots, size_t slotSize) : ring (numSlots, slotSize), leadersBlock (numSlots, 0) {}

    // The ring is left as it is: its slots read as silence until written again (see
    // DeferredStage::runStep), so that forgetting costs no more than an ordinary block.
    void forget() noexcept
    {
        std::fill (leadersBlock.begin(), leadersBlock.end(), (uint8_t) 0);
        samplesWritten = blocksTransformed = 0;
    }

    void copyFrom (const StageHistory& other) noexcept
    {
        ring.copyFrom (other.ring);
        std::copy (other.leadersBlock.begin(), other.leadersBlock.end(), leadersBlock.begin());

        samplesWritten = other.samplesWritten;
        blocksTransformed = other.blocksTransformed;
    }

    // Block b lives in slot b mod size, as samples while it arrives, then as its spectrum.
    float* slotOf (uint64_t block) noexcept               { return ring[(size_t) (block % ring.size())]; }
    const float* slotOf (uint64_t block) const noexcept   { return ring[(size_t) (block % ring.size())]; }

    void noteWritten (uint64_t block, size_t position, bool inputIsLeaders) noexcept
    {
        auto& leaders = leadersBlock[(size_t) (block % leadersBlock.size())];
        leaders = (position == 0 || leaders != 0) && inputIsLeaders ? 1 : 0;
    }

    // Block `block`'s spectrum copied from the leader's history, where it holds it: the leader
    // has transformed the block and not begun to write a newer one into its slot.
    bool takeLeadersSpectrum (uint64_t block, size_t blockSize, const StageHistory* leader) noexcept
    {
        if (leader == nullptr || leadersBlock[(size_t) (block % leadersBlock.size())] == 0
            || leader->ring.size() != ring.size()
            || leader->blocksTransformed <= block
            || leader->samplesWritten > (block + ring.size()) * blockSize)
            return false;

        FVO::copy (slotOf (block), leader->slotOf (block), (int) ring.getSegmentSize());
        return true;
    }

    SegmentSpectra ring;
    std::vector<uint8_t> leadersBlock;   // per slot: every sample of its block was the leader's too
    uint64_t samplesWritten = 0, blocksTransformed = 0;
};

/*  The input side of an engine, shared by engines that continue one another (see continueFrom).
    Immediate engines: the block being received and the spectra of past blocks; spread engines:
    their two stages' histories.
*/
struct PartitionedConvolutionEngine::InputHistory
{
    juce::AudioBuffer<float> block;
    SegmentSpectra spectra;
    uint64_t samplesWritten = 0, blocksTransformed = 0;
    bool blockIsLeaders = false;   // every sample of the block so far was the leader's too
    std::unique_ptr<StageHistory> firstSegment, laterSegments;

    // The spectra are left as they are: those of blocks from before read as silence until
    // written again (see olderInputSpectrum), so that forgetting costs no more than an ordinary
    // block, however long the room.
    void forget() noexcept
    {
        block.clear();

        samplesWritten = blocksTransformed = 0;
        blockIsLeaders = false;

        for (auto* stage : { firstSegment.get(), laterSegments.get() })
            if (stage != nullptr)
                stage->forget();
    }

    void copyFrom (const InputHistory& other) noexcept
    {
        copyBufferState (block, other.block);
        spectra.copyFrom (other.spectra);

        samplesWritten = other.samplesWritten;
        blocksTransformed = other.blocksTransformed;
        blockIsLeaders = other.blockIsLeaders;

        if (firstSegment != nullptr)
            firstSegment->copyFrom (*other.firstSegment);

        if (laterSegments != nullptr)
            laterSegments->copyFrom (*other.laterSegments);
    }
};

/*  Uniformly partitioned convolution (N = 2B) whose output comes two blocks late instead of one.
    The work for a completed block (its forward transform, one product per segment, the inverse
    transform) is then due only when the following block is complete, so it is done over that
    block's calls in proportion to the samples they carry, inside the work window. A transform
    cannot be split: a call does at most its share plus one whole step.

    Products are taken with impulse segments [firstImpulseSegment, + numProducts) of the array
    passed to each call. The history's ring has two slots more than the products need: one
    receives the incoming block, and one more lets an engine that shares the history run a
    whole block ahead within one call (see InputHistory).
*/
struct PartitionedConvolutionEngine::DeferredStage
{
    DeferredStage (size_t block, size_t products, size_t firstSegment, Kernel mac, ConvolutionWork& workCount)
        : blockSize (block), fftSize (2 * block), numProducts (products), firstImpulseSegment (firstSegment),
          transform (2 * block), kernel (mac), work (workCount),
          transformCost ((double) log2Of (2 * block)),
          totalCost (2.0 * transformCost + (double) products),
          readyOutput (block), nextOutput (block), overlap (block), accumulator (spectrumSize (fftSize)),
          silence (spectrumSize (fftSize))
    {
        reset();
    }

    std::unique_ptr<StageHistory> makeHistory() const
    {
        return std::make_unique<StageHistory> (numProducts + 2, spectrumSize (fftSize));
    }

    // Nothing pending: the first two blocks come out silent, whatever the outputs held (the
    // first block's work writes the whole of the next output before the third block plays it),
    // so that only the overlap is cleared. The accumulator is cleared where each block's work
    // begins.
    void reset() noexcept
    {
        std::fill (overlap.begin(), overlap.end(), 0.0f);
        samplesProcessed = 0;
        stepsDone = numSteps();
        outputNeededUntil = std::numeric_limits<uint64_t>::max();
    }

    void setOutputNeededFor (size_t numSamples) noexcept
    {
        outputNeededUntil = samplesProcessed + numSamples;
    }

    void copyStateFrom (const DeferredStage& other) noexcept
    {
        const auto copy = [] (std::vector<float>& to, const std::vector<float>& from)
        {
            std::copy (from.begin(), from.end(), to.begin());
        };

        copy (readyOutput, other.readyOutput);
        copy (nextOutput, other.nextOutput);
        copy (overlap, other.overlap);
        copy (accumulator, other.accumulator);
        samplesProcessed = other.samplesProcessed;
        stepsDone = other.stepsDone;
        outputNeededUntil = std::numeric_limits<uint64_t>::max();
    }

    void setWindow (double begin, double end) noexcept
    {
        windowBegin = std::clamp (begin, 0.0, 1.0);
        windowEnd = std::clamp (end, windowBegin, 1.0);
    }

    /** Writes numSamples outputs (input and output may be the same memory). leaderHistory: the
        leader's history of this stage, from which blocks that were its input too are taken. */
    void process (const float* input, float* output, size_t numSamples, const SegmentSpectra& impulse,
                  StageHistory& history, const StageHistory* leaderHistory, bool inputIsLeaders) noexcept
    {
        for (size_t done = 0; done < numSamples;)
        {
            const auto position = (size_t) (samplesProcessed % blockSize);
            const auto n = std::min (numSamples - done, blockSize - position);

            // A block's steps make the next block's output: none of it may be needed.
            if (samplesProcessed - position + blockSize < outputNeededUntil)
                runStepsUntil (position + n, impulse, history, leaderHistory);

            // Read the input before writing the output: they may be the same memory.
            if (history.samplesWritten == samplesProcessed)
            {
                const auto block = samplesProcessed / blockSize;
                FVO::copy (history.slotOf (block) + position, input + done, (int) n);
                history.noteWritten (block, position, inputIsLeaders);
                history.samplesWritten += n;
            }

            if (samplesProcessed < 2 * blockSize)
                FVO::fill (output + done, 0.0f, (int) n);
            else
                FVO::copy (output + done, readyOutput.data() + position, (int) n);

            samplesProcessed += n;
            done += n;

            if (position + n == blockSize)
            {
                std::swap (readyOutput, nextOutput);
                stepsDone = 0;
            }
        }
    }

private:
    size_t numSteps() const noexcept   { return numProducts + 2; }

    // Cost of the first `steps` steps in units of one product: transforms weigh log2 N.
    double costOf (size_t steps) const noexcept
    {
        if (steps == 0)
            return 0.0;

        return transformCost + (double) std::min (steps - 1, numProducts)
             + (steps == numSteps() ? transformCost : 0.0);
    }

    void runStepsUntil (size_t endPosition, const SegmentSpectra& impulse, StageHistory& history,
                        const StageHistory* leaderHistory) noexcept
    {
        if (stepsDone == numSteps())
            return;

        // The share of this block's work due by endPosition; all of it when the block is full.
        // A step runs once the whole of it is due, so that a large transform lands in the call
        // where the budget has reached it rather than at the window's start.
        const auto span = std::max (windowEnd - windowBegin, 1.0e-9);
        const auto share = endPosition == blockSize
                             ? 1.0
                             : std::clamp (((double) endPosition / (double) blockSize - windowBegin) / span, 0.0, 1.0);
        const auto due = share * totalCost;

        while (stepsDone < numSteps() && (share >= 1.0 || costOf (stepsDone + 1) <= due))
            runStep (stepsDone++, impulse, history, leaderHistory);
    }

    void runStep (size_t step, const SegmentSpectra& impulse, StageHistory& history,
                  const StageHistory* leaderHistory) noexcept
    {
        // The block whose work is pending: the last completed one.
        const auto pending = samplesProcessed / blockSize - 1;

        if (step == 0)
        {
            // The block's samples become its spectrum in the same slot.
            if (history.blocksTransformed == pending)
            {
                if (history.takeLeadersSpectrum (pending, blockSize, leaderHistory))
                {
                    ++work.spectrumCopies;
                }
                else
                {
                    auto* slot = history.slotOf (pending);
                    transform.forward (slot, blockSize, slot);
                    work.countTransform (fftSize);
                }

                history.blocksTransformed = pending + 1;
            }

            FVO::fill (accumulator.data(), 0.0f, (int) (fftSize + 1));
        }
        else if (step <= numProducts)
        {
            // Product k pairs the block k blocks older than the pending one with segment
            // firstImpulseSegment + k; a block from before the history began (before the first
            // block, or a reset) is silence.
            const auto k = step - 1;
            const auto size = history.ring.size();
            const auto slot = ((size_t) (pending % size) + size - k) % size;
            kernel (k <= pending ? history.ring[slot] : silence.data(), impulse[firstImpulseSegment + k],
                    accumulator.data(), fftSize);
            work.countProduct (fftSize);
        }
        else
        {
            // The N time samples replace the spectrum: the accumulator has N + 1 floats.
            transform.inverse (accumulator.data(), accumulator.data());
            work.countTransform (fftSize);

            FVO::add (nextOutput.data(), accumulator.data(), overlap.data(), (int) blockSize);
            FVO::copy (overlap.data(), accumulator.data() + blockSize, (int) blockSize);
        }
    }

    const size_t blockSize, fftSize, numProducts, firstImpulseSegment;
    const PreparedSpectrumTransform transform;
    const Kernel kernel;
    ConvolutionWork& work;
    const double transformCost, totalCost;
    double windowBegin = 0.0, windowEnd = 1.0;

    std::vector<float> readyOutput, nextOutput, overlap, accumulator;
    const std::vector<float> silence;   // the spectrum of a block before the history began
    uint64_t samplesProcessed = 0;
    uint64_t outputNeededUntil = std::numeric_limits<uint64_t>::max();
    size_t stepsDone = 0;
};

//==============================================================================
PartitionedConvolutionEngine::PartitionedConvolutionEngine (const float* samples, size_t numSamples,
                                                            size_t requestedBlockSize, Scheduling scheduling)
    : spec (SegmentSpec::forRange (requestedBlockSize, samples != nullptr ? numSamples : 0)),
      numInputSegments (spec.blockSize > 128 ? spec.numSegments : 3 * spec.numSegments),
      transform (std::make_unique<PreparedSpectrumTransform> (spec.fftSize)),
      multiplyAccumulateKernel (selectedMultiplyAccumulate()),
      bufferOutput     (1, (int) spectrumSize (spec.fftSize)),
      bufferTempOutput (1, (int) spectrumSize (spec.fftSize)),
      bufferOverlap    (1, (int) spec.fftSize),
      history (std::make_shared<InputHistory>())
{
    bufferOutput.clear();

    fillSegmentSpectra (impulseSegmentsA, samples, numSamples, spec);
    impulseSegmentsB = impulseSegmentsA;

    if (scheduling == Scheduling::spread && spec.blockSize >= minimumSpreadBlockSize)
    {
        // Segment 0 (L = B samples) as two segments of a half-block stage, due one half-block
        // after each half-block; the later segments due one block after each block.
        const auto half = spec.blockSize / 2;
        firstSegmentStage = std::make_unique<DeferredStage> (half, 2, 0, multiplyAccumulateKernel, work);
        history->firstSegment = firstSegmentStage->makeHistory();

        if (spec.numSegments > 1)
        {
            laterSegmentsStage = std::make_unique<DeferredStage> (spec.blockSize, spec.numSegments - 1, 1,
                                                                  multiplyAccumulateKernel, work);
            history->laterSegments = laterSegmentsStage->makeHistory();
        }

        splitInverse = std::make_unique<PreparedSpectrumTransform> (spec.fftSize);
        splitForward = std::make_unique<PreparedSpectrumTransform> (spec.blockSize);
        splitScratch.resize (spec.fftSize);
        spreadScratch.resize (spec.blockSize);

        for (auto* split : { &firstSegmentSplitA, &firstSegmentSplitB })
            *split = SegmentSpectra (2, spectrumSize (spec.blockSize));

        deriveFirstSegmentSplit (impulseSegmentsA, firstSegmentSplitA);
        deriveFirstSegmentSplit (impulseSegmentsB, firstSegmentSplitB);
    }
    else
    {
        history->block.setSize (1, (int) spec.fftSize);
        history->spectra = SegmentSpectra (numInputSegments, spectrumSize (spec.fftSize));
        silence.resize (spectrumSize (spec.fftSize));
    }

    reset();
}

PartitionedConvolutionEngine::~PartitionedConvolutionEngine() = default;

void PartitionedConvolutionEngine::setWorkWindow (double begin, double end) noexcept
{
    for (auto* stage : { firstSegmentStage.get(), laterSegmentsStage.get() })
        if (stage != nullptr)
            stage->setWindow (begin, end);
}

/*  Segment 0 of a spectra array is the spectrum of (at most) its first L = B samples. Back in the
    time domain they are cut into two halves and prepared for the half-block stage.
*/
void PartitionedConvolutionEngine::deriveFirstSegmentSplit (const SegmentSpectra& segments, SegmentSpectra& split) noexcept
{
    auto* samples = splitScratch.data();
    splitInverse->inverse (segments.front(), samples);

    const auto half = spec.blockSize / 2;

    for (size_t k = 0; k < split.size(); ++k)
        splitForward->forward (samples + k * half, half, split[k]);
}

const SegmentSpectra& PartitionedConvolutionEngine::firstSegmentSplitFor (const SegmentSpectra& impulse) const noexcept
{
    return &impulse == &impulseSegmentsA ? firstSegmentSplitA : firstSegmentSplitB;
}

void PartitionedConvolutionEngine::reset() noexcept
{
    // A history shared with another engine stays with it; this one starts on its own again.
    if (spareHistory != nullptr)
        std::swap (history, spareHistory);

    history->forget();

    bufferOverlap.clear();
    bufferTempOutput.clear();
    bufferOutput.clear();

    currentSegment = 0;
    inputDataPos = 0;
    olderProductsDone = 0;
    samplesProcessed = 0;

    for (auto* stage : { firstSegmentStage.get(), laterSegmentsStage.get() })
        if (stage != nullptr)
            stage->reset();
}

void PartitionedConvolutionEngine::setOutputNeededFor (size_t numSamples) noexcept
{
    for (auto* stage : { firstSegmentStage.get(), laterSegmentsStage.get() })
        if (stage != nullptr)
            stage->setOutputNeededFor (numSamples);
}

bool PartitionedConvolutionEngine::writesInput() const noexcept
{
    return history->samplesWritten == samplesProcessed;
}

void PartitionedConvolutionEngine::noteInputWritten (size_t numSamples, bool inputIsLeaders) noexcept
{
    history->blockIsLeaders = (inputDataPos == 0 || history->blockIsLeaders) && inputIsLeaders;
    history->samplesWritten += numSamples;
}

void PartitionedConvolutionEngine::transformInputSegment() noexcept
{
    transform->forward (history->block.getReadPointer (0), spec.blockSize,
                        history->spectra[currentSegment]);
    work.countTransform (spec.fftSize);
}

// The spectrum of the block received so far (the input written up to history->samplesWritten),
// copied from the leader when its history holds that very spectrum: it has stored the same
// samples of the block, or (leaderCompletesBlocks: it transforms only whole blocks) it has
// completed the block, whose spectrum stays until as many newer blocks replace it as there are
// slots. Else transformed here.
void PartitionedConvolutionEngine::transformOrTakeLeadersSpectrum (bool leaderCompletesBlocks) noexcept
{
    if (inputLeader != nullptr && history->blockIsLeaders && history->samplesWritten > 0)
    {
        const auto& leader = *inputLeader;
        const auto& leaderHistory = *leader.history;
        const auto blockSize = (uint64_t) spec.blockSize;
        const auto block = (history->samplesWritten - 1) / blockSize;
        const auto completed = history->samplesWritten % blockSize == 0;

        const auto holdsIt = leaderHistory.samplesWritten == history->samplesWritten
                          || (leaderCompletesBlocks && completed
                              && leaderHistory.blocksTransformed > block
                              && leaderHistory.blocksTransformed - block <= numInputSegments);

        // The leader's current segment belongs to the block it receives; older blocks sit one
        // segment further on per block.
        const auto leadersBlock = leader.samplesProcessed / blockSize;

        if (holdsIt && leadersBlock >= block)
        {
            const auto index = (leader.currentSegment + (size_t) (leadersBlock - block)) % numInputSegments;
            FVO::copy (history->spectra[currentSegment], leaderHistory.spectra[index], (int) spectrumSize (spec.fftSize));
            ++work.spectrumCopies;
            return;
        }
    }

    transformInputSegment();
}

void PartitionedConvolutionEngine::restartOlderSegments() noexcept
{
    FVO::fill (bufferTempOutput.getWritePointer (0), 0.0f, (int) (spec.fftSize + 1));
    olderProductsDone = 0;
}

// Adds the products of segments 1..upToProduct with the input blocks as old as they are into
// bufferTempOutput (those not added yet). Their sum does not change within a block.
void PartitionedConvolutionEngine::accumulateOlderSegments (const SegmentSpectra& impulse, size_t upToProduct) noexcept
{
    auto* accumulator = bufferTempOutput.getWritePointer (0);
    const auto indexStep = numInputSegments / spec.numSegments;
    upToProduct = std::min (upToProduct, spec.numSegments - 1);

    for (auto k = olderProductsDone + 1; k <= upToProduct; ++k)
    {
        // Input segment `index` is k blocks of segment length older than the current one.
        const auto index = (currentSegment + k * indexStep) % numInputSegments;
        multiplyAccumulateKernel (olderInputSpectrum (index, k * indexStep), impulse[k],
                                  accumulator, spec.fftSize);
        work.countProduct (spec.fftSize);
    }

    olderProductsDone = std::max (olderProductsDone, upToProduct);
}

// The spectrum at history->spectra[index], of the input block `age` blocks older than the one
// being received; a block from before the history began (a reset) is silence.
const float* PartitionedConvolutionEngine::olderInputSpectrum (size_t index, size_t age) const noexcept
{
    return age <= samplesProcessed / spec.blockSize ? history->spectra[index] : silence.data();
}

void PartitionedConvolutionEngine::finishBlockSpectrum (const SegmentSpectra& impulse) noexcept
{
    auto* output = bufferOutput.getWritePointer (0);

    FVO::copy (output, bufferTempOutput.getReadPointer (0), (int) (spec.fftSize + 1));
    multiplyAccumulateKernel (history->spectra[currentSegment], impulse.front(),
                              output, spec.fftSize);
    transform->inverse (output, output);
    work.countProduct (spec.fftSize);
    work.countTransform (spec.fftSize);
}

void PartitionedConvolutionEngine::stepToNextSegment() noexcept
{
    currentSegment = currentSegment > 0 ? currentSegment - 1 : numInputSegments - 1;
}

void PartitionedConvolutionEngine::processSamples (const float* input, float* output, size_t numSamples,
                                                   bool inputIsLeaders) noexcept
{
    const ProcessingScope scope (processingSequence);
    const auto& impulse = *liveImpulseSegments.load();

    const auto blockSize = spec.blockSize;
    const auto fftSize = spec.fftSize;
    auto* outputData = bufferOutput.getWritePointer (0);
    auto* overlapData = bufferOverlap.getWritePointer (0);

    size_t done = 0;

    while (done < numSamples)
    {
        const bool startsBlock = (inputDataPos == 0);
        const auto n = std::min (numSamples - done, blockSize - inputDataPos);

        // An engine sharing the history may have received and transformed these samples.
        if (writesInput())
        {
            FVO::copy (history->block.getWritePointer (0) + inputDataPos, input + done, (int) n);
            noteInputWritten (n, inputIsLeaders);
            transformOrTakeLeadersSpectrum (false);
        }

        // The older segments' sum does not change within a block: compute it once per block.
        if (startsBlock)
        {
            restartOlderSegments();
            accumulateOlderSegments (impulse, spec.numSegments);
        }

        finishBlockSpectrum (impulse);

        FVO::add (output + done, outputData + inputDataPos, overlapData + inputDataPos, (int) n);

        inputDataPos += n;
        samplesProcessed += n;
        done += n;

        if (inputDataPos == blockSize)
        {
            if (history->blocksTransformed < samplesProcessed / blockSize)
            {
                history->block.clear();
                history->blocksTransformed = samplesProcessed / blockSize;
            }

            inputDataPos = 0;

            // With N = 4B the overlap spans three blocks: carry what is not yet output.
            FVO::add (outputData + blockSize, overlapData + blockSize, (int) (fftSize - 2 * blockSize));
            FVO::copy (overlapData, outputData + blockSize, (int) (fftSize - blockSize));

            stepToNextSegment();
        }
    }
}

void PartitionedConvolutionEngine::processSamplesWithAddedLatency (const float* input, float* output,
                                                                   size_t numSamples, bool inputIsLeaders) noexcept
{
    const ProcessingScope scope (processingSequence);
    const auto& impulse = *liveImpulseSegments.load();

    if (isSpread())
    {
        processSpread (input, output, numSamples, impulse, inputIsLeaders);
        return;
    }

    const auto blockSize = spec.blockSize;
    const auto fftSize = spec.fftSize;
    const auto olderProducts = spec.numSegments - 1;
    auto* outputData = bufferOutput.getWritePointer (0);
    auto* overlapData = bufferOverlap.getWritePointer (0);

    size_t done = 0;

    while (done < numSamples)
    {
        const auto n = std::min (numSamples - done, blockSize - inputDataPos);

        // The older segments' products are known from the block's start: each call adds its
        // share, so that the call completing the block is left with the newest block alone.
        accumulateOlderSegments (impulse, (olderProducts * (inputDataPos + n) + blockSize - 1) / blockSize);

        // Read the input before writing the output: they may be the same memory. An engine
        // sharing the history may have received these samples already.
        if (writesInput())
        {
            FVO::copy (history->block.getWritePointer (0) + inputDataPos, input + done, (int) n);
            noteInputWritten (n, inputIsLeaders);
        }

        FVO::copy (output + done, outputData + inputDataPos, (int) n);

        inputDataPos += n;
        samplesProcessed += n;
        done += n;

        if (inputDataPos == blockSize)
        {
            if (history->blocksTransformed < samplesProcessed / blockSize)
            {
                transformOrTakeLeadersSpectrum (true);
                history->block.clear();
                history->blocksTransformed = samplesProcessed / blockSize;
            }

            finishBlockSpectrum (impulse);

            FVO::add (outputData, overlapData, (int) blockSize);
            FVO::add (outputData + blockSize, overlapData + blockSize, (int) (fftSize - 2 * blockSize));
            FVO::copy (overlapData, outputData + blockSize, (int) (fftSize - blockSize));

            inputDataPos = 0;
            stepToNextSegment();
            restartOlderSegments();
        }
    }
}

void PartitionedConvolutionEngine::processSpread (const float* input, float* output, size_t numSamples,
                                                  const SegmentSpectra& impulse, bool inputIsLeaders) noexcept
{
    const auto& firstSegmentSplit = firstSegmentSplitFor (impulse);
    auto* firstSegmentOutput = spreadScratch.data();
    const auto* leader = inputLeader != nullptr ? inputLeader->history.get() : nullptr;
    const auto* leaderFirstSegment = leader != nullptr ? leader->firstSegment.get() : nullptr;
    const auto* leaderLaterSegments = leader != nullptr ? leader->laterSegments.get() : nullptr;

    for (size_t done = 0; done < numSamples;)
    {
        const auto n = std::min (numSamples - done, spreadScratch.size());

        // Both stages read the input before anything is written over it.
        firstSegmentStage->process (input + done, firstSegmentOutput, n, firstSegmentSplit, *history->firstSegment,
                                    leaderFirstSegment, inputIsLeaders);

        if (laterSegmentsStage != nullptr)
        {
            laterSegmentsStage->process (input + done, output + done, n, impulse, *history->laterSegments,
                                         leaderLaterSegments, inputIsLeaders);
            FVO::add (output + done, firstSegmentOutput, (int) n);
        }
        else
        {
            FVO::copy (output + done, firstSegmentOutput, (int) n);
        }

        samplesProcessed += n;
        done += n;
    }
}

bool PartitionedConvolutionEngine::hasSameGeometry (const PartitionedConvolutionEngine& other) const noexcept
{
    return other.spec == spec && other.numInputSegments == numInputSegments && other.isSpread() == isSpread();
}

void PartitionedConvolutionEngine::copyOutputStateFrom (const PartitionedConvolutionEngine& other) noexcept
{
    currentSegment = other.currentSegment;
    inputDataPos = other.inputDataPos;
    olderProductsDone = other.olderProductsDone;
    samplesProcessed = other.samplesProcessed;

    copyBufferState (bufferOutput, other.bufferOutput);
    copyBufferState (bufferTempOutput, other.bufferTempOutput);
    copyBufferState (bufferOverlap, other.bufferOverlap);

    if (firstSegmentStage != nullptr)
        firstSegmentStage->copyStateFrom (*other.firstSegmentStage);

    if (laterSegmentsStage != nullptr)
        laterSegmentsStage->copyStateFrom (*other.laterSegmentsStage);
}

bool PartitionedConvolutionEngine::copyStateFrom (const PartitionedConvolutionEngine& other) noexcept
{
    if (&other == this)
        return true;

    if (! hasSameGeometry (other))
        return false;

    copyOutputStateFrom (other);
    history->copyFrom (*other.history);
    return true;
}

bool PartitionedConvolutionEngine::followInputOf (const PartitionedConvolutionEngine& leader) noexcept
{
    if (&leader == this || ! hasSameGeometry (leader))
        return false;

    inputLeader = &leader;
    return true;
}

bool PartitionedConvolutionEngine::continueFrom (PartitionedConvolutionEngine& other) noexcept
{
    if (&other == this)
        return true;

    if (! hasSameGeometry (other))
        return false;

    copyOutputStateFrom (other);

    // Take the other's history, and give it this engine's own in exchange to free with itself:
    // no history is ever released here, and each engine keeps no more than one spare.
    if (history != other.history)
    {
        std::swap (spareHistory, other.spareHistory);
        other.spareHistory = std::move (history);
        history = other.history;
    }

    return true;
}

void PartitionedConvolutionEngine::completeBackImpulseSegments() noexcept
{
    if (isSpread())
        deriveFirstSegmentSplit (*backImpulseSegments, backImpulseSegments == &impulseSegmentsA ? firstSegmentSplitA
                                                                                                : firstSegmentSplitB);
}

void PartitionedConvolutionEngine::takeUpBackImpulseSegments() noexcept
{
    // No call runs now, so none can still read the array given back.
    backImpulseSegments = liveImpulseSegments.exchange (backImpulseSegments);
}

SegmentSpectra& PartitionedConvolutionEngine::swapImpulseSegments() noexcept
{
    completeBackImpulseSegments();
    backImpulseSegments = liveImpulseSegments.exchange (backImpulseSegments);

    // Read after the exchange: a call that starts later loads the new live array, and an odd
    // value means a call that may hold the old one is still running.
    sequenceAtSwap = processingSequence.load();
    return *backImpulseSegments;
}

bool PartitionedConvolutionEngine::canWriteBackImpulseSegments() const noexcept
{
    return (sequenceAtSwap & 1u) == 0 || processingSequence.load() != sequenceAtSwap;
}

//==============================================================================
std::unique_ptr<PartitionedConvolutionEngine> makePartitionedEngine (const juce::AudioBuffer<float>& impulseResponse,
                                                                     int channel, int startSample, int numSamples,
                                                                     int blockSize,
                                                                     PartitionedConvolutionEngine::Scheduling scheduling)
{
    const auto length = impulseResponse.getNumSamples();
    const auto start = juce::jlimit (0, length, startSample);
    const auto count = juce::jlimit (0, length - start, numSamples);

    if (impulseResponse.getNumChannels() == 0 || count == 0)
        return std::make_unique<PartitionedConvolutionEngine> (nullptr, 0, (size_t) std::max (blockSize, 1), scheduling);

    const auto sourceChannel = juce::jlimit (0, impulseResponse.getNumChannels() - 1, channel);
    return std::make_unique<PartitionedConvolutionEngine> (impulseResponse.getReadPointer (sourceChannel, start),
                                                           (size_t) count, (size_t) std::max (blockSize, 1), scheduling);
}
