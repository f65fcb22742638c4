#include "rooms/BlendSchedule.h"

#include <cmath>
#include <optional>
#include <utility>

BlendSchedule::StageTiming BlendSchedule::timeStage (size_t blockSize, size_t mixBytes, size_t pieceBytes, int step) noexcept
{
    // The lead covers the mix at the paced rate with a wide margin (a piece and its pause take
    // a few milliseconds, a tick is ten); a stage asks at most once per block of its own, the
    // rate at which it reads its spectra.
    StageTiming timing;
    timing.present = true;
    const auto pieces = (int) ((mixBytes + pieceBytes - 1) / juce::jmax ((size_t) 1, pieceBytes));
    timing.leadTicks = minimumLeadTicks + juce::jmax (0, pieces - 1) / 2;
    const auto blockTicks = (int) ((blockSize + (size_t) juce::jmax (1, step) - 1) / (size_t) juce::jmax (1, step));
    timing.periodTicks = juce::jmax (timing.leadTicks, blockTicks);
    return timing;
}

bool BlendSchedule::exceedsRemixThreshold (const Weights& current, const Weights& rendered) noexcept
{
    float sum = 0.0f;

    for (size_t i = 0; i < current.size(); ++i)
    {
        const auto d = current[i] - rendered[i];
        sum += d * d;
    }

    return sum > remixThreshold;
}

bool BlendSchedule::glide (Weights& current, const Weights& targets, float coefficient) noexcept
{
    // Landing exactly on the targets once arrived: a still source is heard at exactly its
    // position, even when the last steps were too small to re-mix.
    bool arrived = true;

    for (size_t i = 0; i < current.size(); ++i)
    {
        current[i] += (targets[i] - current[i]) * coefficient;
        arrived = arrived && std::abs (targets[i] - current[i]) <= settledDistance;
    }

    if (arrived)
        current = targets;

    return arrived;
}

//==================================================================================================
void BlendSchedule::restart (int step) noexcept
{
    mixStep = juce::jmax (1, step);
    position = 0;
    nextTickSample = mixStep;
    tickCount = 0;
    restartPending = true;

    for (auto& stage : stages)
    {
        stage.inFlight = stage.late = false;
        stage.nextStartTick = 0;
    }
}

void BlendSchedule::follow (const Request& built, const std::array<StageTiming, numStages>& timings) noexcept
{
    serial = built.slotSerial;
    glideWeights = built.weights;
    glideArrived = false;

    for (size_t s = 0; s < stages.size(); ++s)
    {
        stages[s] = {};
        stages[s].timing = timings[s];
        stages[s].live = built;
    }
}

BlendSchedule::StageMask BlendSchedule::begin (const Weights& targets, const Cut& cut) noexcept
{
    restartPending = false;
    glideWeights = targets;
    glideArrived = true;

    // Whatever a stage plays that is not the targets with this cut is asked for, due at once.
    // In real time no mix can be ready then: it is heard as soon as it is, and that is no
    // machine's lateness, so it is never counted as late.
    const auto asking = askWhere (cut, [this] (const Stage& stage, const Request& wanted) -> std::optional<juce::int64>
    {
        const auto& live = stage.live;

        if (live.weights == wanted.weights && live.truncation == wanted.truncation && live.fade == wanted.fade)
            return {};

        return position;
    });

    for (size_t s = 0; s < stages.size(); ++s)
        stages[s].late = asking[s];

    return asking;
}

template <typename DueFor>
BlendSchedule::StageMask BlendSchedule::askWhere (const Cut& cut, DueFor&& dueFor) noexcept
{
    StageMask asking {};

    if (serial == 0)
        return asking;

    const Request wanted { glideWeights, cut.truncation, cut.fade, serial };

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];

        if (stage.inFlight || ! stage.timing.present)
            continue;

        if (const auto due = dueFor (stage, wanted))
        {
            ask (stage, wanted, *due);
            asking[s] = true;
        }
    }

    return asking;
}

//==================================================================================================
int BlendSchedule::samplesBeforeNextDue (int available) const noexcept
{
    // No more than the shortest lead either: a mix asked at a tick inside the part then cannot
    // fall due inside it.
    auto n = (juce::int64) juce::jmin (available, minimumLeadTicks * mixStep);

    for (const auto& stage : stages)
        if (stage.inFlight && stage.dueSample > position)
            n = juce::jmin (n, stage.dueSample - position);

    return (int) juce::jmax ((juce::int64) 1, n);
}

bool BlendSchedule::isDue (int s) const noexcept
{
    const auto& stage = stages[(size_t) s];
    return stage.inFlight && position >= stage.dueSample;
}

void BlendSchedule::takeUp (int s) noexcept
{
    auto& stage = stages[(size_t) s];
    stage.live = stage.asked;
    stage.inFlight = stage.late = false;
}

bool BlendSchedule::markLate (int s) noexcept
{
    return ! std::exchange (stages[(size_t) s].late, true);
}

void BlendSchedule::drop (int s) noexcept
{
    auto& stage = stages[(size_t) s];
    stage.inFlight = stage.late = false;
    stage.nextStartTick = tickCount;
}

bool BlendSchedule::playsTheGlide (const Cut& cut) const noexcept
{
    for (const auto& stage : stages)
        if (stage.timing.present
            && (stage.inFlight || stage.live.weights != glideWeights
                || stage.live.truncation != cut.truncation || stage.live.fade != cut.fade))
            return false;

    return true;
}

//==================================================================================================
BlendSchedule::StageMask BlendSchedule::tick (juce::int64 tickSample, const Weights& targets, float coefficient, const Cut& cut) noexcept
{
    ++tickCount;
    glideArrived = glide (glideWeights, targets, coefficient);

    // A new cut is asked for at once; a blend moved far enough (or arrived) once per period.
    return askWhere (cut, [this, tickSample] (const Stage& stage, const Request& wanted) -> std::optional<juce::int64>
    {
        const auto& live = stage.live;
        const auto cutChanged = wanted.truncation != live.truncation || wanted.fade != live.fade;
        const auto moved = exceedsRemixThreshold (wanted.weights, live.weights)
                        || (glideArrived && wanted.weights != live.weights);

        if (! cutChanged && ! (moved && tickCount >= stage.nextStartTick))
            return {};

        return tickSample + (juce::int64) stage.timing.leadTicks * mixStep;
    });
}

void BlendSchedule::ask (Stage& stage, const Request& wanted, juce::int64 dueSample) noexcept
{
    stage.asked = wanted;
    stage.inFlight = true;
    stage.late = false;
    stage.dueSample = dueSample;
    stage.nextStartTick = tickCount + stage.timing.periodTicks;
}
