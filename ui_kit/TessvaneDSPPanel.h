#pragma once

#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPComponent.h"

namespace TessvaneDSP
{
/** Rounded panel base of the editor's panels: optional fill and 1 px border, and a scaled
    padding that subclasses lay their children out within. */
class TessvaneDSPPanel : public juce::Component,
                         public TessvaneDSPComponent
{
public:
    TessvaneDSPPanel();

    void setBackgroundColour (juce::Colour);
    void setBorderColour (juce::Colour);
    void setFillBackground (bool);
    void setDrawBorder (bool);
    void setCornerRadius (float);
    void setPadding (int);

    /** The local bounds less the scaled padding on every side (never a negative size). */
    juce::Rectangle<int> getContentBounds() const;

    /** setScale on the panel, then on each direct child that is a kit component. */
    void setScaleIncludingChildren (float newScale);

    void paint (juce::Graphics&) override;

    juce::Colour backgroundColour = Palette::panelBackground;
    juce::Colour borderColour = Palette::controlInactive;
    float cornerRadius = 3.0f;
    int padding = 8;
    bool fillBackground = true;
    bool drawBorder = false;

    /** Space the owner's layout leaves around the panel, in pixels (not scaled). */
    int margin = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPPanel)
};
} // namespace TessvaneDSP
