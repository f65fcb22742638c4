/*
 * Connects eight meters, a dB scale and the mix knob to the processor. The constructor hands each
 * meter small functions that read a published level and convert it with toDb(), so no level is
 * pushed through the panel afterwards. The style, dimming and gain-match setters change how the
 * children look, and resized() stores the icon rectangles that paint() uses later.
 */
#include "editor/OutputPanel.h"

#include "BinaryData.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "editor/OutputPanelLayout.h"
#include "editor/PanelStyle.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

#include <utility>

using namespace TessvaneDSP;

float OutputPanel::toDb (float x) noexcept
{
    // Negated on purpose: NaN fails every comparison, so it takes this branch together with zero
    // and negatives, and log10 sees positive values only.
    if (! (x > 0.0f))
        return -120.0f;

    // 0.5 gives about -6 dB, and 1e-7 would give -140 and is raised to -120. There is no upper
    // limit: 2.0 gives about +6 dB.
    return juce::jmax (-120.0f, 20.0f * std::log10 (x));
}

OutputPanel::OutputPanel (LumiscaAudioProcessor& p) : processor (&p)
{
    // Builds a reader for one level: the member pointer picks the array, the indices pick the
    // point and channel. The inner lambda copies all three, because the outer call's parameters
    // are gone by the time a meter polls.
    const auto source = [this] (LumiscaAudioProcessor::MeterArray LumiscaAudioProcessor::* array, int point, int channel)
    {
        return [this, array, point, channel] { return toDb (((*processor).*array)[point][channel].load()); };
    };

    for (int pair = 0; pair < 4; ++pair)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            TessvaneDSPMeter::LevelSource reference;

            // The other three pairs pass an empty source. The output pair compares its level with
            // the one taken before gain compensation.
            if (pair == meterOutput)
                reference = source (&LumiscaAudioProcessor::meterPeakSmoothed, meterOutputBeforeCompensation, channel);

            // Left and right sit side by side: pair 3, channel 0 is meter 6, the output's left.
            // The fixed indices further down rely on this order.
            meters[(size_t) (2 * pair + channel)] = std::make_unique<TessvaneDSPMeter> (
                source (&LumiscaAudioProcessor::meterPeakSmoothed, pair, channel),
                source (&LumiscaAudioProcessor::meterPeak, pair, channel), std::move (reference));
        }
    }

    applyInsetPanelStyle (*this);

    addAndMakeVisible (mixKnob);
    mixKnob.setComponentID ("mixKnob");   // the window finds it by this id
    mixKnob.showValueLabel();
    mixKnob.setUnitSuffix ({});
    mixKnob.setDecimalPlaces (2);
    mixKnob.maxKnobDiameter = 60.0f;
    mixKnob.setDoubleClickReturnValue (true, 0.5, juce::ModifierKeys::altModifier);
    mixKnob.setTooltip (getUIString ("tooltip.earlyLateMix"));

    const char* tooltipKeys[] = { "tooltip.inputMeter", "tooltip.directMeter", "tooltip.roomMeter", "tooltip.outputMeter" };

    for (size_t i = 0; i < meters.size(); ++i)
    {
        addAndMakeVisible (*meters[i]);
        // Halving the index gives both channels of a pair the same text: meters 4 and 5 use key 2,
        // the room's.
        meters[i]->tooltipText = getUIString (tooltipKeys[i / 2]);
    }

    // Holds 0, 1 and 2 belong to the left meters of input, direct and output. The room pair gets
    // no marker source.
    const auto hold = [this] (int index) { return [this, index] { return toDb (processor->levelHolds[(size_t) index].load()); }; };
    meters[0]->markerSource = hold (0);
    meters[2]->markerSource = hold (1);
    meters[6]->markerSource = hold (2);

    // One flag serves both output meters, so left and right show limiting together.
    const auto limited = [this] { return processor->outputLimited.load(); };
    meters[6]->setFlagSource (limited);
    meters[7]->setFlagSource (limited);

    addAndMakeVisible (dbScale);
    dbScale.minDb = -60.0f;
    dbScale.maxDb = 0.0f;
    dbScale.tickLength = 8;
    dbScale.unitGap = 4;
    dbScale.unitReserve = 28;

    const char* iconNames[] = { "input_svg", "direct_svg", "room_svg", "output_svg" };
    for (size_t i = 0; i < icons.size(); ++i)
        icons[i] = recolouredCopy (loadEmbeddedDrawable (iconNames[i]).get(), juce::Colours::black, juce::Colour (0x99ffffffu));

    // getNamedResource() writes the byte count into its second argument, so each icon needs its
    // own variable until setSideIcons() has been called.
    int size = 0, size2 = 0;
    const auto* directSvg = BinaryData::getNamedResource ("direct_svg", size);
    const auto* roomSvg = BinaryData::getNamedResource ("room_svg", size2);
    mixKnob.setSideIcons (directSvg, (size_t) size, roomSvg, (size_t) size2);
    mixKnob.setShowSideLeaders (true);
}

//==================================================================================================
std::array<juce::Colour, 3> OutputPanel::markerColoursFor (int mode)
{
    const juce::Colour green (0xff008000), grey (Palette::controlInactive);

    switch (mode)
    {
        case 2:  return { green, grey, green };   // Match Input: input against output
        case 3:  return { green, green, grey };   // Match Dry: input against direct
        default: return { grey, grey, grey };
    }
}

void OutputPanel::setGainMatchMode (int mode)
{
    const auto colours = markerColoursFor (mode);
    meters[0]->markerColour = colours[0];
    meters[2]->markerColour = colours[1];
    meters[6]->markerColour = colours[2];
}

void OutputPanel::setClean (bool shouldBeClean)
{
    if (shouldBeClean == clean)
        return;

    clean = shouldBeClean;

    // exchange() stores the new style and returns the old one, so a meter already in that style is
    // not repainted.
    for (auto& meter : meters)
        if (std::exchange (meter->cleanStyle, clean) != clean)
            meter->repaint();

    if (std::exchange (dbScale.cleanStyle, clean) != clean)
        dbScale.repaint();

    mixKnob.showEndIcons = ! clean;
    mixKnob.repaint();
}

void OutputPanel::setDimmed (bool shouldBeDimmed)
{
    dimmed = shouldBeDimmed;
    const auto alpha = dimmed ? 0.3f : 1.0f;

    for (auto& meter : meters)
        meter->setAlpha (alpha);

    dbScale.setAlpha (alpha);
    mixKnob.setAlpha (alpha);
    // The comparison with the uncompensated level exists on the output pair only, and is hidden
    // while dimmed.
    meters[6]->showComparison = meters[7]->showComparison = ! dimmed;
    // The icons are drawn by paint() and are not child components, so the setAlpha() calls above
    // don't reach them; this repaint applies their new opacity.
    repaint();
}

//==================================================================================================
void OutputPanel::paint (juce::Graphics& g)
{
    TessvaneDSPPanel::paint (g);

    for (size_t i = 0; i < icons.size(); ++i)
        if (icons[i] != nullptr && iconAreas[i].getWidth() > 0.0f && iconAreas[i].getHeight() > 0.0f)
            icons[i]->drawWithin (g, iconAreas[i], juce::RectanglePlacement::centred, dimmed ? 0.3f : 1.0f);
}

void OutputPanel::resized()
{
    // At scale 1, padding 8 and height 400, the knob takes 140 and the gap 10, then 4 and 24 are
    // kept for the icons, which leaves meters 206 high.
    const auto cells = OutputPanelLayout::compute (getWidth(), getHeight(), scale, padding);

    mixKnob.setBounds (cells.knob);

    for (size_t i = 0; i < meters.size(); ++i)
        meters[i]->setBounds (cells.meters[i]);

    for (size_t i = 0; i < icons.size(); ++i)
        iconAreas[i] = cells.icons[i].toFloat();

    dbScale.setBounds (cells.scale);
}
