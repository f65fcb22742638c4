#include "tests/support/TestEnvironment.h"
#include "tests/support/SanitizerWaitScale.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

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
    char pattern[] = "/tmp/lumisca-test-XXXXXX";

    if (::mkdtemp (pattern) == nullptr)
        std::abort();

    temporaryHome() = juce::File (pattern);
    const auto config = temporaryHome().getChildFile (".config");
    config.createDirectory();

    ::setenv ("HOME", pattern, 1);
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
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

void TestEnvironment::pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
