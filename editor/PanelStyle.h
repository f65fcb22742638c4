#pragma once

#include "editor/EditorLayout.h"
#include "ui_kit/TessvaneDSPPanel.h"

/** The look shared by the window's inset panels (controls, main content, output, both
    visualisers): a faint fill, an outline, and the layout's margin around them. Message thread. */
inline void applyInsetPanelStyle (TessvaneDSP::TessvaneDSPPanel& panel)
{
    panel.setBackgroundColour (juce::Colour (0x03ffffff));
    panel.setBorderColour (TessvaneDSP::Palette::panelOutline);
    panel.setFillBackground (true);
    panel.setDrawBorder (true);
    panel.setCornerRadius (3.0f);
    panel.setPadding (8);
    panel.margin = EditorLayout::panelMargin;
}
