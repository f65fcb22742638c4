/*
 * Tests the pad's thumb, its drags and the instance bar by calling mouse handlers and click
 * callbacks directly. A drag of the pad's own thumb runs through slider attachments to the
 * processor's parameters, where GestureCount records the begin and end calls. A drag of another
 * instance's marker runs through SharedResources instead, which delivers positions by the message
 * loop and holds one drag state that the tests read back. Because that registry is shared, the
 * tests that register instances must also remove them.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/SharedResources.h"
#include "editor/InstanceIndicatorBar.h"
#include "editor/InstanceKeyPopup.h"
#include "editor/TessvaneDSPXYPad.h"
#include "editor/XYPadGeometry.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/SyntheticMouse.h"

#include <gtest/gtest.h>

using TessvaneDSP::SharedResources;

namespace
{
    /** Counts the change gestures the host would see on one parameter. */
    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCount (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCount() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        int begins = 0, ends = 0;
    };

    /** The pad's own instance and another, prepared, its source in the middle of the pad. */
    struct TwoInstances
    {
        TwoInstances()
        {
            info.prepared = true;
            info.sourceX = 0.5f;
            info.sourceY = 0.5f;
            SharedResources::updateInstanceInfo (other, info);
        }

        ~TwoInstances()
        {
            // Entries left behind would show up in later tests of the same process, such as the
            // legend test that expects exactly one row.
            SharedResources::unregisterInstance (other);
            SharedResources::unregisterInstance (own);
        }

        /** A 300 x 300 pad of the own instance, once it shows the other's marker. */
        bool show (TessvaneDSPXYPad& pad) const
        {
            pad.setBounds (0, 0, 300, 300);
            pad.instanceId = own;
            pad.setShowOtherInstances (true);
            // The marker appears only once the pad has picked up the shared state, which needs
            // messages to run. The result is false if that takes more than 2000 ms, and a drag
            // started then would find no marker to grab.
            return TestEnvironment::pumpMessagesUntil ([&] { return pad.getMarkers().size() == 1; }, 2000);
        }

        const juce::uint32 own = SharedResources::registerInstance();
        const juce::uint32 other = SharedResources::registerInstance();
        TessvaneDSP::InstanceInfo info;
    };

    /** A pad attached to a processor's source parameters, as the editor attaches it. */
    struct AttachedPad
    {
        AttachedPad()
        {
            pad.setBounds (0, 0, 300, 300);
            pad.setGestureParameters (&x, &y);
        }

        LumiscaAudioProcessor processor;
        juce::AudioProcessorParameter& x = *processor.parameters.getParameter (ParameterIds::sourceLocationX);
        juce::AudioProcessorParameter& y = *processor.parameters.getParameter (ParameterIds::sourceLocationY);
        TessvaneDSPXYPad pad;
        juce::AudioProcessorValueTreeState::SliderAttachment xAttachment { processor.parameters, ParameterIds::sourceLocationX, pad.xSlider };
        juce::AudioProcessorValueTreeState::SliderAttachment yAttachment { processor.parameters, ParameterIds::sourceLocationY, pad.ySlider };
    };
}

TEST (XYPad, PlacesItsThumbItselfAfterALayoutOrAZoomThatKeepsItsSize)
{
    TessvaneDSPXYPad pad;
    pad.setBounds (0, 0, 300, 300);
    pad.xSlider.setValue (1.0, juce::sendNotificationSync);
    pad.ySlider.setValue (1.0, juce::sendNotificationSync);
    // The thumb stays wholly inside the pad, so its travel is the pad's size less its own: 300 -
    // 20 = 280 at the right edge. The y axis points up, so 1.0 is the top.
    EXPECT_EQ (pad.thumb.getBounds(), juce::Rectangle<int> (280, 0, 20, 20));

    // No setBounds follows, so the pad has to place the larger thumb itself: 300 - 40 = 260.
    pad.setScale (2.0f);
    EXPECT_EQ (pad.thumb.getBounds(), juce::Rectangle<int> (260, 0, 40, 40)) << "not centred";

    pad.setBounds (0, 0, 400, 400);
    EXPECT_EQ (pad.thumb.getBounds(), juce::Rectangle<int> (360, 0, 40, 40));
}

TEST (XYPad, LockingEndsADragAndItsReleaseEndsNothingTwice)
{
    AttachedPad h;
    GestureCount xGestures (h.x), yGestures (h.y);
    auto& thumb = h.pad.thumb;

    thumb.mouseDown (mouseAt (thumb, { 10.0f, 10.0f }));
    thumb.mouseDrag (mouseAt (thumb, { -70.0f, -130.0f }));
    EXPECT_TRUE (h.pad.isDraggingThumb());
    EXPECT_EQ (xGestures.begins, 1);
    const auto movedX = h.x.getValue();
    EXPECT_NE (movedX, h.x.getDefaultValue());

    // Locking in mid-drag has to close the gesture on both parameters, since the release that
    // follows no longer does.
    h.pad.setLocked (true);
    EXPECT_FALSE (h.pad.isDraggingThumb());
    EXPECT_EQ (xGestures.ends, 1);
    EXPECT_EQ (yGestures.ends, 1);

    // The mouse button is still down as far as the thumb knows. These late events must neither
    // move the parameter nor send a second end.
    thumb.mouseDrag (mouseAt (thumb, { 60.0f, 60.0f }));
    thumb.mouseUp (mouseAt (thumb, { 60.0f, 60.0f }));
    EXPECT_EQ (h.x.getValue(), movedX);
    EXPECT_EQ (xGestures.ends, 1);

    // Unlocked again, a press and release is one whole gesture even with a lock in between.
    h.pad.setLocked (false);
    thumb.mouseDown (mouseAt (thumb, { 10.0f, 10.0f }));
    // The lock ends the gesture begun by the press, and unlocking does not revive it. The release
    // therefore adds nothing, and begins and ends both stand at 2.
    h.pad.setLocked (true);
    h.pad.setLocked (false);
    thumb.mouseUp (mouseAt (thumb, { 10.0f, 10.0f }));
    EXPECT_EQ (xGestures.begins, 2);
    EXPECT_EQ (xGestures.ends, 2);
}

TEST (XYPad, AnOwnDragShowsNoConflictButAMoveByTheHostDoes)
{
    AttachedPad h;
    auto& thumb = h.pad.thumb;

    // Small steps across the whole pad at a zoom where the thumb is 40 px.
    h.pad.setScale (2.0f);
    thumb.mouseDown (mouseAt (thumb, { 20.0f, 20.0f }));
    // A conflict means the parameter moved without the drag. Each step sends the drag's own value
    // through the attachment and back, and rounding on that way must not be taken for a foreign
    // move. The steps go on far enough to press the thumb against the pad's edges.
    for (int step = 0; step < 60; ++step)
    {
        thumb.mouseDrag (mouseAt (thumb, { 20.0f - 7.0f * (float) step, 20.0f - 5.0f * (float) step }));
        ASSERT_FALSE (thumb.conflict) << step;
        ASSERT_TRUE (h.pad.getLocalBounds().contains (thumb.getBounds())) << step;
    }

    h.x.setValueNotifyingHost (h.x.getValue() + 0.2f);
    // No messages are pumped in between, so the flag has to be raised within the parameter change
    // itself.
    EXPECT_TRUE (thumb.conflict);
    thumb.mouseUp (mouseAt (thumb, { 0.0f, 0.0f }));
}

TEST (XYPad, ADragOfAnotherInstancesSourceSendsItAndEndsWithThePad)
{
    TwoInstances instances;
    const auto own = instances.own, other = instances.other;
    std::vector<std::pair<float, float>> received;
    // Stands in for the other instance, which here records the positions sent to it and applies
    // none of them.
    SharedResources::registerPositionReceiver (other, [&] (float x, float y, juce::uint32) { received.push_back ({ x, y }); });

    {
        TessvaneDSPXYPad pad;
        ASSERT_TRUE (instances.show (pad));

        const auto centre = XYPadGeometry::markerBounds (0.5, 0.5, 300, 300, 20).getCentre().toFloat();
        pad.mouseDown (mouseAt (pad, centre));
        ASSERT_TRUE (pad.isDraggingOther());
        const auto state = SharedResources::getDragState();
        EXPECT_TRUE (state.active && state.draggerId == own && state.targetId == other);

        pad.mouseDrag (mouseAt (pad, { 420.0f, 20.0f }));   // beyond the right edge, near the top
        // Positions arrive through the message loop, not within mouseDrag.
        TestEnvironment::pumpMessagesUntil ([&] { return ! received.empty(); }, 1000);
        ASSERT_FALSE (received.empty());
        EXPECT_FLOAT_EQ (received.back().first, 1.0f);
        // The marker is 20 px wide, so its centre travels 280 px, from 10 to 290. A mouse at y =
        // 20 gives 1 - 10 / 280, about 0.964, while x = 420 is held at the right edge, 1.0.
        EXPECT_NEAR (received.back().second, 1.0f - (20.0 - 10.0) / 280.0, 1e-4);
    }

    // There was no mouseUp, so the pad's destructor has to close the shared drag. Left open, it
    // would still name a dragger that no longer exists.
    EXPECT_FALSE (SharedResources::getDragState().active) << "the pad went with its drag still open";
}

TEST (XYPad, AnInstanceBehindTheDragIsNotTakenOverButOneMovedBySomeoneElseIs)
{
    TwoInstances instances;
    auto& info = instances.info;

    // The other instance applies nothing by itself: each step below publishes what it has applied.
    struct Sent { float x, y; juce::uint32 sequence; };
    std::vector<Sent> received;
    SharedResources::registerPositionReceiver (instances.other, [&] (float x, float y, juce::uint32 sequence)
                                                                { received.push_back ({ x, y, sequence }); });

    {
        TessvaneDSPXYPad pad;
        ASSERT_TRUE (instances.show (pad));

        // Read from the shared drag state, where other instances can see it too, and not from the
        // pad.
        const auto conflict = [] { return SharedResources::getDragState().value != 0; };
        const auto publish = [&] (float x, float y, juce::uint32 sequence)
        {
            info.sourceX = x;
            info.sourceY = y;
            info.positionSequence = sequence;
            SharedResources::updateInstanceInfo (instances.other, info);
            // Polls several times on the same info, so a conflict that is reported only after
            // repeated polls would also show up.
            for (int tick = 0; tick < 5; ++tick)
                pad.pollSharedState();
        };

        const auto centre = XYPadGeometry::markerBounds (0.5, 0.5, 300, 300, 20).getCentre().toFloat();
        pad.mouseDown (mouseAt (pad, centre));
        for (int step = 1; step <= 8; ++step)
            pad.mouseDrag (mouseAt (pad, centre + juce::Point<float> (12.0f * (float) step, -9.0f * (float) step)));
        // All eight steps must arrive separately, because the checks below replay the third one
        // with its own sequence number.
        ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return received.size() == 8; }, 2000));

        // Behind: still where the drag began, then at an early step.
        publish (0.5f, 0.5f, 0);
        EXPECT_FALSE (conflict()) << "an instance that has applied nothing yet";
        publish (received[2].x, received[2].y, received[2].sequence);
        EXPECT_FALSE (conflict()) << "an instance three steps in";

        // Its host moves it away from what it applied: someone else moves it.
        publish (-0.9f, 0.1f, received[2].sequence);
        EXPECT_TRUE (conflict());

        pad.mouseUp (mouseAt (pad, centre));
    }
}

TEST (InstanceBar, TheLegendListsTheInstancesAndGoesWithTheBar)
{
    LumiscaAudioProcessor processor;
    auto bar = std::make_unique<InstanceIndicatorBar> (processor);
    bar->setBounds (0, 0, 300, 28);

    std::vector<bool> shown;
    bar->onShowOthersChanged = [&] (bool show) { shown.push_back (show); };
    EXPECT_FALSE (bar->keyIcon.isVisible()) << "starts collapsed";
    bar->hideIcon.onClick();
    EXPECT_TRUE (bar->keyIcon.isVisible());
    EXPECT_EQ (shown, std::vector<bool> { true });

    bar->keyIcon.onClick();
    // A SafePointer turns null when the box is deleted, so it can still be tested after the bar is
    // gone.
    juce::Component::SafePointer<juce::CallOutBox> legend (bar->getLegend());
    ASSERT_NE (legend, nullptr);

    auto* container = dynamic_cast<InstanceKeyPopupContainer*> (legend->getChildComponent (0));
    ASSERT_NE (container, nullptr);
    ASSERT_EQ (container->content->rows.size(), 1u) << "one instance in this process";
    EXPECT_TRUE (container->content->rows[0].isThisInstance);
    EXPECT_EQ (container->getHeight(), 28);

    bar.reset();
    // Right after the bar's destruction the box may still exist, but it must no longer be on the
    // desktop or modal. Its deletion may wait for the message loop, which the next check allows
    // 2000 ms.
    EXPECT_TRUE (legend == nullptr || ! (legend->isOnDesktop() || legend->isCurrentlyModal()))
        << "the legend stays open after its bar";
    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return legend == nullptr; }, 2000)) << "the legend is never freed";
}
