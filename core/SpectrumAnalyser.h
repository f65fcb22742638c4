#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

/**
    The processor's spectrum analyser: the audio thread appends its output to a ring of the
    newest 2048 samples; the editor's views take the newest 1024 of them, Hann-windowed, and turn
    their spectrum into 16 band levels spaced logarithmically from 20 Hz to 20 kHz.

    Threads:
    - constructor, setSampleRate, computeBandCentres: the message thread;
    - pushSamples: the audio thread only (the one writer); no lock, no allocation;
    - analyseLatest, computeBands and the getters of analysis results: the message thread.
      They read the ring without a lock while the audio thread may write it; a block written
      meanwhile only disturbs that one frame.
*/
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int ringSize = 2 * fftSize;
    static constexpr int numBands = 16;
    static constexpr float minFrequency = 20.0f;
    static constexpr float maxFrequency = 20000.0f;

    SpectrumAnalyser();

    /** Stores the host rate and lays out the bands again. */
    void setSampleRate (double newSampleRate);

    /** Centres in equal ratios from minFrequency to maxFrequency; independent of the rate. */
    void computeBandCentres();

    /** Appends a block; only its last ringSize samples stay when it is longer than the ring. */
    void pushSamples (const float* samples, int numSamples) noexcept;

    /** Analyses the newest fftSize samples and writes numBands levels to bandsOut. */
    void analyseLatest (float* bandsOut) noexcept;

    /** Averages the magnitudes in fftBuffer from the bin of a band's lower edge to the bin of its
        upper edge into bandLevels. */
    void computeBands() noexcept;

    double getSampleRate() const noexcept                   { return sampleRate; }
    const std::vector<float>& getBandCentres() const noexcept { return bandCentres; }
    const std::vector<float>& getBandLevels() const noexcept  { return bandLevels; }
    const std::vector<float>& getWindow() const noexcept      { return window; }
    float getFrameRms() const noexcept                      { return frameRms; }
    int getWriteIndex() const noexcept                      { return writeIndex.load (std::memory_order_acquire); }

    /** A ring sample by index (0 .. ringSize - 1). */
    float getRingSample (int index) const noexcept;

private:
    juce::dsp::FFT fft { fftOrder };

    // Relaxed atomics: the reader may see a mix of two blocks, never a torn float.
    std::unique_ptr<std::atomic<float>[]> ring;
    std::atomic<int> writeIndex { 0 };

    std::vector<float> fftBuffer;
    std::vector<float> window;
    float frameRms = 0.0f;

    std::vector<float> bandCentres;
    std::vector<float> bandLevels;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};
