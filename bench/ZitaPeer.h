#pragma once

// The host benchmark's peer: zita-convolver doing the plug-in's work. Run directly in the host
// benchmark's process and, hosted like the plug-in, inside the peer VST3 (PeerPlugin.cpp).
// Construct and destroy it on one thread (it starts and stops the convolver's threads); call
// process() from one audio thread.

#include <zita-convolver.h>

namespace hostbench
{
/** The default room's length (Hollow), the response's length unless told otherwise. */
constexpr double defaultRoomSeconds = 5.22;

/** The peer VST3 reads the response's length in seconds from this environment variable when it is
    set (the host benchmark sets it from its --room-seconds). */
constexpr const char* peerRoomSecondsVariable = "LUMISCA_PEER_ROOM_SECONDS";

/** zita-convolver convolving the mono sum of a stereo input into two outputs with a decaying noise
    response of the given length (density 1: both outputs have their own response), partitions from
    the plug-in's head block (the host block, at least 256) to its largest, its threads at real-time
    priority below the host's audio thread when allowed, started from a thread named
    "zita-convolver" so that they carry that name. It is told to go on when its threads fall
    behind: by default it stops them after five late periods, and its output (and cost) would
    then lack everything after its first partition. */
class ZitaPeer
{
public:
    ZitaPeer (double rate, int block, double roomSeconds, int seed);
    ~ZitaPeer();

    /** One block of exactly the size given at construction; the outputs may be the inputs. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight);

    /** The samples by which its output follows its input: with a first partition longer than the
        block, that partition's thread delivers a partition after its input is complete. */
    int latencySamples() const;

    bool ok = false;
    long late = 0;

private:
    Convproc convolver;
    int block = 0, firstPartition = 0;
};
} // namespace hostbench
