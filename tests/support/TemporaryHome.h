#pragma once

#include <juce_core/juce_core.h>

/** A fresh home folder for one test process, named as a user's profile often is: with spaces
    and letters beyond ASCII ("Jürgen Ørsted"), so that every test that touches the per-user
    folder does so through such a path. A new UUID keeps it apart from every other process's.
    Header only: the unit tests and the test host share it. */
namespace TemporaryHome
{
    /** Makes the folder and its ".config" child; an empty file when it cannot. */
    inline juce::File make (const juce::String& prefix)
    {
        const auto profile = juce::String (juce::CharPointer_UTF8 ("J\xc3\xbcrgen \xc3\x98rsted "));
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile (prefix + profile + juce::Uuid().toString());

        return home.getChildFile (".config").createDirectory() ? home : juce::File();
    }
}
