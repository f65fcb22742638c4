/*
 * Shows this instance's dot and name, and turns clicks on the two icons into callbacks and a
 * legend. A 200 ms timer polls the processor and the registry through refresh. The eye's closed
 * state is the one expanded flag: toggleExpanded flips it, and the key's visibility and paint
 * follow it. The owner hears of changes through two optional callbacks.
 */
#include "editor/InstanceIndicatorBar.h"

#include "core/LumiscaAudioProcessor.h"
#include "editor/InstanceAppearance.h"
#include "editor/InstanceBarLayout.h"
#include "editor/InstanceKeyPopup.h"
#include "ui_kit/CallOutBoxLauncher.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"

using TessvaneDSP::SharedResources;

InstanceIndicatorBar::InstanceIndicatorBar (LumiscaAudioProcessor& p) : processor (p)
{
    keyIcon.keyIcon = TessvaneDSP::loadEmbeddedDrawable ("instancekey_svg");
    keyIcon.setTooltip ("Show all Lumisca instances");
    addAndMakeVisible (keyIcon);
    keyIcon.onClick = [this] { toggleLegend(); };
    // peeking remembers a hold in progress, so that toggleExpanded can end it when the key icon
    // disappears.
    keyIcon.onPressChanged = [this] (bool pressed)
    {
        peeking = pressed;
        if (onPeekChanged != nullptr)
            onPeekChanged (pressed);
    };

    addAndMakeVisible (hideIcon);
    hideIcon.onClick = [this] { toggleExpanded(); };

    keyIcon.setVisible (false);
    refresh();
    startTimer (200);
}

InstanceIndicatorBar::~InstanceIndicatorBar()
{
    stopTimer();

    // The box is owned by JUCE's modal manager, which frees it on a later turn of the message
    // loop: close it now and take the editor's look-and-feel, which goes with the editor, from it.
    if (auto* box = legendBox.getComponent())
    {
        box->setLookAndFeel (nullptr);
        box->exitModalState (0);
        box->setVisible (false);
        box->removeFromDesktop();
    }
}

juce::String InstanceIndicatorBar::getOwnName() const
{
    return InstanceAppearance::displayName (processor.instanceId, SharedResources::getInstanceInfo (processor.instanceId).trackName);
}

void InstanceIndicatorBar::refresh()
{
    const auto colour = processor.getInstanceColour();
    const auto name = getOwnName();

    // The two members cache what paint draws, so a poll that finds no change costs no repaint.
    if (colour != instanceColour || name != instanceName)
    {
        instanceColour = colour;
        instanceName = name;
        repaint();
    }
}

void InstanceIndicatorBar::toggleExpanded()
{
    hideIcon.setClosedEye (! hideIcon.closedEye);
    const auto expanded = isExpanded();
    keyIcon.setVisible (expanded);

    // The key goes away on collapse, so a hold still in progress is ended here; the pad could
    // otherwise keep showing names.
    if (! expanded && peeking)
    {
        peeking = false;
        if (onPeekChanged != nullptr)
            onPeekChanged (false);
    }

    repaint();

    if (onShowOthersChanged != nullptr)
        onShowOthersChanged (expanded);
}

void InstanceIndicatorBar::toggleLegend()
{
    // A click while the legend is open closes it instead of opening another; the pointer reads
    // null once JUCE has deleted the box.
    if (auto* open = legendBox.getComponent())
    {
        open->dismiss();
        return;
    }

    const auto s = scale;
    const auto n = SharedResources::getInstanceCount();
    const auto width = (int) (240.0f * s);
    // At least one row high, even when the registry counts none. Three instances at scale 1.5 give
    // 28 x 1.5 x 3 = 126 pixels.
    const auto height = juce::jmax ((int) (28.0f * s * (float) n), (int) (28.0f * s));

    std::vector<InstanceKeyRow> rows;
    rows.push_back ({ processor.getInstanceColour(),
                      getOwnName(),
                      processor.instanceSyncEnabled, true });

    const auto useHostColour = InstanceAppearance::readUseHostTrackColour (true);

    for (const auto& [id, info] : SharedResources::getOtherInstances (processor.instanceId))
        rows.push_back ({ InstanceAppearance::displayColour (info.instanceColour, info.hostTrackColour, useHostColour),
                          InstanceAppearance::displayName (id, info.trackName), info.syncEnabled, false });

    auto container = std::make_unique<InstanceKeyPopupContainer> (std::make_unique<InstanceKeyPopupContent> (std::move (rows), s));
    container->setSize (width, height);
    legendBox = TessvaneDSP::showInCallOutBox (std::move (container), this, keyIcon.getScreenBounds());
}

void InstanceIndicatorBar::paint (juce::Graphics& g)
{
    if (! isExpanded())
        return;

    const auto s = scale;
    const auto p = 4.0f * s;
    // The key's left edge limits the text. A bar 300 wide at scale 1 has the key at x = 240, so
    // available is 232 and the text runs from 18 to 236, 4 pixels short of the key.
    const auto available = (float) keyIcon.getX() - 2.0f * p;

    if (available <= 0.0f)
        return;

    drawInstanceDot (g, 9.0f * s, (float) getHeight() / 2.0f, 5.0f * s, instanceColour, true);

    g.setFont (TessvaneDSP::makeFont (18.0f * s));
    g.setColour (TessvaneDSP::Palette::textSecondary);
    g.drawText (instanceName, juce::roundToInt (18.0f * s), 0, juce::roundToInt (available - 14.0f * s), getHeight(),
                juce::Justification::centredLeft, true);
}

void InstanceIndicatorBar::resized()
{
    const auto cells = InstanceBarLayout::compute (getWidth(), getHeight(), scale);
    hideIcon.setBounds (cells.hideIcon);
    keyIcon.setBounds (cells.keyIcon);
}

void InstanceIndicatorBar::scaleChanged()
{
    // Passes on the scale only; the icons' bounds are worked out in resized.
    keyIcon.setScale (scale);
    hideIcon.setScale (scale);
}
