/*
 * Lets the operating system resolve the path and returns the file as given whenever a step fails,
 * so a caller gets a usable path but is not told of the failure.
 */
#include "core/FinalPath.h"

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <vector>
#else
 #include <climits>
 #include <cstdlib>
#endif

juce::File FinalPath::of (const juce::File& file)
{
    if (file == juce::File())
        return file;

   #if defined (_WIN32)
    // Backup semantics open a folder too; no access asked, so a file held open still resolves.
    const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return file;

    std::vector<wchar_t> path (MAX_PATH + 1);
    auto length = ::GetFinalPathNameByHandleW (handle, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);

    // On success the length excludes the terminating null; when the buffer is too small it is the
    // size needed, so a length at or above the size means another try.
    if (length >= path.size())
    {
        path.resize (length + 1);
        length = ::GetFinalPathNameByHandleW (handle, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }

    ::CloseHandle (handle);

    // The path may have grown between the two calls, so the length is checked again.
    if (length == 0 || length >= path.size())
        return file;

    // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a network share.
    auto resolved = juce::String (path.data(), (size_t) length);

    // The UNC prefix is tested first because it also starts with the shorter one.
    // "\\?\UNC\server\share" loses 8 characters and becomes "\\server\share".
    if (resolved.startsWith ("\\\\?\\UNC\\"))
        resolved = "\\\\" + resolved.substring (8);
    else if (resolved.startsWith ("\\\\?\\"))
        resolved = resolved.substring (4);

    return juce::File::isAbsolutePath (resolved) ? juce::File (resolved) : file;
   #else
    char resolved[PATH_MAX];

    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return file;

    return juce::File (juce::String::fromUTF8 (resolved));
   #endif
}
