#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Sets and removes environment variables of the test process, through the C library so that
    getenv and JUCE both see them (on Windows _wputenv_s, which updates the system's copy too).
    Header only: the unit tests and the test host share it. Message thread, before other threads
    read the environment. */
namespace EnvironmentVariable
{
    /** Sets the variable; an empty value removes it. */
    inline void set (const juce::String& name, const juce::String& value)
    {
       #if defined (_WIN32)
        ::_wputenv_s (name.toWideCharPointer(), value.toWideCharPointer());
       #else
        if (value.isEmpty())
            ::unsetenv (name.toRawUTF8());
        else
            ::setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
       #endif
    }

    /** Sets the variable while it lives, then puts back what was there (or nothing). */
    class Scoped
    {
    public:
        Scoped (const juce::String& variableName, const juce::String& value)
            : name (variableName), saved (juce::SystemStats::getEnvironmentVariable (variableName, {}))
        {
            set (name, value);
        }

        ~Scoped() { set (name, saved); }

        Scoped (const Scoped&) = delete;
        Scoped& operator= (const Scoped&) = delete;

    private:
        juce::String name, saved;
    };
}
