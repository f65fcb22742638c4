#include "tests/support/TestEnvironment.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/SanitizerWaitScale.h"
#include "tests/support/TemporaryHome.h"

#include "core/DeferredMessageThreadAction.h"
#include "core/UserDataFolder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace
{
    juce::File& temporaryHome()
    {
        static juce::File home;
        return home;
    }

    /** Runs `step` until `condition` holds or `timeoutMs` passes (several times that in a
        sanitizer build); true if it held. */
    bool repeatUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& step)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * SanitizerWaitScale::factor);

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            step();
        }

        return true;
    }
}

void TestEnvironment::isolateUserFiles()
{
    const auto home = TemporaryHome::make ("lumisca-test ");

    if (home == juce::File())
        std::abort();

    const auto config = home.getChildFile (".config");

    temporaryHome() = home;
    EnvironmentVariable::set (UserDataFolder::rootVariable, config.getFullPathName());
    EnvironmentVariable::set (UserDataFolder::commonRootVariable, home.getChildFile ("common").getFullPathName());

   #if ! defined (_WIN32)
    EnvironmentVariable::set ("HOME", home.getFullPathName());
    EnvironmentVariable::set ("XDG_CONFIG_HOME", config.getFullPathName());
   #endif
}

juce::File TestEnvironment::getHome()
{
    return temporaryHome();
}

bool TestEnvironment::pumpMessagesUntil (std::function<bool()> condition, int timeoutMs)
{
    return repeatUntil (condition, timeoutMs, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
}

bool TestEnvironment::runPostedCalls (int timeoutMs)
{
    // Shared, as a marker still queued when the wait gives up runs after this returns.
    const auto ran = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([ran] { *ran = true; });
    return pumpMessagesUntil ([ran] { return *ran; }, timeoutMs);
}

bool TestEnvironment::runRequestedActions (int timeoutMs)
{
    // The relay looks at the actions in the order they were made, this one last, and posts their
    // runs in that order. The pass that carried the first request may have looked at an older
    // action just before it was asked for; the pass that carries the second comes after.
    std::atomic<int> runs { 0 };
    DeferredMessageThreadAction marker ([&runs] { ++runs; });

    for (int round = 1; round <= 2; ++round)
    {
        marker.request();

        if (! pumpMessagesUntil ([&] { return runs.load() >= round; }, timeoutMs))
            return false;
    }

    return true;
}

bool TestEnvironment::waitUntil (std::function<bool()> condition, int timeoutMs)
{
    return repeatUntil (condition, timeoutMs, [] { juce::Thread::sleep (1); });
}

void TestEnvironment::pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
