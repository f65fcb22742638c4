#pragma once

#include <juce_core/juce_core.h>

#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

 #include <vector>
#endif

/** The tests' side of the stand-in handler (StandInHandler.cpp, built as its own program, whose
    path the build gives as LUMISCA_STAND_IN_HANDLER): copies of it that record what they are
    handed, and on Windows the shell's associations pointed at one.
    Header only: the unit tests and the test host share it. Message thread. */
namespace StandInHandler
{
    /** Copies the program to `destination`, runnable; false when it cannot. */
    inline bool copyTo (const juce::File& destination)
    {
        if (! juce::File (LUMISCA_STAND_IN_HANDLER).copyFileTo (destination))
            return false;

       #if defined (_WIN32)
        return true;
       #else
        return destination.setExecutePermission (true);
       #endif
    }

    /** What the copy at `program` was handed, one argument a run, oldest first; empty when it
        never ran. */
    inline juce::StringArray received (const juce::File& program)
    {
        return juce::StringArray::fromLines (juce::File (program.getFullPathName() + ".log").loadFileAsString().trimEnd());
    }

   #if defined (_WIN32)
    /** While it lives, the shell opens a file type (".pdf") or an address's scheme ("https") with
        `command`, in which "%1" stands for the document or address. Written among the user's
        classes, which Windows merges into HKEY_CLASSES_ROOT, and into HKEY_CLASSES_ROOT itself,
        the only place Wine's shell looks; what was there before is put back. */
    class Association
    {
    public:
        Association (const juce::String& typeOrScheme, const juce::String& command)
        {
            const auto isType = typeOrScheme.startsWithChar ('.');
            const auto className = isType ? "LumiscaTest" + typeOrScheme.replaceCharacter ('.', '_') : typeOrScheme;

            for (const auto& [root, classes] : places)
            {
                if (isType)
                    setDefault (root, classes + typeOrScheme, className);
                setDefault (root, classes + className + "\\shell\\open\\command", command);
            }
        }

        ~Association()
        {
            for (auto change = changes.rbegin(); change != changes.rend(); ++change)
            {
                if (change->createdFrom.isNotEmpty())
                {
                    RegDeleteTreeW (change->root, change->createdFrom.toWideCharPointer());
                }
                else if (HKEY key = nullptr; RegOpenKeyExW (change->root, change->key.toWideCharPointer(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS)
                {
                    if (change->hadValue)
                        writeDefault (key, change->previous);
                    else
                        RegDeleteValueW (key, nullptr);
                    RegCloseKey (key);
                }
            }
        }

    private:
        struct Change
        {
            HKEY root;
            juce::String key, createdFrom, previous;   // createdFrom: the outermost key made here
            bool hadValue = false;
        };

        void setDefault (HKEY root, const juce::String& key, const juce::String& value)
        {
            Change change { root, key, {}, {} };
            const auto parts = juce::StringArray::fromTokens (key, "\\", {});

            for (int depth = 1; depth <= parts.size() && change.createdFrom.isEmpty(); ++depth)
            {
                const auto prefix = parts.joinIntoString ("\\", 0, depth);
                HKEY existing = nullptr;
                if (RegOpenKeyExW (root, prefix.toWideCharPointer(), 0, KEY_READ, &existing) == ERROR_SUCCESS)
                    RegCloseKey (existing);
                else
                    change.createdFrom = prefix;
            }

            if (change.createdFrom.isEmpty())
            {
                wchar_t previous[1024] {};
                DWORD size = sizeof (previous) - sizeof (wchar_t), type = 0;
                change.hadValue = RegGetValueW (root, key.toWideCharPointer(), nullptr, RRF_RT_REG_SZ, &type, previous, &size) == ERROR_SUCCESS;
                change.previous = previous;
            }

            HKEY handle = nullptr;
            if (RegCreateKeyExW (root, key.toWideCharPointer(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
                return;

            changes.push_back (change);
            writeDefault (handle, value);
            RegCloseKey (handle);
        }

        static void writeDefault (HKEY key, const juce::String& value)
        {
            const auto* text = value.toWideCharPointer();
            RegSetValueExW (key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*> (text), (DWORD) ((wcslen (text) + 1) * sizeof (wchar_t)));
        }

        const std::pair<HKEY, juce::String> places[2] { { HKEY_CURRENT_USER, "Software\\Classes\\" }, { HKEY_CLASSES_ROOT, {} } };
        std::vector<Change> changes;
    };

    /** The command line that runs the program at `program` with the document or address. */
    inline juce::String commandFor (const juce::File& program)
    {
        return program.getFullPathName().quoted() + " \"%1\"";
    }
   #endif
}
