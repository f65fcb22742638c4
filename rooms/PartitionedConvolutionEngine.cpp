#include "rooms/PartitionedConvolutionEngine.h"

#include <algorithm>

namespace
{
    using FVO = juce::FloatVectorOperations;

    constexpr int maxFftOrder = 30;

    using MultiplyAccumulate = void (*) (const float*, const float*, float*, size_t) noexcept;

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

    /*  After the forward transform the buffer holds N interleaved complex bins. Packs the real
        parts of bins 0..N/2-1 into [0, N/2) and their imaginary parts into [N/2, N) (position
        N/2 stands for bin 0's, which is zero), so that one segment product is four runs of N/2
        floats plus the Nyquist bin left at position N.
    */
    void prepareForConvolution (float* samples, size_t fftSize) noexcept
    {
        const auto half = fftSize / 2;

        for (size_t i = 0; i < half; ++i)
            samples[i] = samples[i << 1];

        samples[half] = 0.0f;

        for (size_t i = 1; i < half; ++i)
            samples[i + half] = -samples[((fftSize - i) << 1) + 1];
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

    // Unpacks a prepared accumulator into the full conjugate-symmetric interleaved spectrum
    // that the inverse real transform expects.
    void restoreSymmetricSpectrum (float* samples, size_t fftSize) noexcept
    {
        const auto half = fftSize / 2;

        for (size_t i = 1; i < half; ++i)
        {
            samples[(fftSize - i) << 1] = samples[i];
            samples[((fftSize - i) << 1) + 1] = -samples[half + i];
        }

        samples[1] = 0.0f;

        for (size_t i = 1; i < half; ++i)
        {
            samples[i << 1] = samples[(fftSize - i) << 1];
            samples[(i << 1) + 1] = -samples[((fftSize - i) << 1) + 1];
        }
    }

    void fillSegmentSpectra (SegmentSpectra& segments, const float* samples, size_t numSamples,
                             const SegmentSpec& spec)
    {
        const juce::dsp::FFT transform (spec.fftOrder);
        const auto segmentLength = spec.getSegmentLength();

        if (samples == nullptr)
            numSamples = 0;

        segments.clear();
        segments.reserve (spec.numSegments);

        for (size_t k = 0; k < spec.numSegments; ++k)
        {
            auto& segment = segments.emplace_back (1, (int) (2 * spec.fftSize));
            segment.clear();
            auto* data = segment.getWritePointer (0);

            // An empty range leaves this unit impulse in place: the engine then passes its input.
            if (k == 0)
                data[0] = 1.0f;

            const auto start = k * segmentLength;

            if (start < numSamples)
                FVO::copy (data, samples + start, (int) std::min (numSamples - start, segmentLength));

            transform.performRealOnlyForwardTransform (data);
            prepareForConvolution (data, spec.fftSize);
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

PartitionedConvolutionEngine::PartitionedConvolutionEngine (const float* samples, size_t numSamples,
                                                            size_t requestedBlockSize)
    : spec (SegmentSpec::forRange (requestedBlockSize, samples != nullptr ? numSamples : 0)),
      numInputSegments (spec.blockSize > 128 ? spec.numSegments : 3 * spec.numSegments),
      fft (std::make_unique<juce::dsp::FFT> (spec.fftOrder)),
      multiplyAccumulateKernel (selectedMultiplyAccumulate()),
      bufferInput      (1, (int) spec.fftSize),
      bufferOutput     (1, (int) (2 * spec.fftSize)),
      bufferTempOutput (1, (int) (2 * spec.fftSize)),
      bufferOverlap    (1, (int) spec.fftSize)
{
    bufferOutput.clear();

    inputSegments.reserve (numInputSegments);

    for (size_t i = 0; i < numInputSegments; ++i)
        inputSegments.emplace_back (1, (int) (2 * spec.fftSize));

    fillSegmentSpectra (impulseSegmentsA, samples, numSamples, spec);
    impulseSegmentsB = impulseSegmentsA;

    reset();
}

void PartitionedConvolutionEngine::reset() noexcept
{
    bufferInput.clear();
    bufferOverlap.clear();
    bufferTempOutput.clear();
    bufferOutput.clear();

    for (auto& segment : inputSegments)
        segment.clear();

    currentSegment = 0;
    inputDataPos = 0;
}

void PartitionedConvolutionEngine::transformInputSegment (float* segment) noexcept
{
    FVO::copy (segment, bufferInput.getReadPointer (0), (int) spec.fftSize);
    fft->performRealOnlyForwardTransform (segment);
    prepareForConvolution (segment, spec.fftSize);
}

void PartitionedConvolutionEngine::accumulateOlderSegments (const SegmentSpectra& impulse) noexcept
{
    auto* accumulator = bufferTempOutput.getWritePointer (0);
    FVO::fill (accumulator, 0.0f, (int) (spec.fftSize + 1));

    // Input segment `index` is k blocks of segment length older than the current one.
    const auto indexStep = numInputSegments / spec.numSegments;
    auto index = currentSegment;

    for (size_t k = 1; k < spec.numSegments; ++k)
    {
        index += indexStep;

        if (index >= numInputSegments)
            index -= numInputSegments;

        multiplyAccumulateKernel (inputSegments[index].getReadPointer (0), impulse[k].getReadPointer (0),
                                  accumulator, spec.fftSize);
    }
}

void PartitionedConvolutionEngine::finishBlockSpectrum (const SegmentSpectra& impulse) noexcept
{
    auto* output = bufferOutput.getWritePointer (0);

    FVO::copy (output, bufferTempOutput.getReadPointer (0), (int) (spec.fftSize + 1));
    multiplyAccumulateKernel (inputSegments[currentSegment].getReadPointer (0), impulse.front().getReadPointer (0),
                              output, spec.fftSize);

    restoreSymmetricSpectrum (output, spec.fftSize);
    fft->performRealOnlyInverseTransform (output);
}

void PartitionedConvolutionEngine::stepToNextSegment() noexcept
{
    currentSegment = currentSegment > 0 ? currentSegment - 1 : numInputSegments - 1;
}

void PartitionedConvolutionEngine::processSamples (const float* input, float* output, size_t numSamples) noexcept
{
    const ProcessingScope scope (processingSequence);
    const auto& impulse = *liveImpulseSegments.load();

    const auto blockSize = spec.blockSize;
    const auto fftSize = spec.fftSize;
    auto* inputData = bufferInput.getWritePointer (0);
    auto* outputData = bufferOutput.getWritePointer (0);
    auto* overlapData = bufferOverlap.getWritePointer (0);

    size_t done = 0;

    while (done < numSamples)
    {
        const bool startsBlock = (inputDataPos == 0);
        const auto n = std::min (numSamples - done, blockSize - inputDataPos);

        FVO::copy (inputData + inputDataPos, input + done, (int) n);
        transformInputSegment (inputSegments[currentSegment].getWritePointer (0));

        // The older segments' sum does not change within a block: compute it once per block.
        if (startsBlock)
            accumulateOlderSegments (impulse);

        finishBlockSpectrum (impulse);

        FVO::add (output + done, outputData + inputDataPos, overlapData + inputDataPos, (int) n);

        inputDataPos += n;
        done += n;

        if (inputDataPos == blockSize)
        {
            FVO::fill (inputData, 0.0f, (int) fftSize);
            inputDataPos = 0;

            // With N = 4B the overlap spans three blocks: carry what is not yet output.
            FVO::add (outputData + blockSize, overlapData + blockSize, (int) (fftSize - 2 * blockSize));
            FVO::copy (overlapData, outputData + blockSize, (int) (fftSize - blockSize));

            stepToNextSegment();
        }
    }
}

void PartitionedConvolutionEngine::processSamplesWithAddedLatency (const float* input, float* output,
                                                                   size_t numSamples) noexcept
{
    const ProcessingScope scope (processingSequence);
    const auto& impulse = *liveImpulseSegments.load();

    const auto blockSize = spec.blockSize;
    const auto fftSize = spec.fftSize;
    auto* inputData = bufferInput.getWritePointer (0);
    auto* outputData = bufferOutput.getWritePointer (0);
    auto* overlapData = bufferOverlap.getWritePointer (0);

    size_t done = 0;

    while (done < numSamples)
    {
        const auto n = std::min (numSamples - done, blockSize - inputDataPos);

        // Read the input before writing the output: they may be the same memory.
        FVO::copy (inputData + inputDataPos, input + done, (int) n);
        FVO::copy (output + done, outputData + inputDataPos, (int) n);

        inputDataPos += n;
        done += n;

        if (inputDataPos == blockSize)
        {
            transformInputSegment (inputSegments[currentSegment].getWritePointer (0));
            accumulateOlderSegments (impulse);
            finishBlockSpectrum (impulse);

            FVO::add (outputData, overlapData, (int) blockSize);
            FVO::fill (inputData, 0.0f, (int) fftSize);
            FVO::add (outputData + blockSize, overlapData + blockSize, (int) (fftSize - 2 * blockSize));
            FVO::copy (overlapData, outputData + blockSize, (int) (fftSize - blockSize));

            inputDataPos = 0;
            stepToNextSegment();
        }
    }
}

bool PartitionedConvolutionEngine::copyStateFrom (const PartitionedConvolutionEngine& other) noexcept
{
    if (&other == this)
        return true;

    if (other.spec != spec || other.numInputSegments != numInputSegments)
        return false;

    currentSegment = other.currentSegment;
    inputDataPos = other.inputDataPos;

    copyBufferState (bufferInput, other.bufferInput);
    copyBufferState (bufferOutput, other.bufferOutput);
    copyBufferState (bufferTempOutput, other.bufferTempOutput);
    copyBufferState (bufferOverlap, other.bufferOverlap);

    for (size_t i = 0; i < numInputSegments; ++i)
        copyBufferState (inputSegments[i], other.inputSegments[i]);

    return true;
}

SegmentSpectra& PartitionedConvolutionEngine::swapImpulseSegments() noexcept
{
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
                                                                     int blockSize)
{
    const auto length = impulseResponse.getNumSamples();
    const auto start = juce::jlimit (0, length, startSample);
    const auto count = juce::jlimit (0, length - start, numSamples);

    if (impulseResponse.getNumChannels() == 0 || count == 0)
        return std::make_unique<PartitionedConvolutionEngine> (nullptr, 0, (size_t) std::max (blockSize, 1));

    const auto sourceChannel = juce::jlimit (0, impulseResponse.getNumChannels() - 1, channel);
    return std::make_unique<PartitionedConvolutionEngine> (impulseResponse.getReadPointer (sourceChannel, start),
                                                           (size_t) count, (size_t) std::max (blockSize, 1));
}
