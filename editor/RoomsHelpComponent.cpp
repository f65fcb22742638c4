/*
 * Shows marked-up text in a vertical scroller above a Close button. The constructor wires the
 * parts together; layoutContent() sizes them from the bottom up, then measures the text to set the
 * scroll height.
 */
#include "editor/RoomsHelpComponent.h"

#include "core/UiStrings.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"
#include "ui_kit/PixelRounding.h"

#include <cmath>

using TessvaneDSP::roundAwayFromZero;

RoomsHelpComponent::RoomsHelpComponent (juce::String title, juce::String markup, float uiScale)
    : TessvaneDSP::TessvaneDSPDialogPanel (std::move (title), 34.0f)
{
    closeButton.setButtonText (getUIString ("activation.button.close"));
    setScale (uiScale);

    body.setTextColour (TessvaneDSP::Palette::textPrimary);
    body.setText (std::move (markup));

    // The viewport shows the body without owning it; it scrolls vertically only.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);

    closeButton.onClick = [this] { closeIfDismissable(); };
    addAndMakeVisible (closeButton);
}

void RoomsHelpComponent::layoutContent (juce::Rectangle<int> area)
{
    const auto s = scale;

    layoutButtonRow (area, { &closeButton });
    area.removeFromBottom (juce::jmin (area.getHeight(), roundAwayFromZero (8.0f * s)));
    viewport.setBounds (area);

    // The bar stays at least 8 pixels wide to remain easy to grab: at scale 0.5, 12 would shrink
    // to 6.
    const auto scrollBarThickness = juce::jmax (roundAwayFromZero (12.0f * s), 8);
    viewport.setScrollBarThickness (scrollBarThickness);

    body.setFont (TessvaneDSP::makeFont (18.0f * s));

    // The body is never shorter than the viewport, so the scroll bar shows only for a taller text.
    const auto width = juce::jmax (viewport.getWidth() - scrollBarThickness, 1);
    // Font and width must be set before the height is read, as both decide the line breaks. The
    // bar's width is always subtracted, so the text does not rewrap when the bar appears.
    body.layoutForWidth (width);
    const auto textHeight = juce::jmax ((int) std::ceil (body.getLayout().getHeight()), 1);
    body.setBounds (0, 0, width, juce::jmax (viewport.getHeight(), textHeight));
}
