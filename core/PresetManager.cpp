/*
 * Turns preset names into files, and presets into XML and back. A preset is identified by the
 * "name" inside its file: getPresetNames scans the folder and fills a cache from name to path,
 * findPresetFile answers from that cache while it is valid and otherwise parses the files itself,
 * and a successful save or delete invalidates it. Reading goes through parsePresetFile and
 * parsePresetText, which apply the limits before the XML parser runs, and loadPreset then builds a
 * ValueTree. Saving writes a temporary sibling file and moves it over the target.
 */
#include "core/PresetManager.h"

#include "core/FolderCreation.h"
#include "core/UiStrings.h"
#include "core/UserDataFolder.h"
#include "core/XmlInputGuard.h"
#include "rooms/RoomFileVerification.h"

#include "BinaryData.h"

namespace
{
    // Written by savePreset and required by parsePresetText, so changing it makes existing preset
    // files unreadable.
    const juce::String presetRootTag ("LumiscaPreset");

    /** A leading decimal integer, as old files may hold "2" or "2.0"; `fallback` when absent. */
    int leadingInteger (const juce::XmlElement& element, const char* attribute, int fallback)
    {
        if (! element.hasAttribute (attribute))
            return fallback;

        // Parsing stops at the first character that is no digit, so "2.0" gives 2. Text without
        // leading digits gives 0, not the fallback, and loadPreset then rejects it as too old.
        return element.getStringAttribute (attribute).getIntValue();
    }

    // The comparison is case-sensitive, so the caller passes upper-case text.
    bool isDeviceName (const juce::String& upper)
    {
        static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL",
                                                 "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                                 "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
        return devices.contains (upper);
    }

    juce::Array<juce::File> presetFilesIn (const juce::File& folder)
    {
        // The `false` keeps the search out of subfolders.
        return folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PresetManager::fileExtension);
    }
}

//==================================================================================================
juce::File PresetManager::getPresetsFolder()
{
    const auto base = UserDataFolder::getLumiscaFolder();

    if (base == juce::File())
        return {};

    const auto folder = base.getChildFile ("Presets");

    // Each call makes sure the folder exists. Callers test for the empty File, which means that it
    // could not be made.
    return FolderCreation::make (folder).wasOk() ? folder : juce::File();
}

// Different names can end as the same file name, since a space also becomes an underscore: "My:
// Hall" gives "My__Hall", and both "a b" and "a_b" give "a_b". That is why presets are looked up
// by the name inside the file first.
juce::String PresetManager::sanitiseName (const juce::String& name)
{
    auto result = name.trim();

    // Runs from the end, so removing a character does not shift the ones still to be looked at.
    for (int i = result.length(); --i >= 0;)
    {
        const auto c = result[i];

        if (c < 32 || c == 127)
            result = result.substring (0, i) + result.substring (i + 1);
    }

    static const juce::String forbidden ("/\\:*?\"<>|!$&'();`~#%^{}[]@ ");
    juce::String replaced;

    for (auto p = result.getCharPointer(); ! p.isEmpty(); ++p)
        replaced << (forbidden.containsChar (*p) ? juce::juce_wchar ('_') : *p);

    result = replaced;

    // A leading dot would hide the file on Unix-like systems, and a leading dash can be taken for
    // an option by command-line tools.
    while (result.startsWithChar ('.') || result.startsWithChar ('-'))
        result = result.substring (1);

    while (result.endsWithChar ('.') || result.endsWithChar (' '))
        result = result.dropLastCharacters (1);

    const auto upper = result.toUpperCase();
    // Windows reserves device names whatever extension follows: "con.old" has the stem "CON" and
    // becomes "_con.old".
    const auto stem = upper.upToFirstOccurrenceOf (".", false, false);

    if (isDeviceName (upper) || isDeviceName (stem))
        result = "_" + result;

    // Comes after the underscore prefix, so the prefix counts towards the 80 characters; the
    // extension is added later, on top of them.
    if (result.length() > 80)
        result = result.substring (0, 80);

    // A name such as "..." has lost all its characters by now.
    return result.isEmpty() ? juce::String ("Untitled") : result;
}

juce::File PresetManager::getPresetFile (const juce::String& name)
{
    // Looking up the folder also creates it when it is missing.
    const auto folder = getPresetsFolder();

    if (folder == juce::File())
        return {};

    return folder.getChildFile (sanitiseName (name) + fileExtension);
}

bool PresetManager::isNoPresetName (const juce::String& name)
{
    return name == getUIString ("label.preset.none");
}

bool PresetManager::isDefaultName (const juce::String& name)
{
    return name.equalsIgnoreCase (defaultPresetName);
}

std::unique_ptr<juce::XmlElement> PresetManager::parsePresetText (const void* data, size_t size)
{
    auto* text = static_cast<const char*> (data);

    // The size test comes first because the mark check reads three bytes. The mark is skipped
    // before the scan, so guard and parser see the same text.
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }

    // JUCE's XML reader can be made to hang or overflow its stack: the text is scanned first.
    if (XmlInputGuard::check (text, size, XmlInputGuard::forPresetFile()).failed())
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) size));

    if (xml == nullptr || xml->getTagName() != presetRootTag)
        return {};

    return xml;
}

std::unique_ptr<juce::XmlElement> PresetManager::parsePresetFile (const juce::File& file)
{
    // A pipe or device named like a preset would block the reader for good.
    if (! isRegularFile (file.getFullPathName()))
        return {};

    const auto maxBytes = XmlInputGuard::forPresetFile().maxBytes;
    juce::FileInputStream stream (file);
    juce::MemoryBlock block;

    if (! stream.openedOk() || stream.getTotalLength() > (juce::int64) maxBytes)
        return {};

    // Asks for one byte more than allowed: a file that grew after the length check then yields a
    // block above the limit and is refused, not cut off.
    stream.readIntoMemoryBlock (block, (ssize_t) maxBytes + 1);

    if (block.getSize() > maxBytes)
        return {};

    return parsePresetText (block.getData(), block.getSize());
}

//==================================================================================================
juce::File PresetManager::findPresetFile (const juce::String& name) const
{
    auto fileIfPresent = [] (const juce::File& file) { return file.existsAsFile() ? file : juce::File(); };

    if (presetFileCacheValid)
    {
        const auto found = presetFileCache.find (name);

        // The path comes from the last scan and the file may be gone since, so callers check
        // existsAsFile themselves.
        if (found != presetFileCache.end())
            return juce::File (found->second);

        // A name the last scan did not meet may still have its own file, for example one added to
        // the folder since.
        return fileIfPresent (getPresetFile (name));
    }

    const auto folder = getPresetsFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return {};

    // Without a valid cache every file is parsed until one holds exactly this name, letter case
    // included. The cache is not filled here, as the method is const.
    for (const auto& file : presetFilesIn (folder))
        if (auto xml = parsePresetFile (file))
            if (xml->getStringAttribute ("name") == name)
                return file;

    return fileIfPresent (getPresetFile (name));
}

bool PresetManager::presetExists (const juce::String& name) const
{
    const auto file = findPresetFile (name);
    return file != juce::File() && file.existsAsFile();
}

bool PresetManager::isUserPreset (const juce::String& name) const
{
    if (isNoPresetName (name))
        return false;

    // Every other name counts as a user preset without a look at the disk; only "Default" needs a
    // file to be one.
    if (! isDefaultName (name))
        return true;

    return presetExists (name);
}

juce::StringArray PresetManager::getPresetNames()
{
    juce::StringArray names;
    presetFileCache.clear();
    // Set before the folder is looked at: without a folder the cache is valid and empty.
    presetFileCacheValid = true;

    const auto folder = getPresetsFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return names;

    for (const auto& file : presetFilesIn (folder))
    {
        auto xml = parsePresetFile (file);

        if (xml == nullptr)
            continue;

        auto presetName = xml->getStringAttribute ("name");

        // A file without a "name" is listed, and cached, under its file name.
        if (presetName.isEmpty())
            presetName = file.getFileNameWithoutExtension();

        names.add (presetName);
        presetFileCache[presetName] = file.getFullPathName();
    }

    // Adds the built-in preset unless a user file already supplies that name.
    if (! names.contains (defaultPresetName))
        names.add (defaultPresetName);

    names.sort (true);
    return names;
}

// A file goes before the built-in preset. If a "Default" file exists but cannot be parsed, the
// result is an invalid tree and the built-in preset does not step in.
juce::ValueTree PresetManager::loadPreset (const juce::String& name) const
{
    std::unique_ptr<juce::XmlElement> xml;
    const auto file = findPresetFile (name);

    if (file != juce::File() && file.existsAsFile())
    {
        xml = parsePresetFile (file);
    }
    else if (isDefaultName (name))
    {
        int size = 0;

        if (const auto* data = BinaryData::getNamedResource ("Default_lmcpreset", size))
            xml = parsePresetText (data, (size_t) juce::jmax (0, size));
    }
    else
    {
        return {};
    }

    if (xml == nullptr)
        return {};

    juce::ValueTree tree ("PresetData");
    tree.setProperty ("name", xml->getStringAttribute ("name"), nullptr);

    const auto version = leadingInteger (*xml, "version", 1);
    tree.setProperty ("version", version, nullptr);

    // A document without a version counts as version 1 and is refused here; savePreset writes 3.
    if (version < 2)
        return {};

    // Only the first ROOM_REF counts: the loop ends after it. A preset without one gives a tree
    // with no "roomId", which presetHasRoom reports as no room.
    for (auto* child : xml->getChildIterator())
    {
        if (! child->hasTagName ("ROOM_REF"))
            continue;

        const auto type = child->getStringAttribute ("type", "room");
        const auto room = child->getStringAttribute ("room");

        // Puts together the id that savePreset took apart: bundle "a" and room "b" give "a:b", and
        // a user room "b" gives "user:b".
        if (type != "user")
        {
            tree.setProperty ("roomId", child->getStringAttribute ("bundle") + ":" + room, nullptr);
        }
        else
        {
            tree.setProperty ("roomId", "user:" + room, nullptr);

            const auto path = child->getStringAttribute ("path");

            if (path.isNotEmpty())
                tree.setProperty ("roomPath", path, nullptr);
        }

        break;
    }

    for (auto* child : xml->getChildIterator())
    {
        if (! child->hasTagName ("PARAM"))
            continue;

        const auto id = child->getStringAttribute ("id");

        if (id.isEmpty())
            continue;

        juce::ValueTree parameter ("Parameter");
        parameter.setProperty ("id", id, nullptr);
        // Stays normalised, as savePreset wrote it; a missing value reads as 0. Ids are not
        // checked against the existing parameters here.
        parameter.setProperty ("value", child->getDoubleAttribute ("value", 0.0), nullptr);
        tree.appendChild (parameter, nullptr);
    }

    return tree;
}

bool PresetManager::presetHasRoom (const juce::String& name) const
{
    const auto tree = loadPreset (name);
    return tree.isValid() && tree.getProperty ("roomId").toString().isNotEmpty();
}

juce::File PresetManager::fileForSaving (const juce::String& name) const
{
    const auto existing = findPresetFile (name);
    // An existing file is written again under its own file name, so saving does not leave two
    // files with the same preset name.
    return existing.existsAsFile() ? existing : getPresetFile (name);
}

juce::String PresetManager::presetNameInFile (const juce::File& file)
{
    const auto xml = parsePresetFile (file);

    if (xml == nullptr)
        return {};

    const auto name = xml->getStringAttribute ("name");
    return name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
}

bool PresetManager::savePreset (const juce::String& name, juce::AudioProcessorValueTreeState& parameters,
                                const juce::StringArray& parameterIds, const juce::String& roomId,
                                const juce::String& roomPath, const juce::File& target)
{
    if (name.isEmpty())
        return false;

    // A target passed in is taken as it is, without a new search that could lead to another file.
    const auto file = target != juce::File() ? target : fileForSaving (name);

    if (file == juce::File())
        return false;

    juce::XmlElement xml (presetRootTag);
    xml.setAttribute ("version", "3");
    xml.setAttribute ("name", name);

    if (roomId.isNotEmpty())
    {
        auto* ref = xml.createNewChildElement ("ROOM_REF");

        if (roomId.startsWith ("user:"))
        {
            ref->setAttribute ("type", "user");
            ref->setAttribute ("irStorage", "path");
            ref->setAttribute ("room", roomId.fromFirstOccurrenceOf (":", false, false));

            if (roomPath.isNotEmpty())
                ref->setAttribute ("path", roomPath);
        }
        else
        {
            ref->setAttribute ("type", "room");
            ref->setAttribute ("irStorage", "path");

            // Splits at the first colon only, so later colons stay in the room: "a:b:c" gives
            // bundle "a" and room "b:c", which loadPreset joins again unchanged.
            if (roomId.containsChar (':'))
            {
                ref->setAttribute ("bundle", roomId.upToFirstOccurrenceOf (":", false, false));
                ref->setAttribute ("room", roomId.fromFirstOccurrenceOf (":", false, false));
            }
        }
    }

    for (const auto& id : parameterIds)
    {
        // Ids unknown to the parameter state are skipped.
        if (auto* parameter = parameters.getParameter (id))
        {
            auto* element = xml.createNewChildElement ("PARAM");
            element->setAttribute ("id", id);
            // Normalised from 0 to 1: a Source Location X of 0, in the middle of -1 to 1, is
            // stored as 0.5.
            element->setAttribute ("value", (double) parameter->getValue());
        }
    }

    // The unfinished file has a name no preset can have (presets end in the preset extension):
    // "<stem>_temp" plus that extension is where the preset "<stem> temp" lives.
    const auto temp = file.getSiblingFile ("." + file.getFileName() + ".saving");

    // A folder in the way is never replaced: Wine's replacing move takes a folder, and what is in
    // it, as if it were a file.
    if (file.isDirectory() || temp.isDirectory())
        return false;

    if (! xml.writeTo (temp))
    {
        // A failed write may leave part of a file behind; the preset itself has not been touched
        // yet.
        if (temp.existsAsFile())
            temp.deleteFile();

        return false;
    }

    // One replacing move: the old preset stays intact until the new one is complete in place.
    if (! temp.replaceFileIn (file))
    {
        temp.deleteFile();
        return false;
    }

    // The next lookup scans the folder again. The failure paths above leave the cache alone, as no
    // preset has changed.
    presetFileCacheValid = false;
    return true;
}

bool PresetManager::deletePreset (const juce::String& name)
{
    // Refuses the "no preset" row, and "Default" while it exists only as the built-in preset.
    // Deleting a user's "Default" file brings the built-in one back.
    if (! isUserPreset (name))
        return false;

    const auto file = findPresetFile (name);

    if (file == juce::File() || ! file.existsAsFile() || ! file.deleteFile())
        return false;

    presetFileCacheValid = false;
    return true;
}
