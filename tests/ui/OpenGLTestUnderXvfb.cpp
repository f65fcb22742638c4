#include "core/OpenGLCapabilityTest.h"
#include "core/SharedResources.h"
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

    /** A small on-screen component with an OpenGL context, as an editor would have. */
    struct ContextOnScreen
    {
        ContextOnScreen()
        {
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

        juce::Component component;
        juce::OpenGLContext context;
        bool attached = false;
    };
}

TEST (OpenGLUnderXvfb, TheMesaContextPassesAndItsFactsAreKept)
{
    ContextOnScreen screen;
    ASSERT_TRUE (screen.attached) << "no native OpenGL context came up";

    OpenGLCapabilityProbe probe (probeLock(), [] { return juce::String ("auto"); });
    std::vector<OpenGLStatus> answers;
    probe.request (&screen.context, [&] (OpenGLStatus s) { answers.push_back (s); });
    probe.request (&screen.context, [&] (OpenGLStatus s) { answers.push_back (s); });

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answers.size() >= 2; }, 10000));
    EXPECT_EQ (answers[0], OpenGLStatus::Passed) << probe.getReport();
    EXPECT_EQ (answers[1], OpenGLStatus::Passed);
    EXPECT_NE (probe.getRenderer(), "Unknown");
    EXPECT_GE (getOpenGLMajorVersion (probe.getVersion()), 2) << probe.getVersion();
    EXPECT_TRUE (probe.getReport().endsWith ("Overall: PASSED")) << probe.getReport();
    // The frame it swapped was read back from the screen itself, not just taken for shown.
    EXPECT_TRUE (probe.getReport().contains ("Screen check: OK")) << probe.getReport();
    std::cout << "      renderer: " << probe.getRenderer() << ", version: " << probe.getVersion() << std::endl;
}

TEST (OpenGLUnderXvfb, TheProcessWideTestRunsOnceOnTheFirstContext)
{
    ContextOnScreen screen;
    ASSERT_TRUE (screen.attached);

    std::vector<OpenGLStatus> answers;
    SharedResources::requestOpenGLStatus (&screen.context, [&] (OpenGLStatus s) { answers.push_back (s); });
    SharedResources::requestOpenGLStatus (nullptr, [&] (OpenGLStatus s) { answers.push_back (s); });

    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answers.size() >= 2; }, 10000));
    EXPECT_EQ (answers[0], OpenGLStatus::Passed) << SharedResources::getOpenGLReport();
    EXPECT_EQ (answers[1], OpenGLStatus::Passed);
    EXPECT_EQ (SharedResources::getOpenGLStatus(), OpenGLStatus::Passed);
    EXPECT_EQ (SharedResources::getOpenGLStatusText (SharedResources::getOpenGLStatus()), "OpenGL");
    EXPECT_TRUE (SharedResources::getOpenGLRenderer().isNotEmpty());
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
