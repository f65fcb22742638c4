#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** The embedded bytes of one built-in room file. They belong to the module's resources and
    are never copied or freed. */
struct BuiltInRoomData
{
    const void* data = nullptr;
    int size = 0;
};

/** One entry of the built-in room catalogue: which embedded room goes into which bundle. */
struct BuiltInCatalogueEntry
{
    juce::String name;
    juce::String bundle;
    int order = 0;          // kept as read; the catalogue lists rooms by id

    juce::String getId() const  { return bundle + ":" + name; }
};

/** The built-in catalogue as read: its entries in file order and its default room id. */
struct BuiltInCatalogue
{
    std::vector<BuiltInCatalogueEntry> entries;
    juce::String defaultRoomId;
};

/** One embedded resource by name. */
struct NamedResource
{
    juce::String name;
    BuiltInRoomData bytes;
};

/** An embedded room file that can be offered as a built-in room. */
struct EmbeddedRoomFile
{
    juce::String roomName;      // the header's name trimmed, else the resource name's stem
    BuiltInRoomData bytes;
};

/** Embedded room files by their room name, trimmed and lower-cased. */
using EmbeddedRoomFiles = std::map<juce::String, EmbeddedRoomFile>;

/** The name of the embedded built-in catalogue. */
inline constexpr const char* builtInCatalogueResourceName = "builtinrooms_json";

/** The bytes of a resource as text, one character per byte, up to the first zero byte. False,
    leaving `text` alone, when the resource does not exist or is empty. Any thread. */
bool readResourceAsText (const char* resourceName, juce::String& text);

/** Parses the text of a built-in catalogue: {"default_room": id, "rooms": [{"name", "bundle",
    "order"}, ...]}. Entries with an empty name or bundle, or whose id equals an earlier one
    ignoring case, are left out. The default room falls back to the first entry's id unless it
    matches a kept id ignoring case (it then stays as written). False when no entry is kept. */
bool parseBuiltInCatalogue (const juce::String& text, BuiltInCatalogue& catalogue);

/** Every resource of the module, in the order of its resource table. */
std::vector<NamedResource> getEmbeddedResources();

/** Picks the room files among `resources`: names ending in "_lmcroom" (any case), not empty,
    with a header the room-file reader accepts. Of two with the same room name (ignoring
    case) the earlier stays. */
EmbeddedRoomFiles collectEmbeddedRoomFiles (const std::vector<NamedResource>& resources);
