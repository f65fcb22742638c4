// What a loaded instance leaves open in the host's process: every program the host or the
// plug-in starts (a document viewer, a browser) inherits the descriptors not marked
// close-on-exec, and keeps a pipe the plug-in waits on open after the plug-in has gone.

#include "../HostSuite.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>

using namespace host;

namespace
{
    /** The process's open descriptors and what each refers to ("pipe:[1234]", a path...). */
    std::map<int, juce::String> openDescriptors()
    {
        std::map<int, juce::String> open;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*",
                                                                juce::File::findFilesAndDirectories))
        {
            char target[256] = {};
            const auto path = entry.getFile().getFullPathName();

            if (::readlink (path.toRawUTF8(), target, sizeof (target) - 1) > 0)
                open[entry.getFile().getFileName().getIntValue()] = juce::String (target);
        }

        return open;
    }
}

HOST_SUITE (inherited_descriptors)
{
    auto& checks = context.checks;
    const auto before = openDescriptors();

    auto instance = context.createInstance (48000.0, 512);
    if (instance == nullptr)
        return;

    instance->prepareToPlay (48000.0, 512);
    pump (300);

    int pipes = 0;

    for (const auto& [fd, target] : openDescriptors())
    {
        if (before.count (fd) > 0 || ! target.startsWith ("pipe:"))
            continue;

        ++pipes;
        const auto closedOnExec = (fcntl (fd, F_GETFD) & FD_CLOEXEC) != 0;
        checks.expect (closedOnExec, "the plug-in's pipe " + juce::String (fd) + " (" + target + ") is closed in programs it starts");
    }

    checks.expect (pipes > 0, "a loaded instance has its message thread's wake-up pipe (" + juce::String (pipes) + " new pipes)");
    instance.reset();
}
