#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>

/** Names, finds, lists, reads, writes and deletes the preset files of the per-user presets
    folder, which every instance and every project shares. A built-in "Default" preset exists
    without a file; a user file of that name shadows it.

    Message thread only. Each processor owns one; the cache is per manager, the files are not.
*/
class PresetManager
{
public:
    static constexpr const char* fileExtension = ".lmcpreset";
    static constexpr const char* defaultPresetName = "Default";

    /** The presets folder, created when missing; an empty File when it cannot be had. */
    static juce::File getPresetsFolder();

    /** The file-name form of a preset name: no path or shell characters, no device names,
        at most 80 characters, never empty. */
    static juce::String sanitiseName (const juce::String& name);

    /** Where a preset of this name is saved; does not look at the disk. */
    static juce::File getPresetFile (const juce::String& name);

    static bool isNoPresetName (const juce::String& name);
    static bool isDefaultName (const juce::String& name);

    /** The file holding the named preset, or an empty File. */
    juce::File findPresetFile (const juce::String& name) const;
    bool presetExists (const juce::String& name) const;
    bool isUserPreset (const juce::String& name) const;

    /** All preset names, "Default" included, sorted ignoring case. */
    juce::StringArray getPresetNames();

    /** A "PresetData" tree, or an invalid tree when there is no usable preset. */
    juce::ValueTree loadPreset (const juce::String& name) const;
    bool presetHasRoom (const juce::String& name) const;

    /** The file a save under this name writes: the file that already holds a preset of this
        name, whatever its file name, else the name's own file (which may hold another preset
        whose name maps to the same file name). */
    juce::File fileForSaving (const juce::String& name) const;

    /** The name of the preset in a file (its "name", else its file name), or an empty text when
        the file is no preset. */
    static juce::String presetNameInFile (const juce::File& file);

    /** Writes the listed parameters (normalised) and, when roomId is not empty, the room, into
        `target` (fileForSaving (name) when empty), so that a save confirmed for a file writes
        that very file. The previous file stays in place until the new one replaces it. */
    bool savePreset (const juce::String& name, juce::AudioProcessorValueTreeState& parameters,
                     const juce::StringArray& parameterIds, const juce::String& roomId,
                     const juce::String& roomPath, const juce::File& target = {});

    bool deletePreset (const juce::String& name);

    /** The document of a preset file's bytes: null unless it passes the input guard, parses
        and has the preset root. */
    static std::unique_ptr<juce::XmlElement> parsePresetText (const void* data, size_t size);

private:
    /** The same for a file: null unless it is a regular file within the size limit. */
    static std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file);

    std::map<juce::String, juce::String> presetFileCache;
    bool presetFileCacheValid = false;
};
