#include "tools/filter_generator/SphericalHeadModel.h"

#include "tools/room_generator/DeterministicMath.h"

namespace filtergen
{
namespace
{
    // Level of the near ear raised and the far ear lowered by these at 90 degrees.
    constexpr double nearEarBoostDb = 1.5;
    constexpr double farEarCutDb = 4.5;

    /** Direction cues belong to the direct sound and the first reflections; they fade out
        over the frames, so later frames (the diffuse part) stay as they are. */
    double frameWeight (int frame)
    {
        return 0.5 * (1.0 + detmath::cos (detmath::pi * frame / (framesPerRecord - 1)));
    }
}

double azimuthOf (Position source)
{
    return detmath::atan2 (source.x - listener.x, source.y - listener.y);
}

double woodworthDelay (double azimuth)
{
    const auto a = azimuth < 0 ? -azimuth : azimuth;
    return headRadius / speedOfSound * (a + detmath::sin (a));
}

std::vector<Record> makeFilterFamilies()
{
    std::vector<Record> records ((size_t) numRecords);

    for (int variant = 0; variant < 3; ++variant)
    {
        const auto azimuth = azimuthOf (variantSources[variant]);
        const auto lateral = detmath::sin (azimuth < 0 ? -azimuth : azimuth);
        const auto delaySamples = woodworthDelay (azimuth) * workingSampleRate;
        const int nearEar = azimuth < 0 ? 0 : 1;

        for (int ear = 0; ear < 2; ++ear)
        {
            auto& record = records[(size_t) (2 * variant + ear)];
            record.angles.assign ((size_t) (framesPerRecord * binsPerFrame), 0.0f);
            const bool isNear = ear == nearEar || azimuth == 0.0;
            const auto levelDb = isNear ? nearEarBoostDb * lateral : -farEarCutDb * lateral;

            for (int frame = 0; frame < framesPerRecord; ++frame)
            {
                const auto weight = frameWeight (frame);
                record.gainsDb[(size_t) frame] = (float) (levelDb * weight);

                if (isNear)
                    continue;   // the near ear hears the source first: no delay

                // The far ear is late by the interaural delay. A pure delay's phase would grow
                // linearly to Nyquist; -delay * sin (pi bin / 1024) has the same slope where
                // time differences are heard (1.5 kHz: 99 %), comes back to zero at Nyquist
                // and changes by at most delay * pi / 1024 from bin to bin.
                // (sin of the double nearest pi is 1.2e-16, not 0: the last bin is set apart.)
                for (int bin = 0; bin < binsPerFrame - 1; ++bin)
                    record.angles[(size_t) (frame * binsPerFrame + bin)]
                        = (float) (-delaySamples * detmath::sin (detmath::pi * bin / (binsPerFrame - 1)) * weight);
            }
        }
    }

    return records;
}
}
