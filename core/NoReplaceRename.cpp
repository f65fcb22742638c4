/*
 * Moves a file or folder to a new name through system calls and maps their error codes to an
 * outcome. On Windows one call settles it, with or without the replace flag. Elsewhere the rename
 * that must not replace tries the kernel's flag first and goes on to a link or a claimed folder
 * only when that flag is unsupported.
 */
#include "core/NoReplaceRename.h"

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstdio>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

NoReplaceRename::Result NoReplaceRename::rename (const juce::File& from, const juce::File& to)
{
   #if defined (_WIN32)
    if (::MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(), 0))
        return { Outcome::renamed, {} };

    const auto code = ::GetLastError();

    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return { Outcome::taken, {} };

    return { Outcome::failed, "Windows error " + juce::String ((int) code) };
   #else
    const auto* source = from.getFullPathName().toRawUTF8();
    const auto* target = to.getFullPathName().toRawUTF8();
    // Reads errno when called, not when defined, so it must run before any other call that could
    // change errno.
    const auto failure = [] { return Result { errno == EEXIST ? Outcome::taken : Outcome::failed,
                                              errno == EEXIST ? juce::String() : juce::String (std::strerror (errno)) }; };

    if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return { Outcome::renamed, {} };

    // These two codes mean the flag or the call is unsupported; any other, EEXIST included, is the
    // final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return failure();

    // A file system without the flag: a file is linked under the new name (which fails when the
    // name is taken) and unlinked under the old; a folder is renamed over an empty folder made
    // for it here, which a rename may replace.
    struct stat info {};

    // lstat, so that a link to a folder is moved as a link and not taken for the folder.
    if (::lstat (source, &info) != 0)
        return failure();

    if (! S_ISDIR (info.st_mode))
    {
        if (::link (source, target) != 0)
            return failure();

        ::unlink (source);
        return { Outcome::renamed, {} };
    }

    if (::mkdir (target, 0700) != 0)
        return failure();

    if (::rename (source, target) != 0)
    {
        // Taken before rmdir, which may overwrite errno; rmdir then frees the name claimed above.
        const auto result = failure();
        ::rmdir (target);
        return result;
    }

    return { Outcome::renamed, {} };
   #endif
}

NoReplaceRename::Result NoReplaceRename::renameOver (const juce::File& from, const juce::File& to)
{
   #if defined (_WIN32)
    if (::MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(), MOVEFILE_REPLACE_EXISTING))
        return { Outcome::renamed, {} };

    return { Outcome::failed, "Windows error " + juce::String ((int) ::GetLastError()) };
   #else
    if (::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return { Outcome::renamed, {} };

    return { Outcome::failed, std::strerror (errno) };
   #endif
}
