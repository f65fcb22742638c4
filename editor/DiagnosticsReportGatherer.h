#pragma once

#include "core/DiagnosticsReport.h"
#include "ui_kit/SerialJobThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LumiscaAudioProcessor;

/** What the editor knows for a diagnostics report, read now: the processor's audio values, the
    OpenGL test's texts, the build, the wrapper and the displays. Message thread. */
DiagnosticsContext makeDiagnosticsContext (LumiscaAudioProcessor&, bool openGLAttached, const juce::String& buildText);

/** The report text for a context: makes the diagnostics folder, adds the per-user folder as the
    one disk and renders the document. Reads disks: background thread. */
juce::String buildDiagnosticsReport (DiagnosticsContext, bool includePersonalInfo);

/** Runs report work off the message thread, one job after another, for one component.

    run() takes the background work, which returns what to do next on the message thread; that
    continuation is posted holding a SafePointer to the owner and is dropped once the owner is
    gone. Destroying the gatherer waits for a running job to end.

    Threads: construct, run and destroy on the message thread.
*/
class DiagnosticsReportGatherer
{
public:
    using Continuation = std::function<void()>;

    void run (juce::Component& owner, std::function<Continuation()> backgroundWork);

    /** Builds the report text and hands it to `done` on the message thread. */
    void gatherReport (juce::Component& owner, DiagnosticsContext, bool includePersonalInfo,
                       std::function<void (const juce::String&)> done);

private:
    SerialJobThread worker { "Lumisca diagnostics report" };
};
