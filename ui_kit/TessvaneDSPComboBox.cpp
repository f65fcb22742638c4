/*
 * Repaints the combo box on mouse activity and refreshes its look and its children whenever its
 * parents change.
 */
#include "ui_kit/TessvaneDSPComboBox.h"

namespace TessvaneDSP
{
TessvaneDSPComboBox::TessvaneDSPComboBox()
    : juce::ComboBox (juce::String())
{
    setRepaintsOnMouseActivity (true);
}

void TessvaneDSPComboBox::parentHierarchyChanged()
{
    // JUCE builds a new text label in this call, so the loop over the children must come after it.
    lookAndFeelChanged();

    for (auto* child : getChildren())
        child->setInterceptsMouseClicks (false, false);
}
} // namespace TessvaneDSP
