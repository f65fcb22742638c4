#pragma once

#include "ui_kit/TessvaneDSPComponent.h"

namespace TessvaneDSP
{
/** A combo box drawn by the kit's look-and-feel, with a hover sheen that follows the mouse. */
class TessvaneDSPComboBox : public juce::ComboBox,
                            public TessvaneDSPComponent
{
public:
    TessvaneDSPComboBox();

    /** Picks up the look of new parents, and lets every click reach the box itself. */
    void parentHierarchyChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessvaneDSPComboBox)
};
} // namespace TessvaneDSP
