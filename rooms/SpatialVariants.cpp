#include "rooms/SpatialVariants.h"

#include <cmath>
#include <cstring>

std::vector<float> makeAnalysisWindow()
{
    std::vector<float> window ((size_t) VariantRenderContext::frameSize);

    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i
                                                   / (double) (VariantRenderContext::frameSize - 1)));

    return window;
}

int countAnalysisFrames (int numSamples) noexcept
{
    if (numSamples < VariantRenderContext::frameSize)
        return 1;

    return (numSamples - VariantRenderContext::frameSize) / VariantRenderContext::hopSize + 1;
}

VariantRenderContext::Spectrum analyseStft (const juce::dsp::FFT& fft, const float* samples, int numSamples,
                                            const std::vector<float>& window, float windowSum, int numFrames)
{
    constexpr auto frameSize = VariantRenderContext::frameSize;
    VariantRenderContext::Spectrum spectra ((size_t) numFrames * frameSize);
    VariantRenderContext::Spectrum frame ((size_t) frameSize);
    const auto scale = 1.0f / windowSum;

    for (int f = 0; f < numFrames; ++f)
    {
        const auto start = f * VariantRenderContext::hopSize;

        for (int k = 0; k < frameSize; ++k)
        {
            const auto x = start + k < numSamples ? samples[start + k] : 0.0f;
            frame[(size_t) k] = { x * window[(size_t) k] * scale, 0.0f };
        }

        fft.perform (frame.data(), spectra.data() + (size_t) f * frameSize, false);
    }

    return spectra;
}

//==================================================================================================
VariantRenderContext::VariantRenderContext (const FilterFamilyTable& tableToUse, const juce::AudioBuffer<float>& stereoIR)
    : table (tableToUse), ir (stereoIR), irLength (stereoIR.getNumSamples()),
      numFrames (countAnalysisFrames (stereoIR.getNumSamples())),
      numAnalysedFrames (juce::jmin (numFrames, FilterFamilyRecord::numFrames)),
      window (makeAnalysisWindow())
{
    jassert (ir.getNumChannels() == 2);

    for (auto w : window)
        windowSum += w;

    for (int channel = 0; channel < 2; ++channel)
        spectra[(size_t) channel] = analyseStft (fft, ir.getReadPointer (channel), irLength, window, windowSum, numAnalysedFrames);
}

juce::AudioBuffer<float> VariantRenderContext::renderVariant (int variant) const
{
    auto result = LargeBlock::makeBuffer (2, irLength);

    for (int channel = 0; channel < 2; ++channel)
        resynthesiseWithFamily (table.records[(size_t) (2 * variant + channel)], channel, result.getWritePointer (channel));

    return result;
}

void VariantRenderContext::resynthesiseWithFamily (const FilterFamilyRecord& record, int channel, float* output) const
{
    const auto& channelSpectra = spectra[(size_t) channel];
    const auto* input = ir.getReadPointer (channel);

    const auto spanLength = (numFrames + 15) * hopSize;
    const auto spanBytes = (size_t) spanLength * sizeof (float);

    if (overlapAdd.getSize() != 2 * spanBytes)
        overlapAdd = LargeBlock (2 * spanBytes);
    else
        std::memset (overlapAdd.get(), 0, 2 * spanBytes);

    auto* y = static_cast<float*> (overlapAdd.get());
    auto* z = y + spanLength;
    Spectrum work ((size_t) frameSize), frame ((size_t) frameSize);

    for (int f = 0; f < numAnalysedFrames; ++f)
    {
        std::copy_n (channelSpectra.begin() + (std::ptrdiff_t) f * frameSize, frameSize, work.begin());

        const auto gain = std::pow (10.0f, record.gains[(size_t) f] / 20.0f);

        for (auto& bin : work)
            bin *= gain;

        const auto* angles = record.angles.data() + (size_t) f * FilterFamilyRecord::binsPerFrame;

        for (int j = 0; j < numBins; ++j)
        {
            const auto c = std::cos (angles[j]), s = std::sin (angles[j]);
            work[(size_t) j] *= juce::dsp::Complex<float> (c, s);

            // The mirrored half turns the other way, so the frame stays real.
            if (j >= 1 && j < frameSize / 2)
                work[(size_t) (frameSize - j)] *= juce::dsp::Complex<float> (c, -s);
        }

        fft.perform (work.data(), frame.data(), true);

        const auto start = (size_t) f * hopSize;

        for (size_t i = 0; i < (size_t) frameSize; ++i)
        {
            y[start + i] += windowSum * frame[i].real() * window[i];
            z[start + i] += window[i] * window[i];
        }
    }

    // Unmodified frames: analysis and synthesis windows applied directly, with the same scales.
    const auto analysisScale = 1.0f / windowSum;

    for (int f = numAnalysedFrames; f < numFrames; ++f)
    {
        const auto start = (size_t) f * hopSize;

        for (size_t i = 0; i < (size_t) frameSize; ++i)
        {
            const auto x = start + i < (size_t) irLength ? input[start + i] : 0.0f;
            y[start + i] += windowSum * (x * window[i] * analysisScale) * window[i];
            z[start + i] += window[i] * window[i];
        }
    }

    // Near both ends of the span fewer frames overlap, and dividing a phase-rotated frame by the
    // small window sum there would amplify it up to 10^5 times: a click far louder than the IR.
    // Below a tenth of the fully overlapped sum, the missing share is filled with the unmodified
    // input instead, which still gives back the input exactly when nothing is modified.
    float squaredSum = 0.0f;

    for (auto w : window)
        squaredSum += w * w;

    const auto divisorFloor = 0.1f * squaredSum / (float) hopSize;

    for (size_t n = 0; n < (size_t) spanLength; ++n)
    {
        if (z[n] >= divisorFloor)
        {
            y[n] /= z[n];
        }
        else if (z[n] > 1.0e-10f)
        {
            const auto x = n < (size_t) irLength ? input[n] : 0.0f;
            y[n] = y[n] / divisorFloor + (1.0f - z[n] / divisorFloor) * x;
        }
    }

    const auto kept = juce::jmin (irLength, spanLength);
    std::copy_n (y, kept, output);
    std::fill (output + kept, output + irLength, 0.0f);
}

//==================================================================================================
SpatialVariants renderSpatialVariants (const FilterFamilyTable* table, const juce::AudioBuffer<float>& ir)
{
    SpatialVariants result;

    if (table == nullptr || ! table->loaded || ir.getNumChannels() != 2 || ir.getNumSamples() == 0)
        return result;

    for (const auto& record : table->records)
        if (record.angles.size() < (size_t) FilterFamilyRecord::numAngles)
            return result;

    const VariantRenderContext context (*table, ir);

    for (int v = 0; v < SpatialVariants::numVariants; ++v)
        result.variants[(size_t) v] = context.renderVariant (v);

    result.valid = true;
    return result;
}
