#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The legend of all instances in the process that the instance bar's key opens in a call-out
    box: one row per instance (this one first and highlighted) with its dot, its name and
    whether it syncs. A snapshot: built when opened, never updated. Message thread only. */
struct InstanceKeyRow
{
    juce::Colour colour;
    juce::String name;
    bool syncEnabled = false;
    bool isThisInstance = false;
};

class InstanceKeyPopupContent : public juce::Component
{
public:
    InstanceKeyPopupContent (std::vector<InstanceKeyRow> rows, float scale);

    void paint (juce::Graphics&) override;

    /** Height of one row at UI scale 1. */
    static constexpr float rowHeight = 28.0f;

    const std::vector<InstanceKeyRow> rows;
    const float scale;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceKeyPopupContent)
};

class InstanceKeyPopupContainer : public juce::Component
{
public:
    explicit InstanceKeyPopupContainer (std::unique_ptr<InstanceKeyPopupContent>);

    void paint (juce::Graphics&) override;
    void resized() override;

    const std::unique_ptr<InstanceKeyPopupContent> content;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceKeyPopupContainer)
};
