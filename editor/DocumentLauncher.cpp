#include "editor/DocumentLauncher.h"

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <objbase.h>
 #include <shellapi.h>

juce::File DocumentLauncher::findHandler()
{
    return {};
}

bool DocumentLauncher::openAndWait (const juce::String& address, int, const std::function<bool()>& shouldStop)
{
    if (address.isEmpty() || (shouldStop && shouldStop()))
        return false;

    // The shell takes a local document by its path: a file: address arrives percent-encoded
    // ("J%C3%BCrgen"), which an association given the address cannot open.
    const auto target = address.startsWith ("file:") ? juce::URL (address).getLocalFile().getFullPathName() : address;

    // The shell may hand the document over through COM, on this thread.
    const auto com = CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto result = ShellExecuteW (nullptr, L"open", target.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);

    if (SUCCEEDED (com))
        CoUninitialize();

    return reinterpret_cast<INT_PTR> (result) > 32;
}

#else

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{
    /** The handler's program and its one argument, made before any fork. */
    struct Command
    {
        std::string program, argument;
        char* argv[3] {};

        Command (const juce::File& handler, const juce::String& address)
            : program (handler.getFullPathName().toStdString()), argument (address.toStdString())
        {
            argv[0] = program.data();
            argv[1] = argument.data();
        }
    };

    /** In a forked child of the reporter: only async-signal-safe calls from here on. Waits for the
        handler up to the grace period and writes '1' (it succeeded or is still running) or '0'. */
    [[noreturn]] void reportHandlerVerdict (const Command& command, int graceMilliseconds, int verdictPipe)
    {
        const auto handler = fork();
        if (handler == 0)
        {
            execv (command.argv[0], command.argv);
            _exit (127);
        }

        char verdict = handler > 0 ? '1' : '0';
        for (int waited = 0; handler > 0 && waited < graceMilliseconds; waited += 20)
        {
            int status = 0;
            if (waitpid (handler, &status, WNOHANG) == handler)
            {
                verdict = WIFEXITED (status) && WEXITSTATUS (status) == 0 ? '1' : '0';
                break;
            }

            const timespec pause { 0, 20 * 1000 * 1000 };
            nanosleep (&pause, nullptr);
        }

        [[maybe_unused]] const auto written = write (verdictPipe, &verdict, 1);
        _exit (0);
    }
}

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

bool DocumentLauncher::openAndWait (const juce::String& address, int graceMilliseconds, const std::function<bool()>& shouldStop)
{
    const auto handler = findHandler();
    if (handler == juce::File() || address.isEmpty())
        return false;

    Command command (handler, address);

    int verdictPipe[2];
    if (pipe2 (verdictPipe, O_CLOEXEC) != 0)
        return false;

    // A grandchild, the reporter, runs the handler and waits for it, so that nothing is left for
    // us to reap and our wait below can give up at any time.
    const auto child = fork();
    if (child == 0)
    {
        setsid();
        if (fork() == 0)
        {
            close (verdictPipe[0]);
            reportHandlerVerdict (command, graceMilliseconds, verdictPipe[1]);
        }
        _exit (0);
    }

    close (verdictPipe[1]);
    if (child > 0)
        waitpid (child, nullptr, 0);

    // The reporter answers within the grace period; the pipe closes empty if it never ran.
    char verdict = '0';
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) graceMilliseconds + 1000;

    while (child > 0 && juce::Time::getMillisecondCounter() < deadline && ! (shouldStop && shouldStop()))
    {
        pollfd ready { verdictPipe[0], POLLIN, 0 };
        if (poll (&ready, 1, 50) > 0)
        {
            if (read (verdictPipe[0], &verdict, 1) != 1)
                verdict = '0';
            break;
        }
    }

    close (verdictPipe[0]);
    return verdict == '1';
}

#endif
