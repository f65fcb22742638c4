// The spectral view's cost on the message thread: a 10 s room in a real on-screen panel for ten
// seconds, idle and with audio playing, as built (cached frame colours, repaints only of what
// changed) and with the plain approach imitated beside it (a full repaint every 16 ms and every
// frame's colour worked out again). Run under a display (xvfb-run); prints the message thread's
// CPU time as a share of the wall time.

#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "editor/EditorLayout.h"
#include "editor/SpectralVisualizerPanel.h"
#include "ui_kit/FrequencyColourMap.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

namespace
{
    // Gives JUCE's startup hook a function to call without supplying an application object; main()
    // and measure() pump the message loop themselves instead.
    juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

    // CPU time of the calling thread alone, so measure() must call it on the message thread. Work
    // done meanwhile on the audio thread it starts is left out.
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    // Builds the room in memory, with no file read: 480000 samples at 48000 Hz make the 10 s that
    // decaySeconds states.
    RoomLoadResult tenSecondRoom()
    {
        RoomLoadResult result;
        result.ok = true;
        result.roomId = "user:Bench.wav";
        result.roomSampleRate = 48000.0;
        result.roomSize = { 30.0f, 20.0f, 10.0f };
        result.decaySeconds = 10.0f;
        result.listenerPosition = { 15.0f, 2.0f };
        result.frontSourcePosition = { 15.0f, 6.0f };
        result.rearSourcePosition = { 8.0f, 12.0f };

        auto& ir = result.impulseResponses.centre;
        ir.setSize (2, 480000);
        // The fixed seed repeats the same noise in every run, so results stay comparable.
        juce::Random random (3);
        for (int n = 0; n < ir.getNumSamples(); ++n)
            for (int c = 0; c < 2; ++c)
                ir.setSample (c, n, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.9f * (float) n / 480000.0f));
        return result;
    }

    /** What the view cost without its cache and change test: everything, every tick. */
    struct PlainRepaint : juce::Timer
    {
        explicit PlainRepaint (SpectralVisualizerPanel& p) : panel (p) { startTimer (SpectralVisualizerPanel::timerIntervalMs); }

        void timerCallback() override
        {
            const float weights[16] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
            const auto& model = panel.getModel();
            // Works out every frame's colour on each tick, so the cost grows with the frame count.
            // Folding the values into sink puts each result to use.
            for (int i = 0; i < model.getFrameCount(); ++i)
                sink ^= model.frameColour (i, weights).getARGB();
            panel.repaint();
        }

        SpectralVisualizerPanel& panel;
        juce::uint32 sink = 0;
    };

    // Returns message-thread CPU seconds per wall second: 0.5 s of CPU over 10 s gives 0.05, which
    // main() prints as 5.0%. Each call builds its own panel and window but shares the processor,
    // so the room must already be loaded.
    double measure (LumiscaAudioProcessor& processor, bool plain, bool audio, bool withView = true)
    {
        const auto cells = EditorLayout::computeCells (840, 644, 1.0f, true);
        SpectralVisualizerPanel panel (processor);
        if (! withView)
            panel.stopTimer();
        panel.setSize (cells.spectral.getWidth(), cells.spectral.getHeight());
        juce::DocumentWindow window ("Spectral view", juce::Colours::black, 0);
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        // The panel lives on the stack, so the window must not own it. The window takes its size
        // from the content, which is why the panel is sized first.
        window.setContentNonOwned (&panel, true);
        window.setVisible (true);

        // Pumps messages in 50 ms slices until the analysis is ready, keeping that one-off work
        // out of the figures. There is no time limit; a stopped view skips the wait.
        while (withView && ! panel.getModel().isAnalysed())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        std::unique_ptr<PlainRepaint> plainRepaint;
        if (plain)
            plainRepaint = std::make_unique<PlainRepaint> (panel);

        std::atomic<bool> stop { false };
        std::thread player ([&]
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (7);

            // Without audio the loop ends at once and the thread exits, yet the join below still
            // applies.
            while (audio && ! stop.load())
            {
                // The block is refilled every time because processBlock works in place and would
                // otherwise be fed its own output.
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 512; ++n)
                        block.setSample (c, n, random.nextFloat() * 0.2f - 0.1f);
                processor.processBlock (block, midi);
                // 512 samples at 48 kHz last about 10.7 ms, so this pause keeps the calls near
                // real-time pace.
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);   // settle
        const auto cpu0 = threadCpuSeconds();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10000);
        const auto share = (threadCpuSeconds() - cpu0) / ((juce::Time::getMillisecondCounterHiRes() - wall0) * 1.0e-3);

        // The thread refers to locals of this function, so it has to be joined before they go out
        // of scope.
        stop = true;
        player.join();
        window.clearContentComponent();
        return share;
    }
}

int main()
{
    // Settings and library go to a scratch home, never the user's own.
    const auto home = juce::File::createTempFile ("lumisca-bench-home");
    // createTempFile only picks an unused name, so the directory still has to be made.
    home.createDirectory();
    // Both variables must be set before JUCE and the processor start, since paths looked up
    // earlier would point to the real home.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    juce::ScopedJuceInitialiser_GUI gui;
    FrequencyColourMap::loadFromJson ("Lumisca Smooth");

    LumiscaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.applyRoomLoadResult (tenSecondRoom());

    std::printf ("Spectral view, 10 s room, 540 x 148 px panel on screen, 10 s each: message thread CPU / wall time\n");
    std::printf ("%-34s %10s %10s\n", "", "idle", "playing");

    std::printf ("%-34s %9.1f%% %9.1f%%\n", "window with the view stopped", measure (processor, false, false, false) * 100.0,
                 measure (processor, false, true, false) * 100.0);

    for (const bool plain : { true, false })
    {
        // Separate statements fix the order: idle is measured before audio plays in the same mode.
        const auto idle = measure (processor, plain, false);
        const auto playing = measure (processor, plain, true);
        std::printf ("%-34s %9.1f%% %9.1f%%\n", plain ? "full repaint every tick, no cache" : "as built", idle * 100.0, playing * 100.0);
    }

    processor.releaseResources();
    home.deleteRecursively();
    return 0;
}
