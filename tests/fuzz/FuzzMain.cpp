// Our fuzz driver: seeded mutations of host states, preset files, WAV files and room files, fed
// to the entry points the plug-in uses. Every input that fails is written to a folder, to be
// kept under tests/fuzz/regressions/<target>/ and replayed by CTest from then on.
//
//   lumisca_fuzz --replay <file>...                      each file by its folder's target name
//   lumisca_fuzz --run <seconds> [--seed N] [--failures <dir>] [--slow <seconds>]
//
// A failure is a crash (caught by signal or by the address sanitizer), an input that runs
// longer than the hang limit, one slower than the slow limit, or a broken check of the target.

#include "tests/fuzz/FuzzTargets.h"
#include "tests/support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__)
 #include <sanitizer/common_interface_defs.h>
#endif

namespace
{
    using Clock = std::chrono::steady_clock;

    // What a crash handler writes out: the input being run, kept in memory.
    struct CurrentInput
    {
        // Points at the caller's bytes without copying them, so the input has to outlive the run.
        // The path is a fixed array because a signal handler must not allocate.
        const std::uint8_t* data = nullptr;
        size_t size = 0;
        char path[1024] = {};
    };

    CurrentInput current;
    // Start of the running input on the steady clock, or -1 while no input runs, which keeps the
    // watchdog quiet during seeding and between inputs.
    std::atomic<std::int64_t> currentStartMs { -1 };

    std::int64_t nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now().time_since_epoch()).count();
    }

    // Async-signal-safe: plain open and write.
    void writeCurrentInput()
    {
        if (current.data == nullptr || current.path[0] == 0)
            return;

       #if defined (_WIN32)
        constexpr auto binary = O_BINARY;   // no line-end translation of the input's bytes
       #else
        constexpr auto binary = 0;
       #endif
        const auto fd = ::open (current.path, O_WRONLY | O_CREAT | O_TRUNC | binary, 0644);

        if (fd < 0)
            return;

        // A single write may take fewer bytes than it was offered, so the loop goes on from where
        // the last one stopped and gives up on an error.
        for (size_t done = 0; done < current.size;)
        {
            const auto n = ::write (fd, current.data + done, current.size - done);

            if (n <= 0)
                break;

            done += (size_t) n;
        }

        ::close (fd);
        const char note[] = "\nlumisca_fuzz: the failing input was written to the failures folder\n";
        [[maybe_unused]] auto ignored = ::write (2, note, sizeof (note) - 1);
    }

    // Saves the input first, then puts the default action back and raises the signal again, so the
    // process still ends with the status of the real crash. Without the reset the raise would come
    // back here.
    void onFatalSignal (int signal)
    {
        writeCurrentInput();
        std::signal (signal, SIG_DFL);
        std::raise (signal);
    }

    void installCrashCapture()
    {
        for (auto signal : { SIGSEGV, SIGFPE, SIGILL, SIGABRT
                            #if defined (SIGBUS)   // none on Windows
                             , SIGBUS
                            #endif
                           })
            std::signal (signal, onFatalSignal);

       #if defined (__SANITIZE_ADDRESS__)
        // The sanitizer can end the process after a report without raising any of the signals
        // above, so it needs its own hook to the same writer.
        __sanitizer_set_death_callback (writeCurrentInput);
       #endif
    }

    // Runs on its own thread because the main thread is the one that is stuck in a hang. It looks
    // every 200 ms, so with a limit of 20 s a hang is noticed at about 20.2 s at the latest.
    void startWatchdog (double hangSeconds)
    {
        std::thread ([hangSeconds]
        {
            for (;;)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                // Loaded once, so the test and the subtraction see the same value. A second load
                // could return -1 just after an input finished, and the difference would then look
                // like a huge running time.
                const auto start = currentStartMs.load();

                if (start >= 0 && (double) (nowMs() - start) > hangSeconds * 1000.0)
                {
                    std::fprintf (stderr, "lumisca_fuzz: an input ran longer than %.0f s (hang)\n", hangSeconds);
                    writeCurrentInput();
                    // Leaves with code 3 and without destructors or exit handlers, which could
                    // wait for the stuck thread.
                    std::_Exit (3);
                }
            }
        }).detach();
    }

    // Names a failure by its content: a hash over the hex text of up to the first 65536 bytes,
    // followed by the size. The same input thus gets the same file name in every run, and a repeat
    // overwrites its file instead of adding another.
    juce::String fingerprint (const fuzz::Bytes& bytes)
    {
        return juce::String::toHexString ((juce::int64) juce::DefaultHashFunctions::generateHash (
            juce::String::toHexString (bytes.data(), (int) juce::jmin<size_t> (bytes.size(), 1 << 16), 0)
                + juce::String ((juce::int64) bytes.size()), 0x7fffffff));
    }

    /** Runs one input, timed and with the crash capture pointing at it. Empty when it passed. */
    std::string runOne (fuzz::Target& target, const fuzz::Bytes& input, const juce::File& failures, double slowSeconds)
    {
        const auto path = failures.getChildFile (juce::String (target.name()) + "-" + fingerprint (input) + ".bin").getFullPathName();
        // Copies at most 1023 bytes. The last byte of the array is never written and stays zero
        // from its initialiser, so the path is terminated even when it was cut.
        std::strncpy (current.path, path.toRawUTF8(), sizeof (current.path) - 1);
        current.data = input.data();
        current.size = input.size();

        const auto start = nowMs();
        currentStartMs = start;
        auto problem = target.run (input);
        const auto seconds = (double) (nowMs() - start) / 1000.0;
        // Reset before the message loop runs, so the time spent on posted results counts neither
        // as a hang nor as slowness.
        currentStartMs = -1;

        // Results posted by room loads must not pile up.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        // A problem reported by the target itself is kept; slowness is reported only for an input
        // that otherwise passed.
        if (problem.empty() && seconds > slowSeconds)
            problem = "took " + std::to_string (seconds) + " s";

        if (! problem.empty())
        {
            // Must come before the data pointer is cleared below, since the writer does nothing
            // without it.
            writeCurrentInput();
            std::fprintf (stderr, "lumisca_fuzz: %s input failed: %s\n", target.name().c_str(), problem.c_str());
        }

        current.data = nullptr;
        return problem;
    }

    fuzz::Bytes readFile (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* p = static_cast<const std::uint8_t*> (block.getData());
        return fuzz::Bytes (p, p + block.getSize());
    }

    // Picks the target by the name of the folder each file lies in, so a file under
    // regressions/wav/ goes to the target "wav". Returns 0 when all passed and 1 when some failed.
    // A folder without a target ends the replay at once with 2, and the files after it are not
    // run.
    int replay (const std::vector<std::unique_ptr<fuzz::Target>>& targets, const juce::StringArray& files,
                const juce::File& failures, double slowSeconds)
    {
        int failed = 0;

        for (const auto& path : files)
        {
            const juce::File file (path);
            const auto targetName = file.getParentDirectory().getFileName();
            fuzz::Target* target = nullptr;

            for (const auto& t : targets)
                if (targetName == juce::String (t->name()))
                    target = t.get();

            if (target == nullptr)
            {
                std::fprintf (stderr, "lumisca_fuzz: no target named %s for %s\n", targetName.toRawUTF8(), path.toRawUTF8());
                return 2;
            }

            const auto problem = runOne (*target, readFile (file), failures, slowSeconds);
            std::printf ("%s: %s\n", file.getFileName().toRawUTF8(), problem.empty() ? "passed" : problem.c_str());
            failed += problem.empty() ? 0 : 1;
        }

        return failed == 0 ? 0 : 1;
    }

    int fuzzFor (const std::vector<std::unique_ptr<fuzz::Target>>& targets, double seconds, std::uint64_t seed,
                 const juce::File& failures, double slowSeconds)
    {
        // One target with its own growing corpus and its own random sequence. The target pointer
        // does not own; the list made in main must outlive the pools.
        struct Pool { fuzz::Target* target; std::vector<fuzz::Bytes> corpus; std::unique_ptr<fuzz::Mutator> mutator; std::int64_t runs = 0; };
        std::vector<Pool> pools;

        for (const auto& target : targets)
        {
            Pool pool { target.get(), target->makeSeeds(), nullptr };
            // Each pool gets the next seed: with --seed 1 the first target uses 1, the second 2,
            // and so on.
            pool.mutator = std::make_unique<fuzz::Mutator> (seed + pools.size(), target->dictionary(), target->maxInputSize());
            pools.push_back (std::move (pool));
        }

        const auto end = nowMs() + (std::int64_t) (seconds * 1000.0);
        int failed = 0;

        // Takes the targets in turn, one input each. The clock is read only between inputs, so the
        // last one may run past the end time.
        for (std::int64_t round = 0; nowMs() < end; ++round)
        {
            auto& pool = pools[(size_t) (round % (std::int64_t) pools.size())];
            auto& mutator = *pool.mutator;
            // A reference into the corpus, valid only until the push_back at the end of the round,
            // which may move the elements.
            const auto& parent = pool.corpus[mutator.below ((std::uint32_t) pool.corpus.size())];

            // Mutants of mutants, now and then, reach further than mutants of seeds alone.
            auto input = pool.target->mutate (mutator, parent, pool.corpus);
            ++pool.runs;

            // Failing inputs never join the corpus. Of those that pass, about one in 16 does, if
            // the corpus holds fewer than 256 entries and the input is under 64 KiB, which bounds
            // memory and keeps later mutations cheap.
            if (! runOne (*pool.target, input, failures, slowSeconds).empty())
                ++failed;
            else if (mutator.below (16) == 0 && pool.corpus.size() < 256 && input.size() < 65536)
                pool.corpus.push_back (std::move (input));
        }

        for (const auto& pool : pools)
            std::printf ("%s: %lld inputs\n", pool.target->name().c_str(), (long long) pool.runs);

        std::printf ("%d failing inputs\n", failed);
        return failed == 0 ? 0 : 1;
    }

    // What counts is that the pointer is set: JUCE's isStandaloneApp tests it for null, and there
    // is no application object to create here.
    juce::JUCEApplicationBase* createNoApplication() { return nullptr; }
}

int main (int argc, char** argv)
{
    TestEnvironment::isolateUserFiles();
    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray replayFiles;
    double runSeconds = 0.0, slowSeconds = 1.0, hangSeconds = 20.0;
    std::uint64_t seed = 1;
    auto failures = juce::File::getCurrentWorkingDirectory().getChildFile ("fuzz-failures");

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto hasValue = i + 1 < argc;

        // An option that lacks its value matches none of these branches and ends in the usage
        // message with code 2. --replay takes all arguments after it as files, so other options
        // have to stand before it.
        if (arg == "--run" && hasValue)            runSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--seed" && hasValue)      seed = (std::uint64_t) juce::String (argv[++i]).getLargeIntValue();
        else if (arg == "--slow" && hasValue)      slowSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--hang" && hasValue)      hangSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--failures" && hasValue)  failures = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--replay")                { while (i + 1 < argc) replayFiles.add (argv[++i]); }
        else
        {
            std::fprintf (stderr, "usage: lumisca_fuzz --replay <file>... | --run <seconds> [--seed N] [--failures dir] [--slow s] [--hang s]\n");
            return 2;
        }
    }

    // The folder has to exist before the first input runs, because the crash writer can create a
    // file but not its folder.
    failures.createDirectory();
    installCrashCapture();
    startWatchdog (hangSeconds);

    int result = 0;

    {
        // The inner block destroys the targets, and the processors they hold, while JUCE is still
        // up and before its shutdown objects are deleted below. When files to replay are given,
        // --run is ignored.
        auto targets = fuzz::makeTargets();
        result = replayFiles.isEmpty() ? fuzzFor (targets, runSeconds, seed, failures, slowSeconds)
                                       : replay (targets, replayFiles, failures, slowSeconds);
    }

    juce::DeletedAtShutdown::deleteAll();
    return result;
}
