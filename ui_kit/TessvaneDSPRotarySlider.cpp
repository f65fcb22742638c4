/*
 * Draws a rotary slider with its own editable value label, an optional name and optional icons, in
 * place of JUCE's text box. Setters store a setting and then refresh what depends on it: text
 * through updateValueText, positions through resized, looks through repaint. The resized step
 * computes the knob centre, radii and icon areas into geometry, which painting and the accessory
 * hit test then read, so a layout setting has no effect until it has run. Value changes reach the
 * label through valueChanged, and typed text comes back through commitEditedText.
 */
#include "ui_kit/TessvaneDSPRotarySlider.h"

#include "ui_kit/Fonts.h"
#include "ui_kit/FrequencyColourMap.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
namespace
{
    constexpr float startAngle = 3.926991f;   // 225 degrees, clockwise from 12 o'clock
    constexpr float endAngle = 8.63938f;      // 495 degrees

    // Turns a clockwise angle from 12 o'clock into a unit vector with y growing downwards: 0 gives
    // (0, -1), straight up, and startAngle points to the lower left.
    juce::Point<float> direction (float angle)
    {
        return { std::sin (angle), -std::cos (angle) };
    }

    std::unique_ptr<juce::Drawable> whiteDrawableFrom (const void* data, size_t size)
    {
        auto drawable = drawableFromData (data, size);
        if (drawable != nullptr)
            drawable->replaceColour (juce::Colours::black, juce::Colours::white);
        return drawable;
    }
}

TessvaneDSPRotarySlider::TessvaneDSPRotarySlider()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRotaryParameters (startAngle, endAngle, true);

    setColour (juce::Slider::rotarySliderFillColourId, Palette::controlActive);
    setColour (juce::Slider::rotarySliderOutlineColourId, Palette::controlInactive);
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
    setColour (juce::Slider::textBoxTextColourId, Palette::textPrimary);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    valueLabel.setEditable (true, true);
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, Palette::textPrimary);
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    valueLabel.setColour (juce::Label::outlineColourId, Palette::controlInactive);
    valueLabel.setColour (juce::Label::textWhenEditingColourId, Palette::textPrimary);
    valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, Palette::panelBackground.withAlpha (0.8f));
    valueLabel.setColour (juce::Label::outlineWhenEditingColourId, Palette::controlActive);
    valueLabel.setFont (makeNumericFont (20.0f * scale));
    valueLabel.setRepaintsOnMouseActivity (true);

    valueLabel.onEditorShow = [this] {
        // The editor starts from the plain number, without unit or "off".
        if (editTextFunction != nullptr)
            if (auto* editor = valueLabel.getCurrentTextEditor())
                editor->setText (editTextFunction (getValue()), false);
    };
    valueLabel.onTextChange = [this] { commitEditedText(); };
    addAndMakeVisible (valueLabel);

    nameLabel.setEditable (false, false);
    nameLabel.setJustificationType (juce::Justification::centredRight);
    nameLabel.setColour (juce::Label::textColourId, Palette::textPrimary);
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    nameLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    nameLabel.setFont (makeFont (18.0f));
    addAndMakeVisible (nameLabel);
}

TessvaneDSPRotarySlider::~TessvaneDSPRotarySlider()
{
    // Both handlers capture this, so they are dropped before the label is torn down and can no
    // longer call into a half-destroyed slider.
    valueLabel.onEditorShow = nullptr;
    valueLabel.onTextChange = nullptr;
}

//==============================================================================
void TessvaneDSPRotarySlider::showValueLabel()
{
    // The flag goes first: updateValueText and resized both return early while it is off.
    valueLabelShown = true;
    valueLabel.setVisible (true);
    nameLabel.setVisible (nameText.isNotEmpty());
    updateValueText();
    resized();
    repaint();
}

void TessvaneDSPRotarySlider::setDisplayTextFunction (std::function<juce::String (double)> f)
{
    displayTextFunction = std::move (f);
    updateValueText();
}

void TessvaneDSPRotarySlider::setEditTextFunction (std::function<juce::String (double)> f) { editTextFunction = std::move (f); }
void TessvaneDSPRotarySlider::setTextParser (std::function<double (const juce::String&)> f) { textParser = std::move (f); }

void TessvaneDSPRotarySlider::setValueFontHeight (float height)
{
    valueFontHeight = height;
    valueLabel.setFont (makeNumericFont (height * scale));
}

void TessvaneDSPRotarySlider::setKnobMargin (float v)     { knobMargin = v; resized(); repaint(); }
void TessvaneDSPRotarySlider::setOuterRingWidth (float v) { outerRingWidth = v; resized(); repaint(); }

void TessvaneDSPRotarySlider::setLayoutMetrics (float rowHeight, float rowGap, float inset, float namePadding)
{
    valueRowHeight = rowHeight;
    valueRowGap = rowGap;
    knobInset = inset;
    nameGap = namePadding;
    resized();
}

void TessvaneDSPRotarySlider::setFillFromEnd()
{
    fillFromEnd = true;
    repaint();
}

// The value is matched with an exact comparison, so it should be one the slider can land on, such
// as an end of its range.
void TessvaneDSPRotarySlider::setSpecialValueText (double value, const juce::String& text)
{
    hasSpecialValue = true;
    specialValue = value;
    specialValueText = text;
    updateValueText();
    repaint();
}

void TessvaneDSPRotarySlider::setTextOverride (bool active, const juce::String& text)
{
    if (active == textOverrideActive && text == textOverride)
        return;

    textOverrideActive = active;
    textOverride = text;
    updateValueText();
    repaint();
}

void TessvaneDSPRotarySlider::setIcon (const void* svgData, size_t size, float newIconSize)
{
    iconSize = newIconSize;
    icon = whiteDrawableFrom (svgData, size);
    resized();
    repaint();
}

void TessvaneDSPRotarySlider::setAccessoryIcon (const void* svgData, size_t size, float newIconSize)
{
    accessoryIconSize = newIconSize;
    accessoryIcon = whiteDrawableFrom (svgData, size);
    // whiteDrawableFrom has just turned the new icon white, so the remembered colour must go back
    // to white too; setAccessoryIconColour searches for it.
    accessoryIconColour = juce::Colours::white;
    // True as soon as data was given, even if it did not parse, so the layout still reserves the
    // ring.
    hasAccessory = svgData != nullptr && size > 0;
    resized();
    repaint();
}

void TessvaneDSPRotarySlider::setAccessoryIconColour (juce::Colour c)
{
    if (accessoryIcon == nullptr || c == accessoryIconColour)
        return;

    // Replacement works by finding the current colour, so the field has to match what the drawable
    // holds; if they drifted apart, the next change would find nothing to replace.
    accessoryIcon->replaceColour (accessoryIconColour, c);
    accessoryIconColour = c;
    repaint();
}

void TessvaneDSPRotarySlider::setSideIcons (const void* leftSvg, size_t leftSize, const void* rightSvg, size_t rightSize)
{
    sideIconLeft = whiteDrawableFrom (leftSvg, leftSize);
    sideIconRight = whiteDrawableFrom (rightSvg, rightSize);
    resized();
    repaint();
}

void TessvaneDSPRotarySlider::setShowSideLeaders (bool show)
{
    showSideLeaders = show;
    repaint();
}

void TessvaneDSPRotarySlider::setUnitSuffix (const juce::String& suffix)
{
    unitSuffix = suffix;
    updateValueText();
}

void TessvaneDSPRotarySlider::setDecimalPlaces (int places)
{
    decimalPlaces = places;
    updateValueText();
}

void TessvaneDSPRotarySlider::setNameText (const juce::String& text)
{
    nameText = text;
    nameLabel.setText (text, juce::dontSendNotification);
    nameLabel.setVisible (valueLabelShown && text.isNotEmpty());
    resized();
}

void TessvaneDSPRotarySlider::setValueBoxWidth (float width)
{
    valueBoxWidth = width;
    resized();
}

void TessvaneDSPRotarySlider::setFrequencyColours (float minHz, float maxHz)
{
    useFrequencyColours = true;
    minFrequency = minHz;
    maxFrequency = maxHz;
    repaint();
}

void TessvaneDSPRotarySlider::setIconInRing (bool inRing)
{
    iconInRing = inRing;
    resized();
    repaint();
}

//==============================================================================
void TessvaneDSPRotarySlider::updateValueText()
{
    if (! valueLabelShown)
        return;

    const auto v = getValue();
    juce::String text;

    // The first match wins: override, special value, display function, then the plain number with
    // its unit.
    if (textOverrideActive)
        text = textOverride;
    else if (hasSpecialValue && v == specialValue)
        text = specialValueText;
    else if (displayTextFunction != nullptr)
        text = displayTextFunction (v);
    else
    {
        // With 0 places juce::String would print as many digits as it needs, so the value is
        // rounded to an int: 440.4 with the unit Hz reads "440 Hz".
        text = decimalPlaces == 0 ? juce::String (juce::roundToInt (v)) : juce::String (v, decimalPlaces);
        if (unitSuffix.isNotEmpty())
            text << " " << unitSuffix;
    }

    // A notification here would fire onTextChange and send the display text back through
    // commitEditedText as if it had been typed.
    valueLabel.setText (text, juce::dontSendNotification);
}

void TessvaneDSPRotarySlider::commitEditedText()
{
    auto text = valueLabel.getText();

    if (unitSuffix.isNotEmpty())
    {
        // Cuts at the first occurrence of the unit, so "440 Hz" becomes "440" after the trim; text
        // without the unit keeps its full length up to the trim.
        const auto at = text.indexOf (unitSuffix);
        if (at >= 0)
            text = text.substring (0, at);
        text = text.trim();
    }

    // Without a parser, text that is not a number reads as 0 and is then brought into the slider's
    // range.
    const auto parsed = textParser != nullptr ? textParser (text) : text.getDoubleValue();
    setValue (juce::jlimit (getMinimum(), getMaximum(), parsed), juce::sendNotificationSync);
    // If the value did not change, valueChanged is not called, and the raw typed text would stay
    // in the label without this.
    updateValueText();
}

void TessvaneDSPRotarySlider::valueChanged()
{
    updateValueText();
}

bool TessvaneDSPRotarySlider::isOffState() const
{
    return textOverrideActive || (hasSpecialValue && getValue() == specialValue);
}

juce::Colour TessvaneDSPRotarySlider::getFillColour() const
{
    if (isOffState())
        return Palette::controlInactive;

    if (! useFrequencyColours)
        return findColour (juce::Slider::rotarySliderFillColourId);

    const auto c = FrequencyColourMap::colourForFrequency ((float) getValue(), minFrequency, maxFrequency);
    // A brightness of 0.4 is raised to 0.75 while 0.9 stays as it is; the alpha is forced opaque.
    return c.withBrightness (juce::jmax (0.75f, c.getBrightness())).withAlpha ((juce::uint8) 255);
}

juce::Colour TessvaneDSPRotarySlider::getHotFillColour() const
{
    if (isOffState())
        return Palette::controlInactive.brighter (0.15f);

    return useFrequencyColours ? getFillColour().brighter (0.3f) : Palette::controlHover;
}

//==============================================================================
void TessvaneDSPRotarySlider::resized()
{
    juce::Slider::resized();

    // Without the label geometry is left as it is, and paint works out its own sizes when the knob
    // radius is not positive.
    if (! valueLabelShown)
        return;

    const auto s = scale;
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto rowH = juce::roundToInt (valueRowHeight * s);
    const auto nameFont = makeFont (18.0f * s);
    const auto nameWidth = nameText.isNotEmpty() ? nameFont.getStringWidthFloat (nameText) : 0.0f;
    const auto diameterLimit = maxKnobDiameter > 0.0f ? maxKnobDiameter * s : 0.0f;

    const auto withRing = (icon != nullptr && iconInRing) || accessoryIcon != nullptr || hasAccessory;
    float r, R, cx, cy;

    if (withRing)
    {
        const auto t = knobMargin * s;
        const auto u = outerRingWidth * s;
        // The height must hold two margins, one ring width, the arc, the gap and the value row;
        // the width must hold two margins and the ring on both sides. With W 120, H 140, t 4, u
        // 10, gap 4 and row 24 at scale 1 the limits are 47 and 46, so R is 46, r is 40 and cy is
        // 60.
        const auto k = juce::jmin ((H - 2.0f * t - u - valueRowGap * s - valueRowHeight * s) / 2.0f,
                                   (W - 2.0f * t) / 2.0f - u);
        R = juce::jmax (k, 6.0f * s);
        if (diameterLimit > 0.0f)
            R = juce::jmin (R, diameterLimit / 2.0f + 6.0f * s);
        r = R - 6.0f * s;
        cx = W / 2.0f;
        cy = t + u + R;
    }
    else
    {
        // This is the height left above the value row. With W 100, H 128, gap 4, row 24 and no
        // inset at scale 1 it is 100, so r is 44, R is 50, and the row starts at 104 and ends at
        // 128.
        const auto a = juce::jmax (0.0f, H - (valueRowGap * s + (float) rowH));
        r = juce::jmin (a, W) / 2.0f - knobInset * s - 6.0f * s;
        // A name narrows the width the knob may use, but the radius does not drop below 20 units
        // here, even where the height allowed less; the diameter limit comes after and can still
        // lower it.
        if (nameText.isNotEmpty())
            r = juce::jmax (20.0f * s, juce::jmin (r, (W - 16.0f * s - (nameGap * s + nameWidth) - 6.0f * s) / 2.0f));
        if (diameterLimit > 0.0f)
            r = juce::jmin (r, diameterLimit / 2.0f);
        R = r + 6.0f * s;
        cx = W / 2.0f;
        cy = a / 2.0f;
    }

    geometry.cx = cx;
    geometry.cy = cy;
    geometry.knobRadius = r;
    geometry.arcRadius = R;
    geometry.trackWidth = 3.0f * s;
    geometry.shadowOffset = 2.0f * s;
    geometry.pointerSize = 0.25f * r;

    // The ring's outer radius. Each ring icon owns a square of this side in a quarter above the
    // centre, the icon on the left and the accessory on the right. With iconInRing off, the icon
    // keeps its own size and is centred in the middle of the left square.
    const auto v = outerRingWidth * s + R;
    if (iconInRing)
        geometry.iconBounds = { cx - v, cy - v, v, v };
    else
        geometry.iconBounds = juce::Rectangle<float> (iconSize * s, iconSize * s).withCentre ({ cx - v / 2.0f, cy - v / 2.0f });

    geometry.accessoryBounds = (accessoryIcon != nullptr || hasAccessory) ? juce::Rectangle<float> (cx, cy - v, v, v)
                                                                          : juce::Rectangle<float>();

    const auto rowTop = juce::roundToInt (valueRowGap * s + cy + R);
    valueLabel.setFont (makeNumericFont ((valueFontHeight > 0.0f ? valueFontHeight : 20.0f) * s));
    nameLabel.setFont (nameFont);

    // b stays uncapped because the side icons below are placed from it; the label itself is
    // limited to the component's width. Without a set width, R = 50 gives 120.
    const auto b = valueBoxWidth > 0.0f ? juce::roundToInt (valueBoxWidth * s) : juce::roundToInt (2.4f * R);
    const auto boxWidth = juce::jmin (getWidth(), b);

    if (nameText.isNotEmpty())
    {
        const auto nameW = juce::roundToInt (nameGap * s) + juce::roundToInt (nameWidth);
        const auto gap = (int) std::round (4.0f * s);
        // Name, gap and box are centred as one group: width 200 with 40, 4 and 60 gives a group of
        // 104 starting at 48, so the box starts at 92.
        const auto groupWidth = nameW + gap + boxWidth;
        const auto start = (getWidth() - groupWidth) / 2;
        nameLabel.setBounds (start, rowTop, nameW, rowH);
        valueLabel.setBounds (start + nameW + gap, rowTop, boxWidth, rowH);
    }
    else
    {
        valueLabel.setBounds ((getWidth() - boxWidth) / 2, rowTop, boxWidth, rowH);
    }

    if (sideIconLeft != nullptr || sideIconRight != nullptr)
    {
        // This is the left edge of a box of width b centred in the component. Width 200, b 80,
        // icon 16 and gap 4 put the icons at x = 40 and x = 144, equally far from the centre.
        const auto e = (float) ((getWidth() - b) / 2);
        const auto q = sideIconSize * s;
        const auto g = sideIconGap * s;
        const auto y = ((float) rowH - q) / 2.0f + (float) rowTop;
        geometry.sideIconLeftBounds = { e - q - g, y, q, q };
        geometry.sideIconRightBounds = { e + (float) b + g, y, q, q };
    }

    valueLabel.cornerRadius = 3.0f * s;
}

//==============================================================================
void TessvaneDSPRotarySlider::drawDrawable (juce::Graphics& g, const juce::Drawable* drawable,
                                            juce::Rectangle<float> bounds, bool hot) const
{
    if (drawable != nullptr && ! bounds.isEmpty())
        drawable->drawWithin (g, bounds, juce::RectanglePlacement::centred, hot ? 1.0f : 0.6f);
}

void TessvaneDSPRotarySlider::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    auto r = geometry.knobRadius;
    auto R = geometry.arcRadius;
    auto cx = geometry.cx;
    auto cy = geometry.cy;

    // Covers a radius that resized has not set or that came out as zero. An 80 by 80 slider at
    // scale 1 without a label gets R 32, r 26 and its centre at 40, 40.
    if (r <= 0.0f)
    {
        const auto a = valueLabelShown ? juce::jmax (0.0f, H - (4.0f * s + 24.0f * s)) : H;
        R = juce::jmin (a, W) / 2.0f - 8.0f * s;
        r = R - 6.0f * s;
        cx = W / 2.0f;
        cy = a / 2.0f;
    }

    const auto hot = isMouseOver() || isMouseButtonDown();
    const auto fill = getFillColour();
    const auto hotFill = getHotFillColour();
    const auto arcColour = hot ? hotFill : fill;

    const auto p = (float) valueToProportionOfLength (getValue());
    // A proportion of 0.5 gives 6.283, a full turn, so the pointer stands straight up.
    const auto theta = startAngle + p * (endAngle - startAngle);
    const auto trackWidth = 3.0f * s;
    const juce::PathStrokeType roundStroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (R > 0.0f)
    {
        juce::Path track;
        track.addCentredArc (cx, cy, R, R, 0.0f, startAngle, endAngle, true);
        g.setColour (findColour (juce::Slider::rotarySliderOutlineColourId).withAlpha (0.15f));
        g.strokePath (track, roundStroke);

        // At the empty end the arc has no length, but the round caps would still paint a dot, so
        // it is skipped.
        const auto drawValueArc = fillFromEnd ? p < 1.0f : p > 0.0f;
        if (drawValueArc)
        {
            juce::Path valueArc;
            if (fillFromEnd)
                valueArc.addCentredArc (cx, cy, R, R, 0.0f, theta, endAngle, true);
            else
                valueArc.addCentredArc (cx, cy, R, R, 0.0f, startAngle, theta, true);

            if (hot)
            {
                // Runs from the widest and faintest stroke inwards: 9 units at 0.05 alpha, 7 at
                // 0.075, then 5 at 0.15, with the arc itself drawn on top.
                for (int n = 3; n >= 1; --n)
                {
                    g.setColour (hotFill.withAlpha (0.15f / (float) n));
                    g.strokePath (valueArc, juce::PathStrokeType (trackWidth + 2.0f * (float) n * s,
                                                                  juce::PathStrokeType::curved,
                                                                  juce::PathStrokeType::rounded));
                }
            }

            g.setColour (arcColour);
            g.strokePath (valueArc, roundStroke);
        }
    }

    if (r > 0.0f)
    {
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillEllipse (cx - r, cy + 2.0f * s - r, 2.0f * r, 2.0f * r);

        const juce::Rectangle<float> knob (cx - r, cy - r, 2.0f * r, 2.0f * r);
        g.setColour (Palette::backgroundMain);
        g.fillEllipse (knob);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ffffffu), cx, cy, juce::Colour (0x0affffffu),
                                                 cx + r, cy, true));
        g.fillEllipse (knob);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x14ffffffu), cx, cy - r, juce::Colour (0x00000000u),
                                                 cx, cy + r, false));
        g.fillEllipse (knob);

        const auto L = 0.25f * r;
        juce::Path pointer;
        pointer.addTriangle (0.0f, -0.866f * L, -0.5f * L, 0.0f, 0.5f * L, 0.0f);
        // The order matters: shift up, turn about the origin, then move to the centre. With r =
        // 40, L is 10 and the shift is 31.34, which puts the tip 40 from the centre, on the knob's
        // rim, whatever the angle.
        pointer.applyTransform (juce::AffineTransform::translation (0.0f, -(r - 0.866f * L))
                                    .rotated (theta)
                                    .translated (cx, cy));
        g.setColour (arcColour);
        g.fillPath (pointer);
    }

    if (showEndIcons && showSideLeaders && r > 0.0f)
    {
        // Three straight pieces: outwards from just beyond the arc, vertically to the icon's
        // mid-height, then across to the icon edge that toRightEdge picks.
        const auto drawLeader = [&] (float angle, juce::Rectangle<float> iconBounds, bool toRightEdge) {
            const auto d = direction (angle);
            const auto a = juce::Point<float> (cx, cy) + d * (R + 2.0f * s);
            const auto b = a + d * (10.0f * s);
            const auto c = juce::Point<float> (b.x, iconBounds.getCentreY());
            const auto e = juce::Point<float> (toRightEdge ? iconBounds.getRight() : iconBounds.getX(), c.y);
            g.drawLine ({ a, b }, s);
            g.drawLine ({ b, c }, s);
            g.drawLine ({ c, e }, s);
        };

        g.setColour (Palette::controlInactive.withAlpha (0.5f));
        if (sideIconLeft != nullptr)
            drawLeader (startAngle, geometry.sideIconLeftBounds, true);
        if (sideIconRight != nullptr)
            drawLeader (endAngle, geometry.sideIconRightBounds, false);
    }

    if (showEndIcons)
    {
        drawDrawable (g, sideIconLeft.get(), geometry.sideIconLeftBounds, hot);
        drawDrawable (g, sideIconRight.get(), geometry.sideIconRightBounds, hot);
    }

    // Ring icons sit at their own size in the outer corner of their quadrant, clear of the arc;
    // the whole quadrant stays the accessory's hit area.
    const auto cornerSquare = [] (juce::Rectangle<float> quadrant, float size, bool rightCorner) {
        // Empty bounds give a zero side, and drawDrawable then skips the icon.
        const auto side = juce::jmin (size, quadrant.getWidth(), quadrant.getHeight());
        return juce::Rectangle<float> (rightCorner ? quadrant.getRight() - side : quadrant.getX(), quadrant.getY(), side, side);
    };

    drawDrawable (g, icon.get(), iconInRing ? cornerSquare (geometry.iconBounds, iconSize * s, false) : geometry.iconBounds, hot);
    drawDrawable (g, accessoryIcon.get(), cornerSquare (geometry.accessoryBounds, accessoryIconSize * s, true), hot);
}

//==============================================================================
bool TessvaneDSPRotarySlider::isOverAccessory (juce::Point<float> position) const
{
    if (accessoryIcon == nullptr || geometry.accessoryBounds.isEmpty())
        return false;

    // The distance test keeps the quadrant's inner part for the knob, so a press there still
    // starts a drag; the 2 extra pixels are not scaled.
    return geometry.accessoryBounds.expanded (2.0f).contains (position)
        && position.getDistanceFrom ({ geometry.cx, geometry.cy }) > geometry.arcRadius;
}

void TessvaneDSPRotarySlider::mouseDown (const juce::MouseEvent& e)
{
    if (onAccessoryClick != nullptr && isOverAccessory (e.position))
    {
        onAccessoryClick();
        return;
    }

    juce::Slider::mouseDown (e);
}

void TessvaneDSPRotarySlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Both presses of a double-click on the accessory icon were the icon's.
    if (onAccessoryClick != nullptr && isOverAccessory (e.position))
        return;

    // The return value takes precedence over opening the editor; the base handler is not called in
    // either case.
    if (isDoubleClickReturnEnabled())
        setValue (getDoubleClickReturnValue(), juce::sendNotificationAsync);
    else if (valueLabelShown)
        valueLabel.showEditor();
}

// Hot state is read from the mouse in paint, so entering and leaving need a repaint to show it.
void TessvaneDSPRotarySlider::mouseEnter (const juce::MouseEvent&) { repaint(); }
void TessvaneDSPRotarySlider::mouseExit (const juce::MouseEvent&)  { repaint(); }

juce::String TessvaneDSPRotarySlider::getTooltip()
{
    if (isOverAccessory (getMouseXYRelative().toFloat()))
        return accessoryTooltip;

    return juce::Slider::getTooltip();
}
} // namespace TessvaneDSP
