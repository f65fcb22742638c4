/*
 * Gathers what a diagnostics report needs, renders it to text and runs such work away from the
 * message thread. makeDiagnosticsContext() first copies the processor, OpenGL, build and display
 * values into a plain context; gatherReport() then moves that context into a job, where
 * buildDiagnosticsReport() does the disk work. run() is the common path for every job: the work
 * returns a continuation, which is posted back to the message thread and called if its owner still
 * exists.
 */
#include "editor/DiagnosticsReportGatherer.h"

#include "core/DiagnosticsReportFile.h"
#include "core/FolderCreation.h"
#include "core/DiagnosticsReportText.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/SharedResources.h"

namespace
{
    juce::String openGLStatusName (TessvaneDSP::OpenGLStatus status)
    {
        using TessvaneDSP::OpenGLStatus;

        switch (status)
        {
            case OpenGLStatus::NotTested: return "NotTested";
            case OpenGLStatus::Testing:   return "Testing";
            case OpenGLStatus::Passed:    return "Passed";
            case OpenGLStatus::Failed:    return "Failed";
            case OpenGLStatus::Disabled:  return "Disabled";
        }

        // Reached only by a value outside the enumerators above. Without a default case, compilers
        // can warn when a new enumerator is not handled.
        return "Unknown";
    }

    juce::String wrapperTypeName (juce::AudioProcessor::WrapperType type)
    {
        switch (type)
        {
            case juce::AudioProcessor::wrapperType_VST3:       return "VST3";
            case juce::AudioProcessor::wrapperType_AudioUnit:  return "AU";
            case juce::AudioProcessor::wrapperType_AAX:        return "AAX";
            case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
            default:                                           return "Unknown";
        }
    }

    template <typename T>
    std::optional<T> whenAtLeast (T value, T minimum)
    {
        // The minimum decides whether zero counts as known: a block size of 0 becomes empty, while
        // 0 input channels is kept as a real answer.
        return value >= minimum ? std::optional<T> (value) : std::nullopt;
    }
}

DiagnosticsContext makeDiagnosticsContext (LumiscaAudioProcessor& processor, bool openGLAttached, const juce::String& buildText)
{
    using TessvaneDSP::SharedResources;

    DiagnosticsContext c;

    // A rate of zero or less means there is none to report, so the field keeps its default; the
    // tempo below is treated the same way.
    if (const auto rate = processor.currentSampleRate.load(); rate > 0.0)
        c.sampleRate = rate;
    c.blockSize = whenAtLeast (processor.getBlockSize(), 1);
    c.inputChannels = whenAtLeast (processor.getTotalNumInputChannels(), 0);
    c.outputChannels = whenAtLeast (processor.getTotalNumOutputChannels(), 0);
    if (const auto bpm = processor.lastHostBpm.load(); bpm > 0.0)
        c.hostTempo = bpm;

    c.openGLRenderer = SharedResources::getOpenGLRenderer();
    c.openGLVersion = SharedResources::getOpenGLVersion();
    c.openGLStatus = openGLStatusName (SharedResources::getOpenGLStatus());
    c.openGLAttached = openGLAttached;

    c.version = LUMISCA_VERSION_STRING;
    c.buildCommit = LUMISCA_COMMIT;
    c.buildConfig = LUMISCA_BUILD_CONFIG;
   #if JUCE_DEBUG
    c.isDebugBuild = true;
    c.buildTypeCode = 0;   // a developer's build
   #else
    c.buildTypeCode = 2;   // a release build
   #endif
    // The caller's text wins. The fallback is put together from the version, commit and
    // configuration, so those fields must be set before this line.
    c.buildDisplayString = buildText.isNotEmpty() ? buildText : "v" + c.version + " [" + c.buildCommit + "] " + c.buildConfig;

    c.wrapperType = wrapperTypeName (processor.wrapperType);
    c.standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        c.displays.push_back ({ display.isMain, display.totalArea.getWidth(), display.totalArea.getHeight(), display.scale, display.dpi });

    return c;
}

juce::String buildDiagnosticsReport (DiagnosticsContext context, bool includePersonalInfo)
{
    FolderCreation::make (DiagnosticsReportFile::getFolder());
    // The context is this function's own copy, so the caller's is untouched; any paths it already
    // held are replaced.
    context.diskPaths = { DiagnosticsReportFile::getUserFolder().getFullPathName() };

    // The privacy mode is applied while the JSON is built, so the text formatter sees just the
    // result.
    return formatDiagnosticsText (buildDiagnosticsJson (includePersonalInfo ? DiagnosticsPrivacy::full : DiagnosticsPrivacy::standard,
                                                        context));
}

void DiagnosticsReportGatherer::run (juce::Component& owner, std::function<Continuation()> backgroundWork)
{
    // The work runs on the worker thread and must not touch components. The SafePointer is made
    // here on the message thread, and the job only carries it along.
    worker.addJob ([safeOwner = juce::Component::SafePointer<juce::Component> (&owner), work = std::move (backgroundWork)]
    {
        auto then = work();
        juce::MessageManager::callAsync ([safeOwner, then = std::move (then)]
        {
            // Checked on the message thread, where components are deleted, so the owner cannot
            // vanish between the check and the call. An empty continuation is allowed and means
            // there is nothing left to do.
            if (safeOwner != nullptr && then)
                then();
        });
    });
}

void DiagnosticsReportGatherer::gatherReport (juce::Component& owner, DiagnosticsContext context, bool includePersonalInfo,
                                              std::function<void (const juce::String&)> done)
{
    run (owner, [context = std::move (context), includePersonalInfo, done = std::move (done)]() -> Continuation
    {
        auto text = buildDiagnosticsReport (context, includePersonalInfo);
        // Both are captured by value because the continuation runs after this job has returned.
        return [done, text] { done (text); };
    });
}
