/*
 * Turns small JSON files into bundle descriptions and into the path of the room library, and
 * writes that path back. Both readers go through parseJsonFile, which checks the kind of file, its
 * size and its nesting before the parser sees the text; a refused file comes back as void, so the
 * callers only have to test for an object. Nothing is kept here between calls, so a later read
 * sees what is on disk by then.
 */
#include "rooms/LibraryBundles.h"

#include "core/FolderCreation.h"
#include "core/UserDataFolder.h"
#include "rooms/RoomFileVerification.h"

namespace
{
    // A real bundle description is a few kilobytes; anything near these limits is not one, and
    // a deeply nested text would exhaust the stack of the recursive JSON parser.
    constexpr juce::int64 maxJsonFileSize = 2 * 1024 * 1024;
    constexpr int maxJsonNesting = 64;

    // Counts open brackets in one loop, without recursion, so the check itself needs no deep
    // stack. Brackets inside double-quoted strings do not count: {"a": "[["} only reaches depth 1.
    // Whether brackets match is left to the parser.
    bool isNestedTooDeeply (const juce::String& text)
    {
        int depth = 0;
        bool inString = false, escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (inString)
            {
                if (escaped)          escaped = false;
                else if (c == '\\')   escaped = true;
                else if (c == '"')    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '[' || c == '{')
            {
                // The 64th level still passes; the 65th ends the scan at once.
                if (++depth > maxJsonNesting)
                    return true;
            }
            else if (c == ']' || c == '}')
            {
                --depth;
            }
        }

        return false;
    }

    /** The parsed content of a small JSON file, or void when it is absent, not a regular file,
        too large or too deeply nested. */
    juce::var parseJsonFile (const juce::File& file)
    {
        const auto path = file.getFullPathName();

        // The size is checked before loading, so that an oversized file is never read into memory.
        if (! isRegularFile (path) || file.getSize() > maxJsonFileSize)
            return {};

        const auto text = file.loadFileAsString();

        if (isNestedTooDeeply (text))
            return {};

        return juce::JSON::parse (text);
    }

    // An absent property, or a var that is not an object, gives an empty text, so callers cannot
    // tell absent from empty. A number becomes its text: 3 gives "3".
    juce::String textOf (const juce::var& object, const juce::Identifier& name)
    {
        return object.getProperty (name, {}).toString();
    }

    juce::StringArray tagsOf (const juce::var& element)
    {
        juce::StringArray tags;

        // The pointer outlives the temporary var it comes from: copies of an array var share one
        // array, which element keeps alive. Anything but an array gives nullptr and so no tags.
        if (const auto* list = element.getProperty ("tags", {}).getArray())
            for (const auto& tag : *list)
                tags.add (tag.toString());

        return tags;
    }
}

std::optional<BundleInfo> readBundleInfo (const juce::File& bundleFolder)
{
    if (bundleFolder.getFullPathName().isEmpty())
        return std::nullopt;

    const auto description = parseJsonFile (bundleFolder.getChildFile ("bundle.json"));
    const auto* object = description.getDynamicObject();

    if (object == nullptr || ! object->hasProperty ("id") || ! object->hasProperty ("name"))
        return std::nullopt;

    BundleInfo bundle;
    bundle.id = textOf (description, "id");
    bundle.name = textOf (description, "name");
    bundle.version = textOf (description, "version");
    // Absence has to be handled apart, because a void var would convert to false.
    bundle.removable = object->hasProperty ("removable") ? (bool) object->getProperty ("removable") : true;

    if (const auto* rooms = object->getProperty ("rooms").getArray())
    {
        for (const auto& element : *rooms)
        {
            if (! element.isObject() || element.getDynamicObject() == nullptr)
                continue;

            BundleRoom room;
            room.roomName = textOf (element, "room_name");
            room.file = textOf (element, "file");
            room.displayName = textOf (element, "display_name");
            room.description = textOf (element, "description");
            room.tags = tagsOf (element);

            if (room.roomName.isNotEmpty() && room.file.isNotEmpty())
                bundle.rooms.push_back (std::move (room));
        }
    }

    // The earlier test only proves that the properties exist; "id": "" passes it and is caught
    // here.
    if (bundle.id.isEmpty() || bundle.name.isEmpty())
        return std::nullopt;

    return bundle;
}

//==================================================================================================
juce::File LibraryLocations::getUserFolder()
{
    return UserDataFolder::getLumiscaFolder();
}

juce::File LibraryLocations::getConfigFile()
{
    return getUserFolder().getChildFile ("library-config.json");
}

juce::File LibraryLocations::getDefaultLibraryFolder()
{
    return getUserFolder().getChildFile ("IRLibrary");
}

juce::String LibraryLocations::readConfiguredFolder()
{
    const auto configuration = parseJsonFile (getConfigFile());

    if (configuration.getDynamicObject() != nullptr)
    {
        const auto path = textOf (configuration, "libraryPath");

        // The test comes first because juce::File expects an absolute path. "Rooms" becomes a
        // folder inside the user folder, and "../Rooms" one beside it. Whether the folder exists
        // is not checked here.
        if (path.isNotEmpty())
            return juce::File::isAbsolutePath (path) ? juce::File (path).getFullPathName()
                                                     : getUserFolder().getChildFile (path).getFullPathName();
    }

    return getDefaultLibraryFolder().getFullPathName();
}

bool LibraryLocations::writeConfiguredFolder (const juce::File& libraryFolder)
{
    const auto userFolder = getUserFolder();

    // The folder has to exist first, since the temporary file is made beside the configuration.
    if (! FolderCreation::make (userFolder))
        return false;

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("libraryPath", libraryFolder.getFullPathName());
    // The var takes over the object by reference count; release keeps the unique_ptr from deleting
    // it as well.
    const auto text = juce::JSON::toString (juce::var (object.release()), false);

    // A folder in the way is never replaced: Wine's replacing move takes a folder, and what is in
    // it, as if it were a file.
    const auto config = getConfigFile();
    return ! config.isDirectory() && config.replaceWithText (text, false, false, "\r\n");
}
