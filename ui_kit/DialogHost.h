#pragma once

#include "ui_kit/TessvaneDSPDialogPanel.h"

#include <memory>

namespace TessvaneDSP
{
/** A window that shows the kit's dialogs inside itself, over a backdrop, instead of in a window
    of their own. A dialog finds its host by walking up from the component it was opened for.

    Message thread only. */
class DialogHost
{
public:
    virtual ~DialogHost() = default;

    /** Takes the panel and shows it over this host; width and height are at UI scale 1. */
    virtual void showBackdropDialog (std::unique_ptr<TessvaneDSPDialogPanel> panel, int width, int height) = 0;

    /** Hands the panel to the nearest host at or above the anchor. Returns false, and leaves the
        panel with the caller, for a null panel or when no host is above the anchor (a call-out
        box, a component on no window). */
    static bool showModalPanel (juce::Component* anchor, std::unique_ptr<TessvaneDSPDialogPanel>& panel,
                                int width, int height);
};
} // namespace TessvaneDSP
