#pragma once

#include "rooms/FilterFamilyTable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** Three stereo renderings of one impulse response, one per virtual source position. All three
    are empty and `valid` is false until rendered. */
struct SpatialVariants
{
    static constexpr int numVariants = 3;

    std::array<juce::AudioBuffer<float>, numVariants> variants;
    bool valid = false;
};

/** The short-time analysis of one stereo impulse response that its three variants share.

    Frames of 2048 samples, 128 apart, weighted by a symmetric Hann window and by 1 / (window
    sum), each transformed by a complex 2048-point FFT. A variant multiplies the first 53 frames
    of each channel by a filter family's per-frame gain and per-bin phase rotation (keeping the
    conjugate symmetry), and resynthesises by windowed overlap-add divided by the summed squared
    window. The sample counts are those of the 44.1 kHz working rate the families were made for.

    Frames from 53 on are never modified, so they are not transformed at all: they are
    overlap-added straight from the input, which gives the same signal without holding a
    spectrum for every frame of a long IR (a 10 s IR would need over 100 MB). Past the last
    modified frame the three variants of a channel are the same signal, resynthesised once.

    Not thread-safe; made, used and dropped by one thread while a room loads. */
struct VariantRenderContext
{
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = 128;
    static constexpr int numBins = frameSize / 2 + 1;

    using Spectrum = std::vector<juce::dsp::Complex<float>>;

    /** Analyses both channels of `stereoIR`, which must stay alive and unchanged while the
        context is used. The table must be loaded. */
    VariantRenderContext (const FilterFamilyTable& table, const juce::AudioBuffer<float>& stereoIR);

    /** The three variants: variant v's left channel from record 2v, its right channel from
        record 2v + 1, each as long as the IR. */
    std::array<juce::AudioBuffer<float>, SpatialVariants::numVariants> renderVariants() const;

    const FilterFamilyTable& table;
    const juce::AudioBuffer<float>& ir;
    int irLength = 0;
    int numFrames = 0;
    int numAnalysedFrames = 0;          // min (numFrames, 53): the frames a family can modify
    std::vector<float> window;
    float windowSum = 0.0f;
    std::array<Spectrum, 2> spectra;    // numAnalysedFrames x frameSize bins per channel, frame after frame

private:
    /** Adds the frames a family modifies, turned by `record`, to the overlap-add signal `y`. */
    void addModifiedFrames (const FilterFamilyRecord& record, int channel, float* y) const;

    /** Adds the frames from `firstFrame` on, unmodified, to `y` below `end`. */
    void addUnmodifiedFrames (int channel, int firstFrame, float* y, int end) const;

    /** output[n] = y[n] over the window energy z[n], for n in [begin, end). */
    void divideByWindowEnergy (int channel, const float* y, const float* z, int begin, int end, float* output) const;

    juce::dsp::FFT fft { fftOrder };
};

/** w[i] = 0.5 - 0.5 cos (2 pi i / 2047), i = 0..2047: zero at both ends. */
std::vector<float> makeAnalysisWindow();

/** 1 below one frame's length, else one frame per whole hop that still fits. */
int countAnalysisFrames (int numSamples) noexcept;

/** The spectra of `numFrames` frames of one channel; samples past `numSamples` count as 0. */
VariantRenderContext::Spectrum analyseStft (const juce::dsp::FFT& fft, const float* samples, int numSamples,
                                            const std::vector<float>& window, float windowSum, int numFrames);

/** The three variants of a stereo IR, or invalid (all empty) when the table is missing or not
    loaded, or the IR is not stereo or has no samples. Throws std::bad_alloc when memory runs out. */
SpatialVariants renderSpatialVariants (const FilterFamilyTable* table, const juce::AudioBuffer<float>& ir);
