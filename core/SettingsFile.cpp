/*
 * Locates, opens and saves the per-user settings file, and edits the recent user impulse-response
 * list that is stored in it as one text value. openSettingsFile returns a PropertiesFile object
 * whatever it finds on disk, falling back to defaults with a warning. The list functions touch no
 * file: a caller splits the stored text, changes the entries and joins them again.
 */
#include "core/SettingsFile.h"

#include "core/FolderCreation.h"
#include "core/UserDataFolder.h"

namespace TessvaneDSP
{

// Built from the same options the file is opened with, so folder, name and suffix are set in one
// place.
juce::File getSettingsFileLocation()
{
    const auto options = makeSettingsFileOptions();
    return UserDataFolder::getRoot()
               .getChildFile (options.folderName)
               .getChildFile (options.applicationName)
               .withFileExtension (options.filenameSuffix);
}

juce::PropertiesFile::Options makeSettingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Lumisca";
    options.folderName = "TessvaneDSP";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

namespace
{
    void writeCreationDefaults (juce::PropertiesFile& settings)
    {
        // Setting a value does not write the file by itself, so all three reach the disk in the
        // one save at the end.
        settings.setValue (SettingsKeys::settingsVersion, 1);
        settings.setValue (SettingsKeys::openGLMode, SettingsDefaults::openGLMode);
        settings.setValue (SettingsKeys::userIRNormaliseOnImport, SettingsDefaults::userIRNormaliseOnImport);
        saveSettings (settings);
    }
}

bool saveSettings (juce::PropertiesFile& settings)
{
    if (! settings.needsToBeSaved())
        return true;

    FolderCreation::make (settings.getFile().getParentDirectory());
    return settings.saveIfNeeded();
}

OpenedSettingsFile openSettingsFile (const juce::File& location)
{
    OpenedSettingsFile result;
    auto options = makeSettingsFileOptions();
    result.file = std::make_unique<juce::PropertiesFile> (location, options);

    if (location.existsAsFile() && ! result.file->isValidFile())
    {
        // Never save over settings we could not read: keep them for the user to look at.
        result.file.reset();
        const auto keptCopy = location.getSiblingFile (location.getFileName() + ".unreadable").getNonexistentSibling();

        if (location.moveFileTo (keptCopy))
        {
            result.problem = "The settings file could not be read and was kept as " + keptCopy.getFullPathName()
                           + ". Default settings are in use.";
        }
        else
        {
            result.problem = "The settings file " + location.getFullPathName()
                           + " could not be read. Default settings are in use and will not be saved.";
            // The unreadable file is still in place, so later saves must fail rather than
            // overwrite it; changed values then live in memory only.
            options.doNotSave = true;
        }

        result.file = std::make_unique<juce::PropertiesFile> (location, options);
    }
    else if (location.isDirectory())
    {
        result.problem = "The settings path " + location.getFullPathName()
                       + " is a folder. Default settings are in use and will not be saved.";
    }

    // Also true after an unreadable file was moved away, since its path is now free. For a folder
    // the defaults are set in memory and the save fails. A file that could not be moved still
    // exists, so it gets no defaults.
    if (location.getFullPathName().isEmpty() || ! location.existsAsFile())
        writeCreationDefaults (*result.file);

    return result;
}

//==================================================================================================
juce::StringArray splitRecentUserIRs (const juce::String& storedText)
{
    // For example " a ;;b;a" becomes a, b, a, and an empty text gives an empty list.
    juce::StringArray entries;
    entries.addTokens (storedText, ";", {});
    entries.trim();
    entries.removeEmptyStrings();
    return entries;
}

juce::StringArray withRecentUserIRAdded (const juce::StringArray& entries, const juce::String& path)
{
    // With ten entries stored, a new path pushes out the last one; a path already listed moves to
    // the front and the other nine stay.
    juce::StringArray result (path);

    for (const auto& entry : entries)
    {
        if (result.size() >= maxRecentUserIRs)
            break;

        if (entry != path)
            result.add (entry);
    }

    return result;
}

juce::StringArray withRecentUserIRRemoved (const juce::StringArray& entries, const juce::String& path)
{
    juce::StringArray result;

    for (const auto& entry : entries)
        if (entry != path && ! result.contains (entry))
            result.add (entry);

    return result;
}

juce::StringArray recentUserIRsForDisplay (const juce::StringArray& entries)
{
    juce::StringArray result;

    for (const auto& entry : entries)
    {
        if (result.size() >= maxRecentUserIRs)
            break;

        // The limit counts kept entries, so repeats use up no places.
        if (! result.contains (entry))
            result.add (entry);
    }

    return result;
}

// Nothing is escaped, so an entry containing ";" would come back from splitRecentUserIRs as two.
juce::String joinRecentUserIRs (const juce::StringArray& entries)
{
    return entries.joinIntoString (";");
}

} // namespace TessvaneDSP
