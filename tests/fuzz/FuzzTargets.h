#pragma once

#include "tests/fuzz/FuzzMutator.h"

#include <memory>
#include <string>
#include <vector>

namespace fuzz
{
    /** One kind of input and the entry point the plug-in gives it to, with the checks every
        input must pass: no crash or hang (the driver watches those), finite and in-range
        parameters, finite audio, finite and bounded impulse responses. */
    class Target
    {
    public:
        virtual ~Target() = default;

        virtual std::string name() const = 0;
        virtual std::vector<Bytes> makeSeeds() = 0;
        virtual std::vector<std::string> dictionary() const = 0;
        virtual size_t maxInputSize() const = 0;

        /** A mutated copy of `input`; targets with structure mutate inside it. */
        virtual Bytes mutate (Mutator& mutator, const Bytes& input, const std::vector<Bytes>& corpus)
        {
            return mutator.mutate (input, corpus);
        }

        /** Empty when every check held, else what failed. */
        virtual std::string run (const Bytes& input) = 0;
    };

    /** "state", "preset", "wav" and "room". Message thread: the state and preset targets own a
        processor. */
    std::vector<std::unique_ptr<Target>> makeTargets();

    /** The path a regression input names as "@FIFO@": a named pipe made for the run (on Windows,
        which has none in a folder, a path that names nothing). */
    std::string fifoPlaceholder();
}
