#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "core/ConvolverModes.h"
#include "core/DeferredMessageThreadAction.h"
#include "core/DiagnosticLog.h"
#include "core/LaunchArguments.h"
#include "core/Parameters.h"
#include "core/SharedResources.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** Index of the processor's level arrays. */
enum MeterPoint : int
{
    meterInput = 0,
    meterDirect,
    meterRoom,
    meterOutput,
    meterOutputBeforeCompensation,
    numMeterPoints
};

/** The plug-in: one per instance, owner of the parameters and of every per-instance part of the
    signal path, and the hub the editor reads and calls.

    Threads: construction, destruction, state, presets and room application run on the message
    thread; processBlock / processBlockBypassed on the host's audio thread. The "published"
    members below are written by one thread and read by the editor's timers without a lock.
*/
class LumiscaAudioProcessor final : public juce::AudioProcessor,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    LumiscaAudioProcessor();
    ~LumiscaAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Sets every value of the four meter arrays to 0. */
    void resetMeters() noexcept;

    //==============================================================================================
    // Registry record and the calls other instances make.

    /** Stores this instance's record in the shared registry. Any thread: off the message thread
        (host automation on the audio thread) it only marks the record, and the message thread
        publishes it a few milliseconds later, so the audio thread never waits on the shared lock. */
    void publishInstanceInfo();

    /** Receivers registered under instanceId; they run on the message thread. */
    void receiveSyncedRoomAndPreset (const juce::String& roomId, const juce::String& presetName);
    void receiveSourcePosition (float x, float y);

    /** The standalone application's --load-room / --load-preset; always empty in a plug-in host. */
    static LaunchArguments parseLaunchArguments();

    //==============================================================================================
    // Editor callbacks: set by the editor, emptied in its destructor, called on the message thread.
    std::function<void (ConvolverModeApplied)> onConvolverModeApplied;
    std::function<void (bool)> onRoomLoaded;
    std::function<void (const juce::String&)> onUserIRLoadFailed;

    std::atomic<int> processedBlockCount { 0 };   // published; the editor exchanges it with 0
    bool bypassed = false;                         // published

    juce::AudioProcessorValueTreeState parameters;

    juce::uint32 instanceId = 0;
    juce::String trackName;
    juce::uint32 hostTrackColour = 0;
    bool instanceSyncEnabled = false;
    bool restoringState = false;
    juce::int64 lastSyncedPayloadGeneration = 0;

    /** The current room's impulse responses in the order A, B, C, centre; published. */
    std::array<juce::AudioBuffer<float>, 4> roomIRs;

    int convolverModeIndex = 0;                    // published

    float appliedLowCutHz = 20.0f;
    float appliedHighCutHz = 20000.0f;
    juce::AudioBuffer<float> dryBuffer;

    float overallDelaySamples = 0.0f;              // published
    std::array<float, 2> earDelaySamples {};       // published
    std::atomic<bool> snapOverallDelay { false };
    std::atomic<bool> delaySwitchChanged { false };
    std::array<float, 2> previousDelaySamples {};
    bool delaySwitchFading = false;
    int baseDelaySamples = 0;
    bool prepared = false;
    double currentSampleRate = 44100.0;
    double roomSampleRate = 0.0;

    struct StageGeometry
    {
        float listenerX = 0, listenerY = 0, stageCentreX = 0, stageFrontY = 0, stageLeftX = 0, stageBackY = 0;
    };
    StageGeometry stageGeometry;
    std::array<float, 4> roomValues {};            // room size x, y, z (m) and decay time (s)
    std::array<float, 2> distanceGainDb {};        // published

    using MeterArray = float[numMeterPoints][2];
    MeterArray meterRms {}, meterPeak {}, meterRmsSmoothed {}, meterPeakSmoothed {}; // published

    float cpuLoad = 0.5f;                          // published
    float averageBlockNanos = 0.0f, averageConvolutionNanos = 0.0f;
    float roomDecaySeconds = 1.5f;                 // published
    std::atomic<int> roomVersion { 0 };            // published
    juce::String currentRoomId, currentRoomName, userIRPath; // published
    bool userIREmbedded = false;
    double irSampleRate = 0.0;
    juce::AudioBuffer<float> userIRData;
    bool hasPositionalIRs = true;                  // published

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

    // Parameter copies for the audio thread.
    bool monoInputOn = true;
    int gainCompensationMode = 0;
    bool overallDistanceDelayOn = true, stereoDistanceDelayOn = true, distanceAttenuateOn = true;

    std::array<float, 3> levelHolds {};            // input, direct, output; published
    float levelHoldDecay = 1.0f;
    float compensationGain = 1.0f;
    float zeroDistanceGain = 1.0f;
    bool outputLimited = false;                    // published
    std::atomic<float> sourceX { 0.0f }, sourceY { 0.0f }; // published
    double lastHostBpm = 0.0;                      // published
    std::atomic<juce::int64> samplesProcessed { 0 };

    bool analyserFeedEnabled = true;               // set by the editor while the visualisers show
    DiagnosticLog diagnosticLog;

    juce::String currentPresetName;
    juce::ValueTree currentPreset;

    LaunchArguments launchArguments;               // read once at construction

private:
    void publishInstanceInfoNow();
    void logLaunchArguments();

    // Declared last: stopped before any member it reads is destroyed.
    DeferredMessageThreadAction deferredInstanceInfoPublish { [this] { publishInstanceInfoNow(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumiscaAudioProcessor)
};
