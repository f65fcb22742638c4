// A host whose process has FFTW of its own (the system's shared library, as a DAW or another
// plug-in links it), with planner hooks of its own set, loads the plug-in and plays its room: the
// plug-in's planner hooks and wisdom go into its own copy of FFTW, so the host's plans still call
// the host's hooks, its wisdom stays as it was, and no plan of the plug-in's calls the host's
// hooks. (Linux only: the Windows build has no shared FFTW to meet.)

#include "../HostSuite.h"

#include <dlfcn.h>
#include <fftw3.h>

#include <atomic>
#include <cstdlib>
#include <vector>

using namespace host;

namespace
{
    std::atomic<int> hostPlansBegun { 0 }, hostPlansEnded { 0 };

    void beforeHostPlan()   { ++hostPlansBegun; }
    void afterHostPlan()    { ++hostPlansEnded; }

    /** The host's FFTW, reached through the loader only: the harness links none. */
    class HostFftw
    {
    public:
        bool isLoaded() const
        {
            return setPlannerHooks != nullptr && exportWisdom != nullptr && planForward != nullptr && destroyPlan != nullptr;
        }

        void countPlans() const   { setPlannerHooks (beforeHostPlan, afterHostPlan); }

        juce::String wisdom() const
        {
            auto* text = exportWisdom();
            const juce::String result (text != nullptr ? text : "");
            std::free (text);
            return result;
        }

        void makePlan() const
        {
            std::vector<float> real (1024), bins (2 * 513);
            destroyPlan (planForward (1024, real.data(), reinterpret_cast<fftwf_complex*> (bins.data()), FFTW_ESTIMATE));
        }

    private:
        template <typename Function>
        Function* find (const char* name) const
        {
            return library != nullptr ? reinterpret_cast<Function*> (dlsym (library, name)) : nullptr;
        }

        void* const library = dlopen ("libfftw3f.so.3", RTLD_NOW | RTLD_GLOBAL);
        void (*const setPlannerHooks) (void (*)(), void (*)()) = find<void (void (*)(), void (*)())> ("fftwf_set_planner_hooks");
        char* (*const exportWisdom)() = find<char* ()> ("fftwf_export_wisdom_to_string");
        fftwf_plan (*const planForward) (int, float*, fftwf_complex*, unsigned)
            = find<fftwf_plan (int, float*, fftwf_complex*, unsigned)> ("fftwf_plan_dft_r2c_1d");
        void (*const destroyPlan) (fftwf_plan) = find<void (fftwf_plan)> ("fftwf_destroy_plan");
    };
}

HOST_SUITE (private_fftw)
{
    auto& checks = context.checks;
    const HostFftw fftw;

    checks.expect (fftw.isLoaded(), "the system's FFTW (libfftw3f.so.3) is loaded into the host's process");

    if (! fftw.isLoaded())
        return;

    fftw.countPlans();
    const auto wisdomBefore = fftw.wisdom();

    auto instance = context.createInstance (48000.0, 512);
    if (instance == nullptr)
        return;

    // Rendered until the room's answer is steady: its engines have made their plans.
    instance->prepareToPlay (48000.0, 512);
    checks.expect (measureImpulseEnd (*instance, 10 * 48000) > 0, "the plug-in's room plays");

    checks.expect (hostPlansBegun == 0 && hostPlansEnded == 0,
                   "no plan of the plug-in's called the host's planner hooks (" + juce::String (hostPlansBegun.load()) + ")");
    checks.expect (fftw.wisdom() == wisdomBefore, "the host's FFTW has the wisdom it had before the plug-in was loaded");

    // FFTW calls its hooks around making a plan and around destroying it.
    fftw.makePlan();
    checks.expect (hostPlansBegun == 2 && hostPlansEnded == 2,
                   "the host's plan, made and destroyed, called the host's planner hooks twice each (" + juce::String (hostPlansBegun.load())
                       + ", " + juce::String (hostPlansEnded.load()) + ")");
}
