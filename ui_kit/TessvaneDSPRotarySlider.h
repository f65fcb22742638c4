#pragma once

#include "ui_kit/RoundedLabel.h"
#include "ui_kit/TessvaneDSPComponent.h"

#include <functional>

namespace TessvaneDSP
{
/** The kit's knob: a rotary slider drawn as a round knob inside a 270-degree arc, with an
    editable value box, an optional name, icons on a ring around the knob, side icons at the value
    box with leader lines to the arc's ends, a special "off" value and frequency-coloured arcs. */
class TessvaneDSPRotarySlider : public juce::Slider,
                                public TessvaneDSPComponent
{
public:
    /** Layout results kept for painting and hit tests (component coordinates). */
    struct Geometry
    {
        float cx = 0.0f, cy = 0.0f;
        float knobRadius = 0.0f;    // r
        float arcRadius = 0.0f;     // R
        float trackWidth = 0.0f, shadowOffset = 0.0f, pointerSize = 0.0f;
        juce::Rectangle<float> iconBounds, accessoryBounds, sideIconLeftBounds, sideIconRightBounds;
    };

    TessvaneDSPRotarySlider();
    ~TessvaneDSPRotarySlider() override;

    void showValueLabel();
    void setDisplayTextFunction (std::function<juce::String (double)>);
    void setEditTextFunction (std::function<juce::String (double)>);
    void setTextParser (std::function<double (const juce::String&)>);
    void setValueFontHeight (float height);
    void setKnobMargin (float);
    void setOuterRingWidth (float);
    /** Value-row height, gap between knob and value row, knob inset and name padding. */
    void setLayoutMetrics (float rowHeight, float rowGap, float inset, float namePadding);
    void setFillFromEnd();
    void setSpecialValueText (double value, const juce::String& text);
    void setTextOverride (bool active, const juce::String& text);
    void setIcon (const void* svgData, size_t size, float newIconSize);
    void setAccessoryIcon (const void* svgData, size_t size, float newIconSize);
    void setAccessoryIconColour (juce::Colour);
    void setSideIcons (const void* leftSvg, size_t leftSize, const void* rightSvg, size_t rightSize);
    void setShowSideLeaders (bool);
    void setUnitSuffix (const juce::String&);
    void setDecimalPlaces (int);
    void setNameText (const juce::String&);
    void setValueBoxWidth (float);
    void setFrequencyColours (float minHz, float maxHz);
    void setIconInRing (bool);

    void updateValueText();

    /** True while the value shows as "off" (text override, or the special value). */
    bool isOffState() const;

    /** The arc colours for the current value: normal and under the mouse. */
    juce::Colour getFillColour() const;
    juce::Colour getHotFillColour() const;

    const Geometry& getGeometry() const noexcept { return geometry; }

    juce::String getTooltip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void valueChanged() override;

    RoundedLabel valueLabel;
    juce::Label nameLabel;

    bool valueLabelShown = false;
    juce::String unitSuffix;
    juce::String nameText;
    int decimalPlaces = 2;
    float valueBoxWidth = 0.0f;
    std::function<juce::String (double)> displayTextFunction;
    std::function<juce::String (double)> editTextFunction;
    std::function<double (const juce::String&)> textParser;
    float valueFontHeight = 0.0f;
    float valueRowHeight = 24.0f;
    float valueRowGap = 4.0f;
    float knobInset = 8.0f;
    float nameGap = 16.0f;
    std::unique_ptr<juce::Drawable> sideIconLeft, sideIconRight;
    std::unique_ptr<juce::Drawable> icon;
    std::unique_ptr<juce::Drawable> accessoryIcon;
    juce::Colour accessoryIconColour = juce::Colours::white;
    std::function<void()> onAccessoryClick;
    juce::String accessoryTooltip;
    bool showSideLeaders = false;
    bool iconInRing = true;
    bool fillFromEnd = false;
    bool hasAccessory = false;
    bool useFrequencyColours = false;
    float minFrequency = 20.0f, maxFrequency = 20000.0f;
    bool hasSpecialValue = false;
    double specialValue = 0.0;
    juce::String specialValueText { "off" };
    bool textOverrideActive = false;
    juce::String textOverride { "off" };
    float sideIconSize = 24.0f;
    float sideLeaderGap = 2.0f;
    float sideIconGap = 16.0f;
    float iconSize = 12.0f;
    float accessoryIconSize = 12.0f;
    float knobMargin = 2.0f;
    float outerRingWidth = 16.0f;

    /** Side icons (and their leader lines) are drawn only while this is on; the clean visual
        style turns them off. */
    bool showEndIcons = true;

    /** Largest knob diameter at scale 1; 0 for no limit. */
    float maxKnobDiameter = 0.0f;

private:
    bool isOverAccessory (juce::Point<float> position) const;
    void commitEditedText();
    void drawDrawable (juce::Graphics&, const juce::Drawable*, juce::Rectangle<float>, bool hot) const;

    Geometry geometry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPRotarySlider)
};
} // namespace TessvaneDSP
