#pragma once

#include <cstddef>
#include <string>

/**
    The real FFT of the partitioned engines, straight from and into the prepared half-spectrum
    layout they multiply: N + 1 floats holding the real parts of bins 0..N/2-1, their imaginary
    parts from position N/2 (position N/2 stands for bin 0's, which is zero) and the real part of
    bin N/2 at position N.

    FFTW plans of its own on aligned, out-of-place scratch (about three times quicker than the
    in-place JUCE wrapper, which also computes the negative frequencies and scales in extra
    passes). FFTW's planner (the copy of FFTW linked into the module, never the host's) is made
    thread-safe once before the first plan, so plans may be made on any thread, also while JUCE
    makes its own; at the same time the wisdom kept with the source (PreparedSpectrumWisdom) is
    handed to it, so the plans are the measured ones.

    Threads: construct and destroy on any thread but the audio thread, as hasKeptWisdomFor;
    measureWisdom on a tool's main thread, with no other plan being made; forward and inverse from
    one thread at a time (they use the object's scratch, which the constructor maps in, so that
    a first transform on the audio thread never faults).
*/
class PreparedSpectrumTransform
{
public:
    explicit PreparedSpectrumTransform (size_t fftSize);
    ~PreparedSpectrumTransform();

    size_t getSize() const noexcept   { return size; }

    /** True when FFTW took the kept wisdom and it holds both plans of a transform of fftSize
        points as the constructor makes them. */
    static bool hasKeptWisdomFor (size_t fftSize);

    /** Plans every power of two from smallest to largest as the transforms make them, with FFTW's
        most patient planner, from no wisdom, and returns the wisdom (FFTW's text): what the
        kept wisdom is made of. Takes a minute or so; for the tool that remakes it.
    */
    static std::string measureWisdom (size_t smallest, size_t largest);

    /** The prepared spectrum of `count` samples (at most N) zero-padded to N. `spectrum` may be
        the memory the samples are read from.
    */
    void forward (const float* samples, size_t count, float* spectrum) const noexcept;

    /** The N samples of the signal whose prepared spectrum is given, scaled by `gain` (1 gives
        the inverse transform; the 1/N is included).
    */
    void inverse (const float* spectrum, float* samples, float gain = 1.0f) const noexcept;

private:
    const size_t size;
    float* real = nullptr;
    void* complex = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;

    PreparedSpectrumTransform (const PreparedSpectrumTransform&) = delete;
    PreparedSpectrumTransform& operator= (const PreparedSpectrumTransform&) = delete;
};
