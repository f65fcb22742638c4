#pragma once

#include <juce_core/juce_core.h>

/** Pictures of the kit's dialogs, rich text, toast strip and notification popup at one UI scale:
    one PNG per picture and a contact sheet "messaging_sN.png". False when a file cannot be written. */
bool renderMessagingWidgets (const juce::File& folder, float scale);
