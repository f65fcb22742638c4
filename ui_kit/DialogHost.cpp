#include "ui_kit/DialogHost.h"

namespace TessvaneDSP
{
bool DialogHost::showModalPanel (juce::Component* anchor, std::unique_ptr<TessvaneDSPDialogPanel>& panel,
                                 int width, int height)
{
    if (panel == nullptr)
        return false;

    for (auto* c = anchor; c != nullptr; c = c->getParentComponent())
    {
        if (auto* host = dynamic_cast<DialogHost*> (c))
        {
            host->showBackdropDialog (std::move (panel), width, height);
            return true;
        }
    }

    return false;
}
} // namespace TessvaneDSP
