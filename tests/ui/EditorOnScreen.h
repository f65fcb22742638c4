#pragma once

// An editor in a window of its own on the (virtual) screen, for component tests that need a
// real peer: focus, keys, dialogs. Message thread.

#include "core/SharedResources.h"
#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/TestEnvironment.h"

struct EditorOnScreen
{
    EditorOnScreen()
    {
        // Dialogs need no GPU, and the GL driver's own leaks would hide ours from the
        // address sanitizer: this window renders in software.
        TessvaneDSP::SharedResources::setSetting ("opengl_mode", "force_software");
        editor = std::make_unique<LumiscaAudioProcessorEditor> (processor);
        TessvaneDSP::SharedResources::setSetting ("opengl_mode", "auto");
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible (true);
        editor->toFront (true);
        TestEnvironment::pumpMessagesUntil ([this] { return editor->isShowing(); }, 2000);
        TestEnvironment::pumpMessagesUntil ([this] { return editor->getPeer()->isFocused(); }, 2000);
    }

    ~EditorOnScreen()
    {
        closeEditor();
    }

    void closeEditor()
    {
        editor.reset();
    }

    TessvaneDSP::TessvaneDSPDialogPanel& panel() { return *editor->getModalPanel(); }

    LumiscaAudioProcessor processor;
    std::unique_ptr<LumiscaAudioProcessorEditor> editor;
};
