/*
 * Pins the cost estimate, the relative factors and the menu text of the convolver modes. The cost
 * test feeds each row's head and tail block sizes straight to the estimator, while the factor and
 * text tests go through the functions the menu's numbers come from. Costs and factors are checked
 * for the same block of 512 and length of 144000, so their two tables of expected values must
 * change together.
 */
#include "editor/ConvolverModeMenu.h"

#include <gtest/gtest.h>

namespace
{
    const ConvolverModeMenuRow& row (const char* name)
    {
        for (const auto& r : convolverModeMenuRows)
            if (juce::String (r.modeName) == name)
                return r;
        // A renamed or removed mode ends the test with an exception, since there is no row to
        // return a reference to.
        throw std::logic_error ("no such row");
    }
}

TEST (ConvolverModeMenu, CostsOfTheFourModesForATypicalRoom)
{
    const std::pair<const char*, float> expected[] = { { "T8192", 180.0f }, { "T4096", 218.0f },
                                                        { "T2048", 340.0f }, { "T8192LL64", 180.0f } };
    for (const auto& [name, cost] : expected)
    {
        const auto& r = row (name);
        EXPECT_NEAR (estimateConvolverCpuCost (r.headBlockSize, r.tailBlockSize, 512, 144000), cost, 0.5f) << name;
    }
}

TEST (ConvolverModeMenu, FactorsAreRelativeToTheCheapestAndFadeWithTheLoad)
{
    const auto full = computeConvolverModeFactors ("T8192", 512, 144000, 1.0f);
    // The costs above divided by the cheapest, 180: 218 / 180 = 1.21 and 340 / 180 = 1.89.
    const float expected[] = { 1.0f, 1.2f, 1.9f, 1.0f };
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_NEAR (full[i], expected[i], 0.05f) << i;

    // With a last argument of 0 the differences vanish: the 1.9 above becomes 1.0 too.
    for (auto f : computeConvolverModeFactors ("T8192", 512, 144000, 0.0f))
        EXPECT_FLOAT_EQ (f, 1.0f);

    // No engine (length 0) and an unknown current mode still give finite factors, the cheapest 1.0.
    const auto noEngine = computeConvolverModeFactors ("nonsense", 1, 0, 0.7f);
    EXPECT_FLOAT_EQ (*std::min_element (noEngine.begin(), noEngine.end()), 1.0f);
    for (auto f : noEngine)
        EXPECT_TRUE (std::isfinite (f));
}

TEST (ConvolverModeMenu, TextShowsNameLatencyAndFactorInColumns)
{
    // 512 / 48000 is 10.67 ms; the name is padded to 24 characters.
    EXPECT_EQ (makeConvolverModeMenuText (row ("T8192"), 512, 48000.0, 1.0f),
               juce::String ("Balanced (default)      ") + " 10.7 ms" + "   " + "1.0x");

    // Small host blocks: the head block decides; a rate of 0 counts as 48 kHz.
    EXPECT_TRUE (makeConvolverModeMenuText (row ("T4096"), 64, 44100.0, 1.0f).contains ("  5.8 ms"));
    // 64 / 44100 is 1.45 ms, shown as 1.5.
    EXPECT_TRUE (makeConvolverModeMenuText (row ("T8192LL64"), 64, 44100.0, 1.0f).contains ("  1.5 ms"));
    EXPECT_TRUE (makeConvolverModeMenuText (row ("T8192LL64"), 64, 0.0, 12.5f).endsWith ("  1.3 ms   12.5x"));
}
