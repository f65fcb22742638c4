/*
 * Turns the embedded JSON text resource into a key-to-text map and answers lookups from it. Each
 * lookup goes through getUiStringTable, whose function-local static parses the resource on first
 * use; the overload with substitutions fetches the text first, then fills its placeholders.
 */
#include "core/UiStrings.h"

#include "BinaryData.h"

#include <cstring>

UiStringTable parseUiStringTable (const char* data, int size)
{
    UiStringTable table;

    if (data == nullptr || size <= 0)
        return table;

    // The resource is ASCII: one character per byte, up to its size or a NUL byte.
    const auto length = (int) ::strnlen (data, (size_t) size);
    const auto parsed = juce::JSON::parse (juce::String (data, (size_t) length));

    if (! parsed.isObject())
        return table;

    // A missing "strings" member gives a void var, whose getDynamicObject is null, so the table
    // stays empty.
    const auto strings = parsed.getProperty ("strings", {});

    if (auto* object = strings.getDynamicObject())
        for (auto& property : object->getProperties())
            table[property.name.toString()] = property.value.toString();

    return table;
}

const UiStringTable& getUiStringTable()
{
    static const UiStringTable table = []
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource ("uistrings_json", size);
        return parseUiStringTable (data, size);
    }();

    return table;
}

juce::String getUIString (const juce::String& key)
{
    const auto& table = getUiStringTable();
    const auto found = table.find (key);
    return found != table.end() ? found->second : juce::String();
}

juce::String substitutePlaceholders (juce::String text, UiSubstitutions substitutions)
{
    // Each pair works on the previous result: with a = "{b}" then b = "x", "{a}" ends as "x".
    for (const auto& [name, value] : substitutions)
        text = text.replace ("{" + juce::String (name) + "}", value);

    return text;
}

juce::String getUIString (const juce::String& key, UiSubstitutions substitutions)
{
    return substitutePlaceholders (getUIString (key), substitutions);
}
