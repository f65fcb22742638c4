#include "core/DiagnosticsPathSanitiser.h"

#include "rooms/UnicodeLetterOrDigit.h"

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

    /** Each occurrence of the name (case ignored) that no letter or digit of any script adjoins,
        as "<user>". */
    juce::String replaceWholeWords (const juce::String& component, const juce::String& name)
    {
        const auto adjoinsWord = [&] (int index)
        {
            return index >= 0 && index < component.length() && isUnicodeLetterOrDigit (component[index]);
        };

        juce::String result;
        auto from = 0;

        for (auto at = component.indexOfIgnoreCase (name); at >= 0; at = component.indexOfIgnoreCase (at + 1, name))
        {
            if (at < from || adjoinsWord (at - 1) || adjoinsWord (at + name.length()))
                continue;

            result << component.substring (from, at) << "<user>";
            from = at + name.length();
        }

        return result + component.substring (from);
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
        const auto isLogonName = name.isNotEmpty() && component.equalsIgnoreCase (name);

        if (isUserFolder || isLogonName)
            result << "<user>";
        else if (name.length() >= minimumLogonNameLengthInsideAFolderName)
            result << replaceWholeWords (component, name);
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
    return sanitisePath (path,
                         juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(),
                         juce::SystemStats::getLogonName());
}
