/*
 * Builds, draws and handles the preset list. The content creates one row per entry when it is
 * constructed, so the list is a snapshot of the names at that moment, and the container puts it in
 * a scrolling viewport. A row turns a mouse release into one of three callbacks, which reach the
 * preset field through a safe pointer. Sizes and hit zones come from the field's scale, so drawing
 * and hit testing must be changed together.
 */
#include "editor/PresetPopup.h"

#include "core/LumiscaAudioProcessor.h"
#include "core/UiStrings.h"
#include "editor/EditorLayout.h"
#include "editor/PresetComponent.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

using namespace TessvaneDSP;

using EditorLayout::truncScaled;

//==================================================================================================
PresetPopupItem::PresetPopupItem (PresetComponent& o, int k, const juce::String& n)
    : kind (k), name (n), owner (o),
      plusIcon (loadEmbeddedDrawable ("bookmarkplus_svg")),
      fillIcon (loadEmbeddedDrawable ("bookmarkfill_svg")),
      deleteIcon (loadEmbeddedDrawable ("bookmarkx_svg"))
{
}

bool PresetPopupItem::isEnabledWithParent() const
{
    return isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled());
}

// The hit zone is wider than the drawn icon and as high as the row. At scale 1 in a row 220 wide
// it covers x 178 up to, but not including, 210, while paint() draws the icon from 190 to 206.
bool PresetPopupItem::isInIconZone (juce::Point<int> p) const
{
    const auto s = owner.scale;
    const auto w1 = getWidth() - juce::jmin (getWidth(), truncScaled (10, s));
    return p.x >= w1 - juce::jmin (w1, 2 * truncScaled (16, s)) && p.x < w1 && p.y >= 0 && p.y < getHeight();
}

void PresetPopupItem::paint (juce::Graphics& g)
{
    const auto s = owner.scale;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto enabled = isEnabledWithParent();
    const auto hovered = isMouseOver() && enabled;

    if (hovered)
    {
        g.setColour (Palette::controlActive.withAlpha ((juce::uint8) 0x26));
        g.fillRect (2.0f * s, 0.0f, w - 4.0f * s, h);
    }

    const auto w1 = w - juce::jmin (w, 10.0f * s);
    // At scale 1 and width 220 the text runs from 10 to 176, ending just short of the icon's hit
    // zone at 178.
    const auto textWidth = juce::jmax (0.0f, w1 - 20.0f * s);
    g.setFont (makeFont (18.0f * s));
    g.setColour (! enabled ? Palette::textDisabled : hovered ? Palette::controlActive : Palette::textPrimary);
    g.drawText (kind == newPreset ? getUIString ("label.preset.new") : name,
                juce::Rectangle<float> (10.0f * s, 0.0f, textWidth - juce::jmin (textWidth, 24.0f * s), h),
                juce::Justification::centredLeft, true);

    // Stays null for the "no preset" row, which therefore has no icon.
    const juce::Drawable* icon = nullptr;
    auto colour = enabled ? Palette::textSecondary : Palette::textDisabled;

    if (kind == newPreset)
        icon = plusIcon.get();
    else if (! PresetManager::isNoPresetName (name))
    {
        // The delete icon appears only with the pointer in the icon zone of a user preset; other
        // presets keep the filled bookmark.
        const auto deletable = iconHovered && owner.getProcessor().presetManager.isUserPreset (name);
        icon = deletable ? deleteIcon.get() : fillIcon.get();

        if (deletable && enabled)
            colour = juce::Colour (0xffff0000).withAlpha ((juce::uint8) 0xe6);
    }

    if (icon != nullptr)
    {
        // Recolouring replaces black in the drawable itself. Done on the stored icon, it would
        // leave no black to replace at the next paint, so the colour could no longer follow hover
        // or enablement.
        auto copy = icon->createCopy();
        copy->replaceColour (juce::Colours::black, colour);
        const auto side = 16.0f * s;
        const juce::Rectangle<float> area ((w1 - 24.0f * s) + (juce::jmin (w1, 24.0f * s) - side) / 2.0f, (h - side) / 2.0f, side, side);
        copy->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    }
}

void PresetPopupItem::mouseMove (const juce::MouseEvent& e)
{
    const auto hovered = isEnabledWithParent() && ! (kind == preset && PresetManager::isNoPresetName (name))
                         && isInIconZone (e.getPosition());

    // Moves arrive in quick succession; only crossing the zone's edge changes the picture.
    if (hovered != iconHovered)
    {
        iconHovered = hovered;
        repaint();
    }
}

void PresetPopupItem::mouseExit (const juce::MouseEvent&)
{
    iconHovered = false;
    repaint();
}

void PresetPopupItem::mouseUp (const juce::MouseEvent& e)
{
    // The release goes to the row that was pressed, even if the pointer has left it, so dragging
    // out of the row cancels the click.
    if (! isEnabledWithParent() || ! getLocalBounds().contains (e.getPosition()))
        return;

    if (kind == newPreset)
    {
        if (onNew)
            onNew();
        return;
    }

    // Both ends of the click count: iconHovered holds the last hover state from before the press,
    // and the position is where the button was released. Pressing on the text and releasing on the
    // icon loads the preset, as does a click on the icon of a preset that is not the user's.
    if (iconHovered && isInIconZone (e.getPosition()) && owner.getProcessor().presetManager.isUserPreset (name))
    {
        if (onDelete)
            onDelete (name);
        return;
    }

    if (onLoad)
        onLoad (name);
}

//==================================================================================================
PresetPopupContent::PresetPopupContent (PresetComponent& o) : owner (o)
{
    auto& processor = owner.getProcessor();
    const auto noPreset = getUIString ("label.preset.none");

    // The first three rows have a fixed order, which the separators in paint() depend on. The
    // array owns the rows and deletes them.
    rows.add (new PresetPopupItem (owner, PresetPopupItem::newPreset, {}));
    rows.add (new PresetPopupItem (owner, PresetPopupItem::preset, noPreset));
    // With no current preset there is nothing to clear, so the row is disabled. This must directly
    // follow its add(), as it acts on the last row.
    rows.getLast()->setEnabled (processor.currentPresetName.isNotEmpty());
    rows.add (new PresetPopupItem (owner, PresetPopupItem::preset, PresetManager::defaultPresetName));

    // The default preset already has its fixed row above, so it is skipped here to avoid listing
    // it twice.
    for (const auto& name : processor.presetManager.getPresetNames())
        if (! PresetManager::isDefaultName (name))
            rows.add (new PresetPopupItem (owner, PresetPopupItem::preset, name));

    // The rows' actions run on the field: a row never rebuilds or deletes the list it sits in.
    juce::Component::SafePointer<PresetComponent> field (&owner);

    for (auto* row : rows)
    {
        row->onNew = [field] { if (field != nullptr) field->openSaveDialog(); };
        row->onLoad = [field] (const juce::String& name) { if (field != nullptr) field->loadPreset (name); };
        row->onDelete = [field] (const juce::String& name) { if (field != nullptr) field->deletePresetAfterConfirmation (name); };
        addAndMakeVisible (row);
    }

    const auto s = owner.scale;
    // Comes last because setting the size triggers resized(), which places the rows. Five rows at
    // scale 1 give 220 by 160.
    setSize (truncScaled (220, s), rows.size() * truncScaled (32, s));
}

void PresetPopupContent::resized()
{
    const auto rowHeight = truncScaled (32, owner.scale);
    int y = 0;

    for (auto* row : rows)
    {
        // A row gets no more than the height that is left, so rows never extend below the content;
        // once it is used up, the rest get height 0.
        const auto h = juce::jmin (getHeight() - y, rowHeight);
        row->setBounds (0, y, getWidth(), h);
        y += h;
    }
}

void PresetPopupContent::paint (juce::Graphics& g)
{
    const auto s = owner.scale;
    const auto rowHeight = (float) truncScaled (32, s);
    g.setColour (Palette::controlInactive.withAlpha ((juce::uint8) 0x80));

    // At scale 1 this line lies at y = 32, the top of the second row. Rows paint over it, but they
    // draw no solid background, so it shows through.
    if (! rows.isEmpty())
        g.fillRect (4.0f * s, rowHeight, (float) getWidth() - 8.0f * s, 1.0f);

    // A fourth row means there is at least one preset after the three fixed rows; the line then
    // lies at y = 96 at scale 1.
    if (rows.size() > 3)
        g.fillRect (4.0f * s, 3.0f * rowHeight, (float) getWidth() - 8.0f * s, 1.0f);
}

//==================================================================================================
PresetPopupContainer::PresetPopupContainer (PresetComponent& owner) : content (owner)
{
    const auto s = owner.scale;
    // False keeps ownership here: content is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (truncScaled (8, s));
    addAndMakeVisible (viewport);
    // Short lists set their own height and longer ones scroll: at scale 1, 5 rows give 160, while
    // 12 rows would need 384 and are held to 320.
    setSize (truncScaled (220, s), juce::jmin (truncScaled (320, s), content.getHeight()));
}

void PresetPopupContainer::resized()
{
    viewport.setBounds (getLocalBounds());
}

void PresetPopupContainer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::backgroundMain);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (Palette::controlInactive.withAlpha ((juce::uint8) 0x4c));
    // The half-pixel inset keeps the one-pixel outline wholly inside the bounds, where it isn't
    // clipped.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
}
