#pragma once

// A host's audio thread for window suites: blocks of noise through the plug-in, about in real
// time, for as long as the object lives.

#include "PluginHost.h"

#include <atomic>
#include <thread>

namespace host
{
class AudioThread
{
public:
    /** A play head given here (it must outlive the thread) is the host's transport. */
    explicit AudioThread (juce::AudioPluginInstance& instance, juce::AudioPlayHead* playHead = nullptr)
        : worker ([this, &instance, playHead]
          {
              juce::AudioBuffer<float> block (2, 512);
              juce::MidiBuffer midi;
              juce::Random random (11);

              if (playHead != nullptr)
                  instance.setPlayHead (playHead);

              while (! stop.load())
              {
                  fillNoise (block, random);
                  instance.processBlock (block, midi);
                  ++blocks;
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
    {
    }

    ~AudioThread()
    {
        stop = true;
        worker.join();
    }

    std::atomic<int> blocks { 0 };

private:
    std::atomic<bool> stop { false };
    std::thread worker;
};
} // namespace host
