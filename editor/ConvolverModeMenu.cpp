/*
 * Estimates the latency and relative processing cost of each convolver mode and lays them out as
 * menu text. computeConvolverModeFactors() runs the mode table through the cost estimate, weights
 * the ratios by the load and scales them to the cheapest row; makeConvolverModeMenuText() prints
 * such a factor beside the name and latency. Both results rest on the same head partition size.
 */
#include "editor/ConvolverModeMenu.h"

#include "core/UiStrings.h"

namespace
{
    int nextPowerOfTwoAtLeast (int x) { return juce::nextPowerOfTwo (juce::jmax (1, x)); }

    /** The head partition both the latency and the cost use. */
    int headPartitionSize (int headBlockSize, int blockSize)
    {
        // Never below 64 or the host's block, and rounded up to a power of two: head 256 with
        // block 480 gives 512.
        return nextPowerOfTwoAtLeast (juce::jmax (juce::jmax (blockSize, 1), juce::jmax (64, nextPowerOfTwoAtLeast (headBlockSize))));
    }

    float engineCost (int q, int length)
    {
        // Cost of one stage per sample: a transform term, n log2 n, plus a term per segment,
        // shared over q samples. For q 64 and length 1000, n is 256, there are 1000 / 192 + 1 = 6
        // segments, and the cost is (2048 + 3072) / 64 = 80.
        const auto n = q <= 128 ? 4 * q : 2 * q;
        const auto segments = juce::jmax (length, 1) / (n - q) + 1;
        return ((float) n * std::log2 ((float) n) + 2.0f * (float) n * (float) segments) / (float) q;
    }

    juce::String padLeft (const juce::String& s, int width)  { return juce::String::repeatedString (" ", juce::jmax (0, width - s.length())) + s; }
    juce::String padRight (const juce::String& s, int width) { return s + juce::String::repeatedString (" ", juce::jmax (0, width - s.length())); }
}

float estimateConvolverCpuCost (int headBlockSize, int tailBlockSize, int blockSize, int irLength)
{
    const auto p = headPartitionSize (headBlockSize, blockSize);

    if (tailBlockSize == 0 || tailBlockSize - p <= 0)
        return engineCost (p, irLength);

    // The head covers the response until the tail can take over. With p 256 and tail 8192 that is
    // 7936 samples, and the tail partition becomes 7936 + 256 = 8192.
    const auto headLength = juce::jmin (irLength, tailBlockSize - p);
    const auto head = engineCost (p, headLength);
    const auto rest = irLength - headLength;
    return rest <= 0 ? head : head + engineCost (nextPowerOfTwoAtLeast (headLength + p), rest);
}

juce::String makeConvolverModeMenuText (const ConvolverModeMenuRow& row, int blockSize, double sampleRate, float factor)
{
    auto name = getUIString (row.uiTextKey);
    if (name.isEmpty())
        name = row.modeName;

    // Without a known rate, 48 kHz stands in, so a 512-sample partition reads 10.7 ms.
    const auto rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto latencyMs = (double) headPartitionSize (row.headBlockSize, blockSize) / rate * 1000.0;

    return padRight (name, 24) + padLeft (juce::String (latencyMs, 1) + " ms", 8) + "   "
         + padLeft (juce::String (factor, 1) + "x", 4);
}

std::array<float, convolverModeMenuRows.size()> computeConvolverModeFactors (const juce::String& currentMode, int blockSize,
                                                                             int irLength, float load)
{
    const auto validOrOne = [] (float v) { return std::isfinite (v) && v > 0.0f ? v : 1.0f; };
    load = juce::jlimit (0.0f, 1.0f, load);
    irLength = juce::jmax (irLength, 1);

    const auto* base = &convolverModeMenuRows.front();
    for (const auto& row : convolverModeMenuRows)
        if (currentMode == row.modeName)
            base = &row;

    const auto baseCost = juce::jmax (estimateConvolverCpuCost (base->headBlockSize, base->tailBlockSize, blockSize, irLength), 0.0001f);

    std::array<float, convolverModeMenuRows.size()> factors {};
    for (size_t i = 0; i < factors.size(); ++i)
    {
        const auto& row = convolverModeMenuRows[i];
        const auto cost = estimateConvolverCpuCost (row.headBlockSize, row.tailBlockSize, blockSize, irLength);
        // Only the loaded share scales with cost: a ratio of 1.5 at load 0.4 gives 0.6 + 0.4 = 1.0
        // for the base row but 1.5 * 0.4 + 0.6 = 1.2 here.
        factors[i] = validOrOne (cost / baseCost * load + (1.0f - load));
    }

    // Every factor is finite and positive by now, so this divisor cannot be zero.
    const auto smallest = validOrOne (*std::min_element (factors.begin(), factors.end()));
    for (auto& f : factors)
        f /= smallest;

    return factors;
}
