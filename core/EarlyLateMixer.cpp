/*
 * Blends two sets of channels with gains whose squares add up to 1, so unrelated signals keep
 * their combined power. setProportion only moves the targets of the two smoothers; process
 * advances them, sample by sample while either glides and with constant gains once both rest.
 */
#include "core/EarlyLateMixer.h"

void EarlyLateMixer::prepare (double sampleRate, float proportion) noexcept
{
    // The targets come first because reset jumps to the target already set; set after it, a new
    // value would start a glide.
    setTargets (proportion);
    roomGain.reset (sampleRate, glideSeconds);
    directGain.reset (sampleRate, glideSeconds);
}

void EarlyLateMixer::setProportion (float proportion) noexcept
{
    setTargets (proportion);
}

void EarlyLateMixer::setTargets (float proportion) noexcept
{
    // For m = 0.25 the gains are 0.5 and about 0.866.
    const auto m = juce::jlimit (0.0f, 1.0f, proportion);
    roomGain.setTargetValue (std::sqrt (m));
    directGain.setTargetValue (std::sqrt (1.0f - m));
}

void EarlyLateMixer::process (float* const* room, const float* const* direct, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;

    if (! roomGain.isSmoothing() && ! directGain.isSmoothing())
    {
        const auto r = roomGain.getTargetValue(), d = directGain.getTargetValue();

        // Exact comparison works here, as the square roots of 0 and 1 are exact.
        if (r == 1.0f && d == 0.0f)
            return;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = room[ch];
            const auto* in = direct[ch];

            if (r == 0.0f && d == 1.0f)
                std::copy (in, in + numSamples, out);
            else
                for (int i = 0; i < numSamples; ++i)
                    out[i] = out[i] * r + in[i] * d;
        }

        return;
    }

    // Gliding: one step of each gain per sample, applied to every channel.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto r = roomGain.getNextValue(), d = directGain.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
            room[ch][i] = room[ch][i] * r + direct[ch][i] * d;
    }
}
