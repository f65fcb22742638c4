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
    explicit AudioThread (juce::AudioPluginInstance& instance)
        : worker ([this, &instance]
          {
              juce::AudioBuffer<float> block (2, 512);
              juce::MidiBuffer midi;
              juce::Random random (11);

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
