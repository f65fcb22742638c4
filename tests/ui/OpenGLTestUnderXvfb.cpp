#include "core/LumiscaAudioProcessor.h"
#include "core/OpenGLCapabilityTest.h"
#include "core/OpenGLWindowReadback.h"
#include "core/SharedResources.h"
#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_opengl/juce_opengl.h>

using namespace TessvaneDSP;

namespace
{
    juce::CriticalSection& probeLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    /** A small on-screen component with an OpenGL context, as an editor would have. It paints
        itself in one colour, which the context draws as it draws an editor. */
    struct ContextOnScreen
    {
        ContextOnScreen()
        {
            component.setOpaque (true);
            component.setSize (240, 160);
            component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            component.setVisible (true);
            context.attachTo (component);
            attached = TestEnvironment::pumpMessagesUntil ([this] { return context.isAttached(); }, 5000);
        }

        ~ContextOnScreen()
        {
            context.detach();
            component.removeFromDesktop();
        }

        struct Painted final : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (colour.load())); }   // GL thread

            std::atomic<juce::uint32> colour { 0xff3c3c46u };
        };

        Painted component;
        juce::OpenGLContext context;
        bool attached = false;
    };

    /** The same colour within a few steps per channel (a screen may have fewer bits). */
    bool isNear (juce::Colour read, juce::Colour expected)
    {
        return std::abs ((int) read.getRed() - (int) expected.getRed()) <= 8
            && std::abs ((int) read.getGreen() - (int) expected.getGreen()) <= 8
            && std::abs ((int) read.getBlue() - (int) expected.getBlue()) <= 8;
    }

    /** Whether the frames an attached context draws the usual way keep reaching the screen: the
        component is painted in a new colour, and what the screen shows near the window's corner
        (away from the capability test's patch in the middle) is read on the GL thread until it
        is that colour. A window system that showed the first frame and none since keeps
        showing the old colour. */
    bool framesReachTheScreen (ContextOnScreen& screen)
    {
        const juce::Colour repainted (0xffd2641eu);
        screen.component.colour = repainted.getARGB();
        screen.component.repaint();

        // 0: the screen showed something else (read again), -1: a read is on its way, 1: seen.
        const auto seen = std::make_shared<std::atomic<int>> (0);

        return TestEnvironment::pumpMessagesUntil ([&]
        {
            if (seen->load() == 0)
            {
                *seen = -1;
                screen.context.executeOnGLThread ([seen, repainted] (juce::OpenGLContext&)
                {
                    const auto pixel = OpenGLWindowReadback::readShownPixel ({ 20, 20 });
                    *seen = pixel.has_value() && isNear (*pixel, repainted) ? 1 : 0;
                }, false);
            }

            return seen->load() == 1;
        });
    }

    /** What the test must conclude on this screen, and what its report then says of it. */
    struct Expected
    {
        OpenGLStatus status;
        const char* screenCheck;
    };

    Expected expectedOn (ContextOnScreen& screen)
    {
        const auto reached = framesReachTheScreen (screen);
       #if JUCE_LINUX
        // The virtual display's Mesa draws into the window itself: here the test must pass.
        EXPECT_TRUE (reached) << "the repainted frame never reached the screen";
       #endif
        return reached ? Expected { OpenGLStatus::Passed, "Screen check: OK" }
                       : Expected { OpenGLStatus::Failed, "Screen check: FAIL (window stays blank)" };
    }
}

// Where the window system does not keep showing what an OpenGL context swaps, the test fails and
// the editor draws in software; where the frames show, it passes. Either way its facts are kept.
TEST (OpenGLUnderXvfb, TheOutcomeFollowsWhatTheScreenShowsAndTheFactsAreKept)
{
    ContextOnScreen screen;
    ASSERT_TRUE (screen.attached) << "no native OpenGL context came up";
    const auto expected = expectedOn (screen);

    OpenGLCapabilityProbe probe (probeLock(), [] { return juce::String ("auto"); });
    std::vector<OpenGLStatus> answers;
    probe.request (&screen.context, [&] (OpenGLStatus s) { answers.push_back (s); });
    probe.request (&screen.context, [&] (OpenGLStatus s) { answers.push_back (s); });

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answers.size() >= 2; }, 10000));
    EXPECT_EQ (answers[0], expected.status) << probe.getReport();
    EXPECT_EQ (answers[1], expected.status);
    EXPECT_NE (probe.getRenderer(), "Unknown");
    EXPECT_GE (getOpenGLMajorVersion (probe.getVersion()), 2) << probe.getVersion();
    // Everything else about the context passes: only the screen decides.
    EXPECT_TRUE (probe.getReport().contains ("Drawing check: OK")) << probe.getReport();
    EXPECT_TRUE (probe.getReport().contains (expected.screenCheck)) << probe.getReport();
    EXPECT_TRUE (probe.getReport().endsWith (expected.status == OpenGLStatus::Passed ? "Overall: PASSED" : "Overall: FAILED"))
        << probe.getReport();
    std::cout << "      renderer: " << probe.getRenderer() << ", version: " << probe.getVersion()
              << ", " << expected.screenCheck << std::endl;
}

TEST (OpenGLUnderXvfb, TheProcessWideTestRunsOnceOnTheFirstContext)
{
    ContextOnScreen screen;
    ASSERT_TRUE (screen.attached);
    const auto expected = expectedOn (screen);

    std::vector<OpenGLStatus> answers;
    SharedResources::requestOpenGLStatus (&screen.context, [&] (OpenGLStatus s) { answers.push_back (s); });
    SharedResources::requestOpenGLStatus (nullptr, [&] (OpenGLStatus s) { answers.push_back (s); });

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answers.size() >= 2; }, 10000));
    EXPECT_EQ (answers[0], expected.status) << SharedResources::getOpenGLReport();
    EXPECT_EQ (answers[1], expected.status);
    EXPECT_EQ (SharedResources::getOpenGLStatus(), expected.status);
    EXPECT_EQ (SharedResources::getOpenGLStatusText (SharedResources::getOpenGLStatus()),
               expected.status == OpenGLStatus::Passed ? "OpenGL" : "Software");
    EXPECT_TRUE (SharedResources::getOpenGLRenderer().isNotEmpty());

    // An editor opened now follows it: OpenGL, or software.
    LumiscaAudioProcessor processor;
    LumiscaAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return editor.footerPanel.getRendererStatus() == (int) expected.status; }));
    EXPECT_EQ (editor.usesOpenGL(), expected.status == OpenGLStatus::Passed);

    editor.removeFromDesktop();
}

TEST (OpenGLUnderXvfb, DetachingRightAfterTheRequestStillAnswersOnce)
{
    OpenGLCapabilityProbe probe (probeLock(), [] { return juce::String ("auto"); });
    int answers = 0;

    {
        ContextOnScreen screen;
        ASSERT_TRUE (screen.attached);
        probe.request (&screen.context, [&] (OpenGLStatus) { ++answers; });
    }

    // Either the context ran the test before it went, or it dropped it: never stuck in Testing.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answers > 0; }, 8000));
    TestEnvironment::pumpMessagesFor (200);
    EXPECT_EQ (answers, 1);
    EXPECT_NE (probe.getStatus(), OpenGLStatus::Testing);
}

// A child window of the same top-level window over the middle of the context's window (a host's
// overlay, another plug-in's view) hides what the context draws there: the screen says nothing
// about the context, so the test does not count it as a window that stays blank.
TEST (OpenGLUnderXvfb, AChildWindowOverTheProbedPatchDoesNotTurnOpenGLOff)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "under Wine the overlay is not found over the context's window at the middle: not shown there";
   #endif

    ContextOnScreen screen;
    ASSERT_TRUE (screen.attached);

    struct Overlay final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e8c50u)); }
    };

    Overlay overlay;
    overlay.setOpaque (true);
    overlay.setBounds (juce::Rectangle<int> (80, 60).withCentre (screen.component.getLocalBounds().getCentre()));
    overlay.addToDesktop (0, screen.component.getWindowHandle());
    overlay.setVisible (true);

    // What the screen shows at the middle, and at a corner the overlay leaves free; 1: told.
    const auto read = [&screen] (bool middle)
    {
        const auto told = std::make_shared<std::atomic<int>> (-1);
        screen.context.executeOnGLThread ([told, middle] (juce::OpenGLContext&)
        {
            const auto point = middle ? OpenGLWindowReadback::getCurrentWindowSize().getCentre() : juce::Point<int> (10, 10);
            *told = OpenGLWindowReadback::readShownPixel (point).has_value() ? 1 : 0;
        }, false);
        TestEnvironment::pumpMessagesUntil ([&] { return told->load() >= 0; });
        return told->load();
    };

    // The server shows the overlay some time after it was asked to: until then the middle is
    // the context's.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return read (true) == 0 && read (false) == 1; }, 5000))
        << "the screen under the overlay was taken for the context's (middle " << read (true)
        << "), or where nothing covers it the context's window was not (corner " << read (false) << ")";

    OpenGLCapabilityProbe probe (probeLock(), [] { return juce::String ("auto"); });
    std::vector<OpenGLStatus> answers;
    probe.request (&screen.context, [&] (OpenGLStatus s) { answers.push_back (s); });
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return ! answers.empty(); }, 10000));
    EXPECT_FALSE (probe.getReport().contains ("window stays blank")) << probe.getReport();
    EXPECT_EQ (answers[0], OpenGLStatus::Passed) << probe.getReport();

    overlay.removeFromDesktop();
}
