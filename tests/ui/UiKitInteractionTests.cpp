/*
 * Exercises the kit's small controls: the key icon, radio button, toggle button, rotary slider,
 * combo box and call-out box. Most mouse events are built by mouseAt and passed straight to a
 * control's handlers, so positions, click counts and drags are exact and no window is needed.
 * Results are read from callbacks and from the controls' own state. Where a control posts its
 * work, as with triggerClick or dismiss, the test pumps the message loop until the effect shows.
 */
#include "BinaryData.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/SyntheticMouse.h"
#include "ui_kit/CallOutBoxLauncher.h"
#include "ui_kit/KeyIconComponent.h"
#include "ui_kit/TessvaneDSPComboBox.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"
#include "ui_kit/TessvaneDSPRadioButton.h"
#include "ui_kit/TessvaneDSPRotarySlider.h"
#include "ui_kit/TessvaneDSPToggleButton.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    // Replaces the icon's clock and its view of the mouse button with members of the harness, so a
    // hold lasts exactly as long as a test says. The callbacks capture this, so a harness must
    // stay where it was built.
    struct KeyIconHarness
    {
        KeyIconHarness()
        {
            icon.clock = [this] { return now; };
            icon.anyMouseButtonDown = [this] { return buttonDown; };
            icon.onPressChanged = [this] (bool pressed) { presses.push_back (pressed); };
            icon.onClick = [this] { ++clicks; };
            icon.setSize (24, 24);
        }

        // The button state changes before the event is sent, because the icon may ask for it while
        // it handles the event.
        void press()                    { buttonDown = true; icon.mouseDown (mouseAt (icon, { 12, 12 })); }
        void release (bool dragged = false) { buttonDown = false; icon.mouseUp (mouseAt (icon, { 12, 12 }, 1, dragged)); }

        KeyIconComponent icon { "key" };
        juce::uint32 now = 1000;
        bool buttonDown = false;
        std::vector<bool> presses;
        int clicks = 0;
    };
}

TEST (UiKitKeyIcon, AShortPressIsAClickAndALongOneOnlyAPress)
{
    struct Case { juce::uint32 heldMs; bool dragged; int clicks; };
    // The limit for a click is 180 ms, inclusive: released at 1180 after a press at 1000 it still
    // counts, at 1181 it does not. A drag never clicks in this test, even at 50 ms, but press and
    // release are reported in each case.
    for (const auto& c : { Case { 100, false, 1 }, Case { 180, false, 1 }, Case { 181, false, 0 }, Case { 50, true, 0 } })
    {
        KeyIconHarness h;
        h.press();
        h.now += c.heldMs;
        h.release (c.dragged);
        EXPECT_EQ (h.presses, (std::vector<bool> { true, false })) << c.heldMs;
        EXPECT_EQ (h.clicks, c.clicks) << c.heldMs << (c.dragged ? " dragged" : "");
        EXPECT_FALSE (h.icon.pressed);
    }
}

TEST (UiKitKeyIcon, LeavingWhileHeldKeepsThePressUntilRelease)
{
    KeyIconHarness h;
    h.press();
    // The icon is 24 pixels wide, so x 30 is outside it. As buttonDown is still true, leaving does
    // not end the press.
    h.icon.mouseExit (mouseAt (h.icon, { 30, 12 }));
    EXPECT_TRUE (h.icon.pressed);
    EXPECT_EQ (h.presses, (std::vector<bool> { true }));

    h.now += 500;
    h.release();
    EXPECT_EQ (h.presses, (std::vector<bool> { true, false }));
    // 500 ms is past the limit of 180, so the late release ends the press without a click.
    EXPECT_EQ (h.clicks, 0);

    // Released outside without a mouse-up reaching it: leaving ends the press.
    h.press();
    h.buttonDown = false;
    h.icon.mouseExit (mouseAt (h.icon, { 30, 12 }));
    EXPECT_FALSE (h.icon.pressed);
    EXPECT_EQ (h.presses, (std::vector<bool> { true, false, true, false }));

    // A mouse-up with no press pending does nothing.
    h.icon.mouseUp (mouseAt (h.icon, { 12, 12 }));
    // Two presses and two releases have been reported so far; a stray mouse-up must not add a
    // fifth entry.
    EXPECT_EQ (h.presses.size(), 4u);
}

TEST (UiKitRadioButton, ClicksSelectHoverFollowsAndTooltipsNameTheOption)
{
    struct Listener : TessvaneDSPRadioButton::Listener
    {
        void radioButtonSelectionChanged (TessvaneDSPRadioButton*, int index) override { calls.push_back (index); }
        std::vector<int> calls;
    } listener;

    TessvaneDSPRadioButton radio;
    radio.setOptions ({ "Off", "Zero", "Input", "Dry" });
    radio.setOptionTooltips ({ "Off tip", "Zero tip", "Input tip" });
    radio.addListener (&listener);
    radio.setSize (200, 30);

    // Four options share 200 pixels, 50 each, so x 120 falls in the third, index 2, and x 180 in
    // the fourth, index 3, which has no tooltip.
    radio.mouseMove (mouseAt (radio, { 120, 10 }));
    EXPECT_EQ (radio.hoveredIndex, 2);
    EXPECT_EQ (radio.getTooltip(), "Input tip");
    radio.mouseMove (mouseAt (radio, { 180, 10 }));
    EXPECT_EQ (radio.getTooltip(), "") << "the list of tooltips is shorter";

    radio.mouseDown (mouseAt (radio, { 120, 10 }));
    radio.mouseDown (mouseAt (radio, { 120, 10 }, 2));   // the second click of a double click changes nothing
    // One call for two mouse-downs: the event with a click count of 2 is ignored.
    EXPECT_EQ (listener.calls, (std::vector<int> { 2 }));

    radio.mouseExit (mouseAt (radio, { 250, 10 }));
    EXPECT_EQ (radio.hoveredIndex, -1);
    radio.removeListener (&listener);
}

TEST (UiKitToggleButton, ClickAndReturnKeyToggle)
{
    TessvaneDSPToggleButton button ("switch");
    auto clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.setSize (60, 30);

    button.triggerClick();
    // triggerClick only posts the click, so the state can be read once the loop has delivered it.
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return clicks == 1; }, 2000));
    EXPECT_TRUE (button.getToggleState());

    // Called through juce::Component, where keyPressed is public; the virtual call still ends in
    // the button's own handler. True means the key was used, and the click itself follows in the
    // message loop.
    EXPECT_TRUE (static_cast<juce::Component&> (button).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return clicks == 2; }, 2000));
    EXPECT_FALSE (button.getToggleState());

    button.setEnabled (false);
    // A disabled button reports the key as not handled, so it can pass on to a parent.
    EXPECT_FALSE (static_cast<juce::Component&> (button).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST (UiKitRotarySlider, AccessoryClicksOnlyOutsideTheArc)
{
    int size = 0;
    // Fills in size as well as returning the data, so it has to run before size is used below.
    const auto* bpm = BinaryData::getNamedResource ("bpm_svg", size);
    TessvaneDSPRotarySlider knob;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setAccessoryIcon (bpm, (size_t) size, 24.0f);
    knob.accessoryTooltip = "Lock to tempo";
    auto accessoryClicks = 0;
    knob.onAccessoryClick = [&] { ++accessoryClicks; };
    knob.showValueLabel();
    knob.setSize (110, 118);

    const auto& geo = knob.getGeometry();
    // Three pixels in from the quadrant's top right corner, the part farthest from the knob's
    // centre and so outside the arc.
    const auto corner = geo.accessoryBounds.getTopRight().translated (-3.0f, 3.0f);
    knob.mouseDown (mouseAt (knob, corner));
    EXPECT_EQ (accessoryClicks, 1);

    // Inside the quadrant but within the arc's radius: the knob takes the press.
    const juce::Point<float> insideArc (geo.cx + 5.0f, geo.cy - 5.0f);
    // Confirms that the point is within the accessory's rectangle, so a press there can be turned
    // away only by its distance from the centre, here about 7 pixels.
    ASSERT_TRUE (geo.accessoryBounds.contains (insideArc));
    knob.mouseDown (mouseAt (knob, insideArc));
    knob.mouseUp (mouseAt (knob, insideArc));
    EXPECT_EQ (accessoryClicks, 1);
}

TEST (UiKitRotarySlider, DoubleClickReturnsOrEditsOrDoesNothing)
{
    TessvaneDSPRotarySlider knob;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.2, juce::dontSendNotification);
    knob.setSize (100, 120);

    // With neither a value label nor a return value, a double click has nothing to do.
    knob.mouseDoubleClick (mouseAt (knob, { 50, 40 }, 2));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.2);
    EXPECT_FALSE (knob.valueLabel.isBeingEdited());

    knob.showValueLabel();
    knob.mouseDoubleClick (mouseAt (knob, { 50, 40 }, 2));
    EXPECT_TRUE (knob.valueLabel.isBeingEdited());
    // Discards the edit, so the value is unchanged and the editor is closed before the next double
    // click.
    knob.valueLabel.hideEditor (true);

    // A return value takes precedence over editing: the label is still shown, yet the double click
    // now sets 0.5.
    knob.setDoubleClickReturnValue (true, 0.5);
    knob.mouseDoubleClick (mouseAt (knob, { 50, 40 }, 2));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
}

TEST (UiKitRotarySlider, EditorOpensWithTheEditText)
{
    TessvaneDSPRotarySlider knob;
    knob.setRange (20.0, 2000.0);
    knob.setValue (250.0, juce::dontSendNotification);
    knob.setDisplayTextFunction ([] (double v) { return juce::String (juce::roundToInt (v)) + " Hz"; });
    knob.setEditTextFunction ([] (double v) { return juce::String (juce::roundToInt (v)); });
    knob.setUnitSuffix ("Hz");
    knob.showValueLabel();
    knob.setSize (100, 120);
    EXPECT_EQ (knob.valueLabel.getText(), "250 Hz");

    knob.valueLabel.showEditor();
    auto* editor = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The editor starts with the edit text, the bare number, and not with the label's "250 Hz".
    EXPECT_EQ (editor->getText(), "250");

    editor->setText ("1200 Hz");
    // False keeps the typed text instead of discarding it. The unit the user typed is accepted:
    // "1200 Hz" is read as 1200, and the label then shows it through the display function.
    knob.valueLabel.hideEditor (false);
    EXPECT_DOUBLE_EQ (knob.getValue(), 1200.0);
    EXPECT_EQ (knob.valueLabel.getText(), "1200 Hz");
}

TEST (UiKitComboBox, ChildrenLetClicksThroughToTheBox)
{
    juce::Component parent;
    TessvaneDSPComboBox combo;
    combo.addItemList ({ "85%", "100%" }, 1);
    parent.addAndMakeVisible (combo);

    // Without children the loop below would check nothing and still pass.
    ASSERT_GT (combo.getNumChildComponents(), 0);
    for (auto* child : combo.getChildren())
    {
        // Both flags start as true, the opposite of what is expected, so the checks depend on what
        // the call writes.
        bool clicks = true, childClicks = true;
        child->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
        EXPECT_FALSE (childClicks);
    }
}

TEST (UiKitCallOutBox, TakesTheLookOfTheOpenersParentAndGoesWhenDismissed)
{
    TessvaneDSPLookAndFeel laf;
    juce::Component window, opener;
    // Set on the window only. The opener inherits it, and the box, which is not the opener's
    // child, has to be given the same one.
    window.setLookAndFeel (&laf);
    window.addAndMakeVisible (opener);
    window.setBounds (100, 100, 300, 200);
    opener.setBounds (10, 10, 50, 20);

    auto content = std::make_unique<juce::Component>();
    content->setSize (120, 80);
    auto box = showInCallOutBox (std::move (content), &opener, { 120, 120, 50, 20 });
    ASSERT_NE (box.getComponent(), nullptr);
    EXPECT_EQ (&box->getLookAndFeel(), &laf);

    box->dismiss();
    // Dismissing does not delete the box at once; the pointer turns null when the message loop has
    // done so. The look and feel is detached after that, as the box uses it until then.
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return box.getComponent() == nullptr; }, 3000));
    window.setLookAndFeel (nullptr);

    // Without content no box is made, and the result is a null pointer that callers can test.
    EXPECT_EQ (showInCallOutBox (nullptr, &opener, {}).getComponent(), nullptr);
}
