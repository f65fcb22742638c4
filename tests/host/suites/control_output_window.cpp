// The control and output panels through the built plug-in in a real window, driven by real X
// input: every switch and the gain-match selector reach their parameters, knobs return to their
// defaults on a double-click and take typed values, and the meters follow the signal.

#include "../EditorWindow.h"
#include "../HostSuite.h"
#include "../WindowTestHelpers.h"
#include "../XInput.h"

#include "editor/ControlPanelLayout.h"
#include "editor/EditorLayout.h"
#include "editor/OutputPanelLayout.h"

using namespace host;

namespace
{
    const auto editorCells = EditorLayout::computeCells (840, 644, 1.0f, true);
    const auto controlOrigin = editorCells.control.getPosition();
    const auto control = ControlPanelLayout::compute (editorCells.control.getWidth(), editorCells.control.getHeight(), 1.0f);
    const auto outputOrigin = editorCells.output.getPosition();
    const auto output = OutputPanelLayout::compute (editorCells.output.getWidth(), editorCells.output.getHeight(), 1.0f);

    juce::Rectangle<int> inControl (juce::Rectangle<int> r) { return r + controlOrigin; }
    juce::Rectangle<int> inOutput (juce::Rectangle<int> r)  { return r + outputOrigin; }

    /** How many pixels of a meter's bar are lit (clearly brighter than the black background). */
    int litPixels (const juce::Image& shot, juce::Rectangle<int> bar)
    {
        int lit = 0;
        for (int y = bar.getY() + 2; y < bar.getBottom() - 2; ++y)
            for (int x = bar.getX() + 2; x < bar.getRight() - 2; ++x)
                if (shot.getPixelAt (x, y).getBrightness() > 0.2f)
                    ++lit;
        return lit;
    }

    /** Lit pixels of the input-left, room-left and output-left bars. */
    std::array<int, 3> litBars (const EditorWindow& window, const juce::File& png)
    {
        if (! window.screenshot (png))
            return { -1, -1, -1 };

        const auto shot = xinput::loadScreenshot (png);
        return { litPixels (shot, inOutput (output.barOf (0, 1.0f))), litPixels (shot, inOutput (output.barOf (4, 1.0f))),
                 litPixels (shot, inOutput (output.barOf (6, 1.0f))) };
    }

    juce::String describe (std::array<int, 3> lit)
    {
        return "input " + juce::String (lit[0]) + ", room " + juce::String (lit[1]) + ", output " + juce::String (lit[2]) + " lit pixels";
    }
}

HOST_SUITE (control_output_window)
{
    auto& checks = context.checks;
    auto instance = createInstanceForWindowSuite (context);
    if (instance == nullptr)
        return;

    SignalThread audio (*instance);

    EditorWindow window (*instance);
    checks.expect (window.isOpen() && window.waitForSize ({ 840, 644 }), "editor opened at 840 x 644");
    if (! window.isOpen())
        return;

    pump (1500);
    window.screenshot (context.screenshotFile ("control-output.png"));

    // Switches: each click flips its parameter, a second click flips it back.
    const std::pair<const char*, juce::Rectangle<int>> switches[] = {
        { "Mono Input", control.inputToggle }, { "Distance Attenuate", control.attenuationToggle },
        { "Overall Distance Delay", control.distanceDelayToggle }, { "Stereo Distance Delay", control.binauralDelayToggle } };

    for (const auto& [name, cell] : switches)
    {
        auto* parameter = parameterNamed (*instance, name);
        checks.expect (parameter != nullptr, juce::String ("parameter ") + name);
        if (parameter == nullptr)
            continue;

        const auto before = parameter->getValue() > 0.5f;
        xinput::click (window.centreOnScreen (inControl (cell)));
        const auto flipped = pumpUntil ([&] { return (parameter->getValue() > 0.5f) != before; }, 8000);
        xinput::click (window.centreOnScreen (inControl (cell)));
        const auto back = pumpUntil ([&] { return (parameter->getValue() > 0.5f) == before; }, 8000);
        checks.expect (flipped && back, juce::String ("a click on its switch flips ") + name + " and a second one restores it");
    }

    // The gain-match selector: each of its four options picks its choice.
    if (auto* gainMatch = parameterNamed (*instance, "Gain Compensation"))
    {
        const auto selector = inControl (control.gainMatchSelector);

        for (int option : { 2, 3, 1, 0 })
        {
            const auto segment = selector.withX (selector.getX() + option * selector.getWidth() / 4).withWidth (selector.getWidth() / 4);
            xinput::click (window.centreOnScreen (segment));
            const auto chosen = pumpUntil ([&] { return juce::roundToInt (gainMatch->getValue() * 3.0f) == option; }, 8000);
            checks.expect (chosen, "gain-match option " + juce::String (option) + " sets gainCompensation to "
                                       + juce::String (option) + " (" + gainMatch->getCurrentValueAsText() + ")");
        }
    }
    else
    {
        checks.expect (false, "parameter Gain Compensation");
    }

    // Knobs: moved away by the host, a double-click brings each back to its default.
    struct Knob { const char* name; KnobPoints points; };
    const Knob knobs[] = {
        { "Room Low Cut", ringKnobPoints (inControl (control.lowCutKnob)) },
        { "Room High Cut", ringKnobPoints (inControl (control.highCutKnob)) },
        { "Reverb Time", ringKnobPoints (inControl (control.reverbTimeKnob)) },
        { "Fade Time", ringKnobPoints (inControl (control.fadeTimeKnob)) },
        { "Early/Late Mix", plainKnobPoints (inOutput (output.knob)) } };

    for (const auto& knob : knobs)
    {
        auto* parameter = parameterNamed (*instance, knob.name);
        checks.expect (parameter != nullptr, juce::String ("parameter ") + knob.name);
        if (parameter == nullptr)
            continue;

        const auto defaultValue = parameter->getDefaultValue();
        parameter->setValueNotifyingHost (defaultValue > 0.5f ? 0.2f : 0.8f);
        pump (300);
        xinput::doubleClick (window.toScreen (knob.points.knob));
        const auto restored = pumpUntil ([&] { return std::abs (parameter->getValue() - defaultValue) < 0.002f; }, 8000);
        checks.expect (restored, juce::String ("a double-click on the ") + knob.name + " knob restores its default ("
                                     + parameter->getCurrentValueAsText() + ")");
    }

    // Typed values: click the value box, replace its text, press Return.
    // With a parameter given, waits for the typed value to reach it (late on a loaded machine).
    const auto typeInto = [&] (KnobPoints points, const juce::String& text, juce::AudioProcessorParameter* changes = nullptr)
    {
        const auto before = changes != nullptr ? changes->getValue() : 0.0f;

        // A slow machine may open the value box only after the keys went elsewhere: the value
        // is typed once more when it has not changed, and the output says so.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            xinput::click (window.toScreen (points.valueBox));
            pump (200);
            clearTextField (12);
            typeText (text);
            xinput::pressKey ("Return");
            pump (300);

            if (changes == nullptr || pumpUntil ([&] { return changes->getValue() != before; }, 8000))
                return;

            if (attempt == 0)
                checks.note ("typing \"" + text + "\" changed nothing within 8 s; typing it once more");
        }
    };

    if (auto* fade = parameterNamed (*instance, "Fade Time"))
    {
        const std::pair<const char*, double> typed[] = { { "0.5 s", 500.0 }, { "20ms", 20.0 }, { "250", 250.0 }, { "2 S", 1000.0 } };

        for (const auto& [text, expected] : typed)
        {
            typeInto (ringKnobPoints (inControl (control.fadeTimeKnob)), text, fade);
            checks.expect (std::abs (plainValueOf (*fade) - expected) < 0.06,
                           juce::String ("typing \"") + text + "\" on the fade knob gives " + juce::String (expected) + " ms ("
                               + fade->getCurrentValueAsText() + ")");
        }
    }

    if (auto* lowCut = parameterNamed (*instance, "Room Low Cut"))
    {
        typeInto (ringKnobPoints (inControl (control.lowCutKnob)), "250", lowCut);
        checks.expect (std::abs (plainValueOf (*lowCut) - 250.0) < 0.5, "typing 250 on the low-cut knob gives 250 Hz (" + lowCut->getCurrentValueAsText() + ")");
    }

    if (auto* highCut = parameterNamed (*instance, "Room High Cut"))
    {
        // Kilohertz as the knob shows them, and "off" at the high-cut knob's own end.
        const auto points = ringKnobPoints (inControl (control.highCutKnob));
        typeInto (points, "1.5k", highCut);
        checks.expect (pumpUntil ([&] { return std::abs (plainValueOf (*highCut) - 1500.0) < 0.5; }, 8000),
                       "typing 1.5k on the high-cut knob gives 1500 Hz (" + highCut->getCurrentValueAsText() + ")");
        typeInto (points, "off", highCut);
        checks.expect (pumpUntil ([&] { return highCut->getValue() > 0.999f; }, 8000),
                       "typing off on the high-cut knob gives its off end, 20 kHz (" + highCut->getCurrentValueAsText() + ")");
    }
    else
    {
        checks.expect (false, "the host sees a \"Room High Cut\" parameter");
    }

    if (auto* reverb = parameterNamed (*instance, "Reverb Time"))
    {
        // Milliseconds and seconds are fractions of the room's length: 1 s is twice 500 ms.
        const auto points = ringKnobPoints (inControl (control.reverbTimeKnob));
        typeInto (points, "500", reverb);
        const auto halfSecond = plainValueOf (*reverb);
        typeInto (points, "1 s", reverb);
        const auto oneSecond = plainValueOf (*reverb);
        checks.expect (halfSecond > 0.0 && std::abs (oneSecond - 2.0 * halfSecond) < 0.01,
                       "typed reverb times: \"1 s\" gives twice the fraction of \"500\" (" + juce::String (oneSecond, 3) + " and "
                           + juce::String (halfSecond, 3) + ")");
        typeInto (points, "OFF", reverb);
        checks.expect (reverb->getValue() > 0.999f, "typing OFF on the reverb-time knob gives its off end (" + reverb->getCurrentValueAsText() + ")");
        typeInto (points, "   ");
        checks.expect (reverb->getValue() > 0.999f, "typing only blanks leaves the reverb time alone");
    }

    // Meters: empty in silence, lit with a sine, empty again once silence has lasted.
    const auto silent = litBars (window, context.screenshotFile ("meters-silence.png"));
    checks.expect (silent[0] == 0 && silent[1] == 0 && silent[2] == 0, "in silence the meters stay empty (" + describe (silent) + ")");

    // Frames and ticks may come late on a loaded machine or in a slow build.
    audio.sine = true;
    pump (1500);
    auto playing = litBars (window, context.screenshotFile ("meters-sine.png"));
    pumpUntil ([&] { playing = litBars (window, context.screenshotFile ("meters-sine.png"));
                     return playing[0] > 50 && playing[1] > 0 && playing[2] > 50; }, 8000);
    checks.expect (playing[0] > 50 && playing[1] > 0 && playing[2] > 50, "with a sine the input, room and output meters rise (" + describe (playing) + ")");

    audio.sine = false;
    pump (6000);   // the held peak lines wait 2 s, then fall 1 dB a tick
    auto after = litBars (window, context.screenshotFile ("meters-after.png"));
    // The fall is counted in the editor's ticks, which a loaded machine under a sanitizer spaces out.
    pumpUntil ([&] { after = litBars (window, context.screenshotFile ("meters-after.png")); return after[0] == 0 && after[2] == 0; }, 30000);
    checks.expect (after[0] == 0 && after[2] == 0, "after the sine stops the meters fall back to empty (" + describe (after) + ")");

    instance->releaseResources();
}
