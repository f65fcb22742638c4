/*
 * Checks the diagnostics report from its facts to the saved file. A context goes through
 * buildDiagnosticsJson, which gives a document of named sections; formatDiagnosticsText turns that
 * into aligned text, and DiagnosticsReportFile names the file, converts line ends and writes it.
 * Path sanitising is tested alone and again through the disk paths of whole reports, because
 * standard mode must not show the user's home or identity. Dates are written in the process's time
 * zone, so the tests that compare them as text set TZ first.
 */
#include "core/DiagnosticsPathSanitiser.h"
#include "core/DiagnosticsReport.h"
#include "core/DiagnosticsReportFile.h"
#include "core/DiagnosticsReportText.h"
#include "core/DiagnosticsSystemFacts.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{
    // Fixed values for what a host would supply, so the expectations don't depend on an audio
    // device. The host tempo and the OpenGL renderer are left unset on purpose of no test here:
    // the test of missing values finds both as null without having to reset them.
    DiagnosticsContext makeContext()
    {
        DiagnosticsContext c;
        c.sampleRate = 48000.0;
        c.blockSize = 512;
        c.inputChannels = 2;
        c.outputChannels = 2;
        c.openGLStatus = "NotTested";
        c.version = "1.0.0";
        c.buildCommit = "abc1234";
        c.buildConfig = "Release";
        c.buildTypeCode = 2;
        c.wrapperType = "VST3";
        // The tests' home folder exists on each machine, so the disk section has a real volume to
        // describe, and outside Windows its path sanitises to a bare "~".
        c.diskPaths = { TestEnvironment::getHome().getFullPathName() };
        c.displays.push_back ({ true, 1920, 1080, 1.0, 96.0 });
        return c;
    }

    // Properties come back in the order they were set, so comparing these lists checks order as
    // well as presence. Anything that is not an object gives an empty list, and a missing section
    // then shows as a mismatch instead of a null dereference.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }

    // A missing section comes back as a void var, and reading a property of that gives void again,
    // so lookups can be chained without checks.
    juce::var section (const DiagnosticsDocument& d, const char* name) { return d.root.getProperty (name, {}); }

    /** Sets TZ for the life of the object and restores it after. */
    struct ScopedTimeZone
    {
        // The old value is read in the initialiser list, before the body overwrites it. TZ belongs
        // to the whole process, so the object must not live while another thread formats local
        // times.
        explicit ScopedTimeZone (const char* zone) : saved (juce::SystemStats::getEnvironmentVariable ("TZ", {}))
        {
            // The C library keeps its own copy of the zone, so each change of the variable is
            // followed by tzset; without it, later conversions could still use the old zone.
            EnvironmentVariable::set ("TZ", zone);
            ::tzset();
        }

        ~ScopedTimeZone()
        {
            EnvironmentVariable::set ("TZ", saved);
            ::tzset();
        }

        juce::String saved;
    };
}

//==================================================================================================
TEST (DiagnosticsPathSanitiser, TakesTheUsersIdentityOutOfLinuxMacAndWindowsPaths)
{
    // Home and logon name are passed in rather than taken from the machine, so Linux, Mac and
    // Windows paths are all checked on whichever platform runs the tests.
    struct Case { const char* path; const char* home; const char* logon; const char* expected; };
    // The rows tell the rules apart. "/home/bob/Music/room.wav" with home "/home/alice" misses the
    // home prefix and falls to the rule for user folders, though bob is not the logon name;
    // "/mnt/data/ALICE/irs" matches neither and is caught by the logon name alone. Separators and
    // the case of the remaining text come through unchanged.
    const Case cases[] = {
        // The home folder's prefix becomes "~", whatever the name.
        { "/home/alice/.config/TessvaneDSP/Lumisca", "/home/alice", "alice", "~/.config/TessvaneDSP/Lumisca" },
        { "/home/alice", "/home/alice/", "alice", "~" },
        { "/root/.config/TessvaneDSP", "/root", "root", "~/.config/TessvaneDSP" },
        { "/tmp/lumisca-xyz/.config", "/tmp/lumisca-xyz", "", "~/.config" },
        // Only a whole folder matches the home: /home/alice is not a prefix of /home/alicia.
        { "/home/alicia/x", "/home/alice", "", "/home/<user>/x" },
        // Another user's folder under /home, /Users or \Users.
        { "/home/bob/Music/room.wav", "/home/alice", "alice", "/home/<user>/Music/room.wav" },
        { "/Users/bob/Library/Audio", "/Users/alice", "alice", "/Users/<user>/Library/Audio" },
        { "C:\\Users\\someone\\Music", "", "", "C:\\Users\\<user>\\Music" },
        { "c:\\users\\Someone", "", "", "c:\\users\\<user>" },
        { "C:\\Users\\", "", "", "C:\\Users\\<user>" },
        { "D:/Users/bob/x", "", "", "D:/Users/<user>/x" },
        // The logon name elsewhere, as a whole component in any case.
        { "/mnt/data/ALICE/irs", "/home/alice", "alice", "/mnt/data/<user>/irs" },
        { "/srv/alice", "", "  alice ", "/srv/<user>" },
        // ... and wherever else it stands, inside folder and file names too, in any case.
        { "/opt/alice-projects/x", "", "alice", "/opt/<user>-projects/x" },
        { "/data/irs_ALICE.backup/a.wav", "", "alice", "/data/irs_<user>.backup/a.wav" },
        { "C:\\Music\\alice's rooms and alice", "", "alice", "C:\\Music\\<user>'s rooms and <user>" },
        { "/opt/dana-tools", "", "dana", "/opt/<user>-tools" },
        { "/data/alice2024", "", "alice", "/data/<user>2024" },
        { "/data/ALICE2024/Alice.wav", "", "alice", "/data/<user>2024/<user>.wav" },
        { "/data/alice2024", "", "ALICE", "/data/<user>2024" },
        { "/opt/malice/alice2/alicealice/x", "", "alice", "/opt/m<user>/<user>2/<user><user>/x" },
        { "/data/alice\u00e9/x", "", "alice", "/data/<user>\u00e9/x" },
        // However short the name: a report that may be shared leaves it nowhere.
        { "/usr/local/lib/al/x", "", "al", "/usr/loc<user>/lib/<user>/x" },
        { "/opt/bob-tools/lib-x", "", "bob", "/opt/<user>-tools/lib-x" },
        { "/usr/lib/x86_64-linux-gnu", "", "gnu", "/usr/lib/x86_64-linux-<user>" },
        { "/usr/local/lib/vst3", "", "l", "/usr/<user>oca<user>/<user>ib/vst3" },
        // The search goes on after each "<user>", so a name inside "<user>" is not replaced again.
        { "/srv/user/x", "", "user", "/srv/<user>/x" },
        { "/srv/superuser/x", "", "user", "/srv/super<user>/x" },
        // An empty or blank name, an empty or root home: nothing but the Users/home rule applies.
        { "/usr/lib/vst3/Lumisca.vst3", "", "", "/usr/lib/vst3/Lumisca.vst3" },
        { "/usr/lib/vst3/Lumisca.vst3", "/", "   ", "/usr/lib/vst3/Lumisca.vst3" },
        { "C:\\Program Files\\Host\\host.exe", "C:\\", "", "C:\\Program Files\\Host\\host.exe" },
        { "", "/home/alice", "alice", "" },
    };

    // A juce::String made directly from a char pointer expects plain ASCII; the row with an
    // accented letter needs its bytes decoded as UTF-8.
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    for (const auto& c : cases)
        EXPECT_EQ (sanitisePath (utf8 (c.path), utf8 (c.home), utf8 (c.logon)), utf8 (c.expected))
            << c.path << " home '" << c.home << "' logon '" << c.logon << "'";
}

TEST (DiagnosticsPathSanitiser, ThisProcessesHomeKeepsNoName)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The one-argument form finds the home and the logon name itself. The two child folders need
    // not exist, as only the text of the path matters.
    const auto sanitised = sanitisePath (home.getChildFile ("a").getChildFile ("b").getFullPathName());

   #if defined (_WIN32)
    // On Windows the result keeps the Users folder and hides the name after it, instead of
    // starting with "~"; the drive in front is left open.
    EXPECT_TRUE (sanitised.endsWithIgnoreCase ("\\Users\\<user>\\a\\b")) << sanitised;
   #else
    EXPECT_EQ (sanitised, "~/a/b");
   #endif
}

TEST (DiagnosticsSystemFacts, ReadsLanguageAndRegionFromALocaleName)
{
    struct Case { const char* locale; const char* language; const char* region; };
    // The encoding after "." and the modifier after "@" are dropped, and a region may be digits,
    // as in "es_419". A language alone gets the region US, while a name with no usable language,
    // such as "C" or a path, falls back to en and US together.
    const Case cases[] = {
        { "de_AT.UTF-8", "de", "AT" },
        { "en_GB", "en", "GB" },
        { "sr_RS@latin", "sr", "RS" },
        { "es_419.UTF-8", "es", "419" },
        { "fr", "fr", "US" },
        { "C", "en", "US" },
        { "C.UTF-8", "en", "US" },
        { "POSIX", "en", "US" },
        { "", "en", "US" },
        { "../../etc", "en", "US" },
    };

    for (const auto& c : cases)
    {
        const auto parsed = DiagnosticsSystemFacts::parseLocaleName (c.locale);
        EXPECT_EQ (parsed.language, juce::String (c.language)) << c.locale;
        EXPECT_EQ (parsed.region, juce::String (c.region)) << c.locale;
    }
}

//==================================================================================================
TEST (DiagnosticsReport, HasEverySectionInOrderAndStandardModeHidesIdentityAndFullPaths)
{
    // Both reports come from one context, so what differs between them is due to the privacy mode.
    const auto context = makeContext();
    const auto standard = buildDiagnosticsJson (DiagnosticsPrivacy::standard, context);
    const auto full = buildDiagnosticsJson (DiagnosticsPrivacy::full, context);

    EXPECT_EQ (keysOf (standard.root), getDiagnosticsSectionNames());
    EXPECT_EQ (keysOf (full.root), getDiagnosticsSectionNames());

    // Standard mode keeps the identity section, so the list of sections is the same in both modes,
    // but puts a single flag in place of the names.
    EXPECT_EQ (keysOf (section (standard, "identity")), juce::StringArray ({ "redacted" }));
    EXPECT_TRUE ((bool) section (standard, "identity").getProperty ("redacted", false));
    EXPECT_EQ (keysOf (section (full, "identity")), juce::StringArray ({ "computer_name", "logon_name", "full_user_name" }));

    EXPECT_EQ (keysOf (section (standard, "host")), juce::StringArray ({ "description", "type", "path_sanitised" }));
    EXPECT_EQ (keysOf (section (full, "host")), juce::StringArray ({ "description", "type", "path_sanitised", "path_full" }));

    // The element is copied out of the array, so it outlives the temporary section it came from.
    const auto standardDisk = (*section (standard, "disks").getArray())[0];
    const auto fullDisk = (*section (full, "disks").getArray())[0];
    EXPECT_EQ (keysOf (standardDisk), juce::StringArray ({ "label", "free_bytes", "total_bytes", "is_hard_disk", "is_removable", "path_sanitised" }));
    // Full mode only adds the plain path at the end; the sanitised one stays beside it.
    EXPECT_EQ (keysOf (fullDisk).joinIntoString (","), keysOf (standardDisk).joinIntoString (",") + ",path");
   #if defined (_WIN32)   // the tests' home is a temporary folder; Windows' own home stays where it is
    EXPECT_EQ (standardDisk["path_sanitised"].toString(), sanitisePath (TestEnvironment::getHome().getFullPathName()));
   #else
    EXPECT_EQ (standardDisk["path_sanitised"].toString(), "~");
   #endif
    EXPECT_EQ (fullDisk["path"].toString(), TestEnvironment::getHome().getFullPathName());

    EXPECT_EQ (section (standard, "report")["privacy_mode"].toString(), "standard");
    EXPECT_EQ (section (full, "report")["privacy_mode"].toString(), "full");

    // The facts are this build's and this computer's.
    EXPECT_EQ (section (standard, "plugin")["juce_version"].toString(), juce::SystemStats::getJUCEVersion());
    // The context's build type code 2 is reported as this word.
    EXPECT_EQ (section (standard, "plugin")["build_type"].toString(), "Full");
    EXPECT_EQ ((int) section (standard, "cpu")["logical_cores"], juce::SystemStats::getNumCpus());
    // Each feature is listed whether or not the processor has it, SSE next to NEON, so reports
    // from different machines have the same keys.
    EXPECT_EQ (keysOf (section (standard, "cpu")["features"]),
               juce::StringArray ({ "sse2", "sse41", "sse42", "avx", "avx2", "avx512f", "neon" }));
    EXPECT_GE ((int) section (standard, "memory")["total_physical_mb"], 1);
    EXPECT_EQ ((int) (*section (standard, "displays").getArray())[0]["width_px"], 1920);
}

TEST (DiagnosticsReport, MissingValuesBecomeNullAndAStandaloneHostIsOnlyItsType)
{
    auto context = makeContext();
    // An unset optional has to come out as null, not as 0, which would read like a measured value.
    // The empty commit string below is treated the same way.
    context.blockSize.reset();
    context.buildTypeCode.reset();
    context.buildCommit = {};
    context.wrapperType = "Standalone";
    context.standalone = true;
    context.diskPaths = { "/no/such/volume/anywhere" };

    const auto d = buildDiagnosticsJson (DiagnosticsPrivacy::full, context);

    EXPECT_TRUE (section (d, "audio_context")["block_size"].isVoid());
    // A void var is how null is held in the document.
    EXPECT_TRUE (section (d, "audio_context")["host_bpm_last_seen"].isVoid());
    EXPECT_EQ ((double) section (d, "audio_context")["sample_rate_hz"], 48000.0);
    EXPECT_TRUE (section (d, "plugin")["build_type"].isVoid());
    EXPECT_TRUE (section (d, "plugin")["build_commit"].isVoid());
    EXPECT_TRUE (section (d, "gpu")["opengl_renderer"].isVoid());
    EXPECT_EQ (section (d, "gpu")["opengl_validation_status"].toString(), "NotTested");

    // Even in full mode a standalone build gives no description and no path of a host.
    EXPECT_EQ (keysOf (section (d, "host")), juce::StringArray ({ "type" }));
    EXPECT_EQ (section (d, "host")["type"].toString(), "Standalone");

    // A volume that cannot be found still gets its entry, with its flag false, and a path without
    // a home or user folder in it stays as written.
    const auto disk = (*section (d, "disks").getArray())[0];
    EXPECT_FALSE ((bool) disk["is_removable"]);
    EXPECT_EQ (disk["path_sanitised"].toString(), "/no/such/volume/anywhere");
}

//==================================================================================================
TEST (DiagnosticsReportText, RendersSectionsAsAlignedIndentedLines)
{
    const auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The var returned below shares ownership by reference count, so the raw pointer needs no
        // delete. Properties keep the order of the list, which decides the order of the expected
        // lines.
        auto* o = new juce::DynamicObject();
        for (const auto& [k, v] : properties)
            o->setProperty (k, v);
        return juce::var (o);
    };

    // The header's time is written in local time with its offset; under UTC that gives the "Z" at
    // its end.
    ScopedTimeZone utc ("UTC");

    DiagnosticsDocument d;
    // Months count from 0, so 2 is March, and the final false says the fields are UTC. This number
    // feeds the header line, while the report section prints its own string.
    d.generatedAtMs = juce::Time (2025, 2, 7, 14, 5, 9, 123, false).toMilliseconds();
    // The sections stand in another order than they are printed in, and plugin, host, gpu and os
    // are left out: the text must follow its fixed order and show "(unknown)" for those. The bare
    // number under memory and the string among the displays check values that are not objects.
    d.root = object ({
        { "report", object ({ { "generated_at_iso", "2025-03-07T14:05:09.123Z" }, { "privacy_mode", "standard" }, { "schema_version", 1 } }) },
        { "audio_context", object ({ { "sample_rate_hz", 48000.0 }, { "host_bpm_last_seen", {} }, { "inputs", juce::Array<juce::var>() } }) },
        { "cpu", object ({ { "nominal_mhz", 2400 }, { "features", object ({ { "sse2", true }, { "avx512f", false } }) } }) },
        { "identity", object ({ { "redacted", true } }) },
        { "displays", juce::Array<juce::var> { object ({ { "is_main", true }, { "scale", 1.5 } }), "loose" } },
        { "disks", juce::Array<juce::var> { object ({ { "free_bytes", (juce::int64) 1048576 }, { "total_bytes", 1000 }, { "label", "" } }) } },
        { "memory", 3 },
    });

    // Names are padded to the longest in their group: "generated_at_iso" has 16 characters, so
    // "privacy_mode" with 12 gets four more spaces. Lines for nested objects and arrays have no
    // padding. Fields ending in "_bytes" add a readable size: 1048576 is 1024 * 1024, so 1.0 MB,
    // while 1000 is below 1024 and stays in bytes. A double keeps its ".0", and an empty label
    // leaves the space after its colon.
    const juce::StringArray expected {
        "Lumisca Diagnostic Report",
        "=========================",
        "Generated:    2025-03-07T14:05:09.123Z",
        "Privacy mode: standard",
        "", "[report]",
        "  generated_at_iso : 2025-03-07T14:05:09.123Z",
        "  privacy_mode     : standard",
        "  schema_version   : 1",
        "", "[plugin]", "  value: (unknown)",
        "", "[host]", "  value: (unknown)",
        "", "[audio_context]",
        "  sample_rate_hz     : 48000.0",
        "  host_bpm_last_seen : (unknown)",
        "  inputs: []",
        "", "[cpu]",
        "  nominal_mhz : 2400",
        "  features:",
        "    sse2    : yes",
        "    avx512f : no",
        "", "[memory]", "  value: 3",
        "", "[gpu]", "  value: (unknown)",
        "", "[os]", "  value: (unknown)",
        "", "[identity]", "  redacted : yes",
        "", "[displays]",
        "  -",
        "    is_main : yes",
        "    scale   : 1.5",
        "  - loose",
        "", "[disks]",
        "  -",
        "    free_bytes  : 1048576 (1.0 MB)",
        "    total_bytes : 1000 (1000 bytes)",
        "    label       : ",
    };

    // Joining puts newlines between the lines only, so the text must not end with one.
    EXPECT_EQ (formatDiagnosticsText (d), expected.joinIntoString ("\n"));

    // Without a root only the header remains; full mode says so.
    DiagnosticsDocument empty;
    empty.privacyMode = DiagnosticsPrivacy::full;
    empty.generatedAtMs = d.generatedAtMs;
    // This differs from a root that lacks some sections: with no root at all, not even the section
    // headings appear.
    EXPECT_EQ (formatDiagnosticsText (empty), "Lumisca Diagnostic Report\n=========================\n"
                                              "Generated:    2025-03-07T14:05:09.123Z\nPrivacy mode: full");
}

TEST (DiagnosticsReportText, AWholeStandardReportShowsNoIdentity)
{
    // Unlike the hand-made document above, this one holds the real facts of the machine, which is
    // where a name could slip through.
    const auto text = formatDiagnosticsText (buildDiagnosticsJson (DiagnosticsPrivacy::standard, makeContext()));
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    EXPECT_TRUE (text.contains ("\n[identity]\n  redacted : yes\n"));
    EXPECT_FALSE (text.contains (home));
    EXPECT_FALSE (text.contains (juce::SystemStats::getComputerName()));
   #if defined (_WIN32)   // the tests' home is a temporary folder; Windows' own home stays where it is
    // Disks are the last section and, in standard mode, the sanitised path is the last field of a
    // disk, so the whole report ends with it.
    EXPECT_TRUE (text.endsWith ("\n    path_sanitised : " + sanitisePath (TestEnvironment::getHome().getFullPathName())));
    EXPECT_TRUE (text.contains ("\\<user>\\")) << text;
   #else
    EXPECT_TRUE (text.endsWith ("\n    path_sanitised : ~"));
   #endif
}

//==================================================================================================
TEST (DiagnosticsReportFile, NamesFilesByTimeAndEndsLinesWithCrLf)
{
    {
        ScopedTimeZone utc ("UTC");
        // Colons are not allowed in Windows file names, so the time uses hyphens.
        EXPECT_EQ (DiagnosticsReportFile::makeFileName (juce::Time (2025, 2, 7, 14, 5, 9, 123, false)),
                   "system-diagnostics-2025-03-07_14-05-09.123Z.txt");
        // Milliseconds are padded to three digits, 5 becoming 005, which keeps names from the same
        // second in order of time when sorted.
        EXPECT_EQ (DiagnosticsReportFile::makeFileName (juce::Time (2025, 2, 7, 14, 5, 9, 5, false)),
                   "system-diagnostics-2025-03-07_14-05-09.005Z.txt");
    }
    {
        // POSIX zone strings count westwards, so "CET-1" is one hour ahead of UTC: 13:05 becomes
        // 14:05 with the offset +01-00. The string has no summer time rule, so the date does not
        // affect the offset.
        ScopedTimeZone vienna ("CET-1");
        EXPECT_EQ (DiagnosticsReportFile::makeFileName (juce::Time (2025, 2, 7, 13, 5, 9, 123, false)),
                   "system-diagnostics-2025-03-07_14-05-09.123+01-00.txt");
    }

    // An existing CR LF must not grow a second CR, an empty line must survive, and no line end is
    // added after the last line.
    EXPECT_EQ (DiagnosticsReportFile::withCrLfLineEnds ("a\nb\r\nc\n\nd"), "a\r\nb\r\nc\r\n\r\nd");
}

TEST (DiagnosticsReportFile, NeverOverwritesAReportAndSaysWhyASaveFailed)
{
    // The random name gives a folder that does not exist yet, so saving has to create it, and
    // files from an earlier run cannot upset the count below.
    const auto folder = TestEnvironment::getHome().getChildFile ("reports-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    // Taken once and passed to both saves: two clock readings could differ by a millisecond, and
    // the names would then not collide.
    const auto time = juce::Time::getCurrentTime();

    // Two reports in the same millisecond land in two files; neither replaces the other.
    const auto first = DiagnosticsReportFile::saveAsNewFile ("first\nreport", folder, time);
    const auto second = DiagnosticsReportFile::saveAsNewFile ("second\nreport", folder, time);

    ASSERT_TRUE (first.result.wasOk()) << first.result.getErrorMessage();
    ASSERT_TRUE (second.result.wasOk()) << second.result.getErrorMessage();
    EXPECT_EQ (first.file.getFileName(), DiagnosticsReportFile::makeFileName (time));
    EXPECT_NE (first.file, second.file);
    // The number goes before the extension, so the second report is still a text file.
    EXPECT_TRUE (second.file.getFileName().endsWith ("-2.txt"));

    juce::MemoryBlock bytes;
    // Read as raw bytes because loading as a string would skip a byte-order mark and hide it.
    ASSERT_TRUE (first.file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "first\r\nreport");   // UTF-8, no byte-order mark
    EXPECT_EQ (second.file.loadFileAsString(), "second\r\nreport");
    // Exactly two entries also means that saving left no visible temporary file behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 2);

    // A file where the folder should be: the reason comes back with the path meant.
    const auto blocked = TestEnvironment::getHome().getChildFile ("blocked-reports");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    // No folder can be made where a file of that name stands. The result still carries the file it
    // was meant to write, so a message can name the place.
    const auto failed = DiagnosticsReportFile::saveAsNewFile ("x", blocked, time);
    EXPECT_TRUE (failed.result.failed());
    EXPECT_TRUE (failed.result.getErrorMessage().isNotEmpty());
    EXPECT_EQ (failed.file.getParentDirectory(), blocked);
    // The failed save must leave the file in its way untouched.
    EXPECT_EQ (blocked.loadFileAsString(), "not a folder");

    // Writing to a given file meets the same obstacle one step later, as its parent is not a
    // folder, and must also give a reason.
    const auto written = DiagnosticsReportFile::write ("x", blocked.getChildFile ("report.txt"));
    EXPECT_TRUE (written.failed());
    EXPECT_TRUE (written.getErrorMessage().isNotEmpty());

    EXPECT_TRUE (DiagnosticsReportFile::write ("x", folder).failed()) << "a folder is never replaced by a report";
}
