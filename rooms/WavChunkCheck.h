#pragma once

#include <juce_core/juce_core.h>

/** Walks the chunk list of a RIFF or RF64 WAVE stream the way JUCE's WAV reader does, and is
    false when a metadata chunk that the reader copies into a buffer of the chunk's declared size
    (bext, smpl, inst, cue) runs past the end of the stream or is far larger than such a record
    can be. A damaged size there would make the reader allocate up to 4 GB before a single header
    field could be checked. Anything that is not a WAVE stream passes: the reader refuses it
    itself. The stream is put back where it was. */
bool wavMetadataChunksAreSafe (juce::InputStream& stream);
