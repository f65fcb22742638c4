#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace TessvaneDSP
{

/** Keys of the per-user settings file. Every value is text; switches are "1" and "0". */
namespace SettingsKeys
{
    inline constexpr const char* settingsVersion             = "settings_version";
    inline constexpr const char* openGLMode                  = "opengl_mode";
    inline constexpr const char* userIRNormaliseOnImport     = "user_ir_normalize_on_import";
    inline constexpr const char* convolverMode               = "convolver_mode";
    inline constexpr const char* syncMode                    = "sync_mode";
    inline constexpr const char* useHostTrackColour          = "use_host_track_colour";
    inline constexpr const char* showVisualisers             = "show_visualizers";
    inline constexpr const char* visualsClean                = "visuals_clean";
    inline constexpr const char* autoDismissRoomBrowserOnLoad = "auto_dismiss_room_browser_on_load";
    inline constexpr const char* dragOtherInstances          = "drag_other_instances";
    inline constexpr const char* showDragInstanceName        = "show_drag_instance_name";
    inline constexpr const char* recentUserIRs               = "recent_user_irs";
}

/** What a reader assumes when a key is missing. */
namespace SettingsDefaults
{
    inline constexpr const char* openGLMode                  = "auto";
    inline constexpr const char* userIRNormaliseOnImport     = "1";
    inline constexpr const char* convolverMode               = "T8192";
    inline constexpr const char* syncMode                    = "room";
    inline constexpr const char* useHostTrackColour          = "1";
    inline constexpr const char* showVisualisers             = "1";
    inline constexpr const char* visualsClean                = "0";
    inline constexpr const char* autoDismissRoomBrowserOnLoad = "0";
    inline constexpr const char* dragOtherInstances          = "1";
    inline constexpr const char* showDragInstanceName        = "1";
    inline constexpr const char* recentUserIRs               = "";
}

/** Most entries the recent user-IR list keeps. */
inline constexpr int maxRecentUserIRs = 10;

/** "Lumisca.settings" in the folder "TessvaneDSP" of the user application-data directory
    (on Linux ~/.config: JUCE does not follow $XDG_CONFIG_HOME). */
juce::File getSettingsFileLocation();

/** XML, per user, case-sensitive keys, and no save timer: every writer saves at once, and a
    timer could otherwise be started by the first reader on a worker thread. */
juce::PropertiesFile::Options makeSettingsFileOptions();

struct OpenedSettingsFile
{
    std::unique_ptr<juce::PropertiesFile> file;
    juce::String problem;       // a warning for the user, empty when all went well
};

/** Opens the settings at `location`. A new file gets "settings_version" 1, "opengl_mode" "auto"
    and "user_ir_normalize_on_import" "1"; an existing one is never given defaults. A file that
    cannot be read is kept under another name and replaced by a new one; when it cannot be moved
    it is left as it is and nothing is saved over it. */
OpenedSettingsFile openSettingsFile (const juce::File& location);

/** Saves what changed. Its folder is made first in a way no other maker of the same folders
    can make fail (JUCE's own save fails when one wins the race to a parent). */
bool saveSettings (juce::PropertiesFile& settings);

//==================================================================================================
// The recent user impulse-response list: paths joined by ";", newest first.

/** Split at ";", each entry trimmed, empty entries dropped; repeats stay. */
juce::StringArray splitRecentUserIRs (const juce::String& storedText);

/** `path` first, then the other entries in order (exact comparison), at most ten in all. */
juce::StringArray withRecentUserIRAdded (const juce::StringArray& entries, const juce::String& path);

/** Every entry but `path`, each kept once (first occurrence); no limit. */
juce::StringArray withRecentUserIRRemoved (const juce::StringArray& entries, const juce::String& path);

/** What readers show: repeats dropped (first kept), at most ten. */
juce::StringArray recentUserIRsForDisplay (const juce::StringArray& entries);

juce::String joinRecentUserIRs (const juce::StringArray& entries);

} // namespace TessvaneDSP
