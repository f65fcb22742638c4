#include "core/DiagnosticsPathSanitiser.h"

namespace
{
    bool isSeparator (juce::juce_wchar c) { return c == '/' || c == '\\'; }

    juce::String withoutTrailingSeparators (juce::String s)
    {
        while (s.isNotEmpty() && isSeparator (s.getLastCharacter()))
            s = s.dropLastCharacters (1);
        return s;
    }

    /** The home prefix as "~": only when the home is a real folder below the root, and only when
        the path continues after it with a separator (so /home/al does not match /home/alice). */
    juce::String replaceHomePrefix (const juce::String& path, const juce::String& homeFolder)
    {
        const auto home = withoutTrailingSeparators (homeFolder.trim());

        if (home.isEmpty() || ! home.containsAnyOf ("/\\") || home.endsWithChar (':'))
            return path;

        if (path == home)
            return "~";

        if (path.startsWith (home) && isSeparator (path[home.length()]))
            return "~" + path.substring (home.length());

        return path;
    }
}

juce::String sanitisePath (const juce::String& path, const juce::String& homeFolder, const juce::String& logonName)
{
    if (path.isEmpty())
        return {};

    const auto text = replaceHomePrefix (path, homeFolder);
    const auto name = logonName.trim();

    // Walk the components, keeping every separator as it was.
    juce::String result;
    juce::String component;
    bool previousWasUsersFolder = false;

    const auto flush = [&] (bool endsWithSeparator)
    {
        const auto isUserFolder = previousWasUsersFolder && (component.isNotEmpty() || ! endsWithSeparator);

        if (isUserFolder)
            result << "<user>";
        else if (name.isNotEmpty())
            result << component.replace (name, "<user>", true);   // searches on after each "<user>"
        else
            result << component;

        previousWasUsersFolder = component.equalsIgnoreCase ("Users") || component.equalsIgnoreCase ("home");
        component.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (isSeparator (c))
        {
            flush (true);
            result << juce::String::charToString (c);
        }
        else
        {
            component << juce::String::charToString (c);
        }
    }

    flush (false);
    return result;
}

juce::String sanitisePath (const juce::String& path)
{
   #if defined (_WIN32)
    // Windows paths keep their folders: the home is C:\Users\<user>, never "~".
    const juce::String home;
   #else
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
   #endif

    return sanitisePath (path, home, juce::SystemStats::getLogonName());
}
