/*
 * Renders stereo variants of one impulse response by changing the level and phase of its
 * overlapping windowed frames. The context's constructor computes the spectra once; renderVariants
 * then builds each variant from them by overlap-add and divides by the summed squared windows.
 * Frames past the table's reach stay unmodified and need no transform, so the stretch that only
 * they cover is made once per channel and copied. renderSpatialVariants checks the table and the
 * response before it builds a context.
 */
#include "rooms/SpatialVariants.h"

#include "rooms/LargeBlock.h"

#include <algorithm>
#include <cmath>

std::vector<float> makeAnalysisWindow()
{
    std::vector<float> window ((size_t) VariantRenderContext::frameSize);

    // A symmetric Hann window: dividing by frameSize - 1 brings it down to zero at both ends.
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i
                                                   / (double) (VariantRenderContext::frameSize - 1)));

    return window;
}

int countAnalysisFrames (int numSamples) noexcept
{
    // A short IR still gets one frame, which analyseStft pads with zeros. Beyond that only frames
    // that fit whole are counted: frameSize + hopSize samples give 2, one sample fewer gives 1.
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
    // Makes the spectra independent of the window's sum; the resynthesis multiplies by windowSum
    // to undo it.
    const auto scale = 1.0f / windowSum;

    for (int f = 0; f < numFrames; ++f)
    {
        const auto start = f * VariantRenderContext::hopSize;

        for (int k = 0; k < frameSize; ++k)
        {
            const auto x = start + k < numSamples ? samples[start + k] : 0.0f;
            frame[(size_t) k] = { x * window[(size_t) k] * scale, 0.0f };
        }

        // Frame f fills all frameSize bins from f x frameSize on, mirrored half included, and
        // addModifiedFrames relies on that layout.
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

    // analyseStft divides by this sum, so it has to be complete before the loop below.
    for (auto w : window)
        windowSum += w;

    for (int channel = 0; channel < 2; ++channel)
        spectra[(size_t) channel] = analyseStft (fft, ir.getReadPointer (channel), irLength, window, windowSum, numAnalysedFrames);
}

std::array<juce::AudioBuffer<float>, SpatialVariants::numVariants> VariantRenderContext::renderVariants() const
{
    std::array<juce::AudioBuffer<float>, SpatialVariants::numVariants> results;

    for (auto& result : results)
        result = LargeBlock::makeBuffer (2, irLength);

    // The last frame starts at (numFrames - 1) x hopSize and is written in full, so a frame may be
    // at most 16 hops long for the span to hold it.
    const auto spanLength = (numFrames + 15) * hopSize;
    const auto kept = juce::jmin (irLength, spanLength);

    // From the end of the last frame a family modifies only unmodified frames overlap: every
    // variant of a channel is the same signal there, made once and copied.
    const auto modifiedEnd = numAnalysedFrames < numFrames ? (numAnalysedFrames - 1) * hopSize + frameSize : spanLength;
    // When the table covers every frame, this equals kept and the shared stretch is empty.
    const auto sharedFrom = juce::jmin (kept, modifiedEnd);

    // The resynthesis' signal and the window energy of all frames, which is the same for both
    // channels and all variants.
    LargeBlock overlapAdd (2 * (size_t) spanLength * sizeof (float));
    // The first half holds the signal, the second the window energy. Both are added to without
    // being filled first, so they rely on a new block starting at zero.
    auto* y = static_cast<float*> (overlapAdd.get());
    auto* z = y + spanLength;

    for (int f = 0; f < numFrames; ++f)
    {
        const auto start = (size_t) f * hopSize;

        for (size_t i = 0; i < (size_t) frameSize; ++i)
            z[start + i] += window[i] * window[i];
    }

    std::vector<float> head ((size_t) modifiedEnd);

    for (int channel = 0; channel < 2; ++channel)
    {
        // Removes channel 0's signal, since addUnmodifiedFrames adds to what is there. The energy
        // in z stays.
        if (channel > 0)
            std::fill (y, y + spanLength, 0.0f);

        addUnmodifiedFrames (channel, numAnalysedFrames, y, spanLength);
        auto* shared = results[0].getWritePointer (channel);
        // Before sharedFrom, y still lacks the modified frames, so only the stretch from there on
        // is written.
        divideByWindowEnergy (channel, y, z, sharedFrom, kept, shared);

        for (int v = 1; v < SpatialVariants::numVariants; ++v)
            std::copy (shared + sharedFrom, shared + kept, results[(size_t) v].getWritePointer (channel) + sharedFrom);

        for (int v = 0; v < SpatialVariants::numVariants; ++v)
        {
            std::fill (head.begin(), head.end(), 0.0f);
            // Each variant has two records, one per channel: variant 1 takes records 2 and 3.
            addModifiedFrames (table.records[(size_t) (2 * v + channel)], channel, head.data());
            // Unmodified frames that start before modifiedEnd overlap the head. z counts them too,
            // so without them the division would make the level sag there.
            addUnmodifiedFrames (channel, numAnalysedFrames, head.data(), modifiedEnd);

            auto* output = results[(size_t) v].getWritePointer (channel);
            divideByWindowEnergy (channel, head.data(), z, 0, sharedFrom, output);
            std::fill (output + kept, output + irLength, 0.0f);
        }
    }

    return results;
}

void VariantRenderContext::addModifiedFrames (const FilterFamilyRecord& record, int channel, float* y) const
{
    const auto& channelSpectra = spectra[(size_t) channel];
    Spectrum work ((size_t) frameSize), frame ((size_t) frameSize);

    for (int f = 0; f < numAnalysedFrames; ++f)
    {
        std::copy_n (channelSpectra.begin() + (std::ptrdiff_t) f * frameSize, frameSize, work.begin());

        // The gains are in decibels: 0 leaves a frame as it is, 20 multiplies it by 10.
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

        // windowSum cancels the analysis scale, and the second window makes the total weight
        // window squared, which is what z sums up. Bins 0 and frameSize / 2 have no mirror
        // partner, so turning them yields an imaginary part, which is dropped here.
        for (size_t i = 0; i < (size_t) frameSize; ++i)
            y[start + i] += windowSum * frame[i].real() * window[i];
    }
}

void VariantRenderContext::addUnmodifiedFrames (int channel, int firstFrame, float* y, int end) const
{
    // Analysis and synthesis windows applied directly, with the same scales as a transformed frame.
    const auto* input = ir.getReadPointer (channel);
    const auto analysisScale = 1.0f / windowSum;

    // The second condition keeps end - start positive in the unsigned subtraction below.
    for (int f = firstFrame; f < numFrames && f * hopSize < end; ++f)
    {
        const auto start = (size_t) f * hopSize;
        const auto count = juce::jmin ((size_t) frameSize, (size_t) end - start);

        for (size_t i = 0; i < count; ++i)
        {
            const auto x = start + i < (size_t) irLength ? input[start + i] : 0.0f;
            y[start + i] += windowSum * (x * window[i] * analysisScale) * window[i];
        }
    }
}

void VariantRenderContext::divideByWindowEnergy (int channel, const float* y, const float* z, int begin, int end, float* output) const
{
    // Near both ends of the span fewer frames overlap, and dividing a phase-rotated frame by the
    // small window sum there would amplify it up to 10^5 times: a click far louder than the IR.
    // Below a tenth of the fully overlapped sum, the missing share is filled with the unmodified
    // input instead, which still gives back the input exactly when nothing is modified.
    const auto* input = ir.getReadPointer (channel);
    float squaredSum = 0.0f;

    for (auto w : window)
        squaredSum += w * w;

    // Each hop adds one more window, so squaredSum / hopSize is the average of z where the frames
    // overlap fully.
    const auto divisorFloor = 0.1f * squaredSum / (float) hopSize;

    for (auto n = (size_t) begin; n < (size_t) end; ++n)
    {
        if (z[n] >= divisorFloor)
        {
            output[n] = y[n] / z[n];
        }
        else if (z[n] > 1.0e-10f)
        {
            const auto x = n < (size_t) irLength ? input[n] : 0.0f;
            // If z is half the floor and nothing was modified, y is z times x: the first term
            // gives 0.5x, the second adds the other 0.5x. At z equal to the floor the second term
            // vanishes, so the two branches meet without a step.
            output[n] = y[n] / divisorFloor + (1.0f - z[n] / divisorFloor) * x;
        }
        else
        {
            // With almost no window energy there is nothing sensible to divide by, so y passes
            // through as it is.
            output[n] = y[n];
        }
    }
}

//==================================================================================================
SpatialVariants renderSpatialVariants (const FilterFamilyTable* table, const juce::AudioBuffer<float>& ir)
{
    SpatialVariants result;

    if (table == nullptr || ! table->loaded || ir.getNumChannels() != 2 || ir.getNumSamples() == 0)
        return result;

    // addModifiedFrames reads the angles through a raw pointer without a bounds check, so a single
    // short record rejects the whole table.
    for (const auto& record : table->records)
        if (record.angles.size() < (size_t) FilterFamilyRecord::numAngles)
            return result;

    result.variants = VariantRenderContext (*table, ir).renderVariants();
    // Set only after rendering; the early returns above hand back a result without it.
    result.valid = true;
    return result;
}
