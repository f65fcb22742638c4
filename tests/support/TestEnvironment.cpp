#include "tests/support/TestEnvironment.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/SanitizerWaitScale.h"
#include "tests/support/TemporaryHome.h"

#include "core/UserDataFolder.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace
{
    juce::File& temporaryHome()
    {
        static juce::File home;
        return home;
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
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMs * SanitizerWaitScale::factor);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

bool TestEnvironment::runPostedCalls (int timeoutMs)
{
    // Shared, as a marker still queued when the wait gives up runs after this returns.
    const auto ran = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([ran] { *ran = true; });
    return pumpMessagesUntil ([ran] { return *ran; }, timeoutMs);
}

void TestEnvironment::pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
