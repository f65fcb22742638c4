#include "ui_kit/SystemFileChooser.h"

namespace TessvaneDSP
{
namespace
{
    // Message thread only, like every window.
    int openSystemDialogs = 0;

    juce::ListenerList<SystemFileChooser::Listener>& getListeners()
    {
        static juce::ListenerList<SystemFileChooser::Listener> listeners;
        return listeners;
    }
} // namespace

SystemFileChooser::ScopedOpenDialog::ScopedOpenDialog()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (++openSystemDialogs == 1)
        getListeners().call ([] (Listener& l) { l.systemDialogsOpenChanged (true); });
}

SystemFileChooser::ScopedOpenDialog::~ScopedOpenDialog()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (--openSystemDialogs == 0)
        getListeners().call ([] (Listener& l) { l.systemDialogsOpenChanged (false); });
}

SystemFileChooser::SystemFileChooser (const juce::String& title, const juce::File& initial,
                                      const juce::String& patterns, bool useSystemDialog)
    : chooser (title, initial, patterns, useSystemDialog),
      opensSystemDialog (useSystemDialog) {}

SystemFileChooser::~SystemFileChooser() = default;

void SystemFileChooser::launchAsync (int flags, std::function<void (const juce::FileChooser&)> callback)
{
    // Counted before the dialog's thread starts: the windows have stopped painting through
    // OpenGL by the time it opens.
    openDialog.reset();
    if (opensSystemDialog)
        openDialog = std::make_unique<ScopedOpenDialog>();

    chooser.launchAsync (flags, [this, callback = std::move (callback)] (const juce::FileChooser& fc)
    {
        // Runs on the message thread while this object lives (the chooser it owns calls it).
        openDialog.reset();
        if (callback != nullptr)
            callback (fc);
    });
}

bool SystemFileChooser::isAnySystemDialogOpen() noexcept
{
    return openSystemDialogs > 0;
}

void SystemFileChooser::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    getListeners().add (listener);
}

void SystemFileChooser::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    getListeners().remove (listener);
}
} // namespace TessvaneDSP
