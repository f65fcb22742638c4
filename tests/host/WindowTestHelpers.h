#pragma once

// Small helpers the panel window suites share: parameters of a hosted instance by name, typing
// text with real key presses, a host audio thread that plays a sine or silence, where the kit's
// knobs draw their knob and value box, colours compared, and the diagnostics reports' folder.

#include "EditorWindow.h"
#include "PluginHost.h"
#include "XInput.h"

#include "core/UserDataFolder.h"

#include <atomic>
#include <thread>

namespace host
{
/** Whether a window suite can run here: a display with the XTest extension (a failed check
    when not). */
inline bool hasDisplayWithXTest (HostContext& context)
{
    const bool available = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && xinput::isAvailable();
    if (! available)
        context.checks.expect (false, "a display with the XTest extension");

    return available;
}

/** An instance prepared at 48 kHz in 512-sample blocks for a window suite, or null (with a failed
    check) when there is no display with XTest or no instance. */
inline std::unique_ptr<juce::AudioPluginInstance> createInstanceForWindowSuite (HostContext& context)
{
    if (! hasDisplayWithXTest (context))
        return {};

    auto instance = context.createInstance (48000.0, 512);
    if (instance != nullptr)
        instance->prepareToPlay (48000.0, 512);

    return instance;
}

/** A hosted parameter by its display name ("Mono Input"); null when there is none. */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

/** The plain value of a hosted float parameter, read from its own text. */
inline double plainValueOf (juce::AudioProcessorParameter& parameter)
{
    return parameter.getText (parameter.getValue(), 100).getDoubleValue();
}

/** Types text key by key, as a user would: any character, those the keyboard lacks too
    (letters beyond ASCII in a path or a name). */
inline void typeText (const juce::String& text)
{
    for (auto c : text)
        xinput::typeCharacter (c);
}

/** Presses a key with the pointer resting at `pointer` and waits up to 30 s for `answered`;
    when the window shows no answer, says so in the output and presses once more, as a user
    would. Now and then, on a loaded machine, a key is lost between a host's frame and the
    plug-in's window it embeds, which both take the keyboard focus. A key that only seemed lost
    (a message thread stalled for longer than the wait) arrives after the next press: for a key
    that toggles, that undoes the answer, so an answer counts once it has stayed for a second,
    and one undone so is pressed for again. */
inline bool pressKeyUntil (Checks& checks, juce::Point<int> pointer, const juce::String& key,
                           const std::function<bool()>& answered)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (! answered())
            xinput::pressKeyAt (pointer, key);

        if (pumpUntil (answered, 30000))
        {
            pump (1000);

            if (answered())
                return true;
        }

        if (attempt < 2)
            checks.note ("the window showed no lasting answer to " + key + " within 30 s; pressing it again");
    }

    return false;
}

/** Empties a focused text field: caret to the end, then back-space over everything. */
inline void clearTextField (int characters = 40)
{
    xinput::pressKey ("End");
    for (int i = 0; i < characters; ++i)
        xinput::pressKey ("BackSpace");
}

/** A host's audio thread: blocks of a 1 kHz sine at half scale, or silence, about in real time;
    it counts its blocks and keeps the quietest and loudest block level since resetLevels. */
class SignalThread
{
public:
    explicit SignalThread (juce::AudioPluginInstance& instance, double sampleRate = 48000.0)
        : worker ([this, &instance, sampleRate]
          {
              juce::AudioBuffer<float> block (2, 512);
              juce::MidiBuffer midi;
              double phase = 0.0;

              while (! stop.load())
              {
                  for (int i = 0; i < block.getNumSamples(); ++i)
                  {
                      const auto v = sine.load() ? 0.5f * (float) std::sin (phase) : 0.0f;
                      phase += juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;
                      block.setSample (0, i, v);
                      block.setSample (1, i, v);
                  }

                  instance.processBlock (block, midi);
                  const auto rms = block.getRMSLevel (0, 0, block.getNumSamples());
                  quietest = juce::jmin (quietest.load(), rms);
                  loudest = juce::jmax (loudest.load(), rms);
                  ++blocks;
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
    {
    }

    ~SignalThread()
    {
        stop = true;
        worker.join();
    }

    void resetLevels()
    {
        quietest = 1.0e9f;
        loudest = 0.0f;
    }

    std::atomic<bool> sine { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> quietest { 1.0e9f }, loudest { 0.0f };

private:
    std::atomic<bool> stop { false };
    std::thread worker;
};

/** Where a kit knob with icons on its ring (knob margin 2, ring 8, value box 18 right below the
    arc, all times the UI scale) has its centre, its value box and its accessory icon (top right of
    the ring, 24 x scale), in its own coordinates. */
struct KnobPoints
{
    juce::Point<int> knob, valueBox, accessory;
};

inline KnobPoints ringKnobPoints (juce::Rectangle<int> bounds, float scale = 1.0f)
{
    const auto w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    const auto margin = 2.0f * scale, ring = 8.0f * scale, box = 18.0f * scale;
    const auto radius = juce::jmax (juce::jmin ((h - 2.0f * margin - ring - box) / 2.0f, (w - 2.0f * margin) / 2.0f - ring), 6.0f * scale);
    const auto cy = margin + ring + radius;
    const auto boxTop = juce::roundToInt (cy + radius);
    const auto v = ring + radius, icon = juce::jmin (24.0f * scale, v);
    return { bounds.getPosition() + juce::Point<int> ((int) (w / 2.0f), (int) cy),
             bounds.getPosition() + juce::Point<int> ((int) (w / 2.0f), boxTop + (int) (box / 2.0f)),
             bounds.getPosition() + juce::Point<int> ((int) (w / 2.0f + v - icon / 2.0f), (int) (cy - v + icon / 2.0f)) };
}

/** The same for a knob without a ring (value box 24 high, 4 below the knob area). */
inline KnobPoints plainKnobPoints (juce::Rectangle<int> bounds)
{
    const auto a = juce::jmax (0.0f, (float) bounds.getHeight() - 28.0f);
    return { bounds.getPosition() + juce::Point<int> (bounds.getWidth() / 2, (int) (a / 2.0f)),
             bounds.getPosition() + juce::Point<int> (bounds.getWidth() / 2, (int) (a + 4.0f + 12.0f)), {} };
}

/** The largest difference of two colours in any of red, green and blue. */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** Where the editor saves its diagnostics reports. */
inline juce::File diagnosticsFolder()
{
    return UserDataFolder::getLumiscaFolder().getChildFile ("Diagnostics");
}
} // namespace host
