/*
 * Moves this instance's source with a thumb and, if the options allow it, other instances' sources
 * by their markers. A thumb drag writes the two sliders inside one host gesture, from
 * beginThumbDrag through dragThumbTo to endThumbDrag. A marker drag sends positions through
 * SharedResources instead, and the target publishes the sequence number it applied. A 16 ms timer
 * polls that shared state, refreshes the markers and notices when someone else moves the dragged
 * one. During a thumb drag, and until the first poll after it, slider changes don't move the
 * thumb.
 */
#include "editor/TessvaneDSPXYPad.h"

#include "core/SettingsFile.h"
#include "editor/InstanceAppearance.h"
#include "editor/XYPadGeometry.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

using TessvaneDSP::Palette;
using TessvaneDSP::SharedResources;

namespace
{
    constexpr int timerMs = 16;
    // 60 x 16 ms: the options are read again about once a second.
    constexpr int ticksPerOptionRead = 60;

    /** Ticks in a row that the dragged instance may sit away from what we sent before we take
        it that someone else moves that axis. */
    constexpr int takeOverTicks = 3;
    // A published 0.50 against an expected 0.53 is 0.03 off and counts as a mismatch; three such
    // polls in a row take about 48 ms.
    constexpr float takeOverDistance = 0.01f;
    constexpr float markerTolerance = 0.0005f;

    constexpr juce::uint8 thirdPartyRingAlpha = 0x59;

    juce::uint8 alphaByte (float fraction) { return (juce::uint8) juce::roundToInt (fraction * 255.0f); }

    bool sameDragState (const SharedResources::DragState& a, const SharedResources::DragState& b)
    {
        return a.active == b.active && a.draggerId == b.draggerId && a.targetId == b.targetId && a.value == b.value;
    }

    // Compares index by index, so a new order counts as a change. The position sequence is left
    // out because paint doesn't use it. Slow movement isn't lost: the stored list stays as it was
    // until the difference exceeds the tolerance.
    bool sameMarkers (const std::vector<TessvaneDSPXYPad::OtherInstanceMarker>& a,
                      const std::vector<TessvaneDSPXYPad::OtherInstanceMarker>& b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].instanceId != b[i].instanceId || a[i].colour != b[i].colour
                || std::abs (a[i].x - b[i].x) > markerTolerance || std::abs (a[i].y - b[i].y) > markerTolerance)
                return false;

        return true;
    }

    // The two readings differ only for values other than "0" and "1": "yes" turns an option on
    // when everything but "0" counts, and leaves it off when only "1" does.
    bool readOption (const char* key, const char* fallback, bool onlyOneCounts)
    {
        const auto value = SharedResources::getSetting (key, fallback);
        return onlyOneCounts ? value == "1" : value != "0";
    }
}

//==================================================================================================
void TessvaneDSPXYPad::Thumb::paint (juce::Graphics& g)
{
    const auto alpha = alphaByte (interactive && ! dimmed ? 1.0f : 0.3f);
    g.setColour ((conflict ? Palette::accentColour : Palette::controlActive).withAlpha (alpha));
    g.fillEllipse (getLocalBounds().toFloat());

    // An ARGB value of 0 stands for no ring. The inset of 1 pixel keeps the 2 pixel stroke inside
    // the component.
    if (ringColour.getARGB() != 0)
    {
        g.setColour (ringColour.withAlpha (alpha));
        g.drawEllipse (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0), (float) juce::jmax (getHeight() - 2, 0), 2.0f);
    }
}

void TessvaneDSPXYPad::Thumb::mouseDown (const juce::MouseEvent& e)
{
    if (! interactive)
        return;

    grabOffset = e.getPosition();
    dragStarted = true;

    if (onDragStart != nullptr)
        onDragStart();
}

void TessvaneDSPXYPad::Thumb::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragStarted || ! interactive || getParentComponent() == nullptr)
        return;

    // Measured in the pad, because the thumb itself moves during the drag. Grabbed at (5, 7) with
    // the mouse now at (105, 57) in the pad, the thumb's top-left corner should go to (100, 50).
    const auto inPad = e.getEventRelativeTo (getParentComponent()).getPosition() - grabOffset;

    if (onDrag != nullptr)
        onDrag (inPad.toDouble());
}

void TessvaneDSPXYPad::Thumb::mouseUp (const juce::MouseEvent&)
{
    // A drag that began ends here even when the pad was locked meanwhile.
    if (! dragStarted)
        return;

    dragStarted = false;

    if (onDragEnd != nullptr)
        onDragEnd();
}

void TessvaneDSPXYPad::Thumb::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double-click on the thumb snaps like one beside it.
    if (auto* pad = getParentComponent())
        pad->mouseDoubleClick (e.getEventRelativeTo (pad));
}

//==================================================================================================
TessvaneDSPXYPad::TessvaneDSPXYPad()
{
    // Ranges and start values are set before the listeners are added, so building the pad doesn't
    // run sliderValueChanged.
    xSlider.setRange (XYPadGeometry::xMin, XYPadGeometry::xMax, XYPadGeometry::valueStep);
    ySlider.setRange (XYPadGeometry::yMin, XYPadGeometry::yMax, XYPadGeometry::valueStep);
    xSlider.setValue (0.0, juce::dontSendNotification);
    ySlider.setValue (0.0, juce::dontSendNotification);

    addAndMakeVisible (thumb);
    thumb.onDragStart = [this] { beginThumbDrag(); };
    thumb.onDrag = [this] (juce::Point<double> topLeft) { dragThumbTo (topLeft); };
    thumb.onDragEnd = [this] { endThumbDrag(); };

    xSlider.addListener (this);
    ySlider.addListener (this);

    loadOptions();
    startTimer (timerMs);
}

TessvaneDSPXYPad::~TessvaneDSPXYPad()
{
    stopTimer();

    // A gesture that was begun must also be ended, even when the pad is destroyed in mid-drag.
    if (thumbDragging)
    {
        thumb.cancelDrag();
        endThumbDrag();
    }

    // Without this the shared state would go on naming this instance as the dragger.
    if (draggingOther && instanceId != 0)
        SharedResources::clearDragState (instanceId);

    xSlider.removeListener (this);
    ySlider.removeListener (this);
}

//==================================================================================================
void TessvaneDSPXYPad::setLocked (bool shouldBeLocked)
{
    // Running drags end before the lock takes hold, so the host gets its gesture end and the
    // shared drag state is cleared.
    if (shouldBeLocked)
    {
        if (thumbDragging)
        {
            thumb.cancelDrag();
            endThumbDrag();
        }

        if (draggingOther)
            endOtherDrag();
    }

    locked = shouldBeLocked;
    thumb.interactive = ! locked;
    thumb.dimmed = locked;
    thumb.repaint();
    repaint();
}

// Either may be null, which leaves out that axis's gesture. Change them only between drags: the
// begin and end calls read the pointers separately and must reach the same parameters.
void TessvaneDSPXYPad::setGestureParameters (juce::AudioProcessorParameter* x, juce::AudioProcessorParameter* y)
{
    xParameter = x;
    yParameter = y;
}

void TessvaneDSPXYPad::setShowOtherInstances (bool show)
{
    if (show == showOtherInstances)
        return;

    showOtherInstances = show;

    if (! show)
    {
        // Hiding takes effect at once, while showing waits for the next poll to fill the list.
        if (draggingOther)
            endOtherDrag();

        otherMarkers.clear();
        repaint();
    }
}

void TessvaneDSPXYPad::setShowAllNames (bool show)
{
    if (show == showAllNames)
        return;

    showAllNames = show;
    repaint();
}

void TessvaneDSPXYPad::loadOptions()
{
    namespace Keys = TessvaneDSP::SettingsKeys;
    namespace Defaults = TessvaneDSP::SettingsDefaults;
    useHostTrackColour = readOption (Keys::useHostTrackColour, Defaults::useHostTrackColour, false);
    dragOtherInstances = readOption (Keys::dragOtherInstances, Defaults::dragOtherInstances, true);
    showDragInstanceName = readOption (Keys::showDragInstanceName, Defaults::showDragInstanceName, true);
}

juce::String TessvaneDSPXYPad::getInstanceLabel (juce::uint32 id, const juce::String& fallback)
{
    return InstanceAppearance::labelFromRegistry (id, fallback);
}

float TessvaneDSPXYPad::getMarkerSize() const noexcept
{
    return XYPadGeometry::markerSize (scale);
}

juce::Colour TessvaneDSPXYPad::colourFor (juce::Colour instanceColour, juce::Colour hostTrackColour) const
{
    return InstanceAppearance::displayColour (instanceColour, hostTrackColour, useHostTrackColour);
}

//==================================================================================================
void TessvaneDSPXYPad::placeThumbFromSliders()
{
    const auto topLeft = XYPadGeometry::valueToTopLeft (xSlider.getValue(), ySlider.getValue(), getWidth(), getHeight(),
                                                        getMarkerSize());
    const auto size = XYPadGeometry::thumbSize (scale);
    thumb.setBounds ((int) topLeft.x, (int) topLeft.y, size, size);
}

// Runs on each slider change. During a drag it only looks for values that came from elsewhere;
// otherwise it moves the thumb to the sliders, except while settling, when the next poll does so.
void TessvaneDSPXYPad::setThumbPosition()
{
    if (thumbDragging)
    {
        // dragThumbTo writes x before y. While x is being notified the y slider still holds its
        // old value, which would pass for someone else's move.
        if (writingDragValues)
            return;

        // The thumb stays under the mouse; a value that left what the drag wrote was moved by
        // automation or another instance's pad.
        const bool moved = XYPadGeometry::movedByOthers (writtenByDrag.x, xSlider.getValue())
                           || XYPadGeometry::movedByOthers (writtenByDrag.y, ySlider.getValue());

        if (moved && ! thumb.conflict)
        {
            thumb.conflict = true;
            thumb.repaint();
        }

        return;
    }

    if (settling)
        return;

    if (thumb.conflict)
    {
        thumb.conflict = false;
        thumb.repaint();
    }

    placeThumbFromSliders();
    repaint();
}

void TessvaneDSPXYPad::resized()
{
    // Also after a zoom that leaves the pad's size as it was: the thumb's size follows the scale.
    if (! thumbDragging)
        placeThumbFromSliders();
}

void TessvaneDSPXYPad::sliderValueChanged (juce::Slider*)
{
    setThumbPosition();
}

//==================================================================================================
void TessvaneDSPXYPad::beginThumbDrag()
{
    thumbDragging = true;
    // The starting values count as written by the drag, so a press without movement raises no
    // conflict.
    writtenByDrag = { xSlider.getValue(), ySlider.getValue() };

    for (auto* parameter : { xParameter, yParameter })
        if (parameter != nullptr)
            parameter->beginChangeGesture();
}

void TessvaneDSPXYPad::dragThumbTo (juce::Point<double> wanted)
{
    if (! thumbDragging)
        return;

    const auto size = (double) getMarkerSize();
    // The clamp keeps the thumb within the pad. The values below come from this position before it
    // is cut to whole pixels, so they can be finer than what is drawn.
    const auto topLeft = XYPadGeometry::clampTopLeft (wanted, getWidth(), getHeight(), size);
    thumb.setTopLeftPosition ((int) topLeft.x, (int) topLeft.y);

    // Synchronous, so every value reaches the host inside the drag's gesture.
    writtenByDrag = XYPadGeometry::topLeftToValue (topLeft, getWidth(), getHeight(), size);
    const juce::ScopedValueSetter<bool> writing (writingDragValues, true);
    xSlider.setValue (writtenByDrag.x, juce::sendNotificationSync);
    ySlider.setValue (writtenByDrag.y, juce::sendNotificationSync);
    repaint();
}

void TessvaneDSPXYPad::endThumbDrag()
{
    if (! thumbDragging)
        return;

    // settling is set before the gestures end, so slider changes set off by their end don't move
    // the thumb. The early return above keeps a second call from ending a gesture twice.
    thumbDragging = false;
    settling = true;

    for (auto* parameter : { xParameter, yParameter })
        if (parameter != nullptr)
            parameter->endChangeGesture();

    // Restarting the timer leaves the parameters a full 16 ms to deliver their snapped values
    // before pollSharedState places the thumb.
    startTimer (timerMs);
}

// Opens the gestures of both axes before either value changes and closes them after both, so x and
// y arrive as one move.
void TessvaneDSPXYPad::setValuesAsOneGesture (double x, double y)
{
    for (auto* parameter : { xParameter, yParameter })
        if (parameter != nullptr)
            parameter->beginChangeGesture();

    xSlider.setValue (x, juce::sendNotificationSync);
    ySlider.setValue (y, juce::sendNotificationSync);

    for (auto* parameter : { xParameter, yParameter })
        if (parameter != nullptr)
            parameter->endChangeGesture();
}

//==================================================================================================
const TessvaneDSPXYPad::OtherInstanceMarker* TessvaneDSPXYPad::findMarkerAt (juce::Point<float> p) const
{
    // Where markers overlap, the nearest centre wins, and on a tie the earlier in the list. The
    // hit area is the whole bounding square, corners included. The returned pointer holds only
    // until otherMarkers is next replaced or cleared.
    const auto size = getMarkerSize();
    const OtherInstanceMarker* best = nullptr;
    auto bestDistance = std::numeric_limits<float>::max();

    for (const auto& marker : otherMarkers)
    {
        const auto bounds = XYPadGeometry::markerBounds (marker.x, marker.y, getWidth(), getHeight(), size).toFloat();

        if (! bounds.contains (p))
            continue;

        const auto distance = bounds.getCentre().getDistanceSquaredFrom (p);

        if (distance < bestDistance)
        {
            best = &marker;
            bestDistance = distance;
        }
    }

    return best;
}

void TessvaneDSPXYPad::mouseDown (const juce::MouseEvent& e)
{
    if (! dragOtherInstances || ! showOtherInstances || locked || otherMarkers.empty())
        return;

    const auto* marker = findMarkerAt (e.position);

    if (marker == nullptr)
        return;

    const auto size = getMarkerSize();
    const auto centre = XYPadGeometry::markerBounds (marker->x, marker->y, getWidth(), getHeight(), size).getCentre().toFloat();

    draggingOther = true;
    dragTargetId = marker->instanceId;
    // The offset from the centre keeps the marker from jumping to the mouse. dragStart records
    // where the target stood before anything was sent, which positionExpectedOf needs.
    grabOffset = e.position - centre;
    dragPosition = { marker->x, marker->y };
    dragStart = dragPosition;
    sentCount = 0;
    dragConflict = xTakenOver = yTakenOver = false;
    xMismatchTicks = yMismatchTicks = 0;

    // The last argument tells whether there is a conflict: 0 here, and 1 from updateTakeOver once
    // an axis is lost.
    if (instanceId != 0)
        SharedResources::setDragState (instanceId, dragTargetId, 0);

    dragName = getInstanceLabel (dragTargetId, {});
    repaint();
}

void TessvaneDSPXYPad::mouseDrag (const juce::MouseEvent& e)
{
    if (! draggingOther)
        return;

    dragPosition = XYPadGeometry::centreToValue ((e.position - grabOffset).toDouble(), getWidth(), getHeight(), getMarkerSize());
    sendDragPosition();
    repaint();
}

void TessvaneDSPXYPad::mouseUp (const juce::MouseEvent&)
{
    if (draggingOther)
        endOtherDrag();
}

void TessvaneDSPXYPad::sendDragPosition()
{
    if (dragTargetId == 0)
        return;

    // An axis that someone else took over goes out with its flag off, so this drag stops competing
    // for it while the other axis carries on.
    const auto sequence = SharedResources::sendSourcePosition (dragTargetId, ! xTakenOver, (float) dragPosition.x,
                                                               ! yTakenOver, (float) dragPosition.y);
    if (sequence == 0)
        return;

    // NaN marks an axis that was not sent; updateTakeOver passes over it by its isfinite test.
    // sentCount only grows during a drag, and its remainder picks the slot, so new entries replace
    // the oldest.
    constexpr auto none = std::numeric_limits<double>::quiet_NaN();
    sentPositions[sentCount++ % sentPositions.size()] = { sequence, xTakenOver ? none : dragPosition.x,
                                                          yTakenOver ? none : dragPosition.y };
}

// Finds where the target should be, given the sequence it applied last. This relies on sequences
// that grow from one send to the next. The result is empty when that sequence is older than the
// kept entries and some have been overwritten, as the position can then no longer be told.
std::optional<juce::Point<double>> TessvaneDSPXYPad::positionExpectedOf (const OtherInstanceMarker& target) const
{
    const auto kept = juce::jmin (sentCount, sentPositions.size());
    // back 0 is the newest entry. In a ring of 4 after 6 sends it would be slot 5 % 4 = 1, and
    // back 3, the oldest, slot 2.
    const auto sent = [this] (size_t back) -> const SentPosition& { return sentPositions[(sentCount - 1 - back) % sentPositions.size()]; };

    // Nothing of this drag applied yet: where the drag began.
    if (kept == 0 || target.positionSequence < sent (kept - 1).sequence)
        return sentCount > kept ? std::nullopt : std::optional<juce::Point<double>> (dragStart);

    // An exact match means that a target three sends behind is compared with the position sent at
    // that time.
    for (size_t back = 0; back < kept; ++back)
        if (sent (back).sequence == target.positionSequence)
            return juce::Point<double> (sent (back).x, sent (back).y);

    // Another dragger's position: compared with what this drag sent last.
    return juce::Point<double> (sent (0).x, sent (0).y);
}

void TessvaneDSPXYPad::endOtherDrag()
{
    draggingOther = false;
    // The last position goes out before the resets below: without the target id nothing would be
    // sent, and with the flags cleared a taken-over axis would be written again.
    sendDragPosition();

    dragTargetId = 0;
    dragName = {};
    dragConflict = xTakenOver = yTakenOver = false;
    xMismatchTicks = yMismatchTicks = 0;

    if (instanceId != 0)
        SharedResources::clearDragState (instanceId);

    repaint();
}

void TessvaneDSPXYPad::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (locked)
        return;

    // A marker that can be dragged absorbs the double-click, so two quick presses on it don't move
    // this instance's own source.
    if (dragOtherInstances && showOtherInstances && findMarkerAt (e.position) != nullptr)
        return;

    const auto point = XYPadGeometry::nearestSnapPoint (e.getPosition(), getWidth(), getHeight(), getMarkerSize());
    setValuesAsOneGesture (point.first, point.second);
}

//==================================================================================================
void TessvaneDSPXYPad::timerCallback()
{
    pollSharedState();
}

void TessvaneDSPXYPad::pollSharedState()
{
    if (++optionTicks >= ticksPerOptionRead)
    {
        optionTicks = 0;
        loadOptions();
    }

    const auto state = SharedResources::getDragState();

    if (! sameDragState (state, sharedDragState))
    {
        sharedDragState = state;
        repaint();
    }

    if (instanceId != 0)
    {
        const auto own = SharedResources::getInstanceInfo (instanceId);
        const auto ownColour = colourFor (own.instanceColour, own.hostTrackColour);

        if (ownColour != thumb.ringColour)
        {
            thumb.ringColour = ownColour;
            thumb.repaint();
        }

        if (! showOtherInstances)
        {
            if (! otherMarkers.empty())
            {
                otherMarkers.clear();
                repaint();
            }
        }
        else
        {
            std::vector<OtherInstanceMarker> fresh;

            for (const auto& position : SharedResources::getOtherInstancePositions (instanceId))
                if (position.prepared)
                    fresh.push_back ({ position.instanceId, position.sourceX, position.sourceY,
                                       colourFor (position.instanceColour, position.hostTrackColour), position.positionSequence });

            // Must read the fresh list before it is moved into otherMarkers. It runs on each poll,
            // even when the markers haven't changed, because a steady mismatch has to be counted
            // too.
            if (draggingOther)
                updateTakeOver (fresh);

            if (! sameMarkers (fresh, otherMarkers))
            {
                otherMarkers = std::move (fresh);
                repaint();
            }
        }
    }

    // From here on slider changes move the thumb again, and a conflict shown during the drag is
    // cleared.
    if (settling)
    {
        // The thumb goes to the values as the parameters snapped them.
        settling = false;
        placeThumbFromSliders();

        if (thumb.conflict)
        {
            thumb.conflict = false;
            thumb.repaint();
        }

        repaint();
    }
}

void TessvaneDSPXYPad::updateTakeOver (const std::vector<OtherInstanceMarker>& fresh)
{
    const auto target = std::find_if (fresh.begin(), fresh.end(), [this] (const auto& m) { return m.instanceId == dragTargetId; });

    // Judged against the position the instance says it applied last, never against the newest
    // sent: one that is merely behind (a busy message thread) is not taken for someone else's move.
    const auto expected = target != fresh.end() ? positionExpectedOf (*target) : std::nullopt;

    // Judges one axis. A lost axis stays lost until the drag ends. Before that the mismatches must
    // follow each other: one poll in agreement, an unknown position or an axis that was not sent
    // puts the count back to 0.
    const auto follow = [] (bool& takenOver, int& mismatchTicks, bool known, float published, double sent)
    {
        if (takenOver)
            return;

        if (known && std::isfinite (sent) && std::abs (published - (float) sent) > takeOverDistance)
            takenOver = ++mismatchTicks >= takeOverTicks;
        else
            mismatchTicks = 0;
    };

    // When nothing is known, target may be the end iterator and must not be read; the zeros only
    // fill the arguments.
    const bool known = expected.has_value();
    follow (xTakenOver, xMismatchTicks, known, known ? target->x : 0.0f, known ? expected->x : 0.0);
    follow (yTakenOver, yMismatchTicks, known, known ? target->y : 0.0f, known ? expected->y : 0.0);

    const bool conflict = xTakenOver || yTakenOver;

    if (conflict != dragConflict)
    {
        dragConflict = conflict;

        if (instanceId != 0)
            SharedResources::setDragState (instanceId, dragTargetId, conflict ? 1u : 0u);

        repaint();
    }
}

//==================================================================================================
void TessvaneDSPXYPad::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (locked ? 0.3f : 1.0f);

    const auto bounds = getLocalBounds().toFloat();
    const auto corner = (float) juce::roundToInt (10.0f * scale);
    const auto e = (float) juce::roundToInt (28.0f * scale);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (bounds.translated (0.0f, (float) juce::roundToInt (2.0f * scale)), corner);

    g.setColour (Palette::backgroundMain);
    g.fillRoundedRectangle (bounds, corner);

    {
        const auto light = juce::Colours::white.withAlpha ((juce::uint8) 0x14);
        const auto shade = juce::Colours::black.withAlpha ((juce::uint8) 0x14);
        const auto clear = juce::Colours::transparentBlack;
        const auto w = bounds.getWidth(), h = bounds.getHeight();

        // The top edge and upper corners get a faint light, the bottom edge and lower corners a
        // faint shade. The last flag makes the corner gradients radial, with the distance between
        // their two points as radius: 28 x 1.414 = 39.6 pixels when e is 28.
        const juce::ColourGradient layers[] = {
            { light, 0.0f, 0.0f, clear, 0.0f, e, false },
            { light, 0.0f, 0.0f, clear, e, e, true },
            { light, w, 0.0f, clear, w - e, e, true },
            { clear, 0.0f, h - e, shade, 0.0f, h, false },
            { shade, 0.0f, h, clear, e, h - e, true },
            { shade, w, h, clear, w - e, h - e, true },
        };

        for (const auto& layer : layers)
        {
            g.setGradientFill (layer);
            g.fillRoundedRectangle (bounds, corner);
        }
    }

    const auto size = getMarkerSize();

    for (const auto& marker : otherMarkers)
    {
        // The dragged marker is drawn where the mouse put it, not where its instance was last
        // seen, so a slow answer doesn't make it lag behind.
        const bool dragged = draggingOther && marker.instanceId == dragTargetId;
        const auto x = dragged ? dragPosition.x : (double) marker.x;
        const auto y = dragged ? dragPosition.y : (double) marker.y;
        const auto square = XYPadGeometry::markerBounds (x, y, getWidth(), getHeight(), size).toFloat();

        if (dragged)
        {
            g.setColour (dragConflict ? Palette::accentColour : marker.colour.withAlpha ((juce::uint8) 0x80));
            g.fillEllipse (square);
        }

        // A paler ring shows that another instance is dragging this marker; the draggerId test
        // leaves out this pad's own drags.
        const bool draggedByThirdInstance = sharedDragState.active && sharedDragState.draggerId != instanceId
                                            && sharedDragState.targetId == marker.instanceId;
        g.setColour (draggedByThirdInstance ? marker.colour.withAlpha (thirdPartyRingAlpha) : marker.colour);
        g.drawEllipse (square.reduced (1.0f), 2.0f);

        juce::String label;

        if (showAllNames)
            label = InstanceAppearance::displayName (marker.instanceId, SharedResources::getInstanceInfo (marker.instanceId).trackName);
        else if (dragged && showDragInstanceName)
            label = getInstanceLabel (marker.instanceId, dragName);

        if (label.isNotEmpty())
            drawInstanceLabel (g, square.getCentre(), label);
    }

    if (instanceId != 0 && (showAllNames || (thumbDragging && showDragInstanceName)))
        drawInstanceLabel (g, thumb.getBounds().toFloat().getCentre(), getInstanceLabel (instanceId, {}));

    // The pad draws the thumb's shadow, because it reaches beyond the thumb's bounds, to which a
    // child's painting is clipped. The thumb then paints itself on top.
    juce::Path thumbShape;
    thumbShape.addEllipse (thumb.getBounds().toFloat());
    juce::DropShadow (juce::Colour (0x90000000), 4, {}).drawForPath (g, thumbShape);
}

void TessvaneDSPXYPad::drawInstanceLabel (juce::Graphics& g, juce::Point<float> centre, const juce::String& text) const
{
    const auto font = TessvaneDSP::makeFont (14.0f * scale);
    const auto width = font.getStringWidthFloat (text) + 12.0f * scale;
    const auto height = font.getHeight();
    const auto gap = 16.0f * scale;

    // The label goes to the right of the centre if it fits. At scale 1 in a pad 300 wide, a text
    // 60 wide at centre 250 makes a label from 266 to 338, so it moves left to 250 - 16 - 72 =
    // 162.
    auto left = centre.x + gap;
    if (left + width > (float) getWidth())
        left = centre.x - gap - width;

    // The inner jmax keeps the upper limit from dropping below 0 in a pad lower than the text, as
    // jlimit needs its limits in order.
    const auto top = juce::jlimit (0.0f, juce::jmax (0.0f, (float) getHeight() - height), centre.y - height / 2.0f);

    g.setFont (font);
    g.setColour (Palette::textPrimary);
    g.drawText (text, juce::Rectangle<float> (left, top, width, height), juce::Justification::centredLeft, false);
}
