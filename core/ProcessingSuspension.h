#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

/**
    Holds a processor's processing off while its engine or signal path is rebuilt, counted.
    JUCE's suspendProcessing is a switch: when two rebuilds overlap on different threads (a room
    taken over on the message thread, a host's prepare or restore on its own), the first to end
    would let the audio thread run on what the other is still rebuilding. Processing here resumes
    only when the last open Scope ends.

    Threads: open and end a Scope on any thread but the audio thread (it takes a lock, then the
    processor's callback lock, which a host holds around each block). The audio thread reads the
    processor's isSuspended() as before. Every suspension of the processor goes through here.
*/
class ProcessingSuspension
{
public:
    explicit ProcessingSuspension (juce::AudioProcessor& processorToSuspend) noexcept;

    /** Processing stays off from its construction to its destruction (and beyond, while another
        Scope of the same processor is open). */
    class Scope
    {
    public:
        explicit Scope (ProcessingSuspension& suspensionToHold);
        ~Scope();

    private:
        ProcessingSuspension& suspension;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** True from the moment a Scope begins to open until it ends: any thread, lock-free. The
        audio thread, offline, stops waiting for the message thread then, since opening a Scope
        waits for the block in progress. */
    bool isWanted() const noexcept   { return wanted.load() > 0; }

private:
    void change (int delta);

    juce::AudioProcessor& processor;
    std::mutex lock;
    int openScopes = 0;
    std::atomic<int> wanted { 0 };

    JUCE_DECLARE_NON_COPYABLE (ProcessingSuspension)
};
