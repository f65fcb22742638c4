/*
 * Draws a logo scaled to the component's height, or a box with a caption while there is none.
 * setLogo and setLogoColour store their value and repaint; paint then recolours the drawable and
 * places it with getLogoTransform.
 */
#include "ui_kit/TessvaneDSPLogo.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
TessvaneDSPLogo::TessvaneDSPLogo (int naturalWidthAtScale1, int naturalHeightAtScale1)
    : naturalWidth (naturalWidthAtScale1), naturalHeight (naturalHeightAtScale1)
{
}

void TessvaneDSPLogo::setLogo (const void* svgData, size_t size)
{
    logoDrawable = drawableFromData (svgData, size);
    repaint();
}

void TessvaneDSPLogo::setLogoColour (juce::Colour c)
{
    logoColour = c;
    repaint();
}

juce::AffineTransform TessvaneDSPLogo::getLogoTransform() const
{
    if (logoDrawable == nullptr)
        return {};

    const auto b = logoDrawable->getDrawableBounds();
    // A drawable without height would cause a division by zero below; the identity transform is
    // returned instead.
    if (b.getHeight() <= 0.0f)
        return {};

    const juce::Rectangle<float> target (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1),
                                         (float) juce::jmax (0, getHeight() - 1));
    // Only the height sets the scale: a component 41 high has a target of 40, so a drawable 80
    // high is halved. The width is not checked, so a wide logo can reach past the sides.
    const auto k = target.getHeight() / b.getHeight();

    // Whole-pixel placement keeps thin strokes of the wordmark crisp.
    return juce::AffineTransform::scale (k).translated (std::floor (target.getCentreX() - b.getCentreX() * k),
                                                        std::floor (target.getCentreY() - b.getCentreY() * k));
}

void TessvaneDSPLogo::paint (juce::Graphics& g)
{
    if (logoDrawable != nullptr)
    {
        // Black is replaced by logoColour at each paint, starting from the stored drawable, so a
        // later colour change needs no reload of the logo.
        auto copy = recolouredCopy (logoDrawable.get(), juce::Colours::black, logoColour);
        copy->draw (g, 1.0f, getLogoTransform());
        return;
    }

    const auto s = scale;
    const auto corner = 2.0f * s;
    g.setColour (Palette::controlInactive.withAlpha (0.3f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), corner);
    g.setColour (Palette::controlInactive);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1),
                            corner, 1.0f);
    g.setColour (Palette::textSecondary);
    g.setFont (makeFont (14.0f));
    g.drawText ("LOGO", getLocalBounds(), juce::Justification::centred, true);
}
} // namespace TessvaneDSP
