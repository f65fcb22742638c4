// A host's audio thread must never wait: not for the allocator (its locks, or the system when it
// maps memory), not for a sleep, an event or a lock another thread holds. The plug-in's process
// calls, with everything the VST3 wrapper does around them, allocate and free nothing and wait
// for nothing once playing has begun. Counted on the audio thread around the host's process
// calls only (AudioThreadCalls says what each system counts), while the host automates, changes
// its block size, switches the input to stereo, bypasses, and loads another room (which the
// audio thread takes over and crossfades to). The locks taken are bounded: JUCE's wrapper takes
// its own in each process call, and the plug-in its own two in the cases it names. The wake-ups
// of other threads, each a system call, are reported: the automated source makes none per block.

#include "../HostSuite.h"
#include "../AudioThreadCalls.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>

using namespace host;

HOST_SUITE (audio_thread_allocations)
{
    auto& checks = context.checks;

    using Calls = AudioThreadCalls;
    const Calls::Kind kinds[] { Calls::heap, Calls::wait, Calls::lock, Calls::wake };

    if (! Calls::counts (Calls::heap))
    {
        checks.note ("skipped: heap calls are counted only in a build without a sanitizer");
        return;
    }

    for (const auto kind : kinds)
        if (! Calls::counts (kind))
            checks.note (Calls::nameOf (kind) + "s are not counted on this system");

    constexpr int maxBlock = 512;
    auto instance = context.createInstance (48000.0, maxBlock);
    if (instance == nullptr)
        return;

    instance->prepareToPlay (48000.0, maxBlock);
    Calls::watchLoadedModules();

    {
        // The counts see this thread's calls of each kind (the harness's own calls, and the
        // plug-in's, are counted alike).
        Calls::Scope counting;
        const auto before = [] (Calls::Kind kind) { return Calls::onThisThread (kind); };
        const int64_t counted[] { before (Calls::heap), before (Calls::wait), before (Calls::lock), before (Calls::wake) };
        const juce::String made (juce::String::repeatedString ("made on the heap ", 8));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        {
            const juce::CriticalSection section;
            const juce::ScopedLock taken (section);
        }
        Calls::postUnheardWakeUp();

        for (const auto kind : kinds)
            if (Calls::counts (kind))
                checks.expect (Calls::onThisThread (kind) > counted[kind], Calls::nameOf (kind) + "s are counted");
    }

    auto& params = instance->getParameters();
    auto* bypass = instance->getBypassParameter();
    checks.expect (params.size() > 7 && bypass != nullptr, "the parameters the phases set are there");

    if (params.size() <= 7 || bypass == nullptr)
        return;

    struct Phase
    {
        const char* what;
        int blockSize;
        std::function<void (int block)> host;   // the host's doing before each process call
        bool roomChange = false;                // the message thread loads another room meanwhile
    };

    const Phase phases[] {
        { "playing", maxBlock, [] (int) {} },
        { "the source automated every block", maxBlock, [&] (int b)
          {
              params[6]->setValue (0.5f + 0.4f * std::sin ((float) b * 0.05f));   // source X
              params[7]->setValue (0.5f + 0.4f * std::cos ((float) b * 0.05f));   // source Y
          } },
        { "blocks shorter than announced", 100, [] (int) {} },
        { "stereo input", maxBlock, [&] (int b) { if (b == 0) params[0]->setValue (0.0f); } },
        { "bypassed", maxBlock, [&] (int b) { if (b == 0) bypass->setValue (1.0f); } },
        { "bypass ended", maxBlock, [&] (int b) { if (b == 0) bypass->setValue (0.0f); } },
        { "another room handed over", maxBlock, [] (int) {}, true },
    };

    constexpr size_t automatedPhase = 1;
    std::vector<std::array<int64_t, Calls::kinds>> callsByPhase (std::size (phases));
    std::vector<int> blocksByPhase (std::size (phases), 0);
    std::vector<int> pausesByPhase (std::size (phases), 0);
    std::atomic<bool> finished { false }, roomWanted { false }, roomLoaded { false };

    // One thread plays every phase, as a host's audio thread does; the first blocks before
    // counting let whatever is made on first use be made.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        juce::Random random (5);

        auto play = [&] (int blockSize)
        {
            buffer.setSize (2, blockSize, false, false, true);
            fillNoise (buffer, random);

            const Calls::Scope counting;
            instance->processBlock (buffer, midi);
        };

        for (int b = 0; b < 200; ++b)
            play (maxBlock);

        for (const auto& phase : phases)
        {
            std::array<int64_t, Calls::kinds> before {};
            for (const auto kind : kinds)
                before[kind] = Calls::onThisThread (kind);
            roomWanted = phase.roomChange;

            // A room change plays until the room is loaded, and then as long again (its
            // hand-over and crossfade come in the first blocks after).
            auto& b = blocksByPhase[(size_t) (&phase - phases)];
            auto lastCall = juce::Time::getMillisecondCounterHiRes();
            for (int left = 300; left > 0 && b < 100000; ++b)
            {
                phase.host (b);

                // A pause between calls that a loaded machine makes (the thread not run for a
                // tenth of a second) is audio stopped and started again, for any plug-in.
                const auto now = juce::Time::getMillisecondCounterHiRes();
                pausesByPhase[(size_t) (&phase - phases)] += now - lastCall >= 50.0 ? 1 : 0;
                lastCall = now;

                play (phase.blockSize);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
                left -= phase.roomChange && ! roomLoaded.load() ? 0 : 1;
            }

            for (const auto kind : kinds)
                callsByPhase[(size_t) (&phase - phases)][kind] = Calls::onThisThread (kind) - before[kind];
        }

        finished = true;
    });

    // The message thread runs meanwhile, as a host's does, and loads the room when asked.
    pumpUntil ([&roomWanted] { return roomWanted.load(); }, 60000);
    const auto roomFound = restoreCatalogueRoom (*instance, "rooms", "Timberloft");
    roomLoaded = true;
    pumpUntil ([&finished] { return finished.load(); }, 60000);
    audio.join();

    checks.expect (roomFound, "the other room was loaded");

    for (size_t i = 0; i < callsByPhase.size(); ++i)
    {
        const auto& calls = callsByPhase[i];
        const juce::String what (phases[i].what);
        checks.expect (calls[Calls::heap] == 0, "no heap call on the audio thread: " + what + " (" + juce::String (calls[Calls::heap]) + " calls)");

        if (Calls::counts (Calls::wait))
            checks.expect (calls[Calls::wait] == 0, "no wait on the audio thread: " + what + " (" + juce::String (calls[Calls::wait]) + ")");

        // The host's own wrapper takes the same locks in every process call: the phase that only
        // plays tells how many. Beyond those, a phase may take a few for its one change, and the
        // automated source its named ones in each block (the shared lock when the source's two
        // parameters republish the instance, and the host's parameter handling), never more.
        if (Calls::counts (Calls::lock))
        {
            const auto wrapperLocksPerCall = callsByPhase[0][Calls::lock] / juce::jmax (1, blocksByPhase[0]);
            const auto allowed = wrapperLocksPerCall * blocksByPhase[i] + (i == automatedPhase ? 5 * blocksByPhase[i] : 8);
            checks.expect (calls[Calls::lock] <= allowed,
                           "locks taken: " + what + ": " + juce::String (calls[Calls::lock]) + " in "
                               + juce::String (blocksByPhase[i]) + " process calls, at most " + juce::String (allowed));
        }

        // Waking another thread is a system call: a phase may wake the threads it sets going,
        // but the source's automation, a request in every block, must not make one per block.
        // A thread that sleeps once audio has stopped is woken again after each pause the
        // machine made between the calls.
        if (Calls::counts (Calls::wake))
        {
            checks.note ("wake-ups posted: " + what + ": " + juce::String (calls[Calls::wake])
                         + ", pauses of 50 ms or more between calls: " + juce::String (pausesByPhase[i]));

            if (i == automatedPhase)
                checks.expect (calls[Calls::wake] <= 2 + pausesByPhase[i],
                               "the source automated in every block wakes each other thread at most once, and once "
                               "after each pause, not in every block (" + juce::String (calls[Calls::wake])
                                   + " wake-ups in " + juce::String (blocksByPhase[i]) + " process calls, "
                                   + juce::String (pausesByPhase[i]) + " pauses)");
        }
    }
}
