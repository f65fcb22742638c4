/*
 * A press flips the processor's instanceSyncEnabled flag, and each paint reads that flag afresh to
 * choose the drawable, so a change made elsewhere shows at the next repaint.
 */
#include "editor/SyncIconComponent.h"

#include "core/LumiscaAudioProcessor.h"
#include "ui_kit/KitPainting.h"

SyncIconComponent::SyncIconComponent (LumiscaAudioProcessor& p)
    : PlainIconComponent ("sync"),
      processor (p),
      syncOnIcon (TessvaneDSP::loadEmbeddedDrawable ("syncon_svg")),
      syncOffIcon (TessvaneDSP::loadEmbeddedDrawable ("syncoff_svg"))
{
    onClick = [this]
    {
        processor.setInstanceSyncEnabled (! processor.instanceSyncEnabled.load());
        repaint();
    };
}

void SyncIconComponent::paint (juce::Graphics& g)
{
    paintIcon (g, processor.instanceSyncEnabled.load() ? syncOnIcon.get() : syncOffIcon.get());
}
