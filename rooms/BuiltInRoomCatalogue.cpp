/*
 * Turns the module's embedded resources into the two halves of the built-in room list: a catalogue
 * parsed from JSON text, and a map of room files keyed by room name. Neither half checks the
 * other, so a caller joins them by looking up an entry's trimmed, lower-cased name in the map. The
 * functions share no state, and the two that fill an output argument write it only on success.
 */
#include "rooms/BuiltInRoomCatalogue.h"

#include "rooms/RoomFile.h"

#include "BinaryData.h"

bool readResourceAsText (const char* resourceName, juce::String& text)
{
    if (resourceName == nullptr)
        return false;

    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr || size <= 0)
        return false;

    // Byte by byte (Latin-1), so a stray non-UTF-8 byte cannot make the whole text vanish.
    juce::String result;
    result.preallocateBytes ((size_t) size);

    // The cast through unsigned char keeps byte 0xE9 as character 233; a signed char would turn it
    // negative first.
    for (int i = 0; i < size && data[i] != 0; ++i)
        result += (juce::juce_wchar) (unsigned char) data[i];

    text = result;
    return true;
}

bool parseBuiltInCatalogue (const juce::String& text, BuiltInCatalogue& catalogue)
{
    const auto parsed = juce::JSON::parse (text);

    if (parsed.getDynamicObject() == nullptr)
        return false;

    // The temporary var shares its array with `parsed`, so the pointer outlives the temporary. A
    // missing or non-array "rooms" gives null.
    const auto* rooms = parsed.getProperty ("rooms", {}).getArray();

    if (rooms == nullptr || rooms->isEmpty())
        return false;

    BuiltInCatalogue result;
    juce::StringArray keptKeys;

    for (const auto& element : *rooms)
    {
        if (element.getDynamicObject() == nullptr)
            continue;

        BuiltInCatalogueEntry entry;
        entry.name = element.getProperty ("name", {}).toString().trim();
        entry.bundle = element.getProperty ("bundle", {}).toString().trim();
        entry.order = (int) element.getProperty ("order", 0);

        if (entry.name.isEmpty() || entry.bundle.isEmpty())
            continue;

        const auto key = entry.getId().toLowerCase();

        if (keptKeys.contains (key))
            continue;

        keptKeys.add (key);
        result.entries.push_back (std::move (entry));
    }

    if (result.entries.empty())
        return false;

    result.defaultRoomId = parsed.getProperty ("default_room", {}).toString().trim();

    // A missing default is an empty string here, which no key equals, since each key holds at
    // least its colon.
    if (! keptKeys.contains (result.defaultRoomId.toLowerCase()))
        result.defaultRoomId = result.entries.front().getId();

    catalogue = std::move (result);
    return true;
}

std::vector<NamedResource> getEmbeddedResources()
{
    std::vector<NamedResource> resources;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* name = BinaryData::namedResourceList[i];
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        resources.push_back ({ juce::String (name), { data, size } });
    }

    return resources;
}

EmbeddedRoomFiles collectEmbeddedRoomFiles (const std::vector<NamedResource>& resources)
{
    static constexpr const char* suffix = "_lmcroom";
    EmbeddedRoomFiles files;

    for (const auto& resource : resources)
    {
        // parseHeader is given no size, so a resource shorter than a header has to be turned away
        // first.
        if (! resource.name.endsWithIgnoreCase (suffix)
            || resource.bytes.data == nullptr
            || resource.bytes.size < (int) RoomFile::headerSize)
            continue;

        RoomFile header;

        if (! header.parseHeader (resource.bytes.data))
            continue;

        auto roomName = header.name.trim();

        // "Hall_lmcroom" gives "Hall"; the cut ignores case just as the suffix test above does.
        if (roomName.isEmpty())
            roomName = resource.name.upToLastOccurrenceOf (suffix, false, true);

        const auto key = roomName.trim().toLowerCase();

        if (files.find (key) == files.end())
            files[key] = { roomName, resource.bytes };
    }

    return files;
}
