#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
/** UI-scale mixin carried by every kit widget and editor panel.

    Sizes in the kit are given at scale 1 and multiplied by `scale`. A kit class derives from its
    JUCE base first and from this mixin second, so the dynamic cast in setScale finds the
    component.
*/
class TessvaneDSPComponent
{
public:
    virtual ~TessvaneDSPComponent() = default;

    /** Stores a new scale; when it differs, calls scaleChanged, then resized and repaint. */
    void setScale (float newScale);

    /** Called after a new scale is stored and before the owner lays itself out again. */
    virtual void scaleChanged() {}

    float scale = 1.0f;
};
} // namespace TessvaneDSP
