#include "rooms/RoomConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    int computeEngineBlockSize (const RoomConvolver::Config& config, int maxBlockSize) noexcept
    {
        if (config.headBlockSize <= 0)
            return maxBlockSize;

        return juce::nextPowerOfTwo (juce::jmax (maxBlockSize, 64, juce::nextPowerOfTwo (config.headBlockSize)));
    }

    std::atomic<juce::uint64> nextSlotSerial { 1 };
    std::atomic<int> liveEngineSlots { 0 };
}

/** One engine with everything a mix and a truncation need: owned by whoever holds the slot. */
struct RoomConvolver::EngineSlot
{
    struct FadedSegment { bool isTail; int index; };

    EngineSlot() noexcept    { liveEngineSlots.fetch_add (1); }
    ~EngineSlot()            { liveEngineSlots.fetch_sub (1); }

    std::unique_ptr<StereoConvolutionEngine> engine;
    // Shared by the engines rebuilt from this one (a component may view another's samples), and
    // kept with whatever else their samples are views of.
    std::shared_ptr<const ComponentIRs> components;
    std::shared_ptr<const void> componentOwner;
    int irLength = 0;
    int headRange = 0;       // samples [0, headRange) go through the head engines

    // [component][channel]: prepared spectra laid out as the head and tail engines hold theirs.
    // A channel with the same samples as an earlier one holds none and names that one's
    // ([component * 2 + channel]) instead: a large room's spectra run to tens of megabytes.
    std::array<std::array<SegmentSpectra, 2>, numComponents> headSpectra, tailSpectra;
    std::array<int, numComponents * 2> headOwners {}, tailOwners {};
    PartitionLayout layout;

    std::vector<float> headGains, tailGains;
    std::vector<FadedSegment> fadedSegments;
    int appliedTruncation = -1, appliedFade = -1;

    Weights renderedWeights {};
    int geometrySerial = 0;
    juce::uint64 serial = nextSlotSerial.fetch_add (1);

    const StereoConvolutionEngine::Engines& stage (bool isTail) const noexcept
    {
        return isTail ? engine->getTail() : engine->getHead();
    }

    /** The flat index ([component * 2 + channel]) of the spectra a channel's samples have. */
    int ownerOf (bool isTail, int component, int channel) const noexcept
    {
        return (isTail ? tailOwners : headOwners)[(size_t) (component * 2 + channel)];
    }

    const SegmentSpectra& spectraOf (bool isTail, int component, int channel) const noexcept
    {
        const auto owner = ownerOf (isTail, component, channel);
        return (isTail ? tailSpectra : headSpectra)[(size_t) (owner / 2)][(size_t) (owner % 2)];
    }

    /** Samples [first, last) of the impulse response that one segment was transformed from. */
    juce::Range<int> segmentRange (bool isTail, int index) const noexcept
    {
        const auto length = isTail ? layout.tailSegmentLength : layout.headSegmentLength;
        const auto rangeStart = isTail ? headRange : 0;
        const auto rangeEnd = isTail ? irLength : headRange;
        const auto start = rangeStart + index * length;
        return { juce::jmin (start, rangeEnd), juce::jmin (start + length, rangeEnd) };
    }

    /** Re-transforms one segment of every component, faded from fadeStart to silence at end. */
    void prepareSegment (bool isTail, int index, int fadeStart, int end)
    {
        auto spec = stage (isTail).front()->getSegmentSpec();
        spec.numSegments = 1;
        const auto range = segmentRange (isTail, index);
        const auto fadeSpan = (double) (end > fadeStart ? end - fadeStart : 1);
        std::vector<float> samples ((size_t) juce::jmax (1, range.getLength()));

        for (int c = 0; c < numComponents; ++c)
        {
            const auto& component = (*components)[(size_t) c];

            for (int k = 0; k < 2; ++k)
            {
                if (ownerOf (isTail, c, k) != c * 2 + k)
                    continue;   // the same samples as a channel that fades its own

                const auto* source = component.getReadPointer (juce::jmin (k, component.getNumChannels() - 1));

                for (int i = 0; i < range.getLength(); ++i)
                {
                    const auto p = range.getStart() + i;
                    auto gain = 1.0;

                    if (p >= end)
                        gain = 0.0;
                    else if (p >= fadeStart)
                        gain = (std::cos (juce::MathConstants<double>::pi * (p - fadeStart) / fadeSpan) + 1.0) * 0.5;

                    samples[(size_t) i] = (float) (source[p] * gain);
                }

                auto& target = (isTail ? tailSpectra : headSpectra)[(size_t) c][(size_t) k][(size_t) index];

                if (range.isEmpty())
                    target.clear();  // beyond the response: silence, not the empty range's unit impulse
                else
                    target = std::move (makeSegmentSpectra (samples.data(), (size_t) range.getLength(), spec).front());
            }
        }
    }

    void fadeSegments (int fadeStart, int end)
    {
        for (bool isTail : { false, true })
        {
            const auto count = isTail ? layout.tailSegmentCount : layout.headSegmentCount;

            for (int i = 0; i < count; ++i)
            {
                const auto range = segmentRange (isTail, i);

                if (range.isEmpty() || range.getStart() >= end)
                    break;

                if (range.getEnd() <= fadeStart)
                    continue;

                prepareSegment (isTail, i, fadeStart, end);
                fadedSegments.push_back ({ isTail, i });
            }
        }
    }

    void restoreFadedSegments()
    {
        for (auto& faded : fadedSegments)
        {
            const auto segmentEnd = segmentRange (faded.isTail, faded.index).getEnd();
            prepareSegment (faded.isTail, faded.index, segmentEnd, segmentEnd);
        }

        fadedSegments.clear();
    }
};

//==================================================================================================
RoomConvolver::PreparedRoom::PreparedRoom() noexcept = default;
RoomConvolver::PreparedRoom::PreparedRoom (std::unique_ptr<EngineSlot> s) noexcept : slot (std::move (s)) {}
RoomConvolver::PreparedRoom::PreparedRoom (PreparedRoom&&) noexcept = default;
RoomConvolver::PreparedRoom& RoomConvolver::PreparedRoom::operator= (PreparedRoom&&) noexcept = default;
RoomConvolver::PreparedRoom::~PreparedRoom() = default;

void RoomConvolver::PreparedRoom::keepAlive (std::shared_ptr<const void> owner)
{
    if (slot != nullptr)
        slot->componentOwner = std::move (owner);
}

int RoomConvolver::countLiveEngines() noexcept
{
    return liveEngineSlots.load();
}

//==================================================================================================
RoomConvolver::RoomConvolver (Config initialConfig, int idleWakeIntervalMs_)
    : idleWakeIntervalMs (juce::jmax (1, idleWakeIntervalMs_))
{
    geometry.config = initialConfig;

    for (auto& w : targetWeights)
        w.store (0.0f);

    for (auto& v : currentLayout)
        v.store (0);

    mixingThread = std::thread ([this] { mixingThreadLoop(); });
}

RoomConvolver::~RoomConvolver()
{
    stopRequested = true;
    mixWakeUp.post();
    mixingThread.join();

    drainReleaseQueue();
    delete pendingSlot.exchange (nullptr);
    delete currentSlot.exchange (nullptr);
    delete fadingSlot;
}

//==================================================================================================
void RoomConvolver::prepare (const juce::dsp::ProcessSpec& spec)
{
    const std::lock_guard<std::mutex> lock (buildMutex);

    sampleRate = spec.sampleRate;
    maxBlockSize = juce::jmax (1, (int) spec.maximumBlockSize);
    geometry.maxBlockSize = maxBlockSize;
    ++geometry.serial;
    numChannels = juce::jmax (1, (int) spec.numChannels);

    crossfadeBuffer.setSize (numChannels, maxBlockSize);
    crossfadeBuffer.clear();
    dryInputBuffer.setSize (numChannels, maxBlockSize);
    dryInputBuffer.clear();

    const auto step = juce::jmax (1, (int) (0.01 * sampleRate));
    mixStepSamples = step;
    smoothingCoefficient = 1.0f - std::exp (-(float) step / (float) (sampleRate * 0.1));
    samplesSinceTick = 0;

    rebuildCurrentLocked();
}

void RoomConvolver::configure (Config newConfig)
{
    const std::lock_guard<std::mutex> lock (buildMutex);
    geometry.config = newConfig;
    ++geometry.serial;
    rebuildCurrentLocked();
}

void RoomConvolver::rebuildCurrentLocked()
{
    // A queued engine was accepted by its owner and holds a newer room than the current one, so
    // the new current engine is built from it.
    std::unique_ptr<EngineSlot> pending (pendingSlot.exchange (nullptr));

    delete fadingSlot;
    fadingSlot = nullptr;
    crossfadeRemaining = 0;

    pauseMixing();

    const EngineSlot* source = pending != nullptr ? pending.get() : currentSlot.load();

    if (source != nullptr)
        replaceCurrentWhileSuspended (buildSlot (source->components, source->componentOwner, source->renderedWeights, geometry));

    resumeMixing();
}

RoomConvolver::PreparedRoom RoomConvolver::buildRoom (ComponentIRs components, const Weights& startWeights) const
{
    const auto length = components.front().getNumSamples();

    for (auto& component : components)
        if (component.getNumSamples() != length || component.getNumChannels() < 1)
            return {};

    Geometry builtFor;

    {
        const std::lock_guard<std::mutex> lock (buildMutex);
        builtFor = geometry;
    }

    return PreparedRoom (buildSlot (std::make_shared<const ComponentIRs> (std::move (components)), {}, startWeights, builtFor));
}

std::unique_ptr<RoomConvolver::EngineSlot> RoomConvolver::takeForCurrentGeometry (PreparedRoom room)
{
    auto slot = std::move (room.slot);

    if (slot != nullptr && slot->geometrySerial != geometry.serial)
        slot = buildSlot (slot->components, slot->componentOwner, slot->renderedWeights, geometry);

    return slot;
}

void RoomConvolver::queueRoom (PreparedRoom room)
{
    const std::lock_guard<std::mutex> lock (buildMutex);

    if (auto slot = takeForCurrentGeometry (std::move (room)))
        delete pendingSlot.exchange (slot.release());
}

void RoomConvolver::commitRoom (PreparedRoom room)
{
    const std::lock_guard<std::mutex> lock (buildMutex);
    auto slot = takeForCurrentGeometry (std::move (room));

    if (slot == nullptr)
        return;

    // An engine still waiting for the audio thread holds an older room than this one.
    delete pendingSlot.exchange (nullptr);

    pauseMixing();

    if (auto* current = currentSlot.load())
        slot->engine->transferStateFrom (*current->engine);

    replaceCurrentWhileSuspended (std::move (slot));
    resumeMixing();
}

std::unique_ptr<RoomConvolver::EngineSlot> RoomConvolver::buildSlot (std::shared_ptr<const ComponentIRs> componentsToKeep,
                                                                     std::shared_ptr<const void> componentOwner,
                                                                     const Weights& startWeights,
                                                                     const Geometry& builtFor) const
{
    const auto& config = builtFor.config;
    auto slot = std::make_unique<EngineSlot>();
    slot->components = std::move (componentsToKeep);
    slot->componentOwner = std::move (componentOwner);
    const auto& components = *slot->components;
    slot->irLength = components.front().getNumSamples();
    slot->geometrySerial = builtFor.serial;

    const auto zeroDelay = config.headBlockSize <= 0 ? StereoConvolutionEngine::ZeroDelay::yes
                                                     : StereoConvolutionEngine::ZeroDelay::no;
    slot->engine = std::make_unique<StereoConvolutionEngine> (components.front(), builtFor.maxBlockSize,
                                                              computeEngineBlockSize (config, builtFor.maxBlockSize),
                                                              config.stages == StageLayout::headAndTail ? config.headLength : 0,
                                                              zeroDelay);
    slot->headRange = slot->engine->getTail().empty() ? slot->irLength
                                                      : juce::jmin (slot->engine->getHeadLength(), slot->irLength);
    slot->layout = getPartitionLayout (slot->engine.get());

    for (bool isTail : { false, true })
    {
        const auto& engines = slot->stage (isTail);

        if (engines.empty())
            continue;

        const auto spec = engines.front()->getSegmentSpec();
        const auto start = isTail ? slot->headRange : 0;
        const auto length = (size_t) ((isTail ? slot->irLength : slot->headRange) - start);

        // Channels with the same samples are transformed once: a positional room's last two
        // components are two others with their channels swapped, and a single response comes
        // with five silent ones.
        struct Transformed { const float* samples; int owner; };
        std::vector<Transformed> transformed;

        for (int c = 0; c < numComponents; ++c)
        {
            const auto& component = components[(size_t) c];

            for (int k = 0; k < 2; ++k)
            {
                const auto* samples = component.getReadPointer (juce::jmin (k, component.getNumChannels() - 1)) + start;
                auto& owner = (isTail ? slot->tailOwners : slot->headOwners)[(size_t) (c * 2 + k)];

                const auto same = std::find_if (transformed.begin(), transformed.end(), [&] (const Transformed& t)
                {
                    return t.samples == samples || std::memcmp (t.samples, samples, length * sizeof (float)) == 0;
                });

                if (same != transformed.end())
                {
                    owner = same->owner;
                    continue;
                }

                owner = c * 2 + k;
                (isTail ? slot->tailSpectra : slot->headSpectra)[(size_t) c][(size_t) k] = makeSegmentSpectra (samples, length, spec);
                transformed.push_back ({ samples, owner });
            }
        }
    }

    applyTruncation (*slot, requestedTruncation.load(), requestedFadeLength.load());
    renderMix (*slot, startWeights);
    slot->renderedWeights = startWeights;
    return slot;
}

void RoomConvolver::replaceCurrentWhileSuspended (std::unique_ptr<EngineSlot> replacement)
{
    std::unique_ptr<EngineSlot> previous (currentSlot.exchange (replacement.release()));
    publishCurrent (currentSlot.load());
    mixGeneration.fetch_add (1);
}

void RoomConvolver::publishCurrent (const EngineSlot* slot) noexcept
{
    const auto layout = slot != nullptr ? slot->layout : PartitionLayout {};
    const int values[] = { layout.headSegmentCount, layout.headSegmentLength, layout.tailSegmentCount,
                           layout.tailSegmentLength, layout.headSpan, layout.totalSpan };

    for (size_t i = 0; i < currentLayout.size(); ++i)
        currentLayout[i].store (values[i]);

    currentLatency = slot != nullptr ? slot->engine->getLatency() : 0;
    hasEngine = slot != nullptr;
}

void RoomConvolver::pauseMixing() noexcept
{
    // Paired with the mixing thread's "mixing, then check enabled": once this returns, no pass
    // runs and none can start until resumeMixing.
    mixingEnabled = false;

    while (mixing.load())
        std::this_thread::yield();
}

void RoomConvolver::resumeMixing() noexcept
{
    mixingEnabled = currentSlot.load() != nullptr;
    wakeMixingThread();
}

void RoomConvolver::wakeMixingThread() noexcept
{
    mixWakeUp.post();
}

RoomConvolver::Weights RoomConvolver::getTargetWeights() const noexcept
{
    Weights weights;

    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = targetWeights[i].load();

    return weights;
}

//==================================================================================================
void RoomConvolver::setTargetWeights (const Weights& weights) noexcept
{
    for (size_t i = 0; i < weights.size(); ++i)
        targetWeights[i].store (weights[i]);

    ticksWanted = true;
    wakeMixingThread();
}

void RoomConvolver::setTruncation (int lengthInSamples) noexcept
{
    if (! hasEngine.load() || getCurrentPartitionLayout().totalSpan == 0)
        return;

    requestedTruncation = juce::jmax (0, lengthInSamples);
    forceRemix = true;
    wakeMixingThread();
}

void RoomConvolver::setFadeLength (int samples) noexcept
{
    samples = juce::jmax (0, samples);

    if (requestedFadeLength.exchange (samples) == samples)
        return;

    forceRemix = true;
    wakeMixingThread();
}

void RoomConvolver::applyTruncation (EngineSlot& slot, int truncationRequest, int fade) const
{
    slot.appliedTruncation = truncationRequest;
    slot.appliedFade = fade;
    slot.restoreFadedSegments();

    const auto& layout = slot.layout;
    const auto total = layout.totalSpan;

    if (truncationRequest < 0 || total == 0)
    {
        slot.headGains.assign ((size_t) layout.headSegmentCount, 1.0f);
        slot.tailGains.assign ((size_t) layout.tailSegmentCount, 1.0f);
        return;
    }

    const auto truncation = juce::jlimit (0, total, truncationRequest);
    const auto fadeStart = juce::jmax (0, truncationRequest - fade);
    const auto fadeEnd = juce::jmin (truncationRequest, total);

    if (fadeStart < total && fadeStart < fadeEnd)
        slot.fadeSegments (fadeStart, fadeEnd);

    slot.headGains = computeSegmentGains (layout.headSegmentCount, layout.headSegmentLength, 0, truncation, fade);
    slot.tailGains = computeSegmentGains (layout.tailSegmentCount, layout.tailSegmentLength, slot.headRange, truncation, fade);
}

std::vector<float> RoomConvolver::computeSegmentGains (int count, int segmentLength, int firstStart,
                                                       int truncation, int fadeLength)
{
    std::vector<float> gains ((size_t) juce::jmax (0, count));

    for (int i = 0; i < count; ++i)
    {
        const auto start = firstStart + i * segmentLength;
        const auto end = start + segmentLength;
        gains[(size_t) i] = (truncation - fadeLength >= end || start < truncation) ? 1.0f : 0.0f;
    }

    return gains;
}

//==================================================================================================
void RoomConvolver::renderMix (EngineSlot& slot, const Weights& weights) const
{
    for (bool isTail : { false, true })
    {
        const auto& engines = slot.stage (isTail);
        const auto& gains = isTail ? slot.tailGains : slot.headGains;

        for (size_t k = 0; k < engines.size(); ++k)
        {
            if (stopRequested.load())
                return;   // being destroyed: the mix would never be heard

            auto& engine = *engines[k];

            // The array swapped out last time may still be read by a call that began before.
            while (! engine.canWriteBackImpulseSegments())
                std::this_thread::yield();

            auto& back = engine.getBackImpulseSegments();

            for (size_t j = 0; j < back.size(); ++j)
            {
                const auto gain = j < gains.size() ? gains[j] : 1.0f;
                auto* destination = back[j].getWritePointer (0);
                const auto numFloats = back[j].getNumSamples();
                juce::FloatVectorOperations::clear (destination, numFloats);

                if (gain == 0.0f)
                    continue;

                for (int c = 0; c < numComponents; ++c)
                    if (weights[(size_t) c] >= minimumMixWeight)
                        juce::FloatVectorOperations::addWithMultiply (destination,
                                                                      slot.spectraOf (isTail, c, (int) k)[j].getReadPointer (0),
                                                                      weights[(size_t) c] * gain, numFloats);
            }

            engine.swapImpulseSegments();
        }
    }
}

bool RoomConvolver::exceedsRemixThreshold (const Weights& current, const Weights& rendered) noexcept
{
    float sum = 0.0f;

    for (size_t i = 0; i < current.size(); ++i)
    {
        const auto d = current[i] - rendered[i];
        sum += d * d;
    }

    return sum > remixThreshold;
}

void RoomConvolver::mixingThreadLoop()
{
    Weights current {}, rendered {};
    juce::uint64 lastSerial = 0;

    // While the weights glide the thread smooths once per tick of audio (at least once per
    // idleWakeIntervalMs when no audio runs); once they have arrived it sleeps until woken.
    bool settled = false;

    for (;;)
    {
        if (! stopRequested.load() && ! forceRemix.load())
        {
            if (settled)
                mixWakeUp.wait();
            else
                mixWakeUp.waitFor (idleWakeIntervalMs);
        }

        settled = true;

        auto forced = forceRemix.exchange (false);
        drainReleaseQueue();

        if (stopRequested.load())
            break;

        mixing = true;

        if (! mixingEnabled.load())
        {
            mixing = false;
            continue;
        }

        if (auto* slot = currentSlot.load())
        {
            if (slot->serial != lastSerial)
            {
                // A new engine starts at the blend it was built with.
                current = rendered = slot->renderedWeights;
                lastSerial = slot->serial;
            }

            const auto truncation = requestedTruncation.load();
            const auto fade = requestedFadeLength.load();

            if (slot->appliedTruncation != truncation || slot->appliedFade != fade)
            {
                applyTruncation (*slot, truncation, fade);
                forced = true;
            }

            const auto coefficient = smoothingCoefficient.load();

            for (size_t i = 0; i < current.size(); ++i)
            {
                const auto remaining = targetWeights[i].load() - current[i];
                current[i] += remaining * coefficient;
                settled = settled && std::abs (remaining) <= settledDistance;
            }

            if (forced || exceedsRemixThreshold (current, rendered))
            {
                renderMix (*slot, current);
                rendered = current;
                slot->renderedWeights = current;
                mixGeneration.fetch_add (1);
            }
        }

        ticksWanted = ! settled;
        mixing = false;
    }
}

//==================================================================================================
void RoomConvolver::process (const juce::dsp::AudioBlock<const float>& input,
                             const juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto total = (int) output.getNumSamples();

    for (int offset = 0; offset < total;)
    {
        const auto n = juce::jmin (maxBlockSize, total - offset);
        processChunk (input.getSubBlock ((size_t) offset, (size_t) n), output.getSubBlock ((size_t) offset, (size_t) n));
        offset += n;
    }
}

void RoomConvolver::takePendingEngine() noexcept
{
    if (pendingSlot.load (std::memory_order_relaxed) == nullptr)
        return;

    auto* incoming = pendingSlot.exchange (nullptr);

    if (incoming == nullptr)
        return;

    auto* outgoing = currentSlot.load();

    if (outgoing != nullptr)
        incoming->engine->transferStateFrom (*outgoing->engine);

    if (fadingSlot != nullptr)
        releaseLater (fadingSlot);

    fadingSlot = outgoing;
    currentSlot.store (incoming);
    publishCurrent (incoming);
    crossfadeRemaining = crossfadeLength;
    mixGeneration.fetch_add (1);
    mixingEnabled = true;
    wakeMixingThread();
}

void RoomConvolver::processChunk (const juce::dsp::AudioBlock<const float>& input,
                                  const juce::dsp::AudioBlock<float>& output) noexcept
{
    takePendingEngine();

    const auto numSamples = (int) output.getNumSamples();
    const bool fading = fadingSlot != nullptr && crossfadeRemaining > 0;
    const auto inputChannels = juce::jmin ((int) input.getNumChannels(), dryInputBuffer.getNumChannels());

    if (fading)
    {
        // In place, the current engine overwrites the input the outgoing one still needs.
        for (int ch = 0; ch < inputChannels; ++ch)
            dryInputBuffer.copyFrom (ch, 0, input.getChannelPointer ((size_t) ch), numSamples);
    }

    if (auto* current = currentSlot.load (std::memory_order_relaxed))
        current->engine->processSamples (input, output);
    else
        output.clear();

    if (! fading)
        return;

    const auto n = juce::jmin (crossfadeBuffer.getNumSamples(), numSamples);
    const auto fadeChannels = juce::jmin (crossfadeBuffer.getNumChannels(), (int) output.getNumChannels());
    crossfadeBuffer.clear (0, n);

    juce::dsp::AudioBlock<const float> dry (dryInputBuffer.getArrayOfReadPointers(), (size_t) inputChannels, 0, (size_t) n);
    juce::dsp::AudioBlock<float> faded (crossfadeBuffer.getArrayOfWritePointers(), (size_t) crossfadeBuffer.getNumChannels(), 0, (size_t) n);
    fadingSlot->engine->processSamples (dry, faded);

    for (int i = 0; i < n && crossfadeRemaining > 0; ++i)
    {
        const auto g = (float) crossfadeRemaining / (float) crossfadeLength;

        for (int ch = 0; ch < fadeChannels; ++ch)
        {
            auto* out = output.getChannelPointer ((size_t) ch);
            out[i] = g * crossfadeBuffer.getSample (ch, i) + (1.0f - g) * out[i];
        }

        --crossfadeRemaining;
    }

    if (crossfadeRemaining == 0)
    {
        releaseLater (fadingSlot);
        fadingSlot = nullptr;
    }
}

void RoomConvolver::advanceSamples (int numSamples) noexcept
{
    // Settled weights need no ticks: the mixing thread then sleeps until something changes.
    if (! ticksWanted.load (std::memory_order_relaxed))
        return;

    if (samplesSinceTick.fetch_add (numSamples) + numSamples >= mixStepSamples.load())
    {
        samplesSinceTick = 0;
        wakeMixingThread();
    }
}

void RoomConvolver::releaseLater (EngineSlot* slot) noexcept
{
    const auto scope = releaseFifo.write (1);

    if (scope.blockSize1 > 0)
        releaseQueue[(size_t) scope.startIndex1] = slot;
    else if (scope.blockSize2 > 0)
        releaseQueue[(size_t) scope.startIndex2] = slot;
    else
        delete slot;  // the mixing thread has stopped draining: cannot happen while it runs

    wakeMixingThread();
}

void RoomConvolver::drainReleaseQueue() noexcept
{
    const auto scope = releaseFifo.read (releaseFifo.getNumReady());

    for (int i = 0; i < scope.blockSize1; ++i)
        delete std::exchange (releaseQueue[(size_t) (scope.startIndex1 + i)], nullptr);

    for (int i = 0; i < scope.blockSize2; ++i)
        delete std::exchange (releaseQueue[(size_t) (scope.startIndex2 + i)], nullptr);
}

//==================================================================================================
RoomConvolver::PartitionLayout RoomConvolver::getCurrentPartitionLayout() const noexcept
{
    PartitionLayout layout;
    layout.headSegmentCount = currentLayout[0].load();
    layout.headSegmentLength = currentLayout[1].load();
    layout.tailSegmentCount = currentLayout[2].load();
    layout.tailSegmentLength = currentLayout[3].load();
    layout.headSpan = currentLayout[4].load();
    layout.totalSpan = currentLayout[5].load();
    return layout;
}

RoomConvolver::PartitionLayout RoomConvolver::getPartitionLayout (const StereoConvolutionEngine* engine) noexcept
{
    PartitionLayout layout;

    if (engine == nullptr || engine->getHead().empty())
        return layout;

    const auto& head = *engine->getHead().front();
    layout.headSegmentCount = (int) head.getNumSegments();
    layout.headSegmentLength = (int) head.getSegmentLength();

    if (! engine->getTail().empty())
    {
        const auto& tail = *engine->getTail().front();
        layout.tailSegmentCount = (int) tail.getNumSegments();
        layout.tailSegmentLength = (int) tail.getSegmentLength();
    }

    layout.headSpan = layout.headSegmentCount * layout.headSegmentLength;
    layout.totalSpan = layout.headSpan + layout.tailSegmentCount * layout.tailSegmentLength;
    return layout;
}
