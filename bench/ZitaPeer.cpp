/*
 * Runs zita-convolver on a synthetic noise response, one input into two outputs. The constructor
 * configures it, loads a response per output and starts its threads, and ok turns false when a
 * step fails. process() then takes one block at a time, and the destructor waits for the threads
 * to end before it releases their buffers.
 */
#include "bench/ZitaPeer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace hostbench
{
namespace
{
// Below the host benchmark's audio thread (70), as a host's convolution threads run.
constexpr int zitaPriority = 60;
}

ZitaPeer::ZitaPeer (double rate, int blockIn, double roomSeconds, int seed)
    : block (blockIn), firstPartition (std::max (blockIn, 256))
{
    const auto length = (int) std::lround (roomSeconds * rate);
    convolver.set_options (Convproc::OPT_VECTOR_MODE | Convproc::OPT_LATE_CONTIN);
    ok = length > 0 && convolver.configure (1, 2, (uint32_t) length, (uint32_t) block, (uint32_t) firstPartition,
                                            Convproc::MAXPART, 1.0f) == 0;

    juce::Random random (seed);
    std::vector<float> response ((size_t) std::max (length, 0));

    for (unsigned output = 0; output < 2 && ok; ++output)
    {
        // The envelope falls to exp (-6.9), about 0.001 or -60 dB, at the end whatever the length.
        // The generator runs on into the second output, so the two responses differ.
        for (int i = 0; i < length; ++i)
            response[(size_t) i] = (random.nextFloat() * 2.0f - 1.0f) * 0.3f * std::exp (-6.9f * (float) i / (float) length);

        ok = convolver.impdata_create (0, output, 1, response.data(), 0, length) == 0;
    }

    // Its threads are started from a thread of this name, whose name they inherit.
    std::thread starter ([this]
    {
        juce::Thread::setCurrentThreadName ("zita-convolver");

        // Where real-time scheduling is refused, the threads run at normal priority instead.
        if (ok && convolver.start_process (zitaPriority, SCHED_FIFO) != 0)
            ok = convolver.start_process (0, SCHED_OTHER) == 0;
    });
    starter.join();
}

ZitaPeer::~ZitaPeer()
{
    convolver.stop_process();

    while (! convolver.check_stop())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    convolver.cleanup();
}

void ZitaPeer::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight)
{
    auto* input = convolver.inpdata (0);

    // The whole input is mixed before an output is written, so the outputs may share its memory.
    for (int i = 0; i < block; ++i)
        input[i] = 0.5f * (inLeft[i] + inRight[i]);

    late += (convolver.process (false) & Convproc::FL_LATE) != 0 ? 1 : 0;
    std::copy_n (convolver.outdata (0), block, outLeft);
    std::copy_n (convolver.outdata (1), block, outRight);
}

int ZitaPeer::latencySamples() const
{
    // A block of 64 has a first partition of 256 and a latency of 2 * 256 - 64 = 448 samples; a
    // block of 512 has none.
    return firstPartition > block ? 2 * firstPartition - block : 0;
}
} // namespace hostbench
