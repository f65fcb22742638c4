#include "ui_kit/LockIcon.h"

#include "ui_kit/KitPainting.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
namespace
{
    // Drawables are components, so the cache goes with JUCE's shutdown, not at process exit.
    struct LockIconCache : private juce::DeletedAtShutdown
    {
        ~LockIconCache() override { clearSingletonInstance(); }

        std::unique_ptr<juce::Drawable> source = loadEmbeddedDrawable ("lock_svg");
        std::unique_ptr<juce::Drawable> recoloured;
        juce::Colour recolouredWith;

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (LockIconCache)
    };

    JUCE_IMPLEMENT_SINGLETON (LockIconCache)
}

void drawLockIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    area = area.withSizeKeepingCentre (juce::jmax (2.0f, area.getWidth()), juce::jmax (2.0f, area.getHeight()));

    auto& cache = *LockIconCache::getInstance();
    if (cache.source == nullptr)
        return;

    // One recoloured copy is kept; only a different opaque colour rebuilds it.
    const auto opaque = colour.withAlpha ((juce::uint8) 255);
    if (cache.recoloured == nullptr || cache.recolouredWith != opaque)
    {
        cache.recoloured = recolouredCopy (cache.source.get(), juce::Colours::black, opaque);
        cache.recolouredWith = opaque;
    }

    cache.recoloured->drawWithin (g, area, juce::RectanglePlacement::centred, colour.getFloatAlpha());
}

} // namespace TessvaneDSP
