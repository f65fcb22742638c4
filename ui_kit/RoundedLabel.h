#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

namespace TessvaneDSP
{
/** A label drawn as a rounded box with centred text (the rotary slider's value box). */
class RoundedLabel : public juce::Label,
                     public TessvaneDSPComponent
{
public:
    RoundedLabel() = default;

    void paint (juce::Graphics&) override;

    float cornerRadius = 3.0f;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundedLabel)
};
} // namespace TessvaneDSP
