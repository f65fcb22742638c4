#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetComponent;

/** One row of the preset list: the "New Preset" row (kind 0) or a preset (kind 1) with its
    bookmark icon, which deletes a user preset. Message thread only. */
class PresetPopupItem : public juce::Component
{
public:
    enum Kind { newPreset = 0, preset = 1 };

    PresetPopupItem (PresetComponent& owner, int kind, const juce::String& name);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); repaint(); }
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    const int kind;
    const juce::String name;
    bool iconHovered = false;

    std::function<void()> onNew;
    std::function<void (const juce::String&)> onLoad, onDelete;

private:
    bool isEnabledWithParent() const;
    bool isInIconZone (juce::Point<int>) const;

    PresetComponent& owner;
    std::unique_ptr<juce::Drawable> plusIcon, fillIcon, deleteIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPopupItem)
};

/** The rows of the list, stacked at full width, with separators under "New Preset" and above the
    user presets. */
class PresetPopupContent : public juce::Component
{
public:
    explicit PresetPopupContent (PresetComponent& owner);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::OwnedArray<PresetPopupItem> rows;

private:
    PresetComponent& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPopupContent)
};

/** The list's frame in the call-out box: the content in a viewport that scrolls vertically. */
class PresetPopupContainer : public juce::Component
{
public:
    explicit PresetPopupContainer (PresetComponent& owner);

    void paint (juce::Graphics&) override;
    void resized() override;

    PresetPopupContent content;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPopupContainer)
};
