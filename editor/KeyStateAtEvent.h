#pragma once

/** Whether a key is down as of the key event being handled now, not as of this instant.

    A held key's repeats may be handled after the key has gone up (a busy message thread), and
    asking about this instant would then take each late repeat for a new press. Windows keeps
    this state per thread, as of the last input message taken from the queue; on X11, JUCE keeps
    it from the events handled so far.

    `keyCode` is a JUCE key code as KeyPress::getKeyCode() gives it for a character key: the
    key's unshifted character ('3' for '#' on a US layout).

    Threads: message thread, from a key callback.
*/
bool isKeyDownAsOfThisEvent (int keyCode);
