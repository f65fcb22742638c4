/*
 * Takes the lock in the constructor and gives it up in the destructor by closing the file. A
 * handle or descriptor is kept only when the lock is held.
 */
#include "core/ExclusiveFileLock.h"

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

ExclusiveFileLock::ExclusiveFileLock (const juce::File& file)
{
   #if defined (_WIN32)
    // Share mode 0 makes every other open fail with a sharing violation while this handle lives.
    const auto opened = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (opened != INVALID_HANDLE_VALUE)
    {
        handle = opened;
        state = State::held;
    }
    else if (::GetLastError() == ERROR_SHARING_VIOLATION)
    {
        state = State::heldByAnother;
    }
   #else
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, and the lock
    // with it.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return;

    if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
    {
        state = State::held;
        return;
    }

    // errno is read before close, which may overwrite it.
    state = errno == EWOULDBLOCK ? State::heldByAnother : State::failed;
    ::close (descriptor);
    descriptor = -1;
   #endif
}

ExclusiveFileLock::~ExclusiveFileLock()
{
   #if defined (_WIN32)
    if (handle != nullptr)
        ::CloseHandle (handle);
   #else
    if (descriptor >= 0)
        ::close (descriptor);
   #endif
}
