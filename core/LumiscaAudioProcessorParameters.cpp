// What parameter values turn into: the reactions of parameterChanged, the direct-path geometry,
// blend weights and impulse-response slots, room filters, level-hold decay, reverb time, and the
// queries the editor shows them with.

#include "core/LumiscaAudioProcessor.h"

#include "core/ReverbTime.h"

#include <cstring>

namespace
{
    float rawValue (const juce::AudioProcessorValueTreeState& parameters, const char* id, float fallback) noexcept
    {
        if (auto* value = parameters.getRawParameterValue (id))
            return value->load();

        return fallback;
    }

    /** A stereo slot of `length` samples: a view of `source` where it already is one (its owner
        must then outlive the engine), otherwise a copy zero-padded to `length` (a mono source
        gets a silent right). */
    juce::AudioBuffer<float> makeSlot (const juce::AudioBuffer<float>& source, int length)
    {
        if (source.getNumChannels() == 2 && source.getNumSamples() == length)
        {
            float* const channels[] = { const_cast<float*> (source.getReadPointer (0)),
                                        const_cast<float*> (source.getReadPointer (1)) };
            return { channels, 2, length };
        }

        juce::AudioBuffer<float> slot (2, length);
        slot.clear();

        for (int ch = 0; ch < juce::jmin (2, source.getNumChannels()); ++ch)
            slot.copyFrom (ch, 0, source, ch, 0, juce::jmin (length, source.getNumSamples()));

        return slot;
    }

    /** A view of a stereo slot's samples with its channels swapped: no copy of a large room's
        samples. Valid while the slot's data lives, which moving the slot does not change. */
    juce::AudioBuffer<float> swapChannels (juce::AudioBuffer<float>& source)
    {
        float* const channels[] = { source.getWritePointer (1), source.getWritePointer (0) };
        return { channels, 2, source.getNumSamples() };
    }
}

//==================================================================================================
void LumiscaAudioProcessor::parameterChanged (const juce::String& id, float v)
{
    namespace ids = ParameterIds;

    if (id == ids::monoInput)
    {
        monoInputOn = isSwitchOn (v);
    }
    else if (id == ids::gainCompensation)
    {
        gainCompensationMode = (int) (v + 0.5f);

        if (gainCompensationMode.load() == 0)
            compensationGainResetRequested = true;   // the audio thread owns the gain
    }
    else if (id == ids::overallDistanceDelay || id == ids::stereoDistanceDelay)
    {
        // Flagged last: a block that sees the flag must also see the switch and delays it fades to.
        (id == ids::overallDistanceDelay ? overallDistanceDelayOn : stereoDistanceDelayOn) = isSwitchOn (v);
        updateGeometry();
        delaySwitchChanged = true;
    }
    else if (id == ids::distanceAttenuate)
    {
        distanceAttenuateOn = isSwitchOn (v);
        updateGeometry();
    }
    else if (id == ids::earlyLateMix)
    {
        earlyLateMixProportion = juce::jlimit (0.0f, 1.0f, v);
    }
    else if (id == ids::sourceLocationX || id == ids::sourceLocationY)
    {
        (id == ids::sourceLocationX ? sourceX : sourceY).exchange (v);
        updateGeometry();
        updatePositionWeights();
        publishInstanceInfo();
    }
    else if (id == ids::roomLCFreq || id == ids::roomHCFreq)
    {
        updateRoomFilters();
    }
    else if (id == ids::reverbTime)
    {
        if (! isBpmLockOn())
            scheduleReverbTimeUpdate();
    }
    else if (id == ids::bpmReverbTime)
    {
        if (isBpmLockOn())
            scheduleReverbTimeUpdate();
    }
    else if (id == ids::bpmLock)
    {
        // A preset or a restored state brings its own reverb times: no conversion then.
        if (! reverbTimeConversionSuppressed.load())
            convertReverbTimeForBpmLock (isSwitchOn (v));

        applyReverbTime();
        lastReverbTimeUpdateSample = samplesProcessed.load();
        reverbTimeUpdatePending = false;
    }
    else if (id == ids::fadeTime)
    {
        const auto fade = juce::jmax (1, (int) (v * 0.001 * currentSampleRate));
        fadeLengthSamples = fade;
        convolver.setFadeLength (fade);
        scheduleReverbTimeUpdate();
    }
    else if (id == ids::spatialiseUserIRs || id == ids::userIRWidth || id == ids::userIRDepth)
    {
        // A playing user IR follows its switch and size: the message thread's work (and the
        // worker's), and asking for it is atomic stores (automation may arrive on the audio thread).
        if (id != ids::spatialiseUserIRs && restoringThread.load() != std::this_thread::get_id())
            userIRRoomSizeChanged = true;

        ++userIRChangesAsked;
        deferredUserIRRoomUpdate.request();
    }
}

//==================================================================================================
void LumiscaAudioProcessor::updateGeometry() noexcept
{
    if (! prepared)
        return;

    // Any thread, the audio thread too when a room's fade begins: a caller whose inputs changed
    // while it computed (the stage, or the source moved by another thread) computes again, so
    // that none leaves values worked out from inputs that were already replaced.
    const auto readSource = [this] { return std::array<float, 2> { sourceX.load(), sourceY.load() }; };

    for (;;)
    {
        const auto stage = stageInForce();
        const auto source = readSource();
        const auto stereo = stereoDistanceDelayOn.load();
        const auto g = SourceGeometry::computeDirectPath (stage.geometry, source[0], source[1], currentSampleRate,
                                                          stereo ? SourceGeometry::StereoDelay::on : SourceGeometry::StereoDelay::off);
        overallDelaySamples = g.overallDelaySamples;
        for (size_t ear = 0; ear < 2; ++ear)
        {
            earDelaySamples[ear] = g.earDelaySamples[ear];
            distanceGainDb[ear] = g.distanceGainDb[ear];
        }

        zeroDistanceGain = stage.zeroDistanceGain;

        const auto sourceNow = readSource();

        // Bit for bit: a position that is not a number must not keep this going.
        if (stageInForce() == stage && std::memcmp (source.data(), sourceNow.data(), sizeof (source)) == 0
            && stereoDistanceDelayOn.load() == stereo)
            return;
    }
}

RoomStage LumiscaAudioProcessor::stageInForce() const noexcept
{
    const auto applied = appliedStage.load();
    const auto heard = convolver.getHeardStage();
    return heard.tag == applied.tag || ! convolver.hasCurrentEngine() ? applied : heard;
}

void LumiscaAudioProcessor::updatePositionWeights() noexcept
{
    const auto w = SourceGeometry::computeBlendWeights (sourceX.load(), sourceY.load(), hasPositionalIRs.load());
    convolver.setTargetWeights ({ w[0], w[1], w[2], w[3], w[4], w[5] });
}

RoomConvolver::PreparedRoom LumiscaAudioProcessor::rebuildIRSlots (const RoomImpulseResponses& responses,
                                                                    bool positional) const
{
    RoomConvolver::ComponentIRs slots;
    const auto& centre = responses.centre;

    if (positional)
    {
        if (responses.a.getNumSamples() == 0)
            return {};

        const auto length = responses.getLongestLength();
        slots[0] = makeSlot (responses.a, length);
        slots[1] = makeSlot (centre, length);
        slots[2] = makeSlot (responses.b, length);
        slots[3] = makeSlot (responses.c, length);
        slots[4] = swapChannels (slots[0]);
        slots[5] = swapChannels (slots[2]);
    }
    else
    {
        if (centre.getNumSamples() == 0)
            return {};

        for (auto& slot : slots)
            slot = makeSlot ({}, centre.getNumSamples());

        slots[1] = makeSlot (centre, centre.getNumSamples());
    }

    // The new engine starts at the blend this room calls for at the current source position.
    const auto w = SourceGeometry::computeBlendWeights (sourceX.load(), sourceY.load(), positional);
    return convolver.buildRoom (std::move (slots), { w[0], w[1], w[2], w[3], w[4], w[5] });
}

void LumiscaAudioProcessor::updateRoomFilters() noexcept
{
    if (currentSampleRate <= 0.0)
        return;

    roomFilters.setCutoffs (rawValue (parameters, ParameterIds::roomLCFreq, 20.0f),
                            rawValue (parameters, ParameterIds::roomHCFreq, 20000.0f));
}

void LumiscaAudioProcessor::updateLevelHoldDecay() noexcept
{
    const auto seconds = (double) roomDecaySeconds.load();

    if (seconds <= 0.0 || currentSampleRate <= 0.0)
    {
        levelHoldDecay = 1.0f;
        return;
    }

    const auto blockSize = getBlockSize() > 0 ? getBlockSize() : 512;
    levelHoldDecay = (float) std::pow (std::pow (0.001, 1.0 / (currentSampleRate * seconds)), blockSize);
}

//==================================================================================================
int LumiscaAudioProcessor::reverbFractionToSamples (float fraction) const noexcept
{
    return ReverbTime::fractionToSamples (fraction, getIRLengthSamples(), currentSampleRate);
}

int LumiscaAudioProcessor::beatsToSamples (float units) const noexcept
{
    const auto bpm = hostBpm.load() > 0.0 ? hostBpm.load() : lastHostBpm.load();
    return ReverbTime::beatsToSamples (units, bpm, getIRLengthSamples(), currentSampleRate);
}

void LumiscaAudioProcessor::applyReverbTime() noexcept
{
    // A share of the room (or all of it) is handed over as a share, so that every room that
    // takes over later is cut at its own length; a tempo-locked time is a time.
    const auto bpmSamples = isBpmLockOn() ? beatsToSamples (rawValue (parameters, ParameterIds::bpmReverbTime, ReverbTime::fullBeatUnits)) : 0;

    if (bpmSamples > 0)
        convolver.setTruncation (bpmSamples);
    else if (isBpmLockOn())
        convolver.setTruncationFraction (ReverbTime::fullFraction, 0);
    else
        convolver.setTruncationFraction (rawValue (parameters, ParameterIds::reverbTime, ReverbTime::fullFraction),
                                         (int) (currentSampleRate * ReverbTime::minimumSeconds));

    roomApplication.updateTail();
}

void LumiscaAudioProcessor::scheduleReverbTimeUpdate() noexcept
{
    if (samplesProcessed.load() - lastReverbTimeUpdateSample.load() < (juce::int64) (currentSampleRate * 0.05))
    {
        reverbTimeUpdatePending = true;
        return;
    }

    lastReverbTimeUpdateSample = samplesProcessed.load();
    applyReverbTime();
    reverbTimeUpdatePending = false;
}

void LumiscaAudioProcessor::convertReverbTimeForBpmLock (bool lockOn)
{
    const auto length = getIRLengthSamples();

    if (length <= 0)
        return;

    auto setParameter = [this] (const char* id, float value)
    {
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    if (lockOn)
    {
        const auto bpm = hostBpm.load() > 0.0 ? hostBpm.load() : lastHostBpm.load();

        if (bpm <= 0.0)
            return;

        const auto fraction = rawValue (parameters, ParameterIds::reverbTime, ReverbTime::fullFraction);
        setParameter (ParameterIds::bpmReverbTime, ReverbTime::fractionToBeatUnits (fraction, length, currentSampleRate, bpm));
    }
    else
    {
        const auto bpm = hostBpm.load() > 0.0 ? hostBpm.load() : lastHostBpm.load();
        const auto units = rawValue (parameters, ParameterIds::bpmReverbTime, ReverbTime::fullBeatUnits);
        setParameter (ParameterIds::reverbTime, ReverbTime::beatUnitsToFraction (units, bpm, length, currentSampleRate));
    }
}

//==================================================================================================
bool LumiscaAudioProcessor::isDistanceAttenuationOn() const noexcept { return isSwitchOn (rawValue (parameters, ParameterIds::distanceAttenuate, 1.0f)); }
bool LumiscaAudioProcessor::isStereoDistanceDelayOn() const noexcept { return isSwitchOn (rawValue (parameters, ParameterIds::stereoDistanceDelay, 1.0f)); }
bool LumiscaAudioProcessor::isOverallDistanceDelayOn() const noexcept { return isSwitchOn (rawValue (parameters, ParameterIds::overallDistanceDelay, 1.0f)); }

float LumiscaAudioProcessor::getLeftEarDelaySamples() const noexcept
{
    return (isOverallDistanceDelayOn() ? overallDelaySamples.load() : 0.0f) + (isStereoDistanceDelayOn() ? earDelaySamples[0].load() : 0.0f);
}

float LumiscaAudioProcessor::getRightEarDelaySamples() const noexcept
{
    return (isOverallDistanceDelayOn() ? overallDelaySamples.load() : 0.0f) + (isStereoDistanceDelayOn() ? earDelaySamples[1].load() : 0.0f);
}
bool LumiscaAudioProcessor::isBpmLockOn() const noexcept { return isSwitchOn (rawValue (parameters, ParameterIds::bpmLock, 0.0f)); }
float LumiscaAudioProcessor::getEarlyLateMix() const noexcept { return rawValue (parameters, ParameterIds::earlyLateMix, 0.5f); }

int LumiscaAudioProcessor::getIRLengthSamples() const noexcept
{
    return convolver.getCurrentPartitionLayout().totalSpan;
}

double LumiscaAudioProcessor::getIRLengthSeconds() const noexcept
{
    const auto length = getIRLengthSamples();
    return length > 0 && currentSampleRate > 0.0 ? length / currentSampleRate : 0.0;
}

double LumiscaAudioProcessor::getEffectiveReverbTimeSeconds() const noexcept
{
    const auto length = getIRLengthSeconds();

    if (length <= 0.0)
        return -1.0;

    if (isBpmLockOn())
    {
        const auto units = rawValue (parameters, ParameterIds::bpmReverbTime, ReverbTime::fullBeatUnits);
        const auto bpm = hostBpm.load() > 0.0 ? hostBpm.load() : lastHostBpm.load();

        if (units >= ReverbTime::fullBeatUnits || bpm <= 0.0)
            return -1.0;

        return juce::jmax (0.0, units * 30.0 / bpm);
    }

    const auto fraction = rawValue (parameters, ParameterIds::reverbTime, ReverbTime::fullFraction);
    return fraction >= ReverbTime::fullFraction ? -1.0 : juce::jmax (0.0, fraction * length);
}

double LumiscaAudioProcessor::getFadeTimeSeconds() const noexcept
{
    return currentSampleRate > 0.0 ? convolver.getFadeLength() / currentSampleRate : 0.0;
}

bool LumiscaAudioProcessor::isIREndInsideFade() const noexcept
{
    const auto e = getEffectiveReverbTimeSeconds(), l = getIRLengthSeconds(), f = getFadeTimeSeconds();
    return e >= 0.0 && l > 0.0 && l < e && l > e - f;
}

std::array<float, 4> LumiscaAudioProcessor::getViewBlendWeights() const noexcept
{
    return SourceGeometry::computeViewBlendWeights (sourceX.load(), sourceY.load(), hasPositionalIRs.load());
}

float LumiscaAudioProcessor::toDecibels (float linear) noexcept
{
    return linear <= 0.0f ? -120.0f : juce::jmax (-120.0f, 20.0f * std::log10 (linear));
}
