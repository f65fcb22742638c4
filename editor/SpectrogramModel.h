#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

/** One room's decay analysed into frames: per impulse response a decay envelope (1 = the whole
    energy) and a 16-band spectrum per frame that sums to 1. A plain value, made off the message
    thread by SpectrogramModel::analyse and handed over whole. */
struct SpectrogramAnalysis
{
    static constexpr int bandCount = 16;
    using Bands = std::array<float, bandCount>;

    int irCount = 0;            // 0 or 4, in the order A, centre, B, C
    int frameCount = 2;
    int hopSamples = 1;
    double sampleRate = 48000.0;
    float decaySeconds = 1.5f;
    Bands bandCentres {};
    std::vector<std::vector<float>> irEnvelopes;
    std::vector<std::vector<Bands>> irSpectra;
};

/** The spectral view's data: the current room's analysis blended by the source position, and a
    ring of the live spectra of the last ten seconds.

    Threads: analyse is a pure function for any thread (the view runs it as a background job);
    everything else belongs to the message thread.
*/
class SpectrogramModel
{
public:
    static constexpr int bandCount = SpectrogramAnalysis::bandCount;
    static constexpr int historyFrames = 600;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    using Bands = SpectrogramAnalysis::Bands;

    explicit SpectrogramModel (float framesPerSecond = 60.0f);

    /** Centres in equal ratios from 20 Hz to min (0.45 x rate, 20 kHz). */
    static Bands computeBandCentres (double sampleRate);

    /** Analyses up to four impulse responses (A, centre, B, C; channel 0 of each; an empty one
        stays flat). Returns nothing when none has samples or when shouldStop turns true, which
        is asked between frames. */
    static std::optional<SpectrogramAnalysis> analyse (const std::array<const juce::AudioBuffer<float>*, 4>& impulseResponses,
                                                       double sampleRate, float decaySeconds, float framesPerSecond,
                                                       const std::function<bool()>& shouldStop = {});

    /** Makes an analysis current: blends it with equal weights and empties the live history. */
    void adopt (SpectrogramAnalysis analysis);

    /** Recomputes the blended envelope and spectra; nothing unless count is the analysis's
        impulse-response count and that is not 0. */
    void blend (const float* weights, int count);

    /** The colour of one blended frame under the band weights; grey before an analysis or for a
        frame outside the decay. */
    juce::Colour frameColour (int frame, const float* bandWeights) const;

    /** Appends one tick of live bands and level to the ring. */
    void pushLive (const float* bands, float level) noexcept;

    /** The live frame of age ticks (0 = newest); level 0 and no spectrum beyond the ring. */
    float getLiveLevel (int age) const noexcept;
    const float* getLiveSpectrum (int age) const noexcept;
    int getLiveWriteIndex() const noexcept                  { return liveWriteIndex; }

    bool isAnalysed() const noexcept                        { return analysed; }
    int getFrameCount() const noexcept                      { return analysis.frameCount; }
    int getHopSamples() const noexcept                      { return analysis.hopSamples; }
    int getIRCount() const noexcept                         { return analysis.irCount; }
    float getDecaySeconds() const noexcept                  { return analysis.decaySeconds; }
    float getSecondsPerFrame() const noexcept               { return secondsPerFrame; }
    const Bands& getBandCentres() const noexcept            { return analysis.bandCentres; }
    const std::vector<float>& getEnvelope() const noexcept  { return envelope; }
    const std::vector<Bands>& getSpectra() const noexcept   { return spectra; }

    /** Counts every change of the blended data, so a view can tell when its cache is stale. */
    int getBlendGeneration() const noexcept                 { return blendGeneration; }

private:
    float framesPerSecond, secondsPerFrame;
    SpectrogramAnalysis analysis;
    bool analysed = false;

    std::vector<float> envelope;
    std::vector<Bands> spectra;
    int blendGeneration = 0;

    std::vector<Bands> liveSpectra;
    std::vector<float> liveLevels;
    int liveWriteIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramModel)
};
