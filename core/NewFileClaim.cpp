/*
 * Creates the file through the platform's exclusive open and turns the descriptor or errno into
 * one of three outcomes.
 */
#include "core/NewFileClaim.h"

#include <cerrno>
#include <cstring>

#if defined (_WIN32)
 #include <fcntl.h>
 #include <io.h>
 #include <sys/stat.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
#endif

NewFileClaim::Claim NewFileClaim::claim (const juce::File& file)
{
   #if defined (_WIN32)
    const auto fd = ::_wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT | _O_BINARY,
                              _S_IREAD | _S_IWRITE);
    const auto closeFile = [] (int f) { ::_close (f); };
   #else
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const auto closeFile = [] (int f) { ::close (f); };
   #endif

    if (fd >= 0)
    {
        // Only the name is wanted, so the descriptor closes at once; the empty file stays and
        // holds it.
        closeFile (fd);
        return { Outcome::claimed, {} };
    }

    // On Linux a folder or a dangling link of that name also gives EEXIST.
    if (errno == EEXIST)
        return { Outcome::taken, {} };

    return { Outcome::failed, juce::String (std::strerror (errno)) };
}
