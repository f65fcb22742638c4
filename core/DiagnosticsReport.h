#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The content of the diagnostics report: what the editor knows about its instance
    (DiagnosticsContext) and the document of named sections built from it and from the computer.

    Privacy: standard (0) leaves out the identity names, the host's full path and the disks'
    paths and shows every other path sanitised; full (1) adds exactly those.

    Threads: the context is filled on the message thread (it reads the processor and the
    displays); buildDiagnosticsJson and the section builders read disks and the processor clock
    and run on a background thread.
*/
struct DiagnosticsContext
{
    struct Display
    {
        bool isMain = false;
        int widthPx = 0, heightPx = 0;
        double scale = 1.0, dpi = 0.0;
    };

    std::optional<double> sampleRate;
    std::optional<int> blockSize, inputChannels, outputChannels;
    std::optional<double> hostTempo;

    juce::String openGLRenderer, openGLVersion, openGLStatus;
    bool openGLAttached = false;

    juce::String buildConfig, buildCommit;
    std::optional<bool> buildDirty;
    std::optional<int> buildTypeCode;
    juce::String version, buildDisplayString;
    bool isDebugBuild = false;

    juce::String wrapperType;
    bool standalone = false;

    juce::StringArray diskPaths;
    std::vector<Display> displays;
};

struct DiagnosticsDocument
{
    int privacyMode = 0;
    juce::int64 generatedAtMs = 0;
    juce::var root;   // a DynamicObject of the sections, or void
};

namespace DiagnosticsPrivacy
{
    inline constexpr int standard = 0;
    inline constexpr int full = 1;
}

/** The section names in the order of the document and of the report text. */
const juce::StringArray& getDiagnosticsSectionNames();

DiagnosticsDocument buildDiagnosticsJson (int privacyMode, const DiagnosticsContext&);

// One builder per section; displays and disks give arrays, the others objects.
juce::var collectReportInfo (int privacyMode);
juce::var collectPluginInfo (const DiagnosticsContext&);
juce::var collectHostInfo (const DiagnosticsContext&, int privacyMode);
juce::var collectAudioContext (const DiagnosticsContext&);
juce::var collectCpuInfo();
juce::var collectMemoryInfo();
juce::var collectGpuInfo (const DiagnosticsContext&);
juce::var collectOsInfo();
juce::var collectIdentityInfo (int privacyMode);
juce::var collectDisplayInfo (const DiagnosticsContext&);
juce::var collectDiskInfo (const DiagnosticsContext&, int privacyMode);
