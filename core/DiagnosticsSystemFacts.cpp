/*
 * Gathers facts about the machine and its user by one of two routes chosen at compile time:
 * environment variables, sysfs and stat on Linux, JUCE's own calls elsewhere. On Linux the DMI
 * fields and the removable flag are both read through readFirstLine, and locale names go through
 * parseLocaleName. What cannot be found out there becomes an empty string, false or a default, not
 * an error. The clock speed is the only value kept between calls.
 */
#include "core/DiagnosticsSystemFacts.h"

#include <cstdlib>

#if defined (__linux__)
 #include <sys/stat.h>
 #include <sys/sysmacros.h>
#endif

namespace DiagnosticsSystemFacts
{
LanguageAndRegion parseLocaleName (const juce::String& localeName)
{
    // language[_territory][.codeset][@modifier]
    const auto name = localeName.trim().upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    // Without a "_" the language is the whole name and the region is empty: "de" ends as "de" and
    // "US".
    const auto language = name.upToFirstOccurrenceOf ("_", false, false).toLowerCase();
    const auto region = name.fromFirstOccurrenceOf ("_", false, false).toUpperCase();

    const auto isLetters = [] (const juce::String& s, int minLength, int maxLength)
    {
        return s.length() >= minLength && s.length() <= maxLength && s.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    };

    // An empty name fails the length test, so it gets the defaults as well.
    if (name == "C" || name == "POSIX" || ! isLetters (language, 2, 3))
        return { "en", "US" };

    // Three digits are a valid region too: "es_419" keeps "419", while "es_Latn" falls back to
    // "US".
    const auto regionIsCode = isLetters (region, 2, 2) || (region.length() == 3 && region.containsOnly ("0123456789"));
    return { language, regionIsCode ? region : juce::String ("US") };
}

#if defined (__linux__)
namespace
{
    juce::String readFirstLine (const juce::File& file)
    {
        return file.existsAsFile() ? file.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim() : juce::String();
    }

    juce::String readDmiField (const char* name)
    {
        // Firmware fills unset fields with placeholders; those say nothing.
        const auto value = readFirstLine (juce::File ("/sys/class/dmi/id").getChildFile (name));
        // Only a value that equals a placeholder as a whole is dropped, in upper or lower case.
        for (auto* placeholder : { "To be filled by O.E.M.", "Default string", "System Product Name", "Not Specified" })
            if (value.equalsIgnoreCase (placeholder))
                return {};
        return value;
    }
}

LanguageAndRegion getUserLanguageAndRegion()
{
    // The first variable that is not empty decides alone: LC_ALL=C gives "en" and "US" even when
    // LANG is de_DE.UTF-8.
    for (auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (auto* value = std::getenv (variable); value != nullptr && *value != 0)
            return parseLocaleName (juce::String::fromUTF8 (value));

    return parseLocaleName ({});
}

juce::String getDeviceName()          { return readDmiField ("product_name"); }
juce::String getDeviceManufacturer()  { return readDmiField ("sys_vendor"); }

bool isOnRemovableDrive (const juce::File& file)
{
    // The device's sysfs entry is a partition or a whole disk; "removable" sits on the disk.
    struct stat info {};
    // stat follows links, so the answer is for the drive of the link's target. A file that does
    // not exist counts as not removable.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    const auto device = juce::File ("/sys/dev/block/" + juce::String (major (info.st_dev)) + ":" + juce::String (minor (info.st_dev)))
                            .getLinkedTarget();

    // For a partition the link ends in a folder like "sda/sda1", and the flag is found in the
    // parent, "sda"; for a whole disk it is in the first folder. A file system without a block
    // device has neither and gives false.
    for (auto folder : { device, device.getParentDirectory() })
    {
        const auto flag = folder.getChildFile ("removable");
        if (flag.existsAsFile())
            return readFirstLine (flag) == "1";
    }

    return false;
}

#else

// JUCE reads these from the system itself on Windows.
LanguageAndRegion getUserLanguageAndRegion()
{
    const auto language = juce::SystemStats::getUserLanguage().toLowerCase();
    const auto region = juce::SystemStats::getUserRegion().toUpperCase();
    return { language.isNotEmpty() ? language : juce::String ("en"), region.isNotEmpty() ? region : juce::String ("US") };
}

juce::String getDeviceName()                       { return juce::SystemStats::getDeviceDescription(); }
juce::String getDeviceManufacturer()               { return juce::SystemStats::getDeviceManufacturer(); }
bool isOnRemovableDrive (const juce::File& file)   { return file.isOnRemovableDrive(); }

#endif

juce::File getHostExecutable()
{
    // In a plug-in, currentExecutableFile would name the plug-in's own binary instead of the host.
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath);
}

int getCachedCpuSpeedInMegahertz()
{
    // A local static is initialised once, even when several threads arrive together.
    static const int megahertz = juce::SystemStats::getCpuSpeedInMegahertz();
    return megahertz;
}
}
