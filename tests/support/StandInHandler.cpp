// A stand-in for the system's handler of web addresses and documents (a program of its own, no
// JUCE): it appends the one argument it was given, as a line of UTF-8, to the file named as the
// program itself with ".log" added. Each copy records apart, so a document that is a copy of it
// shows, by its own log, whether it was ever run. StandInHandler.h is the tests' side.

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <shellapi.h>

 #include <string>

// A program without a console: the shell starts it as it would a viewer.
int WINAPI WinMain (HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    std::wstring self (32768, L'\0');
    const auto length = GetModuleFileNameW (nullptr, self.data(), (DWORD) self.size());

    if (arguments == nullptr || length == 0 || length >= self.size())
        return 1;

    self.resize (length);
    const std::wstring argument = count > 1 ? arguments[1] : L"";
    std::string line (argument.empty() ? 0 : (size_t) WideCharToMultiByte (CP_UTF8, 0, argument.data(), (int) argument.size(), nullptr, 0, nullptr, nullptr), '\0');
    if (! line.empty())
        WideCharToMultiByte (CP_UTF8, 0, argument.data(), (int) argument.size(), line.data(), (int) line.size(), nullptr, nullptr);
    line += '\n';

    const auto log = CreateFileW ((self + L".log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return 1;

    DWORD written = 0;
    const auto ok = WriteFile (log, line.data(), (DWORD) line.size(), &written, nullptr) && written == line.size();
    CloseHandle (log);
    return ok ? 0 : 1;
}

#else
 #include <fcntl.h>
 #include <unistd.h>

 #include <string>

int main (int argc, char** argv)
{
    std::string self (4096, '\0');
    const auto length = readlink ("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || (size_t) length >= self.size())
        return 1;

    self.resize ((size_t) length);
    const auto line = std::string (argc > 1 ? argv[1] : "") + "\n";
    const auto log = open ((self + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        return 1;

    const auto ok = write (log, line.data(), line.size()) == (ssize_t) line.size();
    close (log);
    return ok ? 0 : 1;
}
#endif
