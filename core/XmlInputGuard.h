#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** A linear pre-parse scan of XML text that came from outside (a host's saved state, a preset
    file), run before JUCE's XML reader sees it.

    That reader loops forever on a processing instruction inside element text, recurses without
    bound on nested elements and on a self-referring entity, re-copies an attribute value for
    every character reference in it, and turns a "base64:" attribute into an allocation of
    whatever size the attribute names. None of that appears in a document this plug-in writes,
    so the scan refuses it, together with anything beyond the limits below:

    - text that is not well-formed UTF-8, or holds a zero byte;
    - a processing instruction other than the leading XML declaration;
    - a DOCTYPE, CDATA section or any other "<!" markup but a comment;
    - an entity reference other than &amp; &quot; &apos; &lt; &gt; and character references
      of at most 8 hex or 12 decimal digits naming a Unicode code point;
    - an attribute whose name starts with "base64:";
    - more bytes, deeper nesting, more elements, more attributes or more character references
      inside attribute values than the limits allow.

    Text the reader would refuse anyway for other reasons (unclosed tags, stray characters) is
    left to the reader: the scan only keeps out what would hang, recurse or blow up.

    Pure function of its input: any thread.
*/
namespace XmlInputGuard
{
    struct Limits
    {
        size_t maxBytes = 0;
        int maxDepth = 32;
        int maxElements = 4096;
        int maxAttributesPerElement = 256;
        int maxAttributes = 4096;
        int maxReferencesPerAttributeValue = 1024;
        int maxAttributeValueReferences = 16384;
    };

    /** Host states: room for an embedded 10 s stereo impulse response at 192 kHz (about 20.5 MB
        of text), with headroom. */
    Limits forHostState() noexcept;

    /** Preset files: a few parameters, a name and a path. */
    Limits forPresetFile() noexcept;

    /** Scans `numBytes` of UTF-8 text (zero bytes at its end ignored). A failure names what
        was refused. */
    juce::Result check (const char* text, size_t numBytes, const Limits& limits);
}
