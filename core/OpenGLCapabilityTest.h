#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace juce { class OpenGLContext; }

namespace TessvaneDSP
{

/** Whether the editor may draw with OpenGL in this process. */
enum class OpenGLStatus : int
{
    NotTested = 0,
    Testing   = 1,
    Passed    = 2,
    Failed    = 3,
    Disabled  = 4     // the user chose software rendering
};

/** "Not tested", "Testing...", "OpenGL", "Software", "Software (user choice)", else "Unknown". */
juce::String getOpenGLStatusText (OpenGLStatus status);

/** Whether a frame the context swapped reached the screen. */
enum class OpenGLScreenCheck
{
    shown,
    notShown,       // the screen kept showing something else: the window would stay blank
    notReadable     // the screen could not be read there (no window, or another window in front)
};

/** What the test reads from a current context. */
struct OpenGLFacts
{
    juce::String renderer { "Unknown" };
    juce::String version { "Unknown" };
    bool entryPointLoaded = false;      // glActiveTexture was loaded for the context
    bool drawsPixels = true;            // a pixel drawn and read back came out as drawn
    OpenGLScreenCheck screen = OpenGLScreenCheck::shown;
};

struct OpenGLVerdict
{
    bool passed = false;
    juce::String report;
};

/** The leading integer of a GL_VERSION text, after a leading "OpenGL ES " (0 when none). */
int getOpenGLMajorVersion (const juce::String& versionText);

/** Judges a context from its facts alone: usable when the entry point is loaded, the renderer
    is not the generic GDI one, the version is 2.0 or later, it draws, and what it swaps is not
    kept off the screen (a context can draw and swap into a window that is never shown: the
    window would stay black). A screen that could not be read counts for the context. */
OpenGLVerdict judgeOpenGLCapability (const OpenGLFacts& facts);

/** Reads renderer, version and the entry point, and draws a pixel in a frame buffer, as JUCE
    draws components, and in the window's back buffer, then reads both back; then swaps a small
    patch into the window and reads what the screen shows there. GL thread only, with the
    context current. */
OpenGLFacts readCurrentOpenGLFacts();

//==================================================================================================
/** The once-per-process OpenGL test and the callers waiting for it.

    The test runs on the GL thread of the first caller's context; every answer reaches its
    callback through a call posted to the message thread, never synchronously and never under
    the lock. A test that the context drops unrun, or that does not report in time, ends as
    Failed, so nobody waits forever and every callback is called exactly once.

    Threads: request on the message thread; getStatus on any thread; the texts on any thread
    (under the lock given to the constructor, which must outlive every posted call).
*/
class OpenGLCapabilityProbe
{
public:
    using Callback = std::function<void (OpenGLStatus)>;

    /** One hand-over of the test to a GL thread: run once there, or destroyed unrun. */
    class PendingTest
    {
    public:
        ~PendingTest();

        /** Judges the facts and posts the result. Call once, on the GL thread. */
        void run (const OpenGLFacts& facts);

        struct Run;

    private:
        friend class OpenGLCapabilityProbe;
        explicit PendingTest (std::shared_ptr<Run>);

        std::shared_ptr<Run> testRun;
        std::atomic<bool> ran { false }, handedOver { false };
    };

    /** Hands a test to a GL thread; false when there is no context that would run it. */
    using Launcher = std::function<bool (std::shared_ptr<PendingTest>)>;

    /** readOpenGLMode gives the "opengl_mode" setting; reportTimeoutMs bounds the wait for the
        GL thread. */
    OpenGLCapabilityProbe (juce::CriticalSection& lock,
                           std::function<juce::String()> readOpenGLMode,
                           int reportTimeoutMs = 5000);

    /** The context may be null; it is usable when it is attached to a component. */
    void request (juce::OpenGLContext* context, Callback callback);

    /** The same, with the hand-over to the GL thread supplied by the caller. */
    void request (const Launcher& launcher, Callback callback);

    OpenGLStatus getStatus() const noexcept;
    juce::String getReport() const;
    juce::String getRenderer() const;
    juce::String getVersion() const;

    /** Hands the test to the context's GL thread when the context is attached. */
    static Launcher makeContextLauncher (juce::OpenGLContext* context);

private:
    struct State;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (OpenGLCapabilityProbe)
};

} // namespace TessvaneDSP
