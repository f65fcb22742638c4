#pragma once

#include "ui_kit/PlainIconComponent.h"

namespace TessvaneDSP
{
/** Eye icon that shows or hides the instance bar: closed eye while closedEye is set. */
class HideIconComponent : public PlainIconComponent
{
public:
    HideIconComponent();

    void setClosedEye (bool closed);
    void paint (juce::Graphics&) override;

    std::unique_ptr<juce::Drawable> closedEyeIcon;
    std::unique_ptr<juce::Drawable> openEyeIcon;
    bool closedEye = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HideIconComponent)
};
} // namespace TessvaneDSP
