#pragma once

#include "rooms/IRoomSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** A user's WAV impulse response as a room, or one restored from a host state as sample data.

    Load checks the file (a regular file, WAV only, in a sample format it decodes: one or two
    channels, 8000 to 192000 Hz, 0.05 to 10 s) before reading a single sample, turns it into a stereo IR, normalises a file's level when asked,
    estimates the reverberation time and prepares a copy at `targetSampleRate`. Every failure
    leaves one English text in getLastError().

    Used by one thread from construction to destruction: construct, set `targetSampleRate` (and
    `normaliseOnImport`), load, read the results, destroy. Constructing one reads nothing from
    disk, so it may be made just to learn a file's room id.
*/
class UserWAVSource : public IRoomSource
{
public:
    static constexpr double minSampleRate = 8000.0, maxSampleRate = 192000.0;
    static constexpr double minSeconds = 0.05, maxSeconds = 10.0;
    static constexpr int maxIdLength = 64;

    /** Larger files are refused before they are read (10 s of 64-bit stereo at 192 kHz is
        about 31 MB). */
    static constexpr juce::int64 maxFileBytes = (juce::int64) 64 << 20;

    /** The largest sample magnitude an IR may hold (+60 dBFS), normalised or not: far beyond it,
        resampling and convolution overflow into infinities. */
    static constexpr float maxPeak = 1000.0f;

    /** A WAV file; display name = file name without extension ("User IR" when empty). */
    explicit UserWAVSource (const juce::File& file);

    /** Sample data restored from a state: a stereo buffer (taken over) and its rate. Never
        normalised. */
    UserWAVSource (const juce::String& name, juce::AudioBuffer<float> samples, double sampleRate);

    /** Letters and digits of any script stay, everything else becomes "_"; empty becomes
        "user_ir"; at most 64 characters. Independent of the process locale. */
    static juce::String makeUserId (const juce::String& name);

    /** Schroeder backward integration: twice the time from the -5 dB to the -35 dB point of the
        energy decay, else the IR's duration; clamped to 0.1..10 s, and 0.3 s for an empty or
        silent IR. */
    static float estimateRT60 (const juce::AudioBuffer<float>& ir, double sampleRate);

    //==============================================================================================
    RoomSourceType getSourceType() const override               { return RoomSourceType::UserWAV; }
    juce::String getId() const override                         { return id; }
    juce::String getName() const override                       { return displayName; }
    juce::String getDisplayName() const override                { return displayName; }
    juce::String getBundleId() const override                   { return "user"; }

    bool load() override;
    bool isLoaded() const override                              { return loaded; }

    int getNumImpulseResponses() const override                 { return 1; }
    const juce::AudioBuffer<float>& getImpulseResponse (int index) const override;
    RoomCoordinates getSourcePosition (int) const override      { return {}; }

    RoomCoordinates getRoomSize() const override                { return {}; }
    float getDecayTime() const override                         { return decayTime; }
    int getSampleRate() const override;
    RoomCoordinates getListenerPosition() const override        { return {}; }

    bool isPositional() const override                          { return false; }
    bool reservedFlag() const override                          { return false; }

    //==============================================================================================
    bool isEmbedded() const noexcept                            { return embedded; }
    const juce::File& getFile() const noexcept                  { return file; }

    /** The stereo IR at getSourceSampleRate(), normalised when that was asked for. */
    const juce::AudioBuffer<float>& getImportedIR() const noexcept  { return importedIR; }

    /** Hands the imported IR over, leaving none: for an owner done with the source. */
    juce::AudioBuffer<float> takeImportedIR() noexcept          { return std::move (importedIR); }
    double getSourceSampleRate() const noexcept                 { return sourceSampleRate; }
    double getPreparedSampleRate() const noexcept               { return preparedSampleRate; }
    bool wasNormalisationAttenuated() const noexcept            { return normalisationAttenuated; }
    float getNormalisationGainDb() const noexcept               { return normalisationGainDb; }
    const juce::String& getLastError() const noexcept           { return lastError; }

    /** Normalise a file's level on load; the processor sets it from the settings. */
    bool normaliseOnImport = true;

    /** Rate to prepare the IR for; 0 keeps the source rate. */
    double targetSampleRate = 0.0;

    /** Off for an owner that renders its own responses from the imported IR: load then checks
        and analyses the IR but prepares no copy, until prepareImpulseResponse asks for one. */
    bool prepareOnLoad = true;

    /** Prepares the copy at targetSampleRate after a load that left it out; false, with the
        reason in getLastError(), when the prepared IR is not usable. */
    bool prepareImpulseResponse();

private:
    bool loadEmbedded();
    bool loadFile();
    bool prepare (const juce::String& errorPrefix);
    bool fail (const juce::String& text);

    juce::File file;
    juce::String id;
    juce::String displayName;
    bool embedded = false;
    double sourceSampleRate = 0.0;
    double preparedSampleRate = 0.0;
    juce::AudioBuffer<float> importedIR;
    juce::AudioBuffer<float> preparedIR;
    juce::AudioBuffer<float> emptyIR;
    bool loaded = false;
    bool normalisationAttenuated = false;
    float normalisationGainDb = 0.0f;
    float decayTime = 0.0f;
    juce::String lastError;
};

/** Brings the IR's peak to 1 / sqrt (5) (about -7 dBFS), or its louder channel's energy down to 1
    when the peak would leave it above 1; in place. Returns the gain in dB (not below -100), or
    0 dB and no change for an empty or silent IR. */
float normaliseForImport (juce::AudioBuffer<float>& ir);
