/*
 * Checks how the facts of a graphics context are judged and how a single judgement answers several
 * callers. The verdict tests pass facts straight to the judging functions and compare the report
 * texts. The probe tests let FakeGLThread stand in for the GL thread: it keeps the test the probe
 * hands out until the test body runs it, drops it or leaves it lying. Answers come back through
 * the message thread, so a body has to pump messages before it reads what Answers has recorded.
 * The setting is read through a shared string, which a body may change between two requests.
 */
#include "core/OpenGLCapabilityTest.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace TessvaneDSP;

namespace
{
    // The probes here share this one lock. As a function-local static it is built on first use and
    // outlives them, since they are locals of the tests.
    juce::CriticalSection& testLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    // Facts that pass: major version 4, entry points loaded and a renderer other than GDI Generic.
    // The fields left out keep their defaults, which the reports below show as OK for drawing and
    // screen.
    const OpenGLFacts mesa { "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", true };

    /** Stands in for a context's GL thread: keeps the tests handed to it until told to run or
        drop them. */
    class FakeGLThread
    {
    public:
        // The returned function holds a plain pointer to this object, so the object must outlive
        // it. Launchers made by separate calls share one counter and one queue.
        OpenGLCapabilityProbe::Launcher launcher()
        {
            return [this] (std::shared_ptr<OpenGLCapabilityProbe::PendingTest> test)
            {
                // Counted before the context check, so a refused launch counts as well.
                ++launches;

                if (! hasContext)
                    return false;

                // The queue takes over this reference. Clearing the queue must release the test
                // for good, which is how the dropped case is brought about.
                queued.push_back (std::move (test));
                return true;
            };
        }

        // Runs the tests on a real second thread and waits for it to end. The probe has its result
        // when this returns, but the callers have no answer until messages are pumped.
        void runQueued (const OpenGLFacts& facts)
        {
            // Moving the queue out leaves it empty, so a later call does not run the same tests
            // twice.
            auto tests = std::move (queued);
            std::thread glThread ([&] { for (auto& t : tests) t->run (facts); tests.clear(); });
            glThread.join();
        }

        void dropQueued()   { queued.clear(); }

        int launches = 0;
        bool hasContext = true;
        std::vector<std::shared_ptr<OpenGLCapabilityProbe::PendingTest>> queued;
    };

    /** Records which callback got which answer, in order. */
    struct Answers
    {
        // The callback copies the name but points back at this object, so answers still on their
        // way must be delivered before it goes out of scope.
        OpenGLCapabilityProbe::Callback callback (const juce::String& name)
        {
            return [this, name] (OpenGLStatus status) { received.push_back ({ name, status }); };
        }

        std::vector<std::pair<juce::String, OpenGLStatus>> received;
    };

    // Gives late messages time to arrive. Without it, a second answer to the same caller could
    // come after the count was checked and go unseen.
    void pumpBriefly (int milliseconds = 50)
    {
        TestEnvironment::pumpMessagesFor (milliseconds);
    }

    struct ProbeWithMode
    {
        // The lambda shares ownership of the string, so the probe's next reading sees what a test
        // has written through mode.
        explicit ProbeWithMode (juce::String initialMode = "auto", int timeoutMs = 5000)
            : mode (std::make_shared<juce::String> (initialMode)),
              probe (testLock(), [m = mode] { return *m; }, timeoutMs) {}

        // Must stay declared before probe: members are initialised in this order, and the probe's
        // lambda copies this pointer.
        std::shared_ptr<juce::String> mode;
        OpenGLCapabilityProbe probe;
    };
}

//==================================================================================================
TEST (OpenGLVerdict, DependsOnEntryPointRendererAndVersionAlone)
{
    struct Case { OpenGLFacts facts; bool passed; };
    // The failing rows break one rule each: "OpenGL ES" and "Unknown" hold no number and count as
    // major 0, "1.5.0" gives 1, which is below 2, "GDI Generic" fails in spite of version 4.5, and
    // the "4.6" row lacks only its entry points.
    const Case cases[] =
    {
        { mesa, true },
        { { "Adreno", "OpenGL ES 3.2 V@415.0", true }, true },
        { { "Adreno", "OpenGL ES", true }, false },
        { { "Radeon", "2.1 ATI-4.6", true }, true },
        { { "Radeon", "1.5.0", true }, false },
        { { "GDI Generic", "4.5", true }, false },
        { { "gdi generic", "4.5", true }, true },          // the renderer check is case-sensitive
        { { "Radeon", "4.6", false }, false },
        { { "Unknown", "Unknown", true }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (judgeOpenGLCapability (c.facts).passed, c.passed) << c.facts.renderer << " / " << c.facts.version;
}

TEST (OpenGLVerdict, ReportOfAContextFailingAllThreeChecks)
{
    // All three checks fail at once, yet each keeps its own line in the report: judging does not
    // stop at the first failure.
    const auto verdict = judgeOpenGLCapability ({ "GDI Generic", "1.1.0", false });

    EXPECT_FALSE (verdict.passed);
    EXPECT_EQ (verdict.report, "OpenGL Validation Results\n"
                               "=========================\n"
                               "Renderer: GDI Generic\n"
                               "Version: 1.1.0\n"
                               "Extensions loaded: NO - FAIL\n"
                               "GDI Generic check: FAIL (unusable)\n"
                               "Version >= 2.0: NO - FAIL\n"
                               "Drawing check: OK\n"
                               "Screen check: OK\n"
                               "Overall: FAILED");

    EXPECT_TRUE (judgeOpenGLCapability (mesa).report.endsWith ("Extensions loaded: Yes\nGDI Generic check: OK\nVersion >= 2.0: Yes\nDrawing check: OK\nScreen check: OK\nOverall: PASSED"));
}

TEST (OpenGLVerdict, AContextThatDrawsNothingOrIsNeverShownFails)
{
    // A black window: the context draws nothing, or draws and swaps into a window the screen never
    // shows. A screen that cannot be read there (another window in front) says nothing against it.
    struct Case { bool draws; OpenGLScreenCheck screen; bool passed; const char* reportEnd; };
    const Case cases[] =
    {
        { false, OpenGLScreenCheck::shown, false, "Drawing check: FAIL (nothing drawn)\nScreen check: OK\nOverall: FAILED" },
        { true, OpenGLScreenCheck::notShown, false, "Drawing check: OK\nScreen check: FAIL (window stays blank)\nOverall: FAILED" },
        { true, OpenGLScreenCheck::notReadable, true, "Drawing check: OK\nScreen check: not readable\nOverall: PASSED" },
    };

    for (const auto& c : cases)
    {
        // Starting from facts that pass means a failure can come only from the two fields set
        // here.
        auto facts = mesa;
        facts.drawsPixels = c.draws;
        facts.screen = c.screen;
        const auto verdict = judgeOpenGLCapability (facts);
        EXPECT_EQ (verdict.passed, c.passed) << verdict.report;
        EXPECT_TRUE (verdict.report.endsWith (c.reportEnd)) << verdict.report;
    }
}

TEST (OpenGLVerdict, MajorVersionIsTheLeadingIntegerAfterAnESPrefix)
{
    struct Case { const char* version; int major; };

    // The prefix is taken off only in this letter case and with its blank: "OpenGL ES 3.2" leaves
    // "3.2" and gives 3, while "OpenGL ES3.2" and "opengl es 3.2" still begin with a letter and
    // give 0. All leading digits count, so "10.1" gives 10, not 1.
    for (auto c : { Case { "4.5 (Core Profile) Mesa 22.3.6", 4 }, Case { "OpenGL ES 3.2", 3 }, Case { "OpenGL ES", 0 },
                    Case { "OpenGL ES3.2", 0 }, Case { "opengl es 3.2", 0 }, Case { "1.1.0", 1 }, Case { "10.1", 10 },
                    Case { "Unknown", 0 }, Case { "", 0 } })
        EXPECT_EQ (getOpenGLMajorVersion (c.version), c.major) << "\"" << c.version << "\"";
}

TEST (OpenGLVerdict, StatusTexts)
{
    struct Case { int status; const char* text; };

    // Plain numbers pin the enumerators' values as well as their texts, so reordering OpenGLStatus
    // fails here. Values outside 0 to 4 read as "Unknown".
    for (auto c : { Case { 0, "Not tested" }, Case { 1, "Testing..." }, Case { 2, "OpenGL" }, Case { 3, "Software" },
                    Case { 4, "Software (user choice)" }, Case { 5, "Unknown" }, Case { -1, "Unknown" } })
        EXPECT_EQ (getOpenGLStatusText ((OpenGLStatus) c.status), c.text) << c.status;
}

//==================================================================================================
TEST (OpenGLProbe, TwoRequestsAreAnsweredInOrderAfterOneTest)
{
    ProbeWithMode p;
    FakeGLThread gl;
    Answers answers;

    p.probe.request (gl.launcher(), answers.callback ("first"));
    p.probe.request (gl.launcher(), answers.callback ("second"));
    EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Testing);
    // The second request joined the test already under way.
    EXPECT_EQ (gl.launches, 1);

    gl.runQueued (mesa);
    EXPECT_TRUE (answers.received.empty()) << "answers arrive through the message thread only";
    TestEnvironment::pumpMessagesUntil ([&] { return answers.received.size() >= 2; }, 2000);
    pumpBriefly();

    ASSERT_EQ (answers.received.size(), 2u);
    EXPECT_EQ (answers.received[0], std::make_pair (juce::String ("first"), OpenGLStatus::Passed));
    EXPECT_EQ (answers.received[1], std::make_pair (juce::String ("second"), OpenGLStatus::Passed));
    EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Passed);
    EXPECT_EQ (p.probe.getRenderer(), mesa.renderer);
    EXPECT_EQ (p.probe.getVersion(), mesa.version);
    EXPECT_TRUE (p.probe.getReport().endsWith ("Overall: PASSED"));

    // Later requests, the setting changed or not, get the stored result without a new test.
    *p.mode = "force_software";
    p.probe.request (gl.launcher(), answers.callback ("later"));
    // Even a stored result is not delivered inside request: the count stays at 2 until messages
    // are pumped.
    EXPECT_EQ (answers.received.size(), 2u);
    TestEnvironment::pumpMessagesUntil ([&] { return answers.received.size() >= 3; }, 2000);
    EXPECT_EQ (answers.received.back(), std::make_pair (juce::String ("later"), OpenGLStatus::Passed));
    EXPECT_EQ (gl.launches, 1);
}

TEST (OpenGLProbe, ACallbackMayAskAgain)
{
    ProbeWithMode p;
    FakeGLThread gl;
    Answers answers;

    // The callback calls back into the probe that is answering it. The queue is run just once, so
    // the inner request can only be answered from the stored result; a second test would sit in
    // the queue unrun.
    p.probe.request (gl.launcher(), [&] (OpenGLStatus) { p.probe.request (gl.launcher(), answers.callback ("again")); });
    gl.runQueued (mesa);

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! answers.received.empty(); }, 2000));
    EXPECT_EQ (answers.received[0].second, OpenGLStatus::Passed);
}

TEST (OpenGLProbe, ForceSoftwareInAnyLetterCaseDisablesTheTest)
{
    struct Case { const char* mode; OpenGLStatus status; int launches; };

    // Only letter case is ignored. A blank before or after the word makes it a different setting,
    // and the test is launched as usual.
    for (auto c : { Case { "force_software", OpenGLStatus::Disabled, 0 }, Case { "FORCE_SOFTWARE", OpenGLStatus::Disabled, 0 },
                    Case { "Force_Software", OpenGLStatus::Disabled, 0 }, Case { " force_software", OpenGLStatus::Testing, 1 },
                    Case { "force_software ", OpenGLStatus::Testing, 1 }, Case { "force_opengl", OpenGLStatus::Testing, 1 } })
    {
        ProbeWithMode p (c.mode);
        FakeGLThread gl;
        Answers answers;

        p.probe.request (gl.launcher(), answers.callback ("a"));
        p.probe.request (gl.launcher(), answers.callback ("b"));
        EXPECT_EQ (p.probe.getStatus(), c.status) << c.mode;
        EXPECT_EQ (gl.launches, c.launches) << c.mode;

        if (c.status == OpenGLStatus::Disabled)
        {
            TestEnvironment::pumpMessagesUntil ([&] { return answers.received.size() >= 2; }, 2000);
            ASSERT_EQ (answers.received.size(), 2u) << c.mode;
            EXPECT_EQ (answers.received[0].second, OpenGLStatus::Disabled);
            EXPECT_EQ (answers.received[1].second, OpenGLStatus::Disabled);
        }

        // In the Testing rows both callers are still waiting. Dropping the test ends it, and
        // pumping delivers their answers while the object they write to still exists.
        gl.dropQueued();
        pumpBriefly (20);
    }
}

TEST (OpenGLProbe, WithoutAUsableContextTheResultIsFailed)
{
    for (bool nullContext : { true, false })
    {
        ProbeWithMode p;
        FakeGLThread gl;
        gl.hasContext = false;
        Answers answers;

        // The cast selects the overload that takes a context rather than a launcher. Both ways
        // must end alike.
        if (nullContext)
            p.probe.request (static_cast<juce::OpenGLContext*> (nullptr), answers.callback ("a"));
        else
            p.probe.request (gl.launcher(), answers.callback ("a"));

        // Status and report are set before request returns, although the answer itself still
        // travels through the message thread.
        EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Failed);
        EXPECT_EQ (p.probe.getReport(), "OpenGL context not available");
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! answers.received.empty(); }, 2000));
        pumpBriefly();
        ASSERT_EQ (answers.received.size(), 1u);
        EXPECT_EQ (answers.received[0].second, OpenGLStatus::Failed);
    }
}

TEST (OpenGLProbe, ATestDroppedUnrunEndsAsFailedAndAnswersEveryoneOnce)
{
    ProbeWithMode p;
    FakeGLThread gl;
    Answers answers;

    p.probe.request (gl.launcher(), answers.callback ("first"));
    p.probe.request (gl.launcher(), answers.callback ("second"));
    // Nothing has run, so releasing the test is itself what has to produce the result; otherwise
    // both callers would wait for the timeout.
    gl.dropQueued();

    TestEnvironment::pumpMessagesUntil ([&] { return answers.received.size() >= 2; }, 2000);
    pumpBriefly (100);

    ASSERT_EQ (answers.received.size(), 2u);
    EXPECT_EQ (answers.received[0], std::make_pair (juce::String ("first"), OpenGLStatus::Failed));
    EXPECT_EQ (answers.received[1], std::make_pair (juce::String ("second"), OpenGLStatus::Failed));
    EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Failed);
    EXPECT_TRUE (p.probe.getReport().contains ("dropped")) << p.probe.getReport();
}

TEST (OpenGLProbe, ATestThatNeverReportsTimesOutAndALateResultChangesNothing)
{
    ProbeWithMode p ("auto", 200);
    FakeGLThread gl;
    Answers answers;

    // The queue keeps the test alive, neither run nor dropped, so that only the 200 ms timeout can
    // end it.
    p.probe.request (gl.launcher(), answers.callback ("first"));
    p.probe.request (gl.launcher(), answers.callback ("second"));

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answers.received.size() >= 2; }, 3000));
    EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Failed);
    EXPECT_TRUE (p.probe.getReport().contains ("no result within 200 ms")) << p.probe.getReport();

    // These facts would pass, but the callers have already been told Failed. The late verdict must
    // neither change the status nor answer them again.
    gl.runQueued (mesa);
    pumpBriefly (100);
    EXPECT_EQ (answers.received.size(), 2u);
    EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Failed);
}

TEST (OpenGLProbe, ForceSoftwareDuringATestIsOverwrittenByItsResult)
{
    ProbeWithMode p;
    FakeGLThread gl;
    Answers answers;

    p.probe.request (gl.launcher(), answers.callback ("first"));
    *p.mode = "force_software";
    // This caller is answered Disabled at once and does not join the running test, which still
    // belongs to "first".
    p.probe.request (gl.launcher(), answers.callback ("second"));
    EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Disabled);

    gl.runQueued (mesa);
    TestEnvironment::pumpMessagesUntil ([&] { return answers.received.size() >= 2; }, 2000);

    ASSERT_EQ (answers.received.size(), 2u);
    // The order is the reverse of the requests: "second" did not have to wait for the test. The
    // result then replaces Disabled with Passed.
    EXPECT_EQ (answers.received[0], std::make_pair (juce::String ("second"), OpenGLStatus::Disabled));
    EXPECT_EQ (answers.received[1], std::make_pair (juce::String ("first"), OpenGLStatus::Passed));
    EXPECT_EQ (p.probe.getStatus(), OpenGLStatus::Passed);
}
