/*
 * Turns the diagnostics document into plain text by walking its tree of juce::var values. Each
 * section goes to the routine that fits its type: objects and arrays of objects call each other
 * recursively, passing the indent down, and scalars end in formatDiagnosticsValue. All of them
 * append to one StringArray, which is joined once at the end.
 */
#include "core/DiagnosticsReportText.h"

namespace
{
    bool isNull (const juce::var& v) { return v.isVoid() || v.isUndefined(); }

    // `pad` must be `indent` spaces. The dash stands at indent + 2 and an object's keys at indent
    // + 4, so they line up with the text after a scalar's dash.
    void appendArrayElements (juce::StringArray& lines, const juce::Array<juce::var>& elements, const juce::String& pad, int indent)
    {
        for (const auto& element : elements)
        {
            if (auto* object = element.getDynamicObject())
            {
                lines.add (pad + "  -");
                appendDiagnosticsObjectLines (lines, *object, indent + 4);
            }
            else
            {
                // The key "item" does not end in "_bytes", so numbers in a list stay plain
                // whatever the list is called.
                lines.add (pad + "  - " + formatDiagnosticsValue ("item", element));
            }
        }
    }
}

juce::String formatDiagnosticsValue (const juce::String& key, const juce::var& value)
{
    if (isNull (value))
        return "(unknown)";

    // toString would give "1" or "0" for a bool.
    if (value.isBool())
        return value ? "yes" : "no";

    // A double counts too and loses its fraction in the cast: 1536.7 reads as "1536 (1.5 KB)".
    if (key.endsWith ("_bytes") && (value.isInt() || value.isInt64() || value.isDouble()))
    {
        const auto bytes = (juce::int64) value;
        return juce::String (bytes) + " (" + juce::File::descriptionOfSizeInBytes (bytes) + ")";
    }

    return value.toString();
}

void appendDiagnosticsObjectLines (juce::StringArray& lines, const juce::DynamicObject& object, int indent)
{
    // JUCE gives the properties only through a non-const call; they are only read here.
    const auto& properties = const_cast<juce::DynamicObject&> (object).getProperties();

    // Names of nested objects and lists count toward the width too, though their own lines are not
    // padded. With "os" and "version" the width is 7, and both names are padded to 8 before the
    // colon.
    int width = 0;
    for (const auto& p : properties)
        width = juce::jmax (width, p.name.toString().length());

    const auto pad = juce::String::repeatedString (" ", indent);

    for (const auto& p : properties)
    {
        const auto name = p.name.toString();
        const auto& value = p.value;

        if (auto* child = value.getDynamicObject())
        {
            lines.add (pad + name + ":");
            appendDiagnosticsObjectLines (lines, *child, indent + 2);
        }
        else if (auto* elements = value.getArray())
        {
            // An empty list shows as "[]", which keeps it apart from a null, shown as "(unknown)".
            if (elements->isEmpty())
            {
                lines.add (pad + name + ": []");
            }
            else
            {
                lines.add (pad + name + ":");
                appendArrayElements (lines, *elements, pad, indent);
            }
        }
        else
        {
            lines.add (pad + name.paddedRight (' ', width + 1) + ": " + formatDiagnosticsValue (name, value));
        }
    }
}

juce::String formatDiagnosticsText (const DiagnosticsDocument& document)
{
    juce::StringArray lines { "Lumisca Diagnostic Report",
                              "=========================",
                              "Generated:    " + juce::Time (document.generatedAtMs).toISO8601 (true),
                              juce::String ("Privacy mode: ") + (document.privacyMode == DiagnosticsPrivacy::full ? "full" : "standard") };

    // A root that is not an object leaves the report at its header lines.
    if (auto* root = document.root.getDynamicObject())
    {
        for (const auto& section : getDiagnosticsSectionNames())
        {
            lines.add ({});
            lines.add ("[" + section + "]");

            // A section the root lacks comes back as a void var, so its heading still appears,
            // with "(unknown)" below it.
            const auto value = root->getProperty (section);

            if (isNull (value))
                lines.add ("  value: (unknown)");
            else if (auto* object = value.getDynamicObject())
                appendDiagnosticsObjectLines (lines, *object, 2);
            else if (auto* elements = value.getArray())
                elements->isEmpty() ? (void) lines.add ("  value: []") : appendArrayElements (lines, *elements, {}, 0);
            else
                lines.add ("  value: " + formatDiagnosticsValue ("value", value));
        }
    }

    return lines.joinIntoString ("\n");
}
