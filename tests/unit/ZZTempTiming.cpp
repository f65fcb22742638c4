/*
 * Times one import of a two-channel noise burst, 480000 samples or ten seconds at the 48000 Hz
 * passed in, and prints the milliseconds and some result fields. The fixed seed gives each run the
 * same noise.
 */
#include "core/UserIRImport.h"
#include <gtest/gtest.h>
TEST (ZZTemp, TenSeconds)
{
    juce::Random r (1);
    juce::AudioBuffer<float> b (2, 480000);
    for (int c = 0; c < 2; ++c) for (int i = 0; i < 480000; ++i) b.setSample (c, i, 0.1f * (r.nextFloat() - 0.5f) * std::exp (-i / 96000.0f));
    UserIRRoomOptions o; o.processingSampleRate = 96000.0; o.filterFamilies = loadFilterFamilies();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    auto res = importEmbeddedUserIR ("x", b, 48000.0, o);
    printf ("ms %f ok %d pos %d len %d\n", juce::Time::getMillisecondCounterHiRes() - t0, (int) res.ok, (int) res.hasPositionalIRs, res.impulseResponses[1].getNumSamples());
}
