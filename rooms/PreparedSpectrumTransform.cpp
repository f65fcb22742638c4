#include "rooms/PreparedSpectrumTransform.h"

#include "rooms/PreparedSpectrumWisdom.h"

#include <fftw3.h>

// The hooks FFTW calls around planning and destroying a plan (the ones its
// fftwf_make_planner_thread_safe installs): exported by FFTW since 3.3.5, not in its header.
extern "C" void fftwf_set_planner_hooks (void (*before)(), void (*after)());

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace
{
    // Every plan of a size is made here, so that the kept wisdom is measured on exactly the
    // problems the transforms ask for: real, out of place, on FFTW's aligned memory.
    void makePlans (size_t size, float* real, fftwf_complex* bins, unsigned rigour, void*& forward, void*& inverse)
    {
        forward = fftwf_plan_dft_r2c_1d ((int) size, real, bins, rigour);
        inverse = fftwf_plan_dft_c2r_1d ((int) size, bins, real, rigour | FFTW_DESTROY_INPUT);
    }

    // Planning and destroying plans take this lock (through FFTW's planner hooks, for every
    // plan made on this FFTW, JUCE's FFT included: the copy linked into our module, which no
    // one else's code reaches), and so does everything that reads or writes FFTW's wisdom:
    // FFTW's own thread-safe planner guards planning only, not the import of wisdom.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    void lockPlanner()     { plannerLock().lock(); }
    void unlockPlanner()   { plannerLock().unlock(); }

    bool preparePlanner()
    {
        static std::once_flag once;
        static bool wisdomTaken = false;

        std::call_once (once, []
        {
            fftwf_set_planner_hooks (lockPlanner, unlockPlanner);
            const std::lock_guard<std::mutex> lock (plannerLock());
            wisdomTaken = fftwf_import_wisdom_from_string (preparedSpectrumWisdom) != 0;
        });

        return wisdomTaken;
    }

    // Prepared as the module loads, before any thread of it can plan: a plan begun before the
    // hooks are set would leave the lock it never took.
    [[maybe_unused]] const bool plannerPreparedAtLoad = (preparePlanner(), true);
}

PreparedSpectrumTransform::PreparedSpectrumTransform (size_t fftSize)
    : size (std::max<size_t> (fftSize, 4))
{
    preparePlanner();

    real = fftwf_alloc_real (size);
    auto* bins = fftwf_alloc_complex (size / 2 + 1);
    complex = bins;

    // Estimated plans are made in a millisecond, and with the kept wisdom they are the measured
    // ones: the same in every run on a machine, so results are reproducible, and up to twice as
    // quick as estimated ones at the tail's sizes. A size the wisdom lacks is only estimated.
    makePlans (size, real, bins, FFTW_ESTIMATE, forwardPlan, inversePlan);

    // Written once here, so that the scratch's pages are mapped before the first transform: on
    // the audio thread a first touch faults, and a fault waits while any other thread of the
    // process maps or unmaps memory (a room being built or freed).
    std::fill (real, real + size, 0.0f);
    std::fill (&bins[0][0], &bins[0][0] + 2 * (size / 2 + 1), 0.0f);
}

bool PreparedSpectrumTransform::hasKeptWisdomFor (size_t fftSize)
{
    if (! preparePlanner())
        return false;

    auto* real = fftwf_alloc_real (fftSize);
    auto* bins = fftwf_alloc_complex (fftSize / 2 + 1);
    void* forward = nullptr;
    void* inverse = nullptr;
    makePlans (fftSize, real, bins, FFTW_ESTIMATE | FFTW_WISDOM_ONLY, forward, inverse);
    const auto both = forward != nullptr && inverse != nullptr;

    for (auto* plan : { forward, inverse })
        if (plan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (plan));

    fftwf_free (bins);
    fftwf_free (real);
    return both;
}

std::string PreparedSpectrumTransform::measureWisdom (size_t smallest, size_t largest)
{
    preparePlanner();

    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        fftwf_forget_wisdom();
    }

    for (auto size = std::max<size_t> (smallest, 4); size <= largest; size *= 2)
    {
        auto* real = fftwf_alloc_real (size);
        auto* bins = fftwf_alloc_complex (size / 2 + 1);
        void* forward = nullptr;
        void* inverse = nullptr;
        makePlans (size, real, bins, FFTW_PATIENT, forward, inverse);
        fftwf_destroy_plan (static_cast<fftwf_plan> (forward));
        fftwf_destroy_plan (static_cast<fftwf_plan> (inverse));
        fftwf_free (bins);
        fftwf_free (real);
    }

    const std::lock_guard<std::mutex> lock (plannerLock());
    auto* text = fftwf_export_wisdom_to_string();
    std::string wisdom (text != nullptr ? text : "");
    std::free (text);
    return wisdom;
}

PreparedSpectrumTransform::~PreparedSpectrumTransform()
{
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    fftwf_free (complex);
    fftwf_free (real);
}

void PreparedSpectrumTransform::forward (const float* samples, size_t count, float* spectrum) const noexcept
{
    count = std::min (count, size);
    std::copy (samples, samples + count, real);
    std::fill (real + count, real + size, 0.0f);

    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));

    const auto* bins = static_cast<const fftwf_complex*> (complex);
    const auto half = size / 2;

    for (size_t k = 0; k < half; ++k)
        spectrum[k] = bins[k][0];

    spectrum[half] = 0.0f;

    for (size_t k = 1; k < half; ++k)
        spectrum[half + k] = bins[k][1];

    spectrum[size] = bins[half][0];
}

void PreparedSpectrumTransform::inverse (const float* spectrum, float* samples, float gain) const noexcept
{
    auto* bins = static_cast<fftwf_complex*> (complex);
    const auto half = size / 2;

    bins[0][0] = spectrum[0];
    bins[0][1] = 0.0f;

    for (size_t k = 1; k < half; ++k)
    {
        bins[k][0] = spectrum[k];
        bins[k][1] = spectrum[half + k];
    }

    bins[half][0] = spectrum[size];
    bins[half][1] = 0.0f;

    fftwf_execute (static_cast<fftwf_plan> (inversePlan));

    const auto scale = gain / (float) size;

    for (size_t i = 0; i < size; ++i)
        samples[i] = real[i] * scale;
}
