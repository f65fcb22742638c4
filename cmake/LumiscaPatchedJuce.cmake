# Some JUCE modules are compiled from a copy with our patches applied in order (each patch says
# why at its top), on every system: what a patch changes for one system only is inside that
# system's own branch of JUCE's code. The copies live in the build tree and are made anew at
# each configure.
include("${CMAKE_CURRENT_LIST_DIR}/LumiscaPatchedJuceModule.cmake")

set(_lumisca_patches "${CMAKE_SOURCE_DIR}/cmake/patches")

# The VST3 client, with its own copy of the VST3 helpers it shares with JUCE's hosting code.
lumisca_use_patched_juce_module(juce_audio_plugin_client_VST3 juce_audio_plugin_client
    PATCHES "${_lumisca_patches}/juce-plugin-message-thread-wait.patch"
            "${_lumisca_patches}/juce-vst3-client-process-without-allocation.patch"
    EXTRA "juce_audio_processors/format_types/juce_VST3Common.h=VST3"
    NORMALISE VST3/juce_VST3_Wrapper.cpp VST3/juce_VST3Common.h utility/juce_LinuxMessageThread.h)

# The message loop's timers, in every program built here.
lumisca_use_patched_juce_module(juce_events juce_events
    PATCHES "${_lumisca_patches}/juce-timer-thread-sleeps-without-timers.patch"
    NORMALISE timers/juce_Timer.cpp)
