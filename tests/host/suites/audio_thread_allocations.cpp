// A host's audio thread must never wait for the allocator (its locks, or the system when it maps
// memory): the plug-in's process calls, with everything the VST3 wrapper does around them,
// allocate and free nothing once playing has begun. Counted on the audio thread around the
// host's process calls only, through the harness's own malloc family, while the host automates,
// changes its block size, switches the input to stereo, bypasses, and loads another room
// (which the audio thread takes over and crossfades to).

#include "../HostSuite.h"
#include "../AllocationCounter.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace host;

HOST_SUITE (audio_thread_allocations)
{
    auto& checks = context.checks;

    if (! AllocationCounter::isSupported())
    {
        checks.note ("skipped: heap calls are counted only in a Linux build without a sanitizer");
        return;
    }

    {
        // The count sees an allocation on this thread.
        const auto before = AllocationCounter::callsOnThisThread();
        {
            const AllocationCounter::Scope counting;
            const juce::String made (juce::String::repeatedString ("made on the heap ", 8));
            checks.expect (made.isNotEmpty(), "a string was made");
        }
        checks.expect (AllocationCounter::callsOnThisThread() > before, "heap calls are counted");
    }

    constexpr int maxBlock = 512;
    auto instance = context.createInstance (48000.0, maxBlock);
    if (instance == nullptr)
        return;

    instance->prepareToPlay (48000.0, maxBlock);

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

    std::vector<juce::int64> callsByPhase (std::size (phases), 0);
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

            const AllocationCounter::Scope counting;
            instance->processBlock (buffer, midi);
        };

        for (int b = 0; b < 200; ++b)
            play (maxBlock);

        for (const auto& phase : phases)
        {
            const auto before = AllocationCounter::callsOnThisThread();
            roomWanted = phase.roomChange;

            // A room change plays until the room is loaded, and then as long again (its
            // hand-over and crossfade come in the first blocks after).
            for (int b = 0, left = 300; left > 0 && b < 100000; ++b)
            {
                phase.host (b);
                play (phase.blockSize);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
                left -= phase.roomChange && ! roomLoaded.load() ? 0 : 1;
            }

            callsByPhase[(size_t) (&phase - phases)] = AllocationCounter::callsOnThisThread() - before;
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
        checks.expect (callsByPhase[i] == 0, juce::String ("no heap call on the audio thread: ") + phases[i].what
                                                 + " (" + juce::String (callsByPhase[i]) + " calls)");
}
