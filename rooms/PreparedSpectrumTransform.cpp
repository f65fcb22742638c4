#include "rooms/PreparedSpectrumTransform.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace
{
    void makePlannerThreadSafe()
    {
        static std::once_flag once;
        std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
    }
}

PreparedSpectrumTransform::PreparedSpectrumTransform (size_t fftSize)
    : size (std::max<size_t> (fftSize, 4))
{
    makePlannerThreadSafe();

    real = fftwf_alloc_real (size);
    auto* bins = fftwf_alloc_complex (size / 2 + 1);
    complex = bins;

    // Estimated plans: made quickly and the same in every run, so results are reproducible.
    forwardPlan = fftwf_plan_dft_r2c_1d ((int) size, real, bins, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d ((int) size, bins, real, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

    // Written once here, so that the scratch's pages are mapped before the first transform: on
    // the audio thread a first touch faults, and a fault waits while any other thread of the
    // process maps or unmaps memory (a room being built or freed).
    std::fill (real, real + size, 0.0f);
    std::fill (&bins[0][0], &bins[0][0] + 2 * (size / 2 + 1), 0.0f);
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
