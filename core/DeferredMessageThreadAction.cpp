#include "core/DeferredMessageThreadAction.h"

DeferredMessageThreadAction::DeferredMessageThreadAction (std::function<void()> actionToRun, int pollIntervalMs)
    : action (std::move (actionToRun))
{
    startTimer (pollIntervalMs);
}

DeferredMessageThreadAction::~DeferredMessageThreadAction()
{
    stopTimer();
}

void DeferredMessageThreadAction::runIfRequested()
{
    if (requested.exchange (false, std::memory_order_acq_rel) && action != nullptr)
        action();
}
