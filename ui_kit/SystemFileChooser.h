#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TessvaneDSP
{
/** A file chooser that lets every window in the process know while the system's own dialog is
    open, so that they can stop painting through OpenGL meanwhile.

    Why: Windows' dialog runs on a thread of its own. Under Wine, opening it can wait on the
    process's windows while JUCE's GL render thread holds the message-manager lock to paint
    components, and that thread in turn waits to make its context current: the plug-in's windows
    and the dialog freeze for good. With no context painting, nothing holds that lock.

    Message thread only: construction, launchAsync, destruction and the listeners. The dialog
    counts as open from launchAsync until its callback has run or this object is gone, whichever
    comes first; deleting the object closes the dialog, as juce::FileChooser does. */
class SystemFileChooser
{
public:
    /** Told on the message thread when the first system dialog of the process opens and when the
        last one closes. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void systemDialogsOpenChanged (bool anyOpen) = 0;
    };

    SystemFileChooser (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                       bool useSystemDialog);
    ~SystemFileChooser();

    /** As juce::FileChooser::launchAsync. The callback runs once the dialog counts as closed. */
    void launchAsync (int flags, std::function<void (const juce::FileChooser&)> callback);

    static bool isAnySystemDialogOpen() noexcept;
    static void addListener (Listener* listener);
    static void removeListener (Listener* listener);

    /** What launchAsync does to the process-wide count, without a dialog: for windows' tests. */
    class ScopedOpenDialog
    {
    public:
        ScopedOpenDialog();
        ~ScopedOpenDialog();

    private:
        JUCE_DECLARE_NON_COPYABLE (ScopedOpenDialog)
    };

private:
    // Declared first so that it goes last: the dialog has closed by the time the windows hear.
    std::unique_ptr<ScopedOpenDialog> openDialog;
    juce::FileChooser chooser;
    const bool opensSystemDialog;

    JUCE_DECLARE_NON_COPYABLE (SystemFileChooser)
};
} // namespace TessvaneDSP
