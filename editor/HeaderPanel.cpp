/*
 * Builds the strip with two logos, the zoom combo and the help and settings buttons, taking their
 * artwork from embedded resources. Positions come from EditorLayout, and button clicks are passed
 * on through callbacks. The zoom combo gets no change handler here.
 */
#include "editor/HeaderPanel.h"

#include "editor/EditorLayout.h"
#include "ui_kit/IconResources.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

#include "BinaryData.h"

namespace
{
    void setLogoFromResource (TessvaneDSP::TessvaneDSPLogo& logo, const char* resourceName)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (resourceName, size);
        // An unknown resource name yields a null pointer and size 0. The clamp matters because a
        // negative int would become a huge size_t.
        logo.setLogo (data, (size_t) juce::jmax (size, 0));
        logo.setLogoColour (juce::Colours::white);
    }

    /** Normal, mouse-over, pressed and disabled images of one black icon. */
    void setButtonImages (juce::DrawableButton& button, const char* resourceName)
    {
        using TessvaneDSP::Palette;
        const auto icon = TessvaneDSP::loadEmbeddedDrawable (resourceName);
        const auto copyIn = [&] (juce::Colour c) { return TessvaneDSP::recolouredCopy (icon.get(), juce::Colours::black, c); };
        const auto normal = copyIn (Palette::textSecondary), over = copyIn (Palette::textPrimary),
                   down = copyIn (Palette::textPrimary), disabled = copyIn (Palette::textDisabled);
        // setImages() makes its own copies, so these local drawables may go at the end of the
        // function.
        button.setImages (normal.get(), over.get(), down.get(), disabled.get());
    }
}

HeaderPanel::HeaderPanel (LumiscaAudioProcessor& p)
    : makerLogo (TessvaneDSP::makerLogoWidth, TessvaneDSP::makerLogoHeight),
      productLogo (TessvaneDSP::productLogoWidth, TessvaneDSP::productLogoHeight),
      processor (p)
{
    setFillBackground (false);
    setDrawBorder (false);
    setPadding (8);

    setLogoFromResource (makerLogo, TessvaneDSP::makerLogoResource);
    setLogoFromResource (productLogo, TessvaneDSP::productLogoResource);
    addAndMakeVisible (makerLogo);
    addAndMakeVisible (productLogo);

    zoomCombo.setName ("zoomCombo");
    // Ids run from 1 in list order and must match EditorLayout::scaleForZoomId(): "125%" is id 3,
    // which maps to 1.25. Id 2, the initial choice, is 100 %.
    zoomCombo.addItemList ({ "85%", "100%", "125%", "150%", "200%" }, 1);
    zoomCombo.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (zoomCombo);

    const std::pair<juce::DrawableButton*, const char*> buttons[] = { { &helpButton, "help_svg" }, { &settingsButton, "settings_svg" } };
    for (auto [button, icon] : buttons)
        setButtonImages (*button, icon);

    helpButton.setTooltip ("Help");
    settingsButton.setTooltip ("Settings");
    // The callback is tested at click time, so it can be assigned after construction or left
    // empty. It receives the button that was clicked.
    helpButton.onClick = [this] { if (onHelpClicked) onHelpClicked (&helpButton); };
    settingsButton.onClick = [this] { if (onSettingsClicked) onSettingsClicked (&settingsButton); };
    addAndMakeVisible (helpButton);
    addAndMakeVisible (settingsButton);
}

void HeaderPanel::resized()
{
    // Cells are in this panel's own coordinates and depend on scale as well as size.
    const auto cells = EditorLayout::computeHeaderCells (getWidth(), getHeight(), scale);
    makerLogo.setBounds (cells.makerLogo);
    productLogo.setBounds (cells.productLogo);
    zoomCombo.setBounds (cells.zoomCombo);
    helpButton.setBounds (cells.helpButton);
    settingsButton.setBounds (cells.settingsButton);
}
