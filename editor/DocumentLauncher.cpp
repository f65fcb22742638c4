#include "editor/DocumentLauncher.h"

#include <sys/wait.h>
#include <unistd.h>

juce::File DocumentLauncher::findHandler()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile ("xdg-open");
        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

bool DocumentLauncher::open (const juce::String& address)
{
    const auto handler = findHandler();
    if (handler == juce::File() || address.isEmpty())
        return false;

    // Everything the child needs is made before the fork.
    const std::string program = handler.getFullPathName().toStdString();
    const std::string argument = address.toStdString();
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    // A grandchild runs the handler so that nothing is left for us to reap.
    const auto child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        setsid();
        if (fork() == 0)
        {
            execv (argv[0], argv);
            _exit (127);
        }
        _exit (0);
    }

    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
