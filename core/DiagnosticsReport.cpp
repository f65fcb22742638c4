/*
 * Builds the diagnostics document as a tree of JUCE vars: buildDiagnosticsJson runs one collector
 * per section and joins each result to its name by position. The collectors draw on the caller's
 * context, on JUCE's system queries and on DiagnosticsSystemFacts, and fill their objects through
 * ObjectBuilder, which keeps the key of an unknown value and gives it a void var. The privacy mode
 * reaches only the report, host, identity and disk sections.
 */
#include "core/DiagnosticsReport.h"

#include "core/DiagnosticsPathSanitiser.h"
#include "core/DiagnosticsSystemFacts.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    /** Properties keep the order in which they are set. */
    struct ObjectBuilder
    {
        juce::DynamicObject::Ptr object { new juce::DynamicObject() };

        ObjectBuilder& set (const char* key, const juce::var& value)
        {
            object->setProperty (key, value);
            return *this;
        }

        template <typename T>
        ObjectBuilder& setOptional (const char* key, const std::optional<T>& value)
        {
            // A void var is written as null in JUCE's JSON, so a value that is not known stays
            // distinct from 0 or false: an empty buildDirty gives null, a known clean build gives
            // false.
            return set (key, value.has_value() ? juce::var (*value) : juce::var());
        }

        ObjectBuilder& setNonEmpty (const char* key, const juce::String& value)
        {
            return set (key, value.isNotEmpty() ? juce::var (value) : juce::var());
        }

        // The var shares ownership of the reference-counted object, so the result outlives a
        // temporary builder. It is no copy: a property set through the builder afterwards would
        // show in it too.
        juce::var get() const { return juce::var (object.get()); }
    };

    juce::String buildTypeName (int code)
    {
        switch (code)
        {
            case 0:  return "Dev";
            case 1:  return "Beta";
            case 2:  return "Full";
            default: return "Unknown";
        }
    }

    // JUCE reports 0 for a volume size it cannot find out, so 0 and anything below become null
    // instead of passing as a measurement; 1 and above are kept.
    juce::var positiveOrNull (juce::int64 bytes)
    {
        return bytes >= 1 ? juce::var (bytes) : juce::var();
    }
}

const juce::StringArray& getDiagnosticsSectionNames()
{
    // The order is a contract with the sections array in buildDiagnosticsJson, which is matched by
    // index. A name added, removed or moved here needs the same change there, or sections end up
    // under the wrong names; a name without a section would make the loop read past the array.
    static const juce::StringArray names { "report", "plugin", "host", "audio_context", "cpu", "memory",
                                           "gpu", "os", "identity", "displays", "disks" };
    return names;
}

DiagnosticsDocument buildDiagnosticsJson (int privacyMode, const DiagnosticsContext& context)
{
    DiagnosticsDocument document;
    document.privacyMode = privacyMode;
    // Read before the sections are collected. collectReportInfo reads the clock again, so the two
    // times can differ slightly.
    document.generatedAtMs = juce::Time::currentTimeMillis();

    // Eleven values for eleven names: index 2, for example, pairs "host" with collectHostInfo. A
    // braced list is evaluated from left to right, so the collectors also run in this order.
    const juce::var sections[] = {
        collectReportInfo (privacyMode), collectPluginInfo (context), collectHostInfo (context, privacyMode),
        collectAudioContext (context), collectCpuInfo(), collectMemoryInfo(), collectGpuInfo (context),
        collectOsInfo(), collectIdentityInfo (privacyMode), collectDisplayInfo (context), collectDiskInfo (context, privacyMode)
    };

    ObjectBuilder root;
    // Goes to the object directly because the names are juce::Strings, while ObjectBuilder::set
    // takes a C string.
    for (int i = 0; i < getDiagnosticsSectionNames().size(); ++i)
        root.object->setProperty (getDiagnosticsSectionNames()[i], sections[i]);

    document.root = root.get();
    return document;
}

juce::var collectReportInfo (int privacyMode)
{
    // A mode other than full is labelled "standard", which agrees with the other sections: they
    // too add their private values only for full.
    return ObjectBuilder()
        .set ("generated_at_iso", juce::Time::getCurrentTime().toISO8601 (true))
        .set ("privacy_mode", privacyMode == DiagnosticsPrivacy::full ? "full" : "standard")
        .set ("schema_version", 1)
        .get();
}

juce::var collectPluginInfo (const DiagnosticsContext& c)
{
    // The raw code stands beside its name: code 2 gives "Full", code 7 gives "Unknown", and a
    // missing code gives null for both keys.
    return ObjectBuilder()
        .set ("version", c.version)
        .setNonEmpty ("build_display_string", c.buildDisplayString)
        .set ("build_config", c.buildConfig)
        .setNonEmpty ("build_commit", c.buildCommit)
        .setOptional ("build_dirty", c.buildDirty)
        .setOptional ("build_type_code", c.buildTypeCode)
        .set ("build_type", c.buildTypeCode.has_value() ? juce::var (buildTypeName (*c.buildTypeCode)) : juce::var())
        .set ("wrapper_type", c.wrapperType)
        .set ("juce_version", juce::SystemStats::getJUCEVersion())
        .set ("compilation_date", juce::Time::getCompilationDate().toISO8601 (true))
        .set ("is_debug_build", c.isDebugBuild)
        .get();
}

juce::var collectHostInfo (const DiagnosticsContext& c, int privacyMode)
{
    // Standalone returns before the executable is looked up, so this section then has neither a
    // description nor a path, whatever the privacy mode.
    if (c.standalone)
        return ObjectBuilder().set ("type", "Standalone").get();

    // A host that JUCE does not know is named by the program that runs us.
    const auto executable = DiagnosticsSystemFacts::getHostExecutable();
    // If JUCE answers "Unknown" and the executable is called Example.exe, both description and
    // type become "Example.exe". Without a file name "Unknown" stays; the type "UnknownHost"
    // appears only for an empty description.
    juce::String description (juce::PluginHostType().getHostDescription());
    if (description == "Unknown" && executable.getFileName().isNotEmpty())
        description = executable.getFileName();
    const auto path = executable.getFullPathName();

    ObjectBuilder host;
    host.set ("description", description)
        .set ("type", description.isNotEmpty() ? description : juce::String ("UnknownHost"))
        .set ("path_sanitised", sanitisePath (path));

    // In standard mode the key is absent rather than null, so a reader has to test for its
    // presence.
    if (privacyMode == DiagnosticsPrivacy::full)
        host.set ("path_full", path);

    return host.get();
}

juce::var collectAudioContext (const DiagnosticsContext& c)
{
    return ObjectBuilder()
        .setOptional ("sample_rate_hz", c.sampleRate)
        .setOptional ("block_size", c.blockSize)
        .setOptional ("input_channels", c.inputChannels)
        .setOptional ("output_channels", c.outputChannels)
        .setOptional ("host_bpm_last_seen", c.hostTempo)
        .get();
}

juce::var collectCpuInfo()
{
    using S = juce::SystemStats;

    // The flags are set on every processor type, so the keys do not vary: an ARM machine shows
    // false for the SSE and AVX ones.
    const auto features = ObjectBuilder()
        .set ("sse2", S::hasSSE2()).set ("sse41", S::hasSSE41()).set ("sse42", S::hasSSE42())
        .set ("avx", S::hasAVX()).set ("avx2", S::hasAVX2()).set ("avx512f", S::hasAVX512F())
        .set ("neon", S::hasNeon())
        .get();

    return ObjectBuilder()
        .set ("model", S::getCpuModel().trim())
        .set ("vendor", S::getCpuVendor())
        .set ("nominal_mhz", DiagnosticsSystemFacts::getCachedCpuSpeedInMegahertz())
        .set ("logical_cores", S::getNumCpus())
        .set ("physical_cores", S::getNumPhysicalCpus())
        .set ("features", features)
        .get();
}

juce::var collectMemoryInfo()
{
    return ObjectBuilder().set ("total_physical_mb", juce::SystemStats::getMemorySizeInMegabytes()).get();
}

juce::var collectGpuInfo (const DiagnosticsContext& c)
{
    // An empty status becomes the text "Unknown", whereas an empty renderer or version becomes
    // null.
    return ObjectBuilder()
        .set ("opengl_attached", c.openGLAttached)
        .set ("opengl_validation_status", c.openGLStatus.isNotEmpty() ? c.openGLStatus : juce::String ("Unknown"))
        .setNonEmpty ("opengl_renderer", c.openGLRenderer)
        .setNonEmpty ("opengl_version", c.openGLVersion)
        .get();
}

juce::var collectOsInfo()
{
    const auto locale = DiagnosticsSystemFacts::getUserLanguageAndRegion();
    const auto name = juce::SystemStats::getOperatingSystemName();

    return ObjectBuilder()
        .set ("name", name.isNotEmpty() ? name : juce::String ("Unknown OS"))
        .set ("is_64_bit", juce::SystemStats::isOperatingSystem64Bit())
        .set ("device_description", DiagnosticsSystemFacts::getDeviceName())
        .set ("device_manufacturer", DiagnosticsSystemFacts::getDeviceManufacturer())
        .set ("language", locale.language)
        .set ("region", locale.region)
        .get();
}

juce::var collectIdentityInfo (int privacyMode)
{
    // Tested against full rather than standard, so an unexpected mode value also redacts. The
    // names are not even queried in that case.
    if (privacyMode != DiagnosticsPrivacy::full)
        return ObjectBuilder().set ("redacted", true).get();

    return ObjectBuilder()
        .set ("computer_name", juce::SystemStats::getComputerName())
        .set ("logon_name", juce::SystemStats::getLogonName())
        .set ("full_user_name", juce::SystemStats::getFullUserName())
        .get();
}

juce::var collectDisplayInfo (const DiagnosticsContext& c)
{
    juce::Array<juce::var> displays;

    for (const auto& d : c.displays)
        displays.add (ObjectBuilder()
                          .set ("is_main", d.isMain)
                          .set ("width_px", d.widthPx)
                          .set ("height_px", d.heightPx)
                          .set ("scale", d.scale)
                          .set ("dpi", d.dpi)
                          .get());

    // With no displays in the context this is an empty array, not null.
    return displays;
}

juce::var collectDiskInfo (const DiagnosticsContext& c, int privacyMode)
{
    juce::Array<juce::var> disks;

    for (const auto& path : c.diskPaths)
    {
        // JUCE's File expects an absolute path and asserts in debug builds when given a relative
        // one, so diskPaths has to hold absolute paths.
        const juce::File file (path);
        ObjectBuilder disk;
        disk.set ("label", file.getVolumeLabel())
            .set ("free_bytes", positiveOrNull (file.getBytesFreeOnVolume()))
            .set ("total_bytes", positiveOrNull (file.getVolumeTotalSize()))
            .set ("is_hard_disk", file.isOnHardDisk())
            .set ("is_removable", DiagnosticsSystemFacts::isOnRemovableDrive (file))
            .set ("path_sanitised", sanitisePath (path));

        // As with the host's path_full, the raw path is an extra key of full mode; path_sanitised
        // is there in both modes.
        if (privacyMode == DiagnosticsPrivacy::full)
            disk.set ("path", path);

        disks.add (disk.get());
    }

    return disks;
}
