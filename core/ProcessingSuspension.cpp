#include "core/ProcessingSuspension.h"

ProcessingSuspension::ProcessingSuspension (juce::AudioProcessor& processorToSuspend) noexcept
    : processor (processorToSuspend)
{
}

void ProcessingSuspension::change (int delta)
{
    // The count and the processor's switch change together: a Scope ending on one thread never
    // switches processing on after another thread's Scope has begun.
    const std::lock_guard<std::mutex> guard (lock);
    openScopes += delta;
    jassert (openScopes >= 0);
    processor.suspendProcessing (openScopes > 0);
}

ProcessingSuspension::Scope::Scope (ProcessingSuspension& suspensionToHold)
    : suspension (suspensionToHold)
{
    ++suspension.wanted;
    suspension.change (1);
}

ProcessingSuspension::Scope::~Scope()
{
    suspension.change (-1);
    --suspension.wanted;
}
