/*
 * Turns a WAV file or samples already in memory into a checked stereo impulse response at a target
 * rate. load() clears earlier results, takes the file or the embedded path, and reports failure
 * through its return value and lastError. Both paths validate rate, length and sample values,
 * estimate the decay time at the source rate, and then, unless told to wait, prepare a second
 * buffer by resampling or copying. The imported samples stay beside the prepared ones, so
 * preparation can be repeated without reading the file again.
 */
#include "rooms/UserWAVSource.h"

#include "rooms/ImpulseResponsePreparation.h"
#include "rooms/UnicodeLetterOrDigit.h"
#include "rooms/RoomFileVerification.h"
#include "rooms/WavChunkWalk.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{
    const juce::String defaultDisplayName ("User IR");

    // Written so that NaN counts as out of range.
    bool isRateInRange (double rate) noexcept
    {
        return rate >= UserWAVSource::minSampleRate && rate <= UserWAVSource::maxSampleRate;
    }

    bool isDurationInRange (double seconds) noexcept
    {
        return seconds >= UserWAVSource::minSeconds && seconds <= UserWAVSource::maxSeconds;
    }

    bool allSamplesFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (samples[i]))
                    return false;
        }

        return true;
    }

    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

        return peak;
    }
}

//==================================================================================================
UserWAVSource::UserWAVSource (const juce::File& fileToUse)
    : file (fileToUse)
{
    // Nothing is read from disk here; only the name and id are settled. The id is built after the
    // fallback name, so a file without a base name still gets a usable one.
    displayName = file.getFileNameWithoutExtension();

    if (displayName.isEmpty())
        displayName = defaultDisplayName;

    id = "user:" + makeUserId (displayName);
}

// The samples are taken over unchecked; load() validates them.
UserWAVSource::UserWAVSource (const juce::String& name, juce::AudioBuffer<float> samples, double sampleRate)
    : displayName (name.isEmpty() ? defaultDisplayName : name),
      embedded (true),
      sourceSampleRate (sampleRate),
      importedIR (std::move (samples))
{
    id = "user:" + makeUserId (displayName);
}

juce::String UserWAVSource::makeUserId (const juce::String& name)
{
    juce::String result;
    int length = 0;

    // The limit counts characters, not bytes, so a multi-byte character is never cut in half. "My
    // Room 1" becomes "My_Room_1".
    for (auto p = name.getCharPointer(); ! p.isEmpty() && length < maxIdLength; ++length)
    {
        const auto c = p.getAndAdvance();
        result += isUnicodeLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("_");
    }

    return result.isEmpty() ? juce::String ("user_ir") : result;
}

float UserWAVSource::estimateRT60 (const juce::AudioBuffer<float>& ir, double sampleRate)
{
    constexpr float fallbackSeconds = 0.3f;
    const auto numSamples = ir.getNumSamples();
    const auto numChannels = ir.getNumChannels();

    if (numSamples < 2 || ! (sampleRate > 0.0) || numChannels == 0)
        return fallbackSeconds;

    // The energy left from each sample on (the backward integral), walked forwards from the
    // total: a curve as long as the response would be megabytes for a long one.
    const auto energyAt = [&] (int n)
    {
        double squares = 0.0;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto x = (double) ir.getSample (channel, n);
            squares += x * x;
        }

        return squares / numChannels;
    };

    // Summing from the last sample back adds the usually quiet end before the loud start, which
    // loses less to rounding.
    double total = 0.0;

    for (int n = numSamples; --n >= 0;)
        total += energyAt (n);

    // Silence takes the fallback, and so does a NaN total, because the test is negated.
    if (! ((float) total > 1.0e-12f))
        return fallbackSeconds;

    // These are energy ratios: 5 dB down leaves about 0.316 of the total, and 35 dB down about
    // 0.000316.
    const auto minus5dB = (float) (std::pow (10.0, -0.5) * (double) (float) total);
    const auto minus35dB = (float) (std::pow (10.0, -3.5) * (double) (float) total);

    // j and k become the first samples where the remaining energy is down by 5 and by 35 dB; -1
    // means not reached.
    int j = -1, k = -1;
    auto remaining = total;

    for (int n = 0; n < numSamples && k < 0; ++n)
    {
        const auto left = (float) remaining;

        if (j < 0 && left <= minus5dB)
            j = n;

        if (j >= 0 && left <= minus35dB)
            k = n;

        // Subtracted last, so that `left` above still includes sample n itself.
        remaining -= energyAt (n);
    }

    // The 30 dB between the two points is doubled to give 60 dB. With j = 1000 and k = 23050 at
    // 44100 Hz, 2 x 22050 / 44100 gives 1 second. If either point is missing or both coincide, the
    // response's own length is used.
    const auto seconds = (j >= 0 && k >= 0 && j < k) ? 2.0 * (k - j) / sampleRate
                                                    : (double) numSamples / sampleRate;

    return (float) juce::jlimit (0.1, 10.0, seconds);
}

//==================================================================================================
const juce::AudioBuffer<float>& UserWAVSource::getImpulseResponse (int index) const
{
    // Any index but 0, or a source that has not loaded, gets the empty buffer, so callers always
    // receive a valid reference.
    return (loaded && index == 0) ? preparedIR : emptyIR;
}

int UserWAVSource::getSampleRate() const
{
    // Rounding a non-finite value to an integer has no defined result, so it is reported as 0. The
    // clamp below keeps the conversion within int for the same reason.
    if (! std::isfinite (preparedSampleRate))
        return 0;

    return (int) std::lround (juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), preparedSampleRate));
}

bool UserWAVSource::fail (const juce::String& text)
{
    lastError = text;
    return false;
}

bool UserWAVSource::load()
{
    // Results of an earlier load are dropped first, so a failure cannot leave an old prepared
    // response behind. Embedded samples are kept, since they are the input of this load.
    loaded = false;
    normalisationAttenuated = false;
    normalisationGainDb = 0.0f;
    lastError = {};
    preparedIR.setSize (0, 0);
    preparedSampleRate = 0.0;

    // Allocation failures arrive as one of these two exceptions. They leave lastError empty, which
    // is how the block below tells them from worded failures.
    try
    {
        loaded = embedded ? loadEmbedded() : loadFile();
    }
    catch (const std::bad_alloc&)
    {
        loaded = false;
    }
    catch (const std::length_error&)
    {
        loaded = false;
    }

    if (! loaded && lastError.isEmpty())
    {
        // Only running out of memory gets here: every other failure has worded itself.
        preparedIR.setSize (0, 0);
        preparedSampleRate = 0.0;

        // A file can be read again, so its samples are released; embedded samples are the source's
        // only copy and stay for another attempt.
        if (! embedded)
            importedIR.setSize (0, 0);

        lastError = embedded ? "Cannot restore embedded IR: not enough memory to prepare the impulse response"
                             : "Cannot load IR: not enough memory to prepare the impulse response";
    }

    return loaded;
}

bool UserWAVSource::loadEmbedded()
{
    // Checked before the duration, which divides by this rate.
    if (! isRateInRange (sourceSampleRate))
        return fail ("Cannot restore embedded IR: sample rate out of range (8000-192000 Hz)");

    if (importedIR.getNumChannels() != 2 || importedIR.getNumSamples() < 1)
        return fail ("Cannot restore embedded IR: invalid channel count or sample length");

    if (! isDurationInRange (importedIR.getNumSamples() / sourceSampleRate))
        return fail ("Cannot restore embedded IR: length must be between 0.05s and 10s");

    // A damaged state could carry NaN or infinity, which would poison every later block.
    if (! allSamplesFinite (importedIR))
        return fail ("Cannot restore embedded IR: invalid sample values (NaN or infinity)");

    if (peakOf (importedIR) > maxPeak)
        return fail ("Cannot restore embedded IR: sample values too large (peak above +60 dBFS)");

    decayTime = estimateRT60 (importedIR, sourceSampleRate);
    // With prepareOnLoad off the load succeeds while the prepared buffer is still empty;
    // prepareImpulseResponse() has to run before there is a response to use.
    return ! prepareOnLoad || prepareImpulseResponse();
}

bool UserWAVSource::loadFile()
{
    // Emptied at once, so that none of the failures below leaves a previous file's samples in
    // place.
    importedIR.setSize (0, 0);

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return fail ("IR file not found: " + file.getFullPathName());

    const juce::String unreadable ("Cannot load IR: unreadable or unsupported WAV file");
    juce::WavAudioFormat wavFormat;

    // A pipe or device would block the reader for good: it is refused before it is opened.
    if (! wavFormat.canHandleFile (file) || ! isRegularFile (file.getFullPathName()))
        return fail (unreadable);

    // The size is tested before any byte is read. The shift by 20 turns bytes into whole megabytes
    // for the message.
    if (file.getSize() > maxFileBytes)
        return fail ("Cannot load IR: file is larger than " + juce::String (maxFileBytes >> 20) + " MB");

    juce::MemoryBlock bytes;

    {
        // The inner scope closes the file once its bytes are in memory; all parsing works on that
        // copy.
        juce::FileInputStream stream (file);

        // One byte more than allowed is asked for, so a file that grew since the stat is noticed.
        if (! stream.openedOk() || stream.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes + 1) > (size_t) maxFileBytes)
            return fail (unreadable);
    }

    const auto walk = walkWavChunks (bytes.getData(), bytes.getSize());

    // Only this verdict gets a message naming the format; the other unusable ones share the
    // general text below.
    if (walk.verdict == WavChunkWalk::Verdict::unsupportedFormat)
        return fail ("Cannot load IR: unsupported sample format (" + walk.formatDescription
                     + "); use 8, 16, 24 or 32-bit integer or 32 or 64-bit float samples");

    if (walk.verdict != WavChunkWalk::Verdict::usable)
        return fail (unreadable);

    // The reader sees only the format and the samples, never the file's other chunks.
    const auto plain = makePlainWav (bytes.getData(), walk);
    // The raw file bytes are released before the sample buffers are allocated, which lowers the
    // peak memory use.
    bytes.reset();

    // The stream refers to `plain` without copying it, so `plain` must outlive the reader; being
    // declared earlier, it is destroyed later. The reader owns the stream, and the final argument
    // has the stream deleted if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (new juce::MemoryInputStream (plain, false), true));

    if (reader == nullptr)
        return fail (unreadable);

    // Everything is checked from the header before a sample buffer is allocated.
    const auto numChannels = (int) reader->numChannels;

    if (numChannels != 1 && numChannels != 2)
        return fail ("Cannot load IR: file has " + juce::String (reader->numChannels) + " channels (expected 1 or 2)");

    const auto fileRate = reader->sampleRate;

    if (! isRateInRange (fileRate))
        return fail ("Cannot load IR: sample rate out of range (8000-192000 Hz)");

    const auto length = reader->lengthInSamples;

    // The upper bound makes the casts of length to int below lossless.
    if (length < 1 || length > std::numeric_limits<int>::max())
        return fail ("Cannot load IR: invalid sample length");

    if (! isDurationInRange ((double) length / fileRate))
        return fail ("Cannot load IR: length must be between 0.05s and 10s");

    juce::AudioBuffer<float> fileSamples (numChannels, (int) length);

    if (! reader->read (fileSamples.getArrayOfWritePointers(), numChannels, 0, (int) length))
        return fail ("Cannot load IR: failed while reading file");

    // A float WAV may hold NaN or infinity, which would poison every later block.
    if (! allSamplesFinite (fileSamples))
        return fail ("Cannot load IR: file contains invalid sample values (NaN or infinity)");

    // A mono file fills both channels with the same samples, so later steps can rely on two
    // channels.
    juce::AudioBuffer<float> stereo (2, (int) length);
    stereo.copyFrom (0, 0, fileSamples, 0, 0, (int) length);
    stereo.copyFrom (1, 0, fileSamples, numChannels == 2 ? 1 : 0, 0, (int) length);

    // Comes after the finite check, because one NaN or infinity would spoil the measured gain, and
    // before the peak check, so a very loud file can pass once scaled down. Changes of 0.01 dB or
    // less do not count as attenuation.
    if (normaliseOnImport)
    {
        normalisationGainDb = normaliseForImport (stereo);
        normalisationAttenuated = normalisationGainDb < -0.01f;
    }

    if (peakOf (stereo) > maxPeak)
        return fail ("Cannot load IR: sample values too large (peak above +60 dBFS)");

    // The members are filled only after every check has passed. The decay estimate needs both the
    // samples and their rate, so it follows them.
    importedIR = std::move (stereo);
    sourceSampleRate = fileRate;
    decayTime = estimateRT60 (importedIR, sourceSampleRate);

    if (! prepareOnLoad || prepareImpulseResponse())
        return true;

    // Without a prepared response the load has failed, so the imported samples go too.
    importedIR.setSize (0, 0);
    return false;
}

bool UserWAVSource::prepareImpulseResponse()
{
    return prepare (embedded ? "Cannot restore embedded IR" : "Cannot load IR");
}

bool UserWAVSource::prepare (const juce::String& errorPrefix)
{
    // A target rate of 0 or less means the source's own rate is kept.
    const auto rate = targetSampleRate > 0.0 ? targetSampleRate : sourceSampleRate;

    // Differences up to 0.1 Hz are not resampled. The copy then carries the requested rate as its
    // label, although its samples are untouched.
    if (std::abs (rate - sourceSampleRate) > 0.1 && importedIR.getNumSamples() > 0
         && rate > 0.0 && sourceSampleRate > 0.0)
        preparedIR = resampleImpulseResponse (importedIR, sourceSampleRate, rate);
    else
        preparedIR.makeCopyOf (importedIR);

    preparedSampleRate = rate;

    // Bounded input keeps the resampler finite; this holds the promise whatever the input was.
    if (allSamplesFinite (preparedIR))
        return true;

    preparedIR.setSize (0, 0);
    preparedSampleRate = 0.0;
    return fail (errorPrefix + ": invalid sample values after resampling");
}

//==================================================================================================
float normaliseForImport (juce::AudioBuffer<float>& ir)
{
    const auto numChannels = ir.getNumChannels();
    const auto numSamples = ir.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return 0.0f;

    float peak = 0.0f;
    double energy = 0.0;

    // Peak and energy are each the largest found in any channel, and one gain is applied to all,
    // which keeps the balance between channels.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        peak = juce::jmax (peak, ir.getMagnitude (channel, 0, numSamples));

        double channelEnergy = 0.0;
        const auto* samples = ir.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
            channelEnergy += (double) samples[i] * (double) samples[i];

        energy = juce::jmax (energy, channelEnergy);
    }

    // A silent response is left alone and reported as 0 dB, which also avoids dividing by a
    // vanishing peak.
    if (! (peak > 1.0e-12f) || ! (energy > 1.0e-18))
        return 0.0f;

    // The gain first brings the peak to 0.4472136, then is lowered if the strongest channel's
    // energy would exceed 1. A peak of 0.5 with energy 4 gives 0.894; 0.894 x 2 is above 1, so the
    // gain becomes 1 / 2 = 0.5, reported as about -6 dB.
    auto gain = 0.4472136f / peak;

    if ((double) gain * std::sqrt (energy) > 1.0)
        gain = (float) (1.0 / std::sqrt (energy));

    ir.applyGain (gain);

    // A gain that has underflowed to 0 has no finite logarithm, so it gets the same -100 dB floor
    // as the line below.
    if (! (gain > 0.0f))
        return -100.0f;

    return juce::jmax (-100.0f, 20.0f * std::log10 (gain));
}
