#pragma once

#include "ui_kit/TessvaneDSPDialogPanel.h"

#include <functional>

namespace TessvaneDSP
{
/** The kit's message dialogs. Each entry returns at once; the answer arrives later, on a later
    turn of the message loop, after the dialog has begun to close.

    With a parent inside a DialogHost (the plug-in window) the dialog becomes the host's overlay;
    without one, or when no host is above the parent, it opens in a modal dialog window of its own. */

/** A question with Cancel (rightmost) and a highlighted confirm button to its left. The answer is
    true only for the confirm button; Cancel, the close button and Escape answer false. */
void showConfirmDialog (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                        std::function<void (bool confirmed)> onAnswer, juce::Component* parent);

/** A message with a single Close button. */
void showInfoDialog (const juce::String& title, const juce::String& message, juce::Component* parent);

/** The common road of both: the first button (result 0) is rightmost, the optional second one
    (result 1) to its left; closing by the close button or Escape gives 0. */
void showDialog (juce::Component* parent, const juce::String& title, const juce::String& message,
                 const juce::String& firstButtonText, bool hasSecondButton, const juce::String& secondButtonText,
                 std::function<void (int result)> onResult);

/** The message dialog panel itself, as showDialog builds it (kit pictures use it directly). */
std::unique_ptr<TessvaneDSPDialogPanel> createMessageDialog (const juce::String& title, const juce::String& message,
                                                             const juce::String& firstButtonText, bool hasSecondButton,
                                                             const juce::String& secondButtonText, float scale,
                                                             std::function<void (int result)> onResult);

/** The size a message dialog needs at a scale: 378 x scale wide, tall enough for the message. */
juce::Point<int> getMessageDialogSize (const juce::String& message, float scale);
} // namespace TessvaneDSP
