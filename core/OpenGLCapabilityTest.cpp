#include "core/OpenGLCapabilityTest.h"
#include "core/OpenGLWindowReadback.h"

#include <juce_events/juce_events.h>
#include <juce_opengl/juce_opengl.h>

#include <cstdlib>

namespace TessvaneDSP
{

juce::String getOpenGLStatusText (OpenGLStatus status)
{
    switch (status)
    {
        case OpenGLStatus::NotTested: return "Not tested";
        case OpenGLStatus::Testing:   return "Testing...";
        case OpenGLStatus::Passed:    return "OpenGL";
        case OpenGLStatus::Failed:    return "Software";
        case OpenGLStatus::Disabled:  return "Software (user choice)";
    }

    return "Unknown";
}

int getOpenGLMajorVersion (const juce::String& versionText)
{
    static const juce::String esPrefix ("OpenGL ES ");
    const auto text = versionText.startsWith (esPrefix) ? versionText.substring (esPrefix.length()) : versionText;
    return text.initialSectionContainingOnly ("0123456789").getIntValue();
}

OpenGLVerdict judgeOpenGLCapability (const OpenGLFacts& facts)
{
    const bool gdiGeneric = facts.renderer.contains ("GDI Generic");
    const bool versionOk = getOpenGLMajorVersion (facts.version) > 1;
    const auto screenText = facts.screen == OpenGLScreenCheck::shown    ? "OK"
                          : facts.screen == OpenGLScreenCheck::notShown ? "FAIL (window stays blank)"
                                                                        : "not readable";

    OpenGLVerdict verdict;
    verdict.passed = facts.entryPointLoaded && ! gdiGeneric && versionOk && facts.drawsPixels
                  && facts.screen != OpenGLScreenCheck::notShown;
    verdict.report = juce::String ("OpenGL Validation Results\n")
                   + "=========================\n"
                   + "Renderer: " + facts.renderer + "\n"
                   + "Version: " + facts.version + "\n"
                   + "Extensions loaded: " + (facts.entryPointLoaded ? "Yes" : "NO - FAIL") + "\n"
                   + "GDI Generic check: " + (gdiGeneric ? "FAIL (unusable)" : "OK") + "\n"
                   + "Version >= 2.0: " + (versionOk ? "Yes" : "NO - FAIL") + "\n"
                   + "Drawing check: " + (facts.drawsPixels ? "OK" : "FAIL (nothing drawn)") + "\n"
                   + "Screen check: " + screenText + "\n"
                   + "Overall: " + (verdict.passed ? "PASSED" : "FAILED");
    return verdict;
}

namespace
{
    /** The same colour within a few steps per channel (a window's buffer may have fewer bits). */
    bool isNear (juce::Colour read, juce::Colour expected)
    {
        return std::abs ((int) read.getRed() - (int) expected.getRed()) <= 8
            && std::abs ((int) read.getGreen() - (int) expected.getGreen()) <= 8
            && std::abs ((int) read.getBlue() - (int) expected.getBlue()) <= 8;
    }

    const juce::Colour probe (0xff28a0dcu);    // unusual, and far from black

    /** Clears a rectangle of the window's back buffer (from the window's top left) to the probe. */
    void clearWindowArea (juce::OpenGLContext& context, juce::Rectangle<int> area, int windowHeight)
    {
        using namespace juce::gl;
        context.extensions.glBindFramebuffer (GL_FRAMEBUFFER, context.getFrameBufferID());
        glEnable (GL_SCISSOR_TEST);
        glScissor (area.getX(), windowHeight - area.getBottom(), area.getWidth(), area.getHeight());
        glClearColor (probe.getFloatRed(), probe.getFloatGreen(), probe.getFloatBlue(), 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        glDisable (GL_SCISSOR_TEST);
    }

    /** True when a pixel cleared to the probe colour reads back as that colour, in a frame
        buffer of JUCE's and in the window's own back buffer. */
    bool drawsAndReadsBack (juce::OpenGLContext& context)
    {
        using namespace juce::gl;

        juce::OpenGLFrameBuffer frameBuffer;
        juce::PixelARGB drawn;

        if (! frameBuffer.initialise (context, 1, 1))
            return false;

        frameBuffer.clear (probe);
        const auto frameBufferDraws = frameBuffer.readPixels (&drawn, { 0, 0, 1, 1 }) && isNear (juce::Colour (drawn), probe);
        frameBuffer.release();

        clearWindowArea (context, { 0, 0, 1, 1 }, 1);

        GLubyte pixel[4] {};
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);

        return frameBufferDraws && isNear (juce::Colour (pixel[0], pixel[1], pixel[2]), probe);
    }

    /** Swaps a small patch of the probe colour into the middle of the window and watches the
        screen there: a window system can take the frame and never show it. The next frame the
        context draws covers the patch again. */
    OpenGLScreenCheck showsOnScreen (juce::OpenGLContext& context)
    {
        const auto size = OpenGLWindowReadback::getCurrentWindowSize();
        if (size.isEmpty())
            return OpenGLScreenCheck::notReadable;

        const auto centre = size.getCentre();
        clearWindowArea (context, juce::Rectangle<int> (5, 5).withCentre (centre), size.getHeight());
        context.swapBuffers();
        juce::gl::glFinish();

        // A compositor shows a swapped frame at one of its next refreshes.
        const auto deadline = juce::Time::getMillisecondCounter() + 1000;

        for (;;)
        {
            const auto shown = OpenGLWindowReadback::readShownPixel (centre);

            if (! shown.has_value())
                return OpenGLScreenCheck::notReadable;

            if (isNear (*shown, probe))
                return OpenGLScreenCheck::shown;

            if (juce::Time::getMillisecondCounter() > deadline)
                return OpenGLScreenCheck::notShown;

            juce::Thread::sleep (15);
        }
    }
}

OpenGLFacts readCurrentOpenGLFacts()
{
    const auto readText = [] (GLenum name) -> juce::String
    {
        if (const auto* text = juce::gl::glGetString (name))
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));

        return "Unknown";
    };

    OpenGLFacts facts;
    facts.renderer = readText (juce::gl::GL_RENDERER);
    facts.version = readText (juce::gl::GL_VERSION);
    facts.entryPointLoaded = juce::gl::glActiveTexture != nullptr;

    if (auto* context = juce::OpenGLContext::getCurrentContext())
    {
        facts.drawsPixels = drawsAndReadsBack (*context);
        facts.screen = showsOnScreen (*context);
    }
    else
    {
        facts.drawsPixels = false;
    }

    return facts;
}

//==================================================================================================
struct OpenGLCapabilityProbe::State
{
    State (juce::CriticalSection& lockToUse, std::function<juce::String()> modeReader, int timeoutMs)
        : lock (lockToUse), readOpenGLMode (std::move (modeReader)), reportTimeoutMs (timeoutMs) {}

    juce::CriticalSection& lock;
    const std::function<juce::String()> readOpenGLMode;
    const int reportTimeoutMs;

    std::atomic<OpenGLStatus> status { OpenGLStatus::NotTested };

    // Guarded by lock.
    juce::String report, renderer, version;
    std::vector<Callback> pendingCallbacks;
};

/** The one test of a probe: the callback of the request that started it and whether its answer
    has been delivered (the GL thread, a drop and the timeout may all try; only the first counts). */
struct OpenGLCapabilityProbe::PendingTest::Run
{
    std::shared_ptr<State> state;
    Callback firstCallback;
    std::atomic<bool> finished { false };

    // Message thread only: the wait for the GL thread, owned here so that a test still waiting
    // when the process ends leaves nothing behind.
    std::unique_ptr<juce::Timer> timeout;
};

namespace
{
    using Run = OpenGLCapabilityProbe::PendingTest::Run;

    void post (const OpenGLCapabilityProbe::Callback& callback, OpenGLStatus status)
    {
        if (callback)
            juce::MessageManager::callAsync ([callback, status] { callback (status); });
    }

    // Message thread. Stores the outcome, then answers the starter and every waiter in order.
    void finishTest (const std::shared_ptr<Run>& run, OpenGLStatus result,
                     const juce::String& report, const OpenGLFacts* facts)
    {
        if (run->finished.exchange (true))
            return;

        run->timeout.reset();
        auto& state = *run->state;
        std::vector<OpenGLCapabilityProbe::Callback> waiting;

        {
            const juce::ScopedLock sl (state.lock);
            state.report = report;

            if (facts != nullptr)
            {
                state.renderer = facts->renderer;
                state.version = facts->version;
            }

            state.status.store (result);
            waiting.swap (state.pendingCallbacks);
        }

        if (run->firstCallback)
            run->firstCallback (result);

        for (auto& callback : waiting)
            if (callback)
                callback (result);
    }

    void postFinish (std::shared_ptr<Run> run, OpenGLStatus result, juce::String report)
    {
        juce::MessageManager::callAsync ([run = std::move (run), result, report]
                                         { finishTest (run, result, report, nullptr); });
    }

    struct TimeoutTimer final : juce::Timer
    {
        std::function<void()> onTimeout;

        void timerCallback() override
        {
            stopTimer();
            const auto call = std::move (onTimeout);   // the call may delete this timer
            call();
        }
    };

    void startReportTimeout (const std::shared_ptr<Run>& run)
    {
        // Weak: the test's own holders (the GL thread's job, a posted result) keep it alive.
        auto start = [weakRun = std::weak_ptr<Run> (run)]
        {
            const auto run = weakRun.lock();
            if (run == nullptr || run->finished.load())
                return;

            const auto timeoutMs = run->state->reportTimeoutMs;
            auto timer = std::make_unique<TimeoutTimer>();
            timer->onTimeout = [weakRun, timeoutMs]
            {
                if (const auto expired = weakRun.lock())
                    finishTest (expired, OpenGLStatus::Failed,
                                "OpenGL test gave no result within " + juce::String (timeoutMs) + " ms", nullptr);
            };
            timer->startTimer (timeoutMs);
            run->timeout = std::move (timer);
        };

        // Timers belong to the message thread.
        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
            start();
        else
            juce::MessageManager::callAsync (std::move (start));
    }
}

OpenGLCapabilityProbe::PendingTest::PendingTest (std::shared_ptr<Run> runToReport)
    : testRun (std::move (runToReport)) {}

OpenGLCapabilityProbe::PendingTest::~PendingTest()
{
    // The context can discard queued GL work (no native context came up, or it was detached).
    if (handedOver.load() && ! ran.load())
        postFinish (testRun, OpenGLStatus::Failed, "OpenGL test was dropped before it ran");
}

void OpenGLCapabilityProbe::PendingTest::run (const OpenGLFacts& facts)
{
    if (ran.exchange (true))
        return;

    const auto verdict = judgeOpenGLCapability (facts);
    juce::MessageManager::callAsync ([run = testRun, verdict, facts]
    {
        finishTest (run, verdict.passed ? OpenGLStatus::Passed : OpenGLStatus::Failed, verdict.report, &facts);
    });
}

//==================================================================================================
OpenGLCapabilityProbe::OpenGLCapabilityProbe (juce::CriticalSection& lock,
                                              std::function<juce::String()> readOpenGLMode,
                                              int reportTimeoutMs)
    : state (std::make_shared<State> (lock, std::move (readOpenGLMode), reportTimeoutMs)) {}

void OpenGLCapabilityProbe::request (juce::OpenGLContext* context, Callback callback)
{
    request (makeContextLauncher (context), std::move (callback));
}

void OpenGLCapabilityProbe::request (const Launcher& launcher, Callback callback)
{
    auto& s = *state;
    const auto current = s.status.load();

    if (current == OpenGLStatus::Passed || current == OpenGLStatus::Failed || current == OpenGLStatus::Disabled)
    {
        post (callback, current);
        return;
    }

    const auto mode = s.readOpenGLMode != nullptr ? s.readOpenGLMode() : juce::String ("auto");

    if (mode.toLowerCase() == "force_software")
    {
        // A test already running still overwrites this when it ends.
        s.status.store (OpenGLStatus::Disabled);
        post (callback, OpenGLStatus::Disabled);
        return;
    }

    auto expected = OpenGLStatus::NotTested;

    if (s.status.compare_exchange_strong (expected, OpenGLStatus::Testing))
    {
        auto run = std::make_shared<Run>();
        run->state = state;
        run->firstCallback = callback;

        std::shared_ptr<PendingTest> test (new PendingTest (run));

        if (launcher != nullptr && launcher (test))
        {
            // Still holding `test`, so a drop cannot be reported before this flag is set.
            test->handedOver = true;
            startReportTimeout (std::move (run));
            return;
        }

        run->finished = true;
        std::vector<Callback> waiting;

        {
            const juce::ScopedLock sl (s.lock);
            s.report = "OpenGL context not available";
            s.status.store (OpenGLStatus::Failed);
            waiting.swap (s.pendingCallbacks);
        }

        post (callback, OpenGLStatus::Failed);

        for (auto& waiter : waiting)
            post (waiter, OpenGLStatus::Failed);

        return;
    }

    if (callback == nullptr)
        return;

    const juce::ScopedLock sl (s.lock);
    const auto now = s.status.load();

    if (now == OpenGLStatus::Testing)
        s.pendingCallbacks.push_back (std::move (callback));
    else
        post (callback, now);
}

OpenGLStatus OpenGLCapabilityProbe::getStatus() const noexcept
{
    return state->status.load();
}

juce::String OpenGLCapabilityProbe::getReport() const
{
    const juce::ScopedLock sl (state->lock);
    return state->report;
}

juce::String OpenGLCapabilityProbe::getRenderer() const
{
    const juce::ScopedLock sl (state->lock);
    return state->renderer;
}

juce::String OpenGLCapabilityProbe::getVersion() const
{
    const juce::ScopedLock sl (state->lock);
    return state->version;
}

OpenGLCapabilityProbe::Launcher OpenGLCapabilityProbe::makeContextLauncher (juce::OpenGLContext* context)
{
    return [context] (std::shared_ptr<PendingTest> test)
    {
        // Attached: bound to a component that has a native context, so the GL thread will run.
        if (context == nullptr || context->getTargetComponent() == nullptr || ! context->isAttached())
            return false;

        context->executeOnGLThread ([test] (juce::OpenGLContext&) { test->run (readCurrentOpenGLFacts()); }, false);
        return true;
    };
}

} // namespace TessvaneDSP
