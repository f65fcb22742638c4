#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** One entry of a bundle's room list, as "bundle.json" gives it. Texts are kept exactly as
    written: no trimming, no case folding. */
struct BundleRoom
{
    juce::String roomName;          // the room part of the room id
    juce::String file;              // the room file, relative to the bundle folder
    juce::String displayName;
    juce::String description;
    juce::StringArray tags;         // in file order, empty texts included
};

/** One bundle folder of the room library, as its "bundle.json" describes it. */
struct BundleInfo
{
    juce::String id;                // the bundle part of its rooms' ids; never empty once read
    juce::String name;              // what the room browser lists
    juce::String version;
    bool removable = true;
    std::vector<BundleRoom> rooms;  // in file order; only rooms with a name and a file
};

/** Reads "bundle.json" directly inside `bundleFolder`. Empty when there is no such regular
    file, when it is too large or too deeply nested to be a bundle description, when it does
    not parse to an object, or when its "id" or "name" is absent or empty. Room elements that
    are not objects, or lack "room_name" or "file", are left out; the bundle stays valid.
    Any thread, no lock. */
std::optional<BundleInfo> readBundleInfo (const juce::File& bundleFolder);

//==================================================================================================
/** Where the room library lies: "library-config.json" in the per-user folder names it, else
    the folder "IRLibrary" beside that file. All functions are free of locks; the catalogue
    reads the configuration on whatever thread scans, the room browser writes it on the
    message thread. */
struct LibraryLocations
{
    /** The per-user folder: TessvaneDSP / Lumisca in the user application-data directory. */
    static juce::File getUserFolder();

    /** "library-config.json" in the per-user folder. */
    static juce::File getConfigFile();

    /** "IRLibrary" in the per-user folder. */
    static juce::File getDefaultLibraryFolder();

    /** The full path of the library folder: the configuration's "libraryPath" when the file
        is a readable JSON object with a non-empty "libraryPath", else the default folder.
        A relative "libraryPath" is taken relative to the per-user folder. */
    static juce::String readConfiguredFolder();

    /** Replaces the configuration with {"libraryPath": full path of `libraryFolder`} in
        multi-line JSON, UTF-8 without byte-order mark, CR LF line ends, written through a
        temporary file. Creates the per-user folder first. False when the write failed. */
    static bool writeConfiguredFolder (const juce::File& libraryFolder);

    LibraryLocations() = delete;
};
