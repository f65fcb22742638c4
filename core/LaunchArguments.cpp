/*
 * Sorts a command line into a room, a preset and the arguments left over. parseLaunchArguments
 * offers each argument to the value options, then to the screenshot options; the first that
 * recognises it ends the search, and what none recognises is kept in order. The helpers advance
 * the caller's index when they use up a separate value, so the loop does not see that value as an
 * argument.
 */
#include "core/LaunchArguments.h"

#include <juce_events/juce_events.h>

namespace
{
    /** Reads one "--option=value" or "--option value" at `index`; false when the argument is
        something else. `index` moves past a consumed value. */
    bool readValueOption (const juce::StringArray& arguments, int& index, const juce::String& option,
                          juce::String& value, juce::StringArray& otherArguments)
    {
        const auto& argument = arguments[index];

        if (argument.startsWith (option + "="))
        {
            // Splits at the first "=" only, so "--load-room=a=b" gives "a=b".
            const auto given = argument.fromFirstOccurrenceOf ("=", false, false).trim();

            // A blank value does not erase one given earlier; the argument is kept among the
            // others instead.
            if (given.isNotEmpty())
                value = given;
            else
                otherArguments.add (argument);

            return true;
        }

        if (argument != option)
            return false;

        // The option came last with no value to take, so it is handed back as unrecognised but
        // still counts as handled.
        if (index + 1 >= arguments.size())
        {
            otherArguments.add (argument);
            return true;
        }

        const auto given = arguments[++index].trim();

        if (given.isNotEmpty())
            value = given;
        else
            otherArguments.add (option + " ");

        return true;
    }

    /** The screenshot-run options: recognised and ignored. */
    bool skipScreenshotOption (const juce::StringArray& arguments, int& index)
    {
        const auto& argument = arguments[index];

        if (argument == "--dev-screenshot-run" || argument == "--dev-screenshot-exit-on-complete"
            || argument.startsWith ("--dev-screenshot-script-dir=")
            || argument.startsWith ("--dev-screenshot-output-root="))
            return true;

        // Without a following argument the option is not skipped and ends up in otherArguments.
        if ((argument == "--dev-screenshot-script-dir" || argument == "--dev-screenshot-output-root")
            && index + 1 < arguments.size())
        {
            ++index;
            return true;
        }

        return false;
    }
}

LaunchArguments parseLaunchArguments (const juce::StringArray& arguments)
{
    LaunchArguments result;

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (readValueOption (arguments, i, "--load-room", result.loadRoom, result.otherArguments)
            || readValueOption (arguments, i, "--load-preset", result.loadPreset, result.otherArguments)
            || skipScreenshotOption (arguments, i))
            continue;

        result.otherArguments.add (arguments[i]);
    }

    return result;
}

LaunchArguments readLaunchArguments()
{
    if (juce::JUCEApplicationBase::getInstance() == nullptr)
        return {};

    return parseLaunchArguments (juce::JUCEApplicationBase::getCommandLineParameterArray());
}
