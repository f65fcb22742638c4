// The processor's per-block path: preparation, the room and direct paths, the early/late mix,
// meters, gain compensation, analyser feed, reverb-time upkeep and load measurement.

#include "core/LumiscaAudioProcessor.h"

#include "core/GainCompensation.h"

#include <chrono>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr float meterSmoothing = 0.85f;
    constexpr float loadSmoothing = 0.95f;
    constexpr double overallDelayGlideSeconds = 0.1;
    constexpr double delaySwitchFadeSeconds = 0.02;

    juce::int64 nowNanos() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** The largest engine latency any convolver mode can give at this block size. */
    int maximumEngineLatency (int blockSize) noexcept
    {
        return juce::jmax (juce::nextPowerOfTwo (juce::jmax (1, blockSize)), 2048);
    }

    struct Levels
    {
        float rms[2] {}, peak[2] {};
    };

    /** RMS and peak of two channels in one pass, as AudioBuffer's getRMSLevel and getMagnitude
        give them: each square taken in single precision and summed in double precision, in four
        lanes (sample i in lane i % 4) so that the sums need not wait for each other; the lanes
        are added at the end. Where SSE2 is there, each lane's work is one element of a vector,
        with the same operations in the same order, so the levels are the same to the bit. */
    Levels measureLevels (const float* left, const float* right, int n) noexcept
    {
        constexpr int lanes = 4;
        double sumLeft[lanes] {}, sumRight[lanes] {};
        float peakLeft[lanes] {}, peakRight[lanes] {};
        int i = 0;

       #if defined (__SSE2__) || defined (_M_X64)
        {
            const auto sign = _mm_set1_ps (-0.0f);
            __m128d sumLeft01 = _mm_setzero_pd(), sumLeft23 = _mm_setzero_pd();
            __m128d sumRight01 = _mm_setzero_pd(), sumRight23 = _mm_setzero_pd();
            __m128 maxLeft = _mm_setzero_ps(), maxRight = _mm_setzero_ps();

            for (; i + lanes <= n; i += lanes)
            {
                const auto l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
                const auto l2 = _mm_mul_ps (l, l), r2 = _mm_mul_ps (r, r);
                sumLeft01 = _mm_add_pd (sumLeft01, _mm_cvtps_pd (l2));
                sumLeft23 = _mm_add_pd (sumLeft23, _mm_cvtps_pd (_mm_movehl_ps (l2, l2)));
                sumRight01 = _mm_add_pd (sumRight01, _mm_cvtps_pd (r2));
                sumRight23 = _mm_add_pd (sumRight23, _mm_cvtps_pd (_mm_movehl_ps (r2, r2)));
                // As std::max (peak, |x|): a NaN sample leaves the peak as it was.
                maxLeft = _mm_max_ps (_mm_andnot_ps (sign, l), maxLeft);
                maxRight = _mm_max_ps (_mm_andnot_ps (sign, r), maxRight);
            }

            _mm_storeu_pd (sumLeft, sumLeft01);
            _mm_storeu_pd (sumLeft + 2, sumLeft23);
            _mm_storeu_pd (sumRight, sumRight01);
            _mm_storeu_pd (sumRight + 2, sumRight23);
            _mm_storeu_ps (peakLeft, maxLeft);
            _mm_storeu_ps (peakRight, maxRight);
        }
       #endif

        auto add = [&] (int lane, float l, float r)
        {
            sumLeft[lane] += (double) (l * l);
            sumRight[lane] += (double) (r * r);
            peakLeft[lane] = std::max (peakLeft[lane], std::abs (l));
            peakRight[lane] = std::max (peakRight[lane], std::abs (r));
        };

        for (; i + lanes <= n; i += lanes)
            for (int lane = 0; lane < lanes; ++lane)
                add (lane, left[i + lane], right[i + lane]);

        for (; i < n; ++i)
            add (0, left[i], right[i]);

        Levels levels;

        if (n > 0)
        {
            levels.rms[0] = (float) std::sqrt ((sumLeft[0] + sumLeft[1] + sumLeft[2] + sumLeft[3]) / n);
            levels.rms[1] = (float) std::sqrt ((sumRight[0] + sumRight[1] + sumRight[2] + sumRight[3]) / n);
            levels.peak[0] = std::max ({ peakLeft[0], peakLeft[1], peakLeft[2], peakLeft[3] });
            levels.peak[1] = std::max ({ peakRight[0], peakRight[1], peakRight[2], peakRight[3] });
        }

        return levels;
    }

    /** The levels of the buffer's channels 0 and 1 (channel 0 twice in a mono buffer). */
    Levels measureLevels (const juce::AudioBuffer<float>& buffer, int n) noexcept
    {
        if (buffer.hasBeenCleared())
            return {};

        return measureLevels (buffer.getReadPointer (0), buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1)), n);
    }

    /** The direct path's input: the host's channels 0 and 1, summed to mono when asked (the
        host's channels then carry the mono sum to the room path as well). */
    void copyDirectInput (juce::AudioBuffer<float>& host, juce::AudioBuffer<float>& dry, int n, bool mono) noexcept
    {
        auto* left = dry.getWritePointer (0);
        auto* right = dry.getWritePointer (1);

        if (host.hasBeenCleared())
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
            return;
        }

        auto* hostLeft = host.getWritePointer (0);
        auto* hostRight = host.getWritePointer (juce::jmin (1, host.getNumChannels() - 1));

        if (mono)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto m = (hostLeft[i] + hostRight[i]) * 0.5f;
                hostLeft[i] = hostRight[i] = left[i] = right[i] = m;
            }

            for (int ch = 2; ch < host.getNumChannels(); ++ch)
                std::copy (hostLeft, hostLeft + n, host.getWritePointer (ch));
        }
        else
        {
            std::copy (hostLeft, hostLeft + n, left);
            std::copy (hostRight, hostRight + n, right);
        }
    }

    /** Readers take each value on its own and accept one from the block before, so the stores
        need no ordering (a sequentially consistent store is a locked exchange on x86). */
    void publishMeterPoint (LumiscaAudioProcessor& p, MeterPoint point, const Levels& levels) noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;

        for (int c = 0; c < 2; ++c)
        {
            auto smooth = [&] (std::atomic<float>& smoothed, float value)
            {
                smoothed.store (meterSmoothing * smoothed.load (relaxed) + (1.0f - meterSmoothing) * value, relaxed);
            };

            p.meterRms[point][c].store (levels.rms[c], relaxed);
            p.meterPeak[point][c].store (levels.peak[c], relaxed);
            smooth (p.meterRmsSmoothed[point][c], levels.rms[c]);
            smooth (p.meterPeakSmoothed[point][c], levels.peak[c]);
        }
    }
}

//==================================================================================================
void LumiscaAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host may prepare on a thread of its own while the message thread applies a room or a
    // convolver mode: the engines are rebuilt and reconfigured here under the same lock, and the
    // latency is told once it is let go.
    const std::lock_guard<RoomApplicationLock> lock (roomLoader.getApplicationLock());

    // The fade first, so that the engines built below have the cut the first block plays with.
    const auto fade = juce::jmax (1, (int) (parameters.getRawParameterValue (ParameterIds::fadeTime)->load() * 0.001 * sampleRate));
    fadeLengthSamples = fade;
    convolver.setFadeLength (fade);

    prepareSignalPath (sampleRate, samplesPerBlock);

    // A room prepared for another rate is loaded again; otherwise the convolver's prepare has
    // already rebuilt the engine for the new block size from the room's slots.
    reloadCurrentRoom();

    updatePositionWeights();
    applyConvolverModeSetting (false);

    // A host that released its resources left `prepared` clear, so the geometry of a room
    // reloaded above was not computed: do it now, for the new rate, and take it at once.
    prepared = true;
    updateGeometry();
    snapOverallDelay = true;
    publishInstanceInfo();
}

void LumiscaAudioProcessor::prepareSignalPath (double sampleRate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    currentSampleRate = sampleRate;
    preparedBlockSize = blockSize;

    if (dryBuffer.getNumSamples() != blockSize || dryBuffer.getNumChannels() != 2)
        dryBuffer.setSize (2, blockSize);
    dryBuffer.clear();

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };

    // The bypassed path keeps any latency a convolver mode can report at this block size.
    bypassPath.prepare (sampleRate, 2, maximumEngineLatency (blockSize), blockSize);

    // Room for the engine latency plus the longest overall and ear delays, at any block size.
    directDelay.prepare (spec);
    directDelay.setMaximumDelayInSamples (maximumEngineLatency (blockSize)
                                          + 2 * (int) SourceGeometry::maxEarDelaySamples + 4);

    overallDelaySmoother.reset ((int) std::floor (overallDelayGlideSeconds * sampleRate));
    delaySwitchFade.reset ((int) std::floor (delaySwitchFadeSeconds * sampleRate));

    roomApplication.reportIfEngineRefused (convolver.prepare (spec));

    roomFilters.prepare (sampleRate);
    updateRoomFilters();

    signalPathResetRequested = false;
    resetSignalPathState();

    updateLevelHoldDecay();

    spectrumAnalyser.setSampleRate (sampleRate);
    spectrumAnalyser.computeBandCentres();
}

void LumiscaAudioProcessor::resetSignalPathState() noexcept
{
    // What a render starts from: no history in the delays, filters and mixer, the delays at
    // where the source is.
    directDelay.reset();
    overallDelaySmoother.setCurrentAndTargetValue (overallDelaySamples.load());
    handOverGlide = false;
    appliedBaseDelay = -1;
    delaySwitchFade.setCurrentAndTargetValue (1.0f);
    delaySwitchFading = false;
    roomFilters.reset();
    appliedMixProportion = earlyLateMixProportion.load();
    earlyLateMixer.prepare (currentSampleRate, appliedMixProportion);
}

void LumiscaAudioProcessor::reset()
{
    // Taken up by the next block: the host may call this on any thread.
    convolver.reset();
    signalPathResetRequested = true;
    snapOverallDelay = true;
}

void LumiscaAudioProcessor::releaseResources()
{
    prepared = false;
    publishInstanceInfo();
}

//==================================================================================================
void LumiscaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    processedBlockCount.fetch_add (1);
    bypassed = false;
    processInPieces (buffer, false);
}

void LumiscaAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    processedBlockCount.fetch_add (1);
    bypassed = true;
    processInPieces (buffer, true);
    resetMeters();
}

void LumiscaAudioProcessor::processInPieces (juce::AudioBuffer<float>& buffer, bool bypassedNow) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    // Rendering offline, the room's mixes are waited for, and so is what automation of a playing
    // user IR asked for: a bounce sounds as the playback did.
    convolver.setNonRealtime (isNonRealtime());

    if (isNonRealtime())
        waitForUserIRChanges();

    if (signalPathResetRequested.load (std::memory_order_relaxed) && signalPathResetRequested.exchange (false))
        resetSignalPathState();

    if (numSamples <= preparedBlockSize)
    {
        processPiece (buffer, numSamples, bypassedNow);
        return;
    }

    // A host may hand over more than it announced: the whole path runs in prepared-size pieces,
    // so the result equals what the prepared size gives.
    for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
    {
        const auto n = juce::jmin (preparedBlockSize, numSamples - offset);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        processPiece (piece, n, bypassedNow);
    }
}

void LumiscaAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, int n, bool bypassedNow) noexcept
{
    // Bypassed, the input comes out as late as processed sound would: the host was told the latency.
    const auto latency = roomApplication.getReportedLatency();
    bypassPath.pushInput (buffer, n);

    if (bypassPath.isSettled (bypassedNow))
    {
        if (bypassedNow)
        {
            bypassPath.readDelayed (buffer, n, latency);
            letTheRoomDecayWhileBypassed (n);
        }
        else
        {
            processChunk (buffer, n);
        }

        return;
    }

    // Switching: both paths run, and the output fades from the one to the other. The direct
    // path's longest delay (the latency included, four taps of interpolation) tells how long
    // the processed path still plays what it heard before the bypass.
    const auto longestDelay = (int) std::ceil (juce::jmax (lastReadDelays[0], lastReadDelays[1])) + 4;
    processChunk (buffer, n);
    bypassPath.crossfade (buffer, n, latency, bypassedNow, juce::jmax (latency, longestDelay));
}

// The convolver holds what it heard until it is given more: were it simply left alone while
// bypassed, the room would play on from before the bypass when it ends. It hears silence instead
// until all it heard has died away (its span, its latency and the tail's deferred blocks), as it
// would have decayed, and then rests.
void LumiscaAudioProcessor::letTheRoomDecayWhileBypassed (int n) noexcept
{
    // Measured against the engine heard now: a room taken over meanwhile may reach further.
    const auto layout = convolver.getCurrentPartitionLayout();
    const auto decay = layout.totalSpan + convolver.getLatencySamples()
                     + 2 * juce::jmax (layout.headSegmentLength, layout.tailSegmentLength) + RoomConvolver::crossfadeLength;

    if (roomSilenceHeard >= decay)
        return;

    dryBuffer.clear (0, n);     // the direct path's scratch: unused while bypassed
    juce::dsp::AudioBlock<float> silence (dryBuffer.getArrayOfWritePointers(), (size_t) dryBuffer.getNumChannels(), 0, (size_t) n);
    convolver.process (silence, silence);
    roomSilenceHeard += n;
}

void LumiscaAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto t0 = nowNanos();

    measureMeterPoint (meterInput, buffer, n);
    copyDirectInput (buffer, dryBuffer, n, monoInputOn.load());

    // Room path.
    const auto t1 = nowNanos();
    juce::dsp::AudioBlock<float> room (buffer.getArrayOfWritePointers(), (size_t) buffer.getNumChannels(), 0, (size_t) n);
    convolver.process (room, room);
    const auto t2 = nowNanos();
    roomSilenceHeard = 0;

    // The direct sound changes with its room, in the block where that room's fade begins.
    followHeardStage();
    applyDistanceGains (n);

    if (const auto late = convolver.getLateMixCount(), refused = convolver.getRefusedMixCount();
        late != lateMixesHeard || refused != refusedMixesHeard)
    {
        lateMixesHeard = late;
        refusedMixesHeard = refused;
        lateMixReport.request();
    }

    roomApplication.followHeardLatency();

    roomFilters.process (buffer, n);
    measureMeterPoint (meterRoom, buffer, n);

    // Direct path.
    renderDirectPath (n);
    measureMeterPoint (meterDirect, dryBuffer, n);

    // Early/late mix: room x sqrt (m) + direct x sqrt (1 - m).
    const auto proportion = earlyLateMixProportion.load();
    if (proportion != appliedMixProportion)
    {
        appliedMixProportion = proportion;
        earlyLateMixer.setProportion (proportion);
    }

    earlyLateMixer.process (buffer.getArrayOfWritePointers(), dryBuffer.getArrayOfReadPointers(), juce::jmin (2, buffer.getNumChannels()), n);

    applyGainCompensation (buffer, n);

    if (analyserFeedEnabled.load())
        spectrumAnalyser.pushSamples (buffer.getReadPointer (0), n);

    samplesProcessed.fetch_add (n);

    if (reverbTimeUpdatePending.load()
        && samplesProcessed.load() - lastReverbTimeUpdateSample.load() >= (juce::int64) (currentSampleRate * 0.05))
    {
        reverbTimeUpdatePending = false;
        lastReverbTimeUpdateSample = samplesProcessed.load();
        applyReverbTime();
    }

    followHostTempo();

    const auto t3 = nowNanos();
    averageConvolutionNanos = loadSmoothing * averageConvolutionNanos + (1.0f - loadSmoothing) * (float) (t2 - t1);
    averageBlockNanos = loadSmoothing * averageBlockNanos + (1.0f - loadSmoothing) * (float) (t3 - t0);

    if (averageBlockNanos > 0.0f)
        cpuLoad = averageConvolutionNanos / averageBlockNanos;
}

void LumiscaAudioProcessor::followHeardStage() noexcept
{
    const auto heard = convolver.getHeardStage();

    if (heard == followedStage)
        return;

    followedStage = heard;
    updateGeometry();
    glideOverallDelay = true;
}

void LumiscaAudioProcessor::applyDistanceGains (int n) noexcept
{
    if (! distanceAttenuateOn.load())
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto db = distanceGainDb[(size_t) ch].load();

        // A silenced ear is silence, whatever the sign of what came in.
        if (db <= -100.0f)
            dryBuffer.clear (ch, 0, n);
        else
            juce::FloatVectorOperations::multiply (dryBuffer.getWritePointer (ch), std::pow (10.0f, db * 0.05f), n);
    }
}

void LumiscaAudioProcessor::renderDirectPath (int n) noexcept
{
    if (snapOverallDelay.exchange (false))
    {
        glideOverallDelay = false;
        overallDelaySmoother.setCurrentAndTargetValue (overallDelaySamples.load());
    }
    else if (glideOverallDelay.exchange (false))
    {
        // A room hand-over: the new room's distance arrives over the rooms' crossfade.
        const auto from = overallDelaySmoother.getCurrentValue();
        overallDelaySmoother.reset (RoomConvolver::crossfadeLength);
        overallDelaySmoother.setCurrentAndTargetValue (from);
        overallDelaySmoother.setTargetValue (overallDelaySamples.load());
        handOverGlide = true;
    }
    else
    {
        if (handOverGlide && ! overallDelaySmoother.isSmoothing())
        {
            overallDelaySmoother.reset ((int) std::floor (overallDelayGlideSeconds * currentSampleRate));
            handOverGlide = false;
        }

        overallDelaySmoother.setTargetValue (overallDelaySamples.load());
    }

    // The engine that plays sets the base delay; a new latency (a convolver mode change) is
    // faded in like a delay switch rather than jumped to.
    const auto engineLatency = convolver.getLatencySamples();
    const auto latencyChanged = appliedBaseDelay >= 0 && engineLatency != appliedBaseDelay;
    appliedBaseDelay = engineLatency;

    if (delaySwitchChanged.exchange (false) || latencyChanged)
    {
        // The members already hold the new delays: the fade starts from what was last read.
        previousDelaySamples = lastReadDelays;
        delaySwitchFade.setCurrentAndTargetValue (0.0f);
        delaySwitchFade.setTargetValue (1.0f);
        delaySwitchFading = true;
    }

    const auto base = (float) engineLatency;
    const bool overallOn = overallDistanceDelayOn.load();
    const bool stereoOn = stereoDistanceDelayOn.load();
    const float ear[2] = { stereoOn ? earDelaySamples[0].load() : 0.0f, stereoOn ? earDelaySamples[1].load() : 0.0f };
    float* channels[2] = { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };

    if (n > 0 && ! delaySwitchFading && ! overallDelaySmoother.isSmoothing())
    {
        // The delays hold still for the block: the line works out its interpolation once.
        const auto overall = overallOn ? overallDelaySmoother.getTargetValue() : 0.0f;
        const float delay[2] = { base + overall + ear[0], base + overall + ear[1] };

        for (int c = 0; c < 2; ++c)
            directDelay.process (c, channels[c], n, delay[c]);

        lastReadDelays = { delay[0], delay[1] };
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        directDelay.pushSample (0, channels[0][i]);
        directDelay.pushSample (1, channels[1][i]);

        const auto o = overallDelaySmoother.getNextValue();
        const auto overall = overallOn ? o : 0.0f;
        const float delay[2] = { base + overall + ear[0], base + overall + ear[1] };

        if (delaySwitchFading)
        {
            const auto f = delaySwitchFade.getNextValue();

            for (int c = 0; c < 2; ++c)
            {
                const auto oldValue = directDelay.popSample (c, previousDelaySamples[(size_t) c]);
                const auto newValue = directDelay.popSample (c, delay[c]);
                channels[c][i] = (1.0f - f) * oldValue + f * newValue;
            }

            if (! delaySwitchFade.isSmoothing())
                delaySwitchFading = false;
        }
        else
        {
            channels[0][i] = directDelay.popSample (0, delay[0]);
            channels[1][i] = directDelay.popSample (1, delay[1]);
        }

        lastReadDelays = { delay[0], delay[1] };
    }
}

void LumiscaAudioProcessor::applyGainCompensation (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Nothing changes the buffer after this, so the output meters are taken here as well; the
    // mix is measured once for the output hold, the limiter and the meters before compensation.
    const auto mixed = measureLevels (buffer, n);
    const auto decay = levelHoldDecay.load();
    const auto outputRms = (mixed.rms[0] + mixed.rms[1]) * 0.5f;

    auto hold = [decay] (std::atomic<float>& h, float level) { h = GainCompensation::updateHold (h.load(), level, decay); };
    hold (levelHolds[0], (meterRms[meterInput][0].load() + meterRms[meterInput][1].load()) * 0.5f);
    hold (levelHolds[1], (meterRms[meterDirect][0].load() + meterRms[meterDirect][1].load()) * 0.5f);
    hold (levelHolds[2], outputRms);

    if (compensationGainResetRequested.exchange (false))
        compensationGain = 1.0f;

    const auto mode = (GainCompensationMode) gainCompensationMode.load();

    if (mode == GainCompensationMode::off)
    {
        for (int c = 0; c < 2; ++c)
        {
            meterRms[meterOutputBeforeCompensation][c] = 0.0f;
            meterPeak[meterOutputBeforeCompensation][c] = 0.0f;
            meterRmsSmoothed[meterOutputBeforeCompensation][c] = 0.0f;
            meterPeakSmoothed[meterOutputBeforeCompensation][c] = 0.0f;
        }

        outputLimited = false;
        publishMeterPoint (*this, meterOutput, mixed);
        return;
    }

    GainCompensation::Inputs in;
    in.mode = mode;
    in.holds = { levelHolds[0].load(), levelHolds[1].load(), levelHolds[2].load() };
    in.earlyLateMix = getEarlyLateMix();
    in.zeroDistanceGain = zeroDistanceGain.load();
    in.distanceAttenuateOn = distanceAttenuateOn.load();
    in.outputRms = outputRms;

    const auto target = GainCompensation::computeTargetGain (in);
    outputLimited = target.limited;
    compensationGain = GainCompensation::smoothing * compensationGain + (1.0f - GainCompensation::smoothing) * target.gain;
    publishMeterPoint (*this, meterOutputBeforeCompensation, mixed);

    buffer.applyGain (0, n, compensationGain);
    publishMeterPoint (*this, meterOutput, measureLevels (buffer, n));
}

void LumiscaAudioProcessor::followHostTempo() noexcept
{
    double bpm = 0.0;

    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (auto tempo = position->getBpm())
                bpm = *tempo;

    hostBpm = bpm;

    if (bpm > 0.0 && bpm != lastHostBpm.load())
    {
        lastHostBpm = bpm;

        // A drifting tempo re-truncates the tail at most once per second of audio.
        if (isBpmLockOn() && samplesProcessed.load() - lastBpmReapplySample >= (juce::int64) currentSampleRate)
        {
            lastBpmReapplySample = samplesProcessed.load();
            applyReverbTime();
        }
    }
}

//==================================================================================================
void LumiscaAudioProcessor::measureMeterPoint (MeterPoint point, const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    publishMeterPoint (*this, point, measureLevels (buffer, n));
}

void LumiscaAudioProcessor::resetMeters() noexcept
{
    for (auto* meters : { &meterRms, &meterPeak, &meterRmsSmoothed, &meterPeakSmoothed })
        for (auto& point : *meters)
            for (auto& value : point)
                value = 0.0f;
}

void LumiscaAudioProcessor::reportLateMixes()
{
    const auto late = convolver.getLateMixCount();
    const auto refused = convolver.getRefusedMixCount();
    diagnosticLog.removeCategory ("RoomMix");

    if (late > 0)
        diagnosticLog.add (DiagnosticLog::warning,
                           juce::String (late) + (late == 1 ? " mix" : " mixes")
                               + " of the room's blend came late: the machine held the plug-in back, and the room"
                                 " followed the source a little late. An offline render waits for every mix and is"
                                 " never late.",
                           "RoomMix");

    if (refused > 0)
        diagnosticLog.add (DiagnosticLog::error,
                           juce::String ("Not enough memory to follow the source or the reverb time: the room plays on"
                                         " as it was. ")
                               + juce::String (refused) + (refused == 1 ? " mix was" : " mixes were") + " refused.",
                           "RoomMix");
}
