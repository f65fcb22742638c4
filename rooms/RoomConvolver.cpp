#include "rooms/RoomConvolver.h"

#include "rooms/CallingThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

    constexpr auto audioRunningWithin = std::chrono::milliseconds (100);   // ticks come every 10 ms of audio
    constexpr int requestPollMs = 2;    // while audio asks for mixes, the mixing thread looks this often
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
    int maxBlockSize = 0;    // the longest block the engine takes

    // [component][channel]: prepared spectra laid out as the head and tail engines hold theirs.
    // A channel with the same samples as an earlier one holds none and names that one's
    // ([component * 2 + channel]) instead: a large room's spectra run to tens of megabytes.
    std::array<std::array<SegmentSpectra, 2>, numComponents> headSpectra, tailSpectra;
    std::array<int, numComponents * 2> headOwners {}, tailOwners {};
    PartitionLayout layout;

    std::vector<float> headGains, tailGains;
    std::vector<FadedSegment> fadedSegments;
    int appliedTruncation = -1, appliedFade = -1;

    RoomStage directStage;                   // carried for the direct sound, never read here
    Weights renderedWeights {};              // the blend it was built with
    int builtTruncation = -1, builtFade = 0; // the cut it was built with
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

                auto& list = (isTail ? tailSpectra : headSpectra)[(size_t) c][(size_t) k];

                if (range.isEmpty())
                    list.clearSegment ((size_t) index);  // beyond the response: silence, not the empty range's unit impulse
                else
                    std::copy_n (makeSegmentSpectra (samples.data(), (size_t) range.getLength(), spec).front(),
                                 list.getSegmentSize(), list[(size_t) index]);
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

                // Listed first: a segment that memory fails halfway is restored with the rest.
                fadedSegments.push_back ({ isTail, i });
                prepareSegment (isTail, i, fadeStart, end);
            }
        }
    }

    /** Frees about `budget` bytes of what the slot holds (spectra, then components, then the
        engine's partitions); false once nothing is left. The slot is no longer usable.
    */
    bool releasePiece (size_t budget) noexcept
    {
        size_t freed = 0;

        for (auto* stageSpectra : { &tailSpectra, &headSpectra })
            for (auto& perComponent : *stageSpectra)
                for (auto& list : perComponent)
                    if (! list.empty())
                    {
                        freed += list.getNumBytes();
                        list.release();

                        if (freed >= budget)
                            return true;
                    }

        // The components may be shared with engines rebuilt from this room: let go of them whole.
        if (components != nullptr || componentOwner != nullptr)
        {
            components.reset();
            componentOwner.reset();
            return true;
        }

        return engine != nullptr && engine->releaseOnePartition();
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

/** The mixing thread's account of one stage (head or tail) of the current engine: while a mix
    is being written into its back arrays, the request and how far it has got.
*/
struct RoomConvolver::StageMix
{
    bool isTail = false;
    MixRequest request;
    juce::uint32 sequence = 0, doneSequence = 0;
    bool inProgress = false;
    size_t engineIndex = 0, segment = 0;

    void start (const MixRequest& r, juce::uint32 s) noexcept
    {
        request = r;
        sequence = s;
        inProgress = true;
        engineIndex = segment = 0;
    }
};

//==================================================================================================
RoomConvolver::StageHandOver::StageHandOver() noexcept
{
    for (auto& w : weights)
        w.store (0.0f);
}

juce::uint32 RoomConvolver::StageHandOver::write (const MixRequest& request) noexcept
{
    const auto begin = sequence.load (std::memory_order_relaxed) + 1;
    sequence.store (begin, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (size_t i = 0; i < weights.size(); ++i)
        weights[i].store (request.weights[i], std::memory_order_relaxed);

    truncation.store (request.truncation, std::memory_order_relaxed);
    fade.store (request.fade, std::memory_order_relaxed);
    slotSerial.store (request.slotSerial, std::memory_order_relaxed);

    // Sequentially consistent, as the mixing thread's "asleep, then look for work" and the
    // writer's "write, then see whether it sleeps" must be on both sides for neither to miss
    // the other (release alone lets the look pass the write).
    sequence.store (begin + 1, std::memory_order_seq_cst);
    return begin + 1;
}

juce::uint32 RoomConvolver::StageHandOver::read (MixRequest& request) const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
        {
            std::this_thread::yield();   // the audio thread is writing: a few stores
            continue;
        }

        for (size_t i = 0; i < weights.size(); ++i)
            request.weights[i] = weights[i].load (std::memory_order_relaxed);

        request.truncation = truncation.load (std::memory_order_relaxed);
        request.fade = fade.load (std::memory_order_relaxed);
        request.slotSerial = slotSerial.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_relaxed) == before)
            return before;
    }
}

//==================================================================================================
RoomConvolver::PreparedRoom::PreparedRoom() noexcept = default;
RoomConvolver::PreparedRoom::PreparedRoom (std::unique_ptr<EngineSlot> s) noexcept : slot (std::move (s)) {}
RoomConvolver::PreparedRoom::PreparedRoom (PreparedRoom&&) noexcept = default;
RoomConvolver::PreparedRoom& RoomConvolver::PreparedRoom::operator= (PreparedRoom&&) noexcept = default;
RoomConvolver::PreparedRoom::~PreparedRoom() = default;

RoomConvolver::PartitionLayout RoomConvolver::PreparedRoom::getLayout() const noexcept
{
    return slot != nullptr ? slot->layout : PartitionLayout {};
}

int RoomConvolver::PreparedRoom::getLength() const noexcept
{
    return slot != nullptr ? slot->irLength : 0;
}

int RoomConvolver::PreparedRoom::getLatency() const noexcept
{
    return slot != nullptr ? slot->engine->getLatency() : 0;
}

void RoomConvolver::PreparedRoom::keepAlive (std::shared_ptr<const void> owner)
{
    if (slot != nullptr)
        slot->componentOwner = std::move (owner);
}

void RoomConvolver::PreparedRoom::setStage (const RoomStage& stage) noexcept
{
    if (slot != nullptr)
        slot->directStage = stage;
}

int RoomConvolver::countLiveEngines() noexcept
{
    return liveEngineSlots.load();
}

//==================================================================================================
RoomConvolver::RoomConvolver (Config initialConfig)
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

    std::vector<std::unique_ptr<EngineSlot>> released;
    released.reserve ((size_t) releaseQueueSize);
    takeReleased (released);
    delete pendingSlot.exchange (nullptr);
    delete currentSlot.exchange (nullptr);
    delete fadingSlot;
}

//==================================================================================================
bool RoomConvolver::prepare (const juce::dsp::ProcessSpec& spec)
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

    // The next call starts the clock anew, at the blend of the targets in force then: every
    // render starts from the same state, whatever was played before. The engine that plays then
    // is new, or one that forgot its input here, with no hand-over left: a reset asked for
    // before has nothing more to do.
    historyResetRequested = false;
    restartRequested = true;
    return rebuildCurrentLocked (true);
}

bool RoomConvolver::configure (Config newConfig)
{
    const std::lock_guard<std::mutex> lock (buildMutex);
    geometry.config = newConfig;
    ++geometry.serial;
    return rebuildCurrentLocked (false);
}

void RoomConvolver::setConfigForNextRooms (Config newConfig)
{
    const std::lock_guard<std::mutex> lock (buildMutex);
    geometry.config = newConfig;
    ++geometry.serial;
}

int RoomConvolver::computeLatency (const Config& config, int maxBlockSize) noexcept
{
    // As the engine rounds its block: the head's block size is the latency, zero delay has none.
    if (config.headBlockSize <= 0)
        return 0;

    return (int) SegmentSpec::forRange ((size_t) computeEngineBlockSize (config, juce::jmax (1, maxBlockSize)), 0).blockSize;
}

bool RoomConvolver::rebuildCurrentLocked (bool restarting)
{
    // A queued engine was accepted by its owner and holds a newer room than the current one, so
    // the new current engine is built from it.
    std::unique_ptr<EngineSlot> pending (pendingSlot.exchange (nullptr));

    // The fading engine may be the one the mixing thread is writing (it became the fading one
    // when the audio thread took a new room during a pass): it is freed once no pass runs.
    pauseMixing();
    endHandOverWhileSuspended();

    const EngineSlot* source = pending != nullptr ? pending.get() : currentSlot.load();
    auto built = true;

    if (source != nullptr)
    {
        // A restart begins at the targets; otherwise the playing room goes on at the blend its
        // samples had reached (a queued one starts at its own).
        const auto startWeights = restarting ? getTargetWeights()
                                : pending == nullptr && blend.getFollowedSerial() == source->serial ? blend.getGlide()
                                                                                                    : source->renderedWeights;
        auto rebuilt = tryRebuildSlot (*source, startWeights);
        built = rebuilt != nullptr;

        // Without memory for the new engine, the newest room plays on as it was while its engine
        // takes the blocks to come: a queued one stays queued (the current one plays until it is
        // taken). One built for shorter blocks cannot, and the room falls silent: an older room
        // never stands in for a newer one.
        const auto takesTheBlocks = [this] (const EngineSlot* slot) { return slot != nullptr && slot->maxBlockSize >= maxBlockSize; };

        if (built)
        {
            replaceCurrentWhileSuspended (std::move (rebuilt));
        }
        else
        {
            const auto keepPending = takesTheBlocks (pending.get());

            if ((pending != nullptr && ! keepPending) || ! takesTheBlocks (currentSlot.load()))
                replaceCurrentWhileSuspended (nullptr);

            if (keepPending)
                pendingSlot.store (pending.release());

            // The engine that plays on starts a new render without what it heard before.
            if (auto* kept = currentSlot.load(); restarting && kept != nullptr)
                kept->engine->reset();
        }
    }

    resumeMixing();
    return built;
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

void RoomConvolver::lowerCallingThreadForBuilding() noexcept
{
    CallingThreadPriority::lowerForBackgroundWork();
}

std::unique_ptr<RoomConvolver::EngineSlot> RoomConvolver::takeForCurrentGeometry (PreparedRoom room)
{
    auto slot = std::move (room.slot);

    if (slot != nullptr && slot->geometrySerial != geometry.serial)
        slot = tryRebuildSlot (*slot, slot->renderedWeights);

    return slot;
}

bool RoomConvolver::queueRoom (PreparedRoom room)
{
    const std::lock_guard<std::mutex> lock (buildMutex);
    auto slot = takeForCurrentGeometry (std::move (room));

    if (slot == nullptr)
        return false;

    delete pendingSlot.exchange (slot.release());
    return true;
}

bool RoomConvolver::commitRoom (PreparedRoom room)
{
    const std::lock_guard<std::mutex> lock (buildMutex);
    auto slot = takeForCurrentGeometry (std::move (room));

    if (slot == nullptr)
        return false;

    // An engine still waiting for the audio thread holds an older room than this one.
    delete pendingSlot.exchange (nullptr);

    pauseMixing();

    // A hand-over in progress goes on from the engine heard when the committed engine continues
    // the one being faded in (the latency heard and reported stays the outgoing one's through a
    // hold); one that cannot continue it ends the hand-over and is heard at once.
    const auto* current = currentSlot.load();

    if (current == nullptr || ! slot->engine->transferStateFrom (*current->engine))
        endHandOverWhileSuspended();

    replaceCurrentWhileSuspended (std::move (slot));
    resumeMixing();
    return true;
}

void RoomConvolver::endHandOverWhileSuspended() noexcept
{
    delete fadingSlot;
    fadingSlot = nullptr;
    crossfadeRemaining = 0;
    crossfadeHold = 0;
}

std::unique_ptr<RoomConvolver::EngineSlot> RoomConvolver::tryRebuildSlot (const EngineSlot& source, const Weights& startWeights) const noexcept
{
    try
    {
        auto slot = buildSlot (source.components, source.componentOwner, startWeights, geometry);
        slot->directStage = source.directStage;
        return slot;
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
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
    slot->maxBlockSize = builtFor.maxBlockSize;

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

    applyTruncation (*slot, computeTruncation (slot->layout), requestedFadeLength.load());
    slot->builtTruncation = slot->appliedTruncation;
    slot->builtFade = slot->appliedFade;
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

bool RoomConvolver::hasSettled() const noexcept
{
    if (pendingSlot.load() != nullptr || fadingSlot != nullptr || releaseFifo.getNumReady() > 0
        || releasesInProgress.load() > 0)
        return false;

    const auto* slot = currentSlot.load();

    if (slot == nullptr)
        return true;

    return blend.getFollowedSerial() == slot->serial && ! restartRequested.load() && blend.hasArrived()
        && blend.getGlide() == getTargetWeights() && blend.playsTheGlide (cutFor (*slot));
}

void RoomConvolver::publishCurrent (const EngineSlot* slot) noexcept
{
    const auto layout = slot != nullptr ? slot->layout : PartitionLayout {};
    const int values[] = { layout.headSegmentCount, layout.headSegmentLength, layout.tailSegmentCount,
                           layout.tailSegmentLength, layout.headSpan, layout.totalSpan };

    for (size_t i = 0; i < currentLayout.size(); ++i)
        currentLayout[i].store (values[i]);

    // Until a hold ends the room is heard at the outgoing engine's latency, and the direct path
    // and the host follow what is heard.
    publishHeard (crossfadeHold > 0 ? fadingSlot : slot);
    hasEngine = slot != nullptr;
}

void RoomConvolver::publishHeard (const EngineSlot* slot) noexcept
{
    currentLatency = slot != nullptr ? slot->engine->getLatency() : 0;

    if (slot != nullptr && heardStage.load() != slot->directStage)
        heardStage.store (slot->directStage);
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

bool RoomConvolver::wakeMixingThreadIfAsleep() noexcept
{
    // Paired with the mixing thread's "asleep, then check for work": either it sees the flag
    // set before this call, or this call sees it asleep and posts.
    if (! mixerAsleep.exchange (false))
        return false;

    mixWakeUp.post();
    return true;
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
    // Taken in by the audio thread at its next tick.
    for (size_t i = 0; i < weights.size(); ++i)
        targetWeights[i].store (weights[i]);
}

void RoomConvolver::setTruncation (int lengthInSamples) noexcept
{
    if (! hasEngine.load() || getCurrentPartitionLayout().totalSpan == 0)
        return;

    requestedTruncation = juce::jmax (0, lengthInSamples);
    truncationFraction = -1.0f;
}

void RoomConvolver::setTruncationFraction (float fraction, int minimumSamples) noexcept
{
    truncationMinimum = juce::jmax (0, minimumSamples);
    truncationFraction = juce::jmax (0.0f, fraction);
}

int RoomConvolver::computeTruncation (const PartitionLayout& layout) const noexcept
{
    const auto fraction = truncationFraction.load();

    if (fraction < 0.0f)
        return requestedTruncation.load();

    if (fraction >= 1.0f)
        return layout.totalSpan;

    return juce::jmax ((int) ((double) layout.totalSpan * fraction), truncationMinimum.load());
}

int RoomConvolver::computeAudibleLength (const PartitionLayout& layout, int irLength) const noexcept
{
    const auto truncation = computeTruncation (layout);
    return truncation < 0 ? irLength : juce::jlimit (0, irLength, truncation);
}

void RoomConvolver::setFadeLength (int samples) noexcept
{
    requestedFadeLength = juce::jmax (0, samples);
}

void RoomConvolver::applyTruncation (EngineSlot& slot, int truncationRequest, int fade) const
{
    // Until it is complete the spectra hold no cut that any request asks for: a cut that memory
    // was refused to is made again in full.
    slot.appliedTruncation = slot.appliedFade = std::numeric_limits<int>::min();
    slot.restoreFadedSegments();

    const auto& layout = slot.layout;
    const auto total = layout.totalSpan;

    if (truncationRequest < 0 || total == 0)
    {
        slot.headGains.assign ((size_t) layout.headSegmentCount, 1.0f);
        slot.tailGains.assign ((size_t) layout.tailSegmentCount, 1.0f);
        slot.appliedTruncation = truncationRequest;
        slot.appliedFade = fade;
        return;
    }

    const auto truncation = juce::jlimit (0, total, truncationRequest);
    const auto fadeStart = juce::jmax (0, truncationRequest - fade);
    const auto fadeEnd = juce::jmin (truncationRequest, total);

    if (fadeStart < total && fadeStart < fadeEnd)
        slot.fadeSegments (fadeStart, fadeEnd);

    slot.headGains = computeSegmentGains (layout.headSegmentCount, layout.headSegmentLength, 0, truncation, fade);
    slot.tailGains = computeSegmentGains (layout.tailSegmentCount, layout.tailSegmentLength, slot.headRange, truncation, fade);
    slot.appliedTruncation = truncationRequest;
    slot.appliedFade = fade;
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
        StageMix stage;
        stage.isTail = isTail;
        stage.start ({ weights }, 0);

        if (! mixStagePiece (slot, stage, std::numeric_limits<size_t>::max()))
            continue;

        // Nothing plays this engine yet.
        for (auto& engine : slot.stage (isTail))
            engine->swapImpulseSegments();
    }
}

bool RoomConvolver::mixStagePiece (EngineSlot& slot, StageMix& stage, size_t budget) const
{
    const auto& engines = slot.stage (stage.isTail);
    const auto& gains = stage.isTail ? slot.tailGains : slot.headGains;
    const auto& weights = stage.request.weights;
    size_t touched = 0;

    if (engines.empty())
    {
        stage.inProgress = false;
        return false;
    }

    // The back arrays are free: the audio thread gives an array back only between its calls.
    for (; stage.engineIndex < engines.size(); ++stage.engineIndex, stage.segment = 0)
    {
        auto& back = engines[stage.engineIndex]->getBackImpulseSegments();
        const auto k = stage.engineIndex;

        for (; stage.segment < back.size(); ++stage.segment)
        {
            if (touched >= budget)
                return false;

            const auto j = stage.segment;
            const auto gain = j < gains.size() ? gains[j] : 1.0f;
            auto* destination = back[j];
            const auto numFloats = (int) back.getSegmentSize();
            juce::FloatVectorOperations::clear (destination, numFloats);
            touched += (size_t) numFloats * sizeof (float);

            if (gain == 0.0f)
                continue;

            for (size_t c = 0; c < (size_t) numComponents; ++c)
            {
                if (weights[c] >= minimumMixWeight)
                {
                    juce::FloatVectorOperations::addWithMultiply (destination,
                                                                  slot.spectraOf (stage.isTail, (int) c, (int) k)[j],
                                                                  weights[c] * gain, numFloats);
                    touched += (size_t) numFloats * sizeof (float);
                }
            }
        }
    }

    stage.inProgress = false;
    return true;
}

void RoomConvolver::handBack (EngineSlot& slot, StageMix& stage) noexcept
{
    // Every channel's array is written: the audio thread takes them up together.
    for (auto& engine : slot.stage (stage.isTail))
        engine->completeBackImpulseSegments();

    stage.doneSequence = stage.sequence;
    handOvers[stage.isTail ? 1 : 0].readySequence.store (stage.sequence, std::memory_order_release);
    mixGeneration.fetch_add (1);
    mixReady.post();
}

void RoomConvolver::mixingThreadLoop()
{
    using Clock = std::chrono::steady_clock;
    juce::Thread::setCurrentThreadName ("Room mixing");

    std::array<StageMix, 2> stages;
    stages[1].isTail = true;
    juce::uint64 lastSerial = 0;
    std::vector<std::unique_ptr<EngineSlot>> releasing;
    releasing.reserve ((size_t) releaseQueueSize);
    auto lastRequest = Clock::now() - std::chrono::hours (1);

    const auto mixesInProgress = [&stages]
    {
        return stages[0].inProgress || stages[1].inProgress;
    };

    // While mixing is disabled (an engine being replaced) no request is taken, so one waiting
    // then is no work: the thread sleeps until resumeMixing wakes it.
    const auto requestWaiting = [this, &stages]
    {
        if (! mixingEnabled.load())
            return false;

        for (size_t s = 0; s < stages.size(); ++s)
            if (! stages[s].inProgress && handOvers[s].sequence.load() != stages[s].doneSequence)
                return true;

        return false;
    };

    for (;;)
    {
        mixingPasses.fetch_add (1, std::memory_order_relaxed);

        // Short waits (between pieces, and polls while audio asks for mixes) end by themselves:
        // nobody needs to post then, which keeps the audio thread's ticks free of system calls.
        // Longer sleeps are marked, and the flag is set before the last look for work, both
        // sequentially consistent (as the writer's side is), so that a request made meanwhile
        // either is seen or posts.
        if (! stopRequested.load() && ! requestWaiting())
        {
            if ((mixesInProgress() && mixingEnabled.load()) || ! releasing.empty())
            {
                if (! nonRealtime.load())
                    mixWakeUp.waitFor (pieceGapMs);
            }
            else if (Clock::now() - lastRequest < audioRunningWithin && ! nonRealtime.load() && mixingEnabled.load())
            {
                mixWakeUp.waitFor (requestPollMs);
            }
            else
            {
                mixerAsleep.store (true);

                if (! requestWaiting() && releaseFifo.getNumReady() == 0 && ! stopRequested.load())
                    mixWakeUp.wait();

                mixerAsleep.store (false);
            }
        }

        takeReleased (releasing);
        releasesInProgress = (int) releasing.size();

        // One piece of an old engine per pass: a large free may unmap memory, which flushes the
        // address translations of every core that runs this process, the audio thread's too.
        if (! releasing.empty() && ! releasing.front()->releasePiece (releasePieceBytes))
        {
            releasing.erase (releasing.begin());
            releasesInProgress = (int) releasing.size();
        }

        if (stopRequested.load())
            break;

        mixing = true;

        if (! mixingEnabled.load())
        {
            // The engine is being replaced (or rebuilt): whatever was being written is dropped,
            // and asked for again when the engine stays.
            for (auto& stage : stages)
                if (std::exchange (stage.inProgress, false))
                    stage.doneSequence = 0;

            mixing = false;
            continue;
        }

        if (auto* slot = currentSlot.load())
        {
            if (slot->serial != lastSerial)
            {
                // Requests for the engine before are dropped with it.
                lastSerial = slot->serial;

                for (auto& stage : stages)
                    stage.inProgress = false;
            }

            takeRequests (*slot, stages, lastRequest);

            try
            {
                mixStagesPiece (*slot, stages);
            }
            catch (const std::bad_alloc&)
            {
                // No memory to cut the spectra anew: the mixes asked for are given up, and the
                // stages play on at the blend they have until the audio thread asks again.
                for (size_t s = 0; s < stages.size(); ++s)
                {
                    if (std::exchange (stages[s].inProgress, false))
                        handOvers[s].droppedSequence.store (stages[s].sequence, std::memory_order_release);
                }

                refusedMixes.fetch_add (1);
                mixReady.post();
            }
        }

        mixing = false;
    }
}

void RoomConvolver::takeRequests (EngineSlot& slot, std::array<StageMix, 2>& stages,
                                  std::chrono::steady_clock::time_point& lastRequest) noexcept
{
    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        MixRequest request;
        const auto sequence = stage.inProgress ? stage.sequence : handOvers[s].read (request);

        if (stage.inProgress || sequence == stage.doneSequence)
            continue;

        if (request.slotSerial != slot.serial)
        {
            // For an engine that became current after this pass began: the next pass takes it.
            // Otherwise for one gone: dropped.
            if (currentSlot.load() == &slot)
            {
                stage.doneSequence = sequence;
                handOvers[s].droppedSequence.store (sequence, std::memory_order_release);
            }

            continue;
        }

        stage.doneSequence = sequence;

        if (const auto holdBack = mixHoldBackMs.load(); holdBack > 0)
        {
            heldBackMixes.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (holdBack));
        }

        stage.start (request, sequence);
        lastRequest = std::chrono::steady_clock::now();
    }
}

void RoomConvolver::mixStagesPiece (EngineSlot& slot, std::array<StageMix, 2>& stages)
{
    // A mix asked for with another cut: what is in progress with the cut in force was asked
    // for before it and is finished first, then the segments are cut anew.
    const auto needsCut = [&slot] (const StageMix& stage)
    {
        return stage.inProgress && (stage.request.truncation != slot.appliedTruncation
                                    || stage.request.fade != slot.appliedFade);
    };

    for (auto& stage : stages)
    {
        if (! needsCut (stage))
            continue;

        for (auto& other : stages)
            if (other.inProgress && ! needsCut (other)
                && mixStagePiece (slot, other, std::numeric_limits<size_t>::max()))
                handBack (slot, other);

        applyTruncation (slot, stage.request.truncation, stage.request.fade);
    }

    for (auto& stage : stages)
        if (stage.inProgress && mixStagePiece (slot, stage, mixPieceBytes))
            handBack (slot, stage);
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

void RoomConvolver::reset() noexcept
{
    // The history first: a restart seen implies the reset asked with it is seen too.
    historyResetRequested = true;
    restartRequested = true;
}

void RoomConvolver::takePendingEngine() noexcept
{
    // While a hand-over runs, what is heard is the outgoing engine (alone, during a hold) or a
    // blend of both: a newer engine waits until the hand-over ends and then fades from the
    // engine heard, so that nothing heard is ever dropped at once.
    if (fadingSlot != nullptr || pendingSlot.load (std::memory_order_relaxed) == nullptr)
        return;

    auto* incoming = pendingSlot.exchange (nullptr);

    if (incoming == nullptr)
        return;

    auto* outgoing = currentSlot.load();
    const auto continues = outgoing == nullptr || incoming->engine->transferStateFrom (*outgoing->engine);

    // An engine built for another scheme (a mode change: the same room) cannot continue the
    // outgoing one: the outgoing one plays on alone while the new one hears its latency and up
    // to a second of the room (the part that carries nearly all of a room's level), so that the
    // two sound alike when the fade begins. Both engines run meanwhile.
    const auto newScheme = outgoing != nullptr && incoming->geometrySerial != outgoing->geometrySerial;
    crossfadeHold = continues || ! newScheme ? 0 : incoming->engine->getLatency() + juce::jmin (incoming->irLength, (int) sampleRate);
    crossfadeRemaining = crossfadeLength;
    fadingSlot = outgoing;
    currentSlot.store (incoming);
    publishCurrent (incoming);

    // Only the outputs the fade uses are worked out by the outgoing tail.
    if (outgoing != nullptr)
        outgoing->engine->setOutputNeededFor (crossfadeHold + crossfadeLength);

    mixGeneration.fetch_add (1);
    mixingEnabled = true;
    wakeMixingThread();
    ++workDone.wakeUpsPosted;
}

void RoomConvolver::followCurrentSlot (const EngineSlot* slot) noexcept
{
    const auto serial = slot != nullptr ? slot->serial : 0;

    if (serial == blend.getFollowedSerial())
        return;

    if (slot == nullptr)
    {
        blend.forget();
        return;
    }

    // A new engine plays the blend and cut it was built with, and glides on from there.
    const auto step = mixStepSamples.load();
    blend.follow ({ slot->renderedWeights, slot->builtTruncation, slot->builtFade, serial },
                  { timeStage (*slot, false, step), timeStage (*slot, true, step) });
}

void RoomConvolver::restartIfAsked (EngineSlot* current) noexcept
{
    if (! restartRequested.load (std::memory_order_relaxed) || ! restartRequested.exchange (false))
        return;

    if (historyResetRequested.exchange (false))
    {
        // Nothing heard before is heard again: a hand-over in progress ends on the engine
        // faded in, and that engine forgets its input.
        if (fadingSlot != nullptr)
        {
            crossfadeRemaining = crossfadeHold = 0;
            publishHeard (current);
            releaseFadingWhenDone();
        }

        if (current != nullptr)
            current->engine->reset();
    }

    blend.restart (mixStepSamples.load());
    const auto asking = blend.begin (getTargetWeights(), current != nullptr ? cutFor (*current) : BlendSchedule::Cut {});

    for (int s = 0; s < BlendSchedule::numStages; ++s)
        if (asking[(size_t) s])
            postRequest (s, blend.getStage (s).asked);
}

BlendSchedule::Cut RoomConvolver::cutFor (const EngineSlot& slot) const noexcept
{
    return { computeTruncation (slot.layout), requestedFadeLength.load() };
}

BlendSchedule::StageTiming RoomConvolver::timeStage (const EngineSlot& slot, bool isTail, int mixStep) noexcept
{
    const auto& engines = slot.stage (isTail);

    if (engines.empty())
        return {};

    // A mix reads every component's spectra and writes the stage's arrays.
    const auto& engine = *engines.front();
    const auto bytes = engines.size() * engine.getNumSegments() * (engine.getFftSize() + 1) * sizeof (float)
                     * (size_t) (numComponents + 1);
    return BlendSchedule::timeStage (engine.getBlockSize(), bytes, mixPieceBytes, mixStep);
}

void RoomConvolver::postRequest (int s, const MixRequest& request) noexcept
{
    blend.getStage (s).askedSequence = handOvers[(size_t) s].write (request);

    if (nonRealtime.load (std::memory_order_relaxed))
    {
        mixWakeUp.post();
        ++workDone.wakeUpsPosted;
    }
    else if (wakeMixingThreadIfAsleep())
    {
        ++workDone.wakeUpsPosted;
    }
}

RoomConvolver::MixArrival RoomConvolver::arrivalOf (int s) const noexcept
{
    const auto asked = blend.getStage (s).askedSequence;
    const auto& handOver = handOvers[(size_t) s];

    if (handOver.readySequence.load (std::memory_order_acquire) == asked)
        return MixArrival::ready;

    if (handOver.droppedSequence.load (std::memory_order_acquire) == asked)
        return MixArrival::dropped;

    return MixArrival::notYet;
}

void RoomConvolver::takeUpDueMixes (const EngineSlot& slot) noexcept
{
    for (int s = 0; s < BlendSchedule::numStages; ++s)
    {
        if (! blend.isDue (s))
            continue;

        auto arrival = arrivalOf (s);

        if (arrival == MixArrival::notYet && nonRealtime.load (std::memory_order_relaxed))
            arrival = waitForMix (s, slot);

        if (arrival == MixArrival::dropped)
        {
            blend.drop (s);
            continue;
        }

        if (arrival == MixArrival::notYet)
        {
            if (blend.markLate (s))
                lateMixes.fetch_add (1);

            continue;
        }

        for (auto& engine : slot.stage (s == 1))
        {
            engine->takeUpBackImpulseSegments();
            ++workDone.mixesTakenUp;
        }

        blend.takeUp (s);
    }
}

RoomConvolver::MixArrival RoomConvolver::waitForMix (int s, const EngineSlot& slot) noexcept
{
    // Offline, where waiting costs only rendering time: as long as the mix takes. The mixing
    // thread says when it gives a request up (no memory for it), it outlives every call, and a
    // rebuild that replaces the engine meanwhile ends the wait.
    for (;;)
    {
        const auto arrival = arrivalOf (s);

        if (arrival != MixArrival::notYet)
            return arrival;

        if (stopRequested.load() || currentSlot.load() != &slot)
            return MixArrival::dropped;

        mixWakeUp.post();
        mixReady.waitFor (1);
    }
}

void RoomConvolver::processChunk (const juce::dsp::AudioBlock<const float>& input,
                                  const juce::dsp::AudioBlock<float>& output) noexcept
{
    releaseFadingWhenDone();
    takePendingEngine();

    auto* current = currentSlot.load (std::memory_order_relaxed);
    followCurrentSlot (current);
    restartIfAsked (current);

    // The targets and the cut of the call; each tick reached in it moves the weights one step
    // and may ask for mixes. A mix is heard from its due sample: the call is split there.
    const auto total = (int) output.getNumSamples();
    const auto targets = getTargetWeights();
    const auto cut = current != nullptr ? cutFor (*current) : BlendSchedule::Cut {};
    const auto coefficient = smoothingCoefficient.load();

    for (int done = 0; done < total;)
    {
        if (current != nullptr)
            takeUpDueMixes (*current);

        const auto n = blend.samplesBeforeNextDue (total - done);
        processPart (current, input.getSubBlock ((size_t) done, (size_t) n), output.getSubBlock ((size_t) done, (size_t) n));
        blend.advance (n, targets, coefficient, cut, [this] (int s, const MixRequest& request) { postRequest (s, request); });
        done += n;
    }
}

void RoomConvolver::processPart (EngineSlot* current, const juce::dsp::AudioBlock<const float>& input,
                                 const juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numSamples = (int) output.getNumSamples();
    const bool fading = fadingSlot != nullptr && crossfadeRemaining > 0;
    const auto inputChannels = juce::jmin ((int) input.getNumChannels(), dryInputBuffer.getNumChannels());

    if (fading)
    {
        // In place, the current engine overwrites the input the outgoing one still needs.
        for (int ch = 0; ch < inputChannels; ++ch)
            dryInputBuffer.copyFrom (ch, 0, input.getChannelPointer ((size_t) ch), numSamples);
    }

    if (current != nullptr)
        processCounted (*current->engine, input, output);
    else
        output.clear();

    if (! fading)
        return;

    const auto n = juce::jmin (crossfadeBuffer.getNumSamples(), numSamples);
    const auto fadeChannels = juce::jmin (crossfadeBuffer.getNumChannels(), (int) output.getNumChannels());
    crossfadeBuffer.clear (0, n);

    juce::dsp::AudioBlock<const float> dry (dryInputBuffer.getArrayOfReadPointers(), (size_t) inputChannels, 0, (size_t) n);
    juce::dsp::AudioBlock<float> faded (crossfadeBuffer.getArrayOfWritePointers(), (size_t) crossfadeBuffer.getNumChannels(), 0, (size_t) n);
    processCounted (*fadingSlot->engine, dry, faded);

    for (int i = 0; i < n && crossfadeRemaining > 0; ++i)
    {
        const auto g = crossfadeHold > 0 ? 1.0f : (float) crossfadeRemaining / (float) crossfadeLength;

        for (int ch = 0; ch < fadeChannels; ++ch)
        {
            auto* out = output.getChannelPointer ((size_t) ch);
            out[i] = g * crossfadeBuffer.getSample (ch, i) + (1.0f - g) * out[i];
        }

        if (crossfadeHold > 0)
        {
            if (--crossfadeHold == 0)
                publishHeard (currentSlot.load (std::memory_order_relaxed));
        }
        else
        {
            --crossfadeRemaining;
        }
    }

    releaseFadingWhenDone();
}

void RoomConvolver::releaseFadingWhenDone() noexcept
{
    if (fadingSlot != nullptr && crossfadeRemaining == 0 && releaseLater (fadingSlot))
        fadingSlot = nullptr;
}

void RoomConvolver::processCounted (StereoConvolutionEngine& engine, const juce::dsp::AudioBlock<const float>& input,
                                    const juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto before = engine.getWorkDone();
    engine.processSamples (input, output);
    workDone += engine.getWorkDone() - before;
}

bool RoomConvolver::releaseLater (EngineSlot* slot) noexcept
{
    {
        const auto scope = releaseFifo.write (1);

        if (scope.blockSize1 > 0)
            releaseQueue[(size_t) scope.startIndex1] = slot;
        else if (scope.blockSize2 > 0)
            releaseQueue[(size_t) scope.startIndex2] = slot;
        else
            return false;   // full: the mixing thread is starved; the caller keeps it for now
    }

    // Once the write is committed (when its scope ends): the mixing thread, which sleeps until
    // woken, must find the slot when it wakes.
    wakeMixingThread();
    ++workDone.wakeUpsPosted;
    return true;
}

void RoomConvolver::takeReleased (std::vector<std::unique_ptr<EngineSlot>>& into) noexcept
{
    // No more than the list holds without growing: the rest wait in the queue.
    const auto room = (int) (into.capacity() - into.size());
    const auto scope = releaseFifo.read (juce::jmin (room, releaseFifo.getNumReady()));

    for (int i = 0; i < scope.blockSize1; ++i)
        into.emplace_back (std::exchange (releaseQueue[(size_t) (scope.startIndex1 + i)], nullptr));

    for (int i = 0; i < scope.blockSize2; ++i)
        into.emplace_back (std::exchange (releaseQueue[(size_t) (scope.startIndex2 + i)], nullptr));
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
