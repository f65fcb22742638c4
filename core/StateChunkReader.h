#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Reads a host state chunk (JUCE's binary wrapper around an XML document, as
    juce::AudioProcessor::getXmlFromBinary takes it) for a restore.

    The text goes through XmlInputGuard first. A stored impulse response makes the document
    large (about 20 MB of text for ten seconds of stereo at 192 kHz); JUCE's XML reader would
    copy that text character by character into strings several times over. So the text of the
    root's first "IR_DATA" child, when it is one plain run (no references, no markup), is cut
    out before JUCE reads the rest, and left where it lies in the caller's bytes for the
    sample-data decoder (EmbeddedIRText). Whatever else the document holds, JUCE reads as
    before: the restored document differs only by that text.

    Pure function of its input: any thread. The sample text points into the caller's bytes and
    lives as long as they do.
*/
namespace StateChunkReader
{
    /** A run of UTF-8 text inside the chunk; empty when nothing was cut. */
    struct TextSpan
    {
        const char* begin = nullptr;
        const char* end = nullptr;

        bool isEmpty() const noexcept               { return begin == end; }
        size_t size() const noexcept                { return (size_t) (end - begin); }

        /** Without leading and trailing white space, as juce::String::trim takes it off. */
        TextSpan trimmed() const noexcept;

        /** A copy, as JUCE's reader would have made it: nothing for white space alone. */
        juce::String toString() const;
    };

    struct Document
    {
        /** Null when there is no document: the chunk is not one (size, magic, length), the
            guard refused the text, or JUCE could not read it. */
        std::unique_ptr<juce::XmlElement> xml;

        /** Why the guard refused the text; empty otherwise. */
        juce::String refusal;

        /** The text cut out of the root's first "IR_DATA" child; empty when nothing was cut (the
            element then holds its text as JUCE read it). */
        TextSpan sampleText;
    };

    Document read (const void* data, int sizeInBytes);
}
