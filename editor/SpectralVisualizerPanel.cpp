/*
 * Draws a room's decay as a spectrogram-like view and turns mouse gestures on it into parameter
 * changes. A timer tick drives everything: it starts or re-blends the room analysis, pushes the
 * live bands into the model's history, refreshes the values taken from the processor, eases the
 * zoom and then requests as small a repaint as the change allows. paint() works only from what the
 * ticks and the model left behind, plus a few direct reads of parameters and host tempo. Analysis
 * results return to the message thread under a job number, and only the newest number is accepted.
 * Mouse handlers write parameters rather than view state, apart from the zoom, so an edit shows
 * once a later tick reads it back.
 */
#include "editor/SpectralVisualizerPanel.h"

#include "core/LumiscaAudioProcessor.h"
#include "editor/PanelStyle.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/FrequencyColourMap.h"
#include "ui_kit/KitPainting.h"

using namespace SpectralViewLayout;

namespace
{
    // About 20 % opacity (51 of 255), used for the part of the decay that the fade removes, so the
    // room's full length stays visible.
    constexpr juce::uint8 ghostAlpha = 0x33;

    // Maps a linear amplitude to a height from 0 to 1 over a 60 dB range: 1.0 gives 1, 0.1 is -20
    // dB and gives 40/60 = 0.67, and 0.001 or less gives 0. The test for zero keeps log10 away
    // from minus infinity.
    float levelOf (float e) noexcept
    {
        return e <= 0.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (e) + 60.0f) / 60.0f);
    }

    /** The outline's level: not clamped below, so it leaves the area under -60 dB. */
    float outlineLevelOf (float e) noexcept
    {
        // An amplitude of 0.0001 is -80 dB and gives -0.33, a third of the height below the
        // baseline. Silence gets -1, one full height below it, so the outline leaves through the
        // bottom instead of running along it.
        return e <= 0.0f ? -1.0f : juce::jmin (1.0f, (20.0f * std::log10 (e) + 60.0f) / 60.0f);
    }

    // Fills a trapezoid standing on the baseline, ya high at the left and yb at the right. The
    // right edge reaches half a pixel further so that antialiasing leaves no seam between
    // neighbouring slices. Slices under a quarter of a pixel are dropped.
    void fillSlice (juce::Graphics& g, float bottom, float xa, float xb, float ya, float yb, juce::Colour c)
    {
        if (xb - xa < 0.25f)
            return;

        juce::Path p;
        p.startNewSubPath (xa, bottom);
        p.lineTo (xa, ya);
        p.lineTo (xb + 0.5f, yb);
        p.lineTo (xb + 0.5f, bottom);
        p.closeSubPath();
        g.setColour (c);
        g.fillPath (p);
    }

    // The first point starts the path and a repeat of the current point is dropped, so callers can
    // add a joint twice without making a zero-length segment.
    void addPoint (juce::Path& path, juce::Point<float> p)
    {
        if (path.isEmpty())
            path.startNewSubPath (p);
        else if (path.getCurrentPosition() != p)
            path.lineTo (p);
    }
}

// Floats are compared exactly, so any change in a value counts. A new input of the drawing has to
// be added here and in currentDrawnState(), or a change in it alone will not trigger a full
// repaint.
bool SpectralVisualizerPanel::Drawn::operator== (const Drawn& o) const noexcept
{
    return span == o.span && reverbSeconds == o.reverbSeconds && fadeSeconds == o.fadeSeconds && mix == o.mix
           && bpm == o.bpm && zoomIndex == o.zoomIndex && blendGeneration == o.blendGeneration && analysed == o.analysed
           && bpmLock == o.bpmLock && minusFlash == o.minusFlash && plusFlash == o.plusFlash && clean == o.clean
           && iconOpacity == o.iconOpacity && bandWeights == o.bandWeights;
}

SpectralVisualizerPanel::SpectralVisualizerPanel (LumiscaAudioProcessor& p) : processor (p)
{
    applyInsetPanelStyle (*this);
    bandWeights.fill (1.0f);
    // The spans must exist before the next line reads the first of them. The model holds no
    // analysis yet, so rebuildZoomSpans() makes them again once one is adopted.
    zoom = zoomSpansFor (model.getDecaySeconds());
    targetSpan = displayedSpan = zoom.spans[0];
    // Starting from the current count keeps audio processed before the panel existed from counting
    // as activity on the first tick.
    lastSamplesProcessed = processor.samplesProcessed.load();

    // May come back null, so both the recolouring here and paint() test it.
    icon = TessvaneDSP::loadEmbeddedDrawable ("room_svg");
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, juce::Colours::white);

    startTimer (timerIntervalMs);
}

SpectralVisualizerPanel::~SpectralVisualizerPanel()
{
    stopTimer();
    // Job numbers start at 1, so -1 matches none of them. A result already posted finds its panel
    // pointer cleared.
    newestJob->store (-1);   // a running analysis stops at its next frame; analysisThread waits for it
}

//==================================================================================================
void SpectralVisualizerPanel::timerCallback()
{
    // 1. A new room is analysed in the background; a moved source or changed reverb re-blends.
    const auto roomVersion = processor.roomVersion.load();

    // needsAnalysis and lastRoomVersion change only when a result is adopted, so this branch is
    // taken on every tick until then, and a failed or impossible analysis is retried. No re-blend
    // is lost meanwhile, because analysisFinished() blends at the current position itself.
    if (needsAnalysis || roomVersion != lastRoomVersion)
        startAnalysisIfNeeded (roomVersion);
    else if (processor.convolver.getMixGeneration() != lastEngineGeneration)
        reblend();

    // 2. Live bands, scaled by the mix, into the history.
    processor.spectrumAnalyser.analyseLatest (liveBands.data());
    // Stored as a member because the decay view and the change detection use the same value that
    // scaled the live bands.
    earlyLateMix = rawParameter (ParameterIds::earlyLateMix, 0.5f);
    for (auto& v : liveBands)
        v *= earlyLateMix;

    // History entries are later multiplied by the envelope frame of the same index, which has no
    // meaning before a room is analysed.
    if (model.isAnalysed())
        model.pushLive (liveBands.data(), earlyLateMix * processor.spectrumAnalyser.getFrameRms());

    // 3-4. Room-filter band weights, reverb time and fade in force.
    updateBandWeights();
    effectiveReverbSeconds = (float) processor.getEffectiveReverbTimeSeconds();
    // The rate can still be zero before playback is prepared, and the fade then counts as zero
    // instead of dividing by it.
    const auto rate = processor.currentSampleRate.load();
    fadeSeconds = rate > 0.0 ? (float) (processor.fadeLengthSamples.load() / rate) : 0.0f;

    // 5. Activity from this view's own reading of the processor's running sample count.
    const auto samples = processor.samplesProcessed.load();
    // New samples with bypass off set full activity. Otherwise it shrinks by 15 % a tick and falls
    // below the 0.001 visibility limit after 43 ticks, about 0.7 s at 16 ms, so the columns die
    // away when the audio stops.
    if (samples != lastSamplesProcessed && ! processor.bypassed.load())
        activity = 1.0f;
    else
        activity *= 0.85f;
    lastSamplesProcessed = samples;

    // 6. Zoom smoothing.
    targetSpan = zoom.spans[(size_t) zoomIndex];
    if (! spanInitialised)
    {
        spanInitialised = true;
        displayedSpan = targetSpan;
    }
    else
    {
        // Each tick covers 22 % of the remaining distance: from 1.5 s towards 3 s the span goes to
        // 1.83, then about 2.09. Snapping at the end makes the span exactly equal from tick to
        // tick, without which the tiny remaining steps would keep requesting full repaints.
        const auto d = targetSpan - displayedSpan;
        displayedSpan += 0.22f * d;
        if (std::abs (d) <= 0.0005f)
            displayedSpan = targetSpan;
    }

    // 7. Repaint what changed: everything, only the live half, or nothing.
    const auto state = currentDrawnState();
    const auto liveVisible = liveColumnsVisible();

    // Any difference in the drawn state affects both halves, so the whole panel is redrawn.
    if (! everDrawn || ! (state == lastDrawn))
    {
        repaint();
        ++repaintsRequested;
    }
    else if (liveVisible || lastLiveVisible)
    {
        // The previous tick's visibility counts too, which gives one last repaint after the
        // columns vanish and so erases them. The trim uses the same integer half as paint(), so
        // the decay view lies outside the clip.
        const auto c = getContentBounds();
        repaint (c.withTrimmedTop (c.getHeight() / 2));
        ++repaintsRequested;
    }

    lastDrawn = state;
    lastLiveVisible = liveVisible;
    everDrawn = true;
}

void SpectralVisualizerPanel::startAnalysisIfNeeded (int roomVersion)
{
    // Called on every tick while a job runs, so a job for the same version is left alone. A
    // different version falls through and supersedes it.
    if (analysisRunning && analysingRoomVersion == roomVersion)
        return;

    // An immutable snapshot: a room applied meanwhile on any thread leaves it intact.
    auto snapshot = processor.getRoomImpulseResponses();
    if (snapshot == nullptr)
        return;

    // These pointers reach into the snapshot, so the job has to capture the snapshot along with
    // them to keep the buffers alive.
    std::array<const juce::AudioBuffer<float>*, 4> irs;
    // The analysis takes four responses in either case. Without positional ones the centre
    // response fills all four slots.
    if (processor.hasPositionalIRs.load())
        irs = { &snapshot->a, &snapshot->centre, &snapshot->b, &snapshot->c };
    else
        irs.fill (&snapshot->centre);

    if (std::none_of (irs.begin(), irs.end(), [] (auto* ir) { return ir->getNumSamples() > 0; }))
        return;   // nothing to analyse yet: asked again next tick

    const auto rate = processor.currentSampleRate.load();
    const auto decay = processor.roomDecaySeconds.load();
    // Taking a new number is also what cancels the running job, since its stop test compares its
    // own number with this counter. The counter is captured through its shared pointer because a
    // job may still read it while the panel is being destroyed.
    const auto job = newestJob->fetch_add (1) + 1;
    const auto latest = newestJob;
    juce::Component::SafePointer<SpectralVisualizerPanel> safeThis (this);

    analysisThread.addJob ([snapshot, irs, rate, decay, job, latest, safeThis, roomVersion]
    {
        // The last argument is polled during the analysis and ends it early once a newer job
        // exists. The second test below catches a number that changed just as the analysis
        // finished.
        auto result = SpectrogramModel::analyse (irs, rate, decay, 60.0f, [&] { return latest->load() != job; });
        if (latest->load() != job)
            return;

        // The callback must be copyable, hence the shared pointer around the moved result. An
        // analysis that yielded nothing is still posted as null, because analysisFinished() has to
        // clear the running state.
        auto shared = result ? std::make_shared<SpectrogramAnalysis> (std::move (*result)) : nullptr;
        juce::MessageManager::callAsync ([safeThis, job, roomVersion, shared]
        {
            // The panel may be gone by the time the message arrives, and the pointer is then null.
            if (auto* panel = safeThis.getComponent())
                panel->analysisFinished (job, roomVersion, shared);
        });
    });

    // Setting this after addJob() is in order, because the result is delivered on the message
    // thread, which is still busy here.
    analysingRoomVersion = roomVersion;

    // When a newer room replaces a running job the flag is already set, so the listener hears true
    // once. The matching false comes from the last job only, as superseded ones return early.
    if (! analysisRunning)
    {
        analysisRunning = true;
        if (onAnalysingChanged)
            onAnalysingChanged (true);
    }
}

void SpectralVisualizerPanel::analysisFinished (int job, int roomVersion, std::shared_ptr<SpectrogramAnalysis> result)
{
    if (job != newestJob->load())
        return;   // a newer room's analysis is on its way

    // Cleared before the callback, so a listener that asks isAnalysing() gets the new state.
    analysisRunning = false;
    analysingRoomVersion = -1;

    // The model must adopt the result before it can be blended or asked for its decay length. With
    // a null result, needsAnalysis and lastRoomVersion stay as they were, so the next tick tries
    // again.
    if (result != nullptr)
    {
        model.adopt (std::move (*result));
        reblend();   // at the source's current position straight away
        rebuildZoomSpans();
        needsAnalysis = false;
        lastRoomVersion = roomVersion;
    }

    if (onAnalysingChanged)
        onAnalysingChanged (false);
}

// Mixes the analysed responses by the processor's current view weights. Storing the engine's mix
// generation is what stops timerCallback() from asking for the same blend again.
void SpectralVisualizerPanel::reblend()
{
    const auto weights = processor.getViewBlendWeights();
    model.blend (weights.data(), (int) weights.size());
    lastEngineGeneration = processor.convolver.getMixGeneration();
}

// Keeps the chosen zoom step where the new list still has it. Only the target changes, so the
// displayed span eases over to the new room's value on the following ticks.
void SpectralVisualizerPanel::rebuildZoomSpans()
{
    zoom = zoomSpansFor (model.getDecaySeconds());
    zoomIndex = juce::jlimit (0, zoom.count - 1, zoomIndex);
    targetSpan = zoom.spans[(size_t) zoomIndex];
}

// Computes one gain per band so that the decay's colours follow the room filters. A filter near
// the end of its range, low cut up to 21 Hz or high cut from 19900 Hz, counts as off and leaves
// the gain at 1.
void SpectralVisualizerPanel::updateBandWeights()
{
    const auto lowCut = processor.roomFilters.getLowCutHz();
    const auto highCut = processor.roomFilters.getHighCutHz();
    const auto& centres = model.getBandCentres();

    for (size_t i = 0; i < bandWeights.size(); ++i)
    {
        auto w = 1.0f;

        // Second-order Butterworth high-pass and low-pass magnitudes.
        if (lowCut > 21.0f)
        {
            // At the cutoff itself r4 is 1 and the gain is sqrt(1/2) = 0.71, or -3 dB. An octave
            // below, r4 is 1/16 and the gain about 0.24, or -12 dB. The low-pass below mirrors
            // this, and the two gains multiply.
            const auto r4 = std::pow (centres[i] / lowCut, 4.0f);
            w *= std::sqrt (r4 / (r4 + 1.0f));
        }

        if (highCut < 19900.0f)
        {
            const auto r4 = std::pow (centres[i] / highCut, 4.0f);
            w *= std::sqrt (1.0f / (r4 + 1.0f));
        }

        bandWeights[i] = w;
    }
}

// Runs from the decay view's paint and rebuilds the colours only if the blend, a band weight or
// the frame count differs from the cached set. The size test also ensures that every frame index
// the fill pass uses has a colour.
void SpectralVisualizerPanel::refreshFrameColours()
{
    if (coloursForBlend == model.getBlendGeneration() && coloursForWeights == bandWeights
        && (int) frameColours.size() == model.getFrameCount())
        return;

    frameColours.resize ((size_t) model.getFrameCount());
    for (int i = 0; i < model.getFrameCount(); ++i)
        frameColours[(size_t) i] = model.frameColour (i, bandWeights.data());

    coloursForBlend = model.getBlendGeneration();
    coloursForWeights = bandWeights;
}

SpectralVisualizerPanel::Drawn SpectralVisualizerPanel::currentDrawnState() const
{
    const auto now = juce::Time::getMillisecondCounter();
    Drawn d;
    d.span = getCurrentSpan();
    d.reverbSeconds = effectiveReverbSeconds;
    d.fadeSeconds = fadeSeconds;
    d.mix = earlyLateMix;
    d.bpm = (float) processor.getHostBpm();
    d.zoomIndex = zoomIndex;
    d.blendGeneration = model.getBlendGeneration();
    d.analysed = model.isAnalysed();
    d.bpmLock = rawParameter (ParameterIds::bpmLock, 0.0f) > 0.5f;
    // The flash is stored as a yes or no, not as a time. It turns false on the first tick after
    // the deadline, and that difference triggers the repaint that ends the flash.
    d.minusFlash = now < minusFlashUntil;
    d.plusFlash = now < plusFlashUntil;
    d.clean = cleanVisuals;
    d.iconOpacity = iconOpacity;
    d.bandWeights = bandWeights;
    return d;
}

// Applies the same 0.001 limit as drawLiveColumns() but leaves out the taper and the visible span.
// It can therefore answer true when no column is drawn, which costs only a repaint of the lower
// half.
bool SpectralVisualizerPanel::liveColumnsVisible() const
{
    if (! model.isAnalysed() || activity < 0.001f)
        return false;

    const auto& envelope = model.getEnvelope();
    // Bounds the index by both arrays, since a room may have more or fewer frames than the
    // history.
    const auto limit = juce::jmin ((int) envelope.size(), SpectrogramModel::historyFrames);

    for (int i = 0; i < limit; ++i)
        if (model.getLiveLevel (i) * envelope[(size_t) i] * activity >= 0.001f)
            return true;

    return false;
}

// Falls back to the last known tempo when the host reports none, so a tempo-locked edit still
// works with the transport idle. The beat markers deliberately use no such fallback.
double SpectralVisualizerPanel::currentBpm() const noexcept
{
    // The tempo the audio thread last saw; nothing here asks the host.
    const auto bpm = processor.getHostBpm();
    return bpm > 0.0 ? bpm : processor.lastHostBpm.load();
}

// The floor of 1 ms matters because the drawing code divides by this value.
float SpectralVisualizerPanel::getCurrentSpan() const noexcept
{
    return juce::jmax (0.001f, spanInitialised ? displayedSpan : zoom.spans[(size_t) zoomIndex]);
}

// Out-of-range indices are clamped, and the inner limit keeps the range valid even for an empty
// list. Only the target moves here; timerCallback() eases the displayed span towards it.
void SpectralVisualizerPanel::setZoomIndex (int index)
{
    zoomIndex = juce::jlimit (0, juce::jmax (0, zoom.count - 1), index);
    targetSpan = zoom.spans[(size_t) zoomIndex];

    if (! spanInitialised)
    {
        displayedSpan = targetSpan;
        spanInitialised = true;
    }
}

//==================================================================================================
void SpectralVisualizerPanel::paint (juce::Graphics& g)
{
    TessvaneDSPPanel::paint (g);

    const auto c = getContentBounds();
    const auto s = scale;

    if (! model.isAnalysed())
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (14.0f);
        g.drawText ("Waiting for IR...", c, juce::Justification::centred);
        return;
    }

    const auto span = getCurrentSpan();
    const auto cf = c.toFloat();
    // Integer halving gives the spare pixel to the lower half: a height of 101 splits into 50 and
    // 51. The live area starts exactly where this one ends, so there is neither gap nor overlap.
    const auto decayArea = cf.withHeight ((float) (c.getHeight() / 2));
    const auto liveArea = juce::Rectangle<float> (cf.getX(), (float) (c.getY() + c.getHeight() / 2), cf.getWidth(),
                                                   (float) (c.getHeight() - c.getHeight() / 2));

    drawGrid (g, c, span);

    // When the timer invalidated only the lower half, this skips the decay view with its many
    // paths.
    if (g.clipRegionIntersects (decayArea.getSmallestIntegerContainer()))
        drawDecayView (g, decayArea);

    // The markers come after the columns so that they stay readable on top of them.
    drawLiveColumns (g, liveArea, span);
    drawMarkers (g, c, span);

    const auto now = juce::Time::getMillisecondCounter();
    drawZoomButton (g, minusButton (c, s).toNearestInt(), '-', zoomIndex > 0, now < minusFlashUntil);
    drawZoomButton (g, plusButton (c, s).toNearestInt(), '+', zoomIndex + 1 < zoom.count, now < plusFlashUntil);

    if (iconOpacity > 0.0f && icon != nullptr)
        icon->drawWithin (g, iconBox (getWidth(), c, s), juce::RectanglePlacement::centred, iconOpacity);
}

void SpectralVisualizerPanel::drawGrid (juce::Graphics& g, juce::Rectangle<int> c, float span)
{
    const auto s = scale;
    const auto step = gridStep (span);
    const auto box = iconBox (getWidth(), c, s);
    const bool iconOverlapsContent = box.getBottom() > (float) c.getY() && box.getY() < (float) c.getBottom();

    g.setColour (juce::Colour (0x26ffffff));
    for (int i = 0; i <= (int) std::floor (span / step); ++i)
    {
        const auto t = (float) i * step;
        const auto x = xForTime (t, c, span);
        // A second check on the limits, because i times step can round to slightly more than the
        // span.
        if (t > span || x > (float) c.getRight())
            break;

        const auto xi = (int) x;
        // A line that would cross the icon is drawn as two pieces, above and below its box. A
        // piece without height is left out.
        if (iconOverlapsContent && x >= box.getX() && x <= box.getRight())
        {
            const auto above = (int) box.getY() - c.getY(), below = c.getBottom() - (int) box.getBottom();
            if (above > 0)
                g.fillRect (xi, c.getY(), 1, above);
            if (below > 0)
                g.fillRect (xi, (int) box.getBottom(), 1, below);
        }
        else
        {
            g.fillRect (xi, c.getY(), 1, c.getHeight());
        }
    }

    g.setColour (juce::Colour (0xcc808080));
    g.setFont (TessvaneDSP::makeNumericFont (9.0f * s));
    const auto w = (float) juce::roundToInt (35.0f * s), h = (float) juce::roundToInt (12.0f * s);
    const auto inset = (float) juce::roundToInt (2.0f * s);

    // Starts at 1, so zero has no label. The loop has no count of its own and ends when the time
    // passes the span or a label would come too close to the right edge.
    for (int i = 1;; ++i)
    {
        const auto t = (float) i * step;
        const auto x = xForTime (t, c, span);
        if (t > span || x > (float) (c.getRight() - juce::roundToInt (20.0f * s)))
            break;

        // The step decides the format for the whole row: a step of 1 s gives "2s", 0.5 s gives
        // "1.5s" and 0.25 s gives "750ms".
        const auto text = step >= 1.0f   ? juce::String (juce::roundToInt (t)) + "s"
                          : step >= 0.5f ? juce::String (t, 1) + "s"
                                         : juce::String ((int) (t * 1000.0f)) + "ms";

        for (auto y : { (float) c.getY() + inset, (float) c.getBottom() - h - inset })
        {
            const auto labelBox = juce::Rectangle<float> (x + inset, y, w, h).toNearestInt();
            if (! labelBox.toFloat().intersects (box))
                g.drawText (text, labelBox, juce::Justification::left);
        }
    }
}

// Draws the decay in two passes, coloured slices first and the outline on top. Times become x
// positions, and the fade shape is worked out in pixels between xF, where it starts, and xR, where
// the reverb ends.
void SpectralVisualizerPanel::drawDecayView (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto frameCount = model.getFrameCount();
    if (frameCount <= 0)
        return;

    refreshFrameColours();

    const auto& envelope = model.getEnvelope();
    const auto span = getCurrentSpan();
    const auto spf = model.getSecondsPerFrame();
    const auto ax = area.getX(), aw = area.getWidth(), ah = area.getHeight(), bottom = area.getBottom();
    const auto R = effectiveReverbSeconds, F = fadeSeconds;

    const auto e = [&] (int i) { return earlyLateMix * envelope[(size_t) i]; };
    const auto yOf = [&] (float v) { return bottom - ah * levelOf (v); };
    const auto xOfTime = [&] (float t) { return ax + t / span * aw; };

    // The taper matters only if the fade's start or end falls inside the span; a negative reverb
    // time turns it off. With a span of 3 s over 300 px, a reverb time of 2.5 s and a fade of 0.5
    // s, xF is 200 and xR 250, measured from the left edge.
    const bool taperOn = R >= 0.0f && (span > R || (R - F >= 0.0f && span > R - F));
    const auto xR = taperOn ? xOfTime (R) : -1.0f;
    const auto xF = taperOn ? xOfTime (juce::jmax (R - F, 0.0f)) : -1.0f;

    const auto taperAt = [&] (float x)
    {
        if (! taperOn || x <= xF)
            return 1.0f;
        // Handles a fade of no width before the division below could meet it. Between the two
        // limits the gain is a raised cosine: 1 at xF, 0.5 halfway and 0 at xR.
        if (xF >= xR || x >= xR)
            return 0.0f;
        return (std::cos ((x - xF) / (xR - xF) * juce::MathConstants<float>::pi) + 1.0f) * 0.5f;
    };

    // Fill pass. Frames narrower than a pixel are merged with the next ones, so a long span
    // still shows its fill.
    for (int i = 0; i < frameCount - 1 && (float) i * spf <= span;)
    {
        const auto x0 = xOfTime ((float) i * spf);
        int j = i + 1;
        // Extends the slice until it is at least a pixel wide. At 0.3 px per frame it takes four
        // frames (1.2 px), shown in the colour of the first.
        while (j < frameCount - 1 && xOfTime (juce::jmin (span, (float) j * spf)) - x0 < 1.0f)
            ++j;

        const auto x1 = xOfTime (juce::jmin (span, (float) j * spf));
        const auto w = x1 - x0;
        const auto colour = cleanVisuals ? TessvaneDSP::Palette::controlActive : frameColours[(size_t) i];
        const auto ghost = colour.withAlpha (ghostAlpha);
        const auto e0 = e (i), e1 = e (j);
        const auto y0 = yOf (e0), y1 = yOf (e1);
        // Y interpolates the drawn height and E the amplitude. The faded edge needs the amplitude,
        // because the gain has to be applied before the conversion to decibels.
        const auto Y = [&] (float x) { return y0 + (x - x0) / w * (y1 - y0); };
        const auto E = [&] (float x) { return e0 + (x - x0) / w * (e1 - e0); };
        // The index moves on before the width test, since the continue below would otherwise
        // repeat the same slice forever. Everything the rest of the body needs from i has been
        // read by now.
        i = j;

        // Also keeps Y and E from dividing by a width near zero.
        if (w < 0.5f)
            continue;

        // Slices wholly before the fade get the full colour and those wholly after the end only
        // the ghost. A slice that touches the fade is cut at xF and xR and each piece handled
        // separately.
        if (! taperOn || xF >= x1)
        {
            fillSlice (g, bottom, x0, x1, y0, y1, colour);
        }
        else if (x0 >= xR)
        {
            fillSlice (g, bottom, x0, x1, y0, y1, ghost);
        }
        else
        {
            if (xF > x0)
                fillSlice (g, bottom, x0, xF, y0, Y (xF), colour);

            const auto a = juce::jmax (xF, x0), b = juce::jmin (xR, x1);
            const auto fadeStep = [&] (float p, float q)
            {
                // The ghost goes down first at full height, then the coloured part over it at the
                // faded height. One gain, taken at the middle of the step, serves both ends.
                fillSlice (g, bottom, p, q, Y (p), Y (q), ghost);
                const auto gm = taperAt ((p + q) * 0.5f);
                if (gm > 0.001f)
                    fillSlice (g, bottom, p, q, yOf (E (p) * gm), yOf (E (q) * gm), colour);
            };

            if (b > a)
            {
                if (b - a > 1.5f)
                {
                    // Cuts wide stretches at whole pixels so the curve follows the cosine: 10.4 to
                    // 12.7 becomes 10.4-11, 11-12 and 12-12.7.
                    for (auto u = std::floor (a); u < b; u += 1.0f)
                    {
                        const auto p = juce::jmax (a, u), q = juce::jmin (b, u + 1.0f);
                        if (q - p >= 0.25f)
                            fadeStep (p, q);
                    }
                }
                else
                {
                    fadeStep (a, b);
                }
            }

            if (x1 > xR)
                fillSlice (g, bottom, xR, x1, Y (xR), y1, ghost);
        }
    }

    // Outline pass: the solid path up to the fade, the tapered path through it.
    const auto yo = [&] (float v) { return bottom - ah * outlineLevelOf (v); };
    juce::Path solid, taper;
    float previousX = ax;

    for (int i = 0; i < frameCount && (float) i * spf <= span; ++i)
    {
        const auto xi = xOfTime ((float) i * spf);

        if (taperOn)
        {
            // The fade usually starts between two frames. The interpolated point there ends the
            // solid path and starts the tapered one, so the two meet. This has to precede the test
            // against xR, or a fade lying entirely between two frames would lose its joint.
            if (i > 0 && ! solid.isEmpty() && taper.isEmpty() && xF < xi)
            {
                const auto ya = yo (e (i - 1)), yb = yo (e (i));
                const auto t = xi > previousX ? (xF - previousX) / (xi - previousX) : 0.0f;
                const juce::Point<float> at { xF, ya + t * (yb - ya) };
                addPoint (solid, at);
                addPoint (taper, at);
            }

            if (xi >= xR)
            {
                previousX = xi;
                continue;
            }
        }

        // Frames before the fade extend the solid path. The second branch only starts the tapered
        // path when the fade begins at the very first frame and no joint was made; the pixel loop
        // below adds the rest.
        if (! taperOn || xF > xi)
            addPoint (solid, { xi, yo (e (i)) });
        else if (taper.isEmpty())
            addPoint (taper, { xi, bottom - ah * outlineLevelOf (taperAt (xi) * e (i)) });

        previousX = xi;
    }

    if (taperOn && ! taper.isEmpty() && frameCount > 1)
    {
        // Walks the fade pixel by pixel, because the cosine bends between frames. The amplitude is
        // interpolated between the two frames around x and then tapered.
        for (int i = 1; i < frameCount; ++i)
        {
            const auto left = xOfTime ((float) (i - 1) * spf), right = xOfTime ((float) i * spf);
            if (left >= xR)
                break;
            if (right <= xF)
                continue;

            for (auto x = std::ceil (juce::jmax (xF, left)); x < juce::jmin (xR, right); x += 1.0f)
            {
                const auto amplitude = e (i - 1) + (x - left) / (right - left) * (e (i) - e (i - 1));
                addPoint (taper, { x, bottom - ah * outlineLevelOf (taperAt (x) * amplitude) });
            }
        }
    }
    else if (! taperOn && ! solid.isEmpty() && solid.getCurrentPosition().x < ax + aw - 1.0f)
    {
        // If the frames end more than a pixel short of the right edge, the outline continues level
        // to it.
        addPoint (solid, { ax + aw, solid.getCurrentPosition().y });
    }

    // The tapered path may run past the visible span, and outline levels below -60 dB lie under
    // the area, so both are clipped. The saved state restores the clip for the drawing that
    // follows.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (area.toNearestInt());
    g.setColour (cleanVisuals ? TessvaneDSP::Palette::textSecondary.withAlpha ((juce::uint8) 0x99) : juce::Colour (0x99ffffff));
    const juce::PathStrokeType stroke (1.5f * scale, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (auto* path : { &solid, &taper })
        if (! path->isEmpty())
            g.strokePath (*path, stroke);
}

// Each column stands for audio of one age. Its strength is the level heard that long ago times the
// room's envelope at that age, the fade gain and the activity, which is how much of that moment
// still rings.
void SpectralVisualizerPanel::drawLiveColumns (juce::Graphics& g, juce::Rectangle<float> area, float span)
{
    const auto& envelope = model.getEnvelope();
    const auto& spectra = model.getSpectra();
    const auto spf = model.getSecondsPerFrame();
    // At least one pixel, so columns stay visible at long spans, where they overlap.
    const auto columnWidth = juce::jmax (1.0f, spf / span * area.getWidth());

    // The history holds ten seconds; older ages draw nothing.
    const auto ages = juce::jmin (model.getFrameCount(), SpectrogramModel::historyFrames);

    for (int i = 0; i < ages && (float) i * spf <= span; ++i)
    {
        const auto t = (float) i * spf;
        const auto a = model.getLiveLevel (i) * envelope[(size_t) i] * taperGain (t, effectiveReverbSeconds, fadeSeconds) * activity;
        if (a < 0.001f)
            continue;

        // The same 60 dB scale as the decay view, so the 0.001 limit above is exactly height 0.
        // Columns hang down from the middle line, mirroring the decay above.
        const auto h = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (a) + 60.0f) / 60.0f);
        juce::Colour colour = TessvaneDSP::Palette::controlActive;

        if (! cleanVisuals)
        {
            // The colour comes from the band-by-band product of what was played and how the room
            // responds at that age, not from either alone.
            std::array<float, SpectrogramModel::bandCount> m;
            const auto* live = model.getLiveSpectrum (i);
            for (size_t b = 0; b < m.size(); ++b)
                m[b] = live[b] * spectra[(size_t) i][b];
            colour = FrequencyColourMap::spectrumColour (m.data(), model.getBandCentres().data(), SpectrogramModel::bandCount, 20.0f, 20000.0f);
        }

        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (area.getX() + t / span * area.getWidth(), area.getY(), columnWidth, area.getHeight() * h));
    }
}

void SpectralVisualizerPanel::drawMarkers (juce::Graphics& g, juce::Rectangle<int> c, float span)
{
    const auto s = scale;
    const auto liveTop = (float) (c.getY() + c.getHeight() / 2);
    const auto liveHeight = (float) (c.getHeight() - c.getHeight() / 2);

    // Only while the host reports a tempo now: the last one seen is no beat of the music.
    if (const auto bpm = processor.getHostBpm(); bpm > 0.0)
    {
        // Note lengths in seconds: at 120 bpm the eighth is 0.25 s and the quarter 0.5 s. A note
        // longer than the span is skipped.
        const std::pair<double, const char*> beats[] = { { 30.0 / bpm, "1/8" }, { 60.0 / bpm, "1/4" } };
        const auto colour = TessvaneDSP::Palette::controlActive.withAlpha ((juce::uint8) 0xe6);

        for (auto [length, text] : beats)
        {
            if (length <= 0.0 || length > span)
                continue;

            const auto x = xForTime ((float) length, c, span);
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (x - s, liveTop, 2.0f * s, 0.6f * liveHeight));
            g.setFont (TessvaneDSP::makeNumericFont (8.0f * s));
            g.drawText (text, juce::Rectangle<int> ((int) (x + (float) juce::roundToInt (2.0f * s)), (int) (liveTop + (float) juce::roundToInt (2.0f * s)),
                                                    juce::roundToInt (20.0f * s), juce::roundToInt (10.0f * s)),
                        juce::Justification::left);
        }
    }

    const auto R = effectiveReverbSeconds;
    // A negative value means no reverb time is known yet, so there is no marker. mouseDown() uses
    // the same condition before it lets the marker be grabbed.
    if (R >= 0.0f && R < span)
    {
        const auto x = xForTime (R, c, span);
        const auto y = (float) c.getY();
        g.setColour ((rawParameter (ParameterIds::bpmLock, 0.0f) > 0.5f ? TessvaneDSP::Palette::controlActive : juce::Colours::white)
                         .withAlpha ((juce::uint8) 0xe6));
        g.fillRect (juce::Rectangle<float> (x - s / 2.0f, y, s, (float) c.getHeight()));

        juce::Path triangle;
        triangle.addTriangle (x, y + 8.0f * s, x + 5.0f * s, y + 5.0f * s, x + 5.0f * s, y + 11.0f * s);
        g.fillPath (triangle);
    }
}

void SpectralVisualizerPanel::drawZoomButton (juce::Graphics& g, juce::Rectangle<int> box, char glyph, bool enabled, bool flashing)
{
    struct Look { juce::uint32 fill, outline, glyph; };
    // A disabled button can still flash: the click that reaches the last zoom step disables it
    // while its 120 ms are running.
    const auto look = enabled ? (flashing ? Look { 0xe6ffffff, 0xe6ffffff, 0x59000000 } : Look { 0x59000000, 0x73ffffff, 0xe6ffffff })
                              : (flashing ? Look { 0x73808080, 0xe6ffffff, 0x40808080 } : Look { 0x40808080, 0x59808080, 0x73808080 });

    g.setColour (juce::Colour (look.fill));
    g.fillRect (box);
    g.setColour (juce::Colour (look.outline));
    g.drawRect (box, 1);

    const auto t = 1.5f * scale;
    const auto b = box.toFloat();
    g.setColour (juce::Colour (look.glyph));
    g.drawLine (b.getX() + t, b.getCentreY(), b.getRight() - t, b.getCentreY(), t);
    // Both glyphs share the horizontal bar; only the plus adds the vertical one.
    if (glyph == '+')
        g.drawLine (b.getCentreX(), b.getY() + t, b.getCentreX(), b.getBottom() - t, t);
}

//==================================================================================================
void SpectralVisualizerPanel::mouseDown (const juce::MouseEvent& event)
{
    const auto c = getContentBounds();
    const auto p = event.position;
    const auto now = juce::Time::getMillisecondCounter();

    if (hits (minusButton (c, scale), p))
    {
        // Marking the press as dragged keeps mouseUp() from treating it as a click that sets the
        // reverb time. dragMode is still 0 from the last release, so moving the mouse edits
        // nothing either.
        dragged = true;
        if (zoomIndex > 0)
        {
            setZoomIndex (zoomIndex - 1);
            minusFlashUntil = now + 120;
            repaint();
        }
    }
    else if (hits (plusButton (c, scale), p))
    {
        dragged = true;
        if (zoomIndex + 1 < zoom.count)
        {
            setZoomIndex (zoomIndex + 1);
            plusFlashUntil = now + 120;
            repaint();
        }
    }
    else
    {
        // The values at the press are the base of the whole gesture. Each drag event is computed
        // from them and the total distance, so rounding to legal parameter values does not add up.
        mouseDownPosition = p;
        earlyLateMixAtPress = processor.getEarlyLateMix();
        fadeTimeAtPress = rawParameter (ParameterIds::fadeTime, 6.0f);
        dragged = false;
        leftButtonAtPress = event.mods.isLeftButtonDown();

        const auto R = effectiveReverbSeconds;
        const auto span = getCurrentSpan();

        if (leftButtonAtPress)
        {
            // The marker can be grabbed within 4 scaled pixels on either side.
            const bool onMarker = c.toFloat().contains (p) && R >= 0.0f && R < span
                                  && std::abs (p.x - xForTime (R, c, span)) <= 4.0f * scale;
            // Modes: 1 moves the reverb time, 2 the fade, 3 the early/late mix and 0 nothing. A
            // left press off the marker edits the fade only once a reverb time is known.
            dragMode = onMarker ? 1 : (R >= 0.0f ? 2 : 0);
        }
        else
        {
            dragMode = 3;
        }
    }
}

void SpectralVisualizerPanel::mouseDrag (const juce::MouseEvent& event)
{
    // Returning before dragged is set means that a left press without a known reverb time still
    // counts as a click on release.
    if (dragMode == 0)
        return;

    dragged = true;
    const auto c = getContentBounds();
    const auto p = event.position;

    if (dragMode == 1)
        setReverbTimeAtX (p.x);
    else if (dragMode == 2 && processor.parameters.getParameter (ParameterIds::fadeTime) != nullptr)
        setParameterValue (ParameterIds::fadeTime, fadeTimeAfterDrag (fadeTimeAtPress, p.x - mouseDownPosition.x, c.getWidth(), getCurrentSpan()));
    else if (dragMode == 3 && c.getHeight() > 0)
        setParameterValue (ParameterIds::earlyLateMix, mixAfterDrag (earlyLateMixAtPress, p.y - mouseDownPosition.y, c.getHeight()));
}

void SpectralVisualizerPanel::mouseUp (const juce::MouseEvent& event)
{
    // A left press released without a drag is a click and sets the reverb time at the release
    // position.
    if (! dragged && (leftButtonAtPress || event.mods.isLeftButtonDown()))
        setReverbTimeAtX (event.position.x);

    // The reset is needed because a press on a zoom button leaves dragMode untouched and relies on
    // it being 0.
    dragMode = 0;
    dragged = false;
    leftButtonAtPress = false;
}

void SpectralVisualizerPanel::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto c = getContentBounds();
    // Quick repeated clicks on a zoom button arrive as double clicks and must not move the reverb
    // time.
    if (! hits (minusButton (c, scale), event.position) && ! hits (plusButton (c, scale), event.position))
        setReverbTimeAtX (event.position.x);
}

void SpectralVisualizerPanel::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Undoes a reversed scroll setting, so the same physical direction zooms the same way for
    // everyone.
    const auto delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const auto now = juce::Time::getMillisecondCounter();

    if (getContentBounds().toFloat().contains (event.position))
    {
        // One event moves one zoom step, however large its delta. At either end of the list, or
        // outside the content, the event goes on to the base class.
        if (delta > 0.0f && zoomIndex + 1 < zoom.count)
        {
            setZoomIndex (zoomIndex + 1);
            plusFlashUntil = now + 120;
            repaint();
            return;
        }

        if (delta < 0.0f && zoomIndex > 0)
        {
            setZoomIndex (zoomIndex - 1);
            minusFlashUntil = now + 120;
            repaint();
            return;
        }
    }

    TessvaneDSPPanel::mouseWheelMove (event, wheel);
}

void SpectralVisualizerPanel::setReverbTimeAtX (float x)
{
    const auto length = (float) processor.getIRLengthSeconds();
    // Without a room length there is no scale to place the time on, so the click is ignored.
    if (length <= 0.0f)
        return;

    const auto t = timeAtX (x, getContentBounds(), getCurrentSpan(), length);

    // With the tempo lock on, the time is written in beat units to its own parameter and
    // reverbTime stays as it is. If no tempo has been seen at all, nothing is written.
    if (rawParameter (ParameterIds::bpmLock, 0.0f) > 0.5f)
    {
        const auto bpm = currentBpm();
        if (bpm > 0.0)
            setParameterValue (ParameterIds::bpmReverbTime, beatUnitsFor (t, bpm));
        return;
    }

    setParameterValue (ParameterIds::reverbTime, reverbFractionFor (t, length));
}

// Takes a value in the parameter's own units, snaps it to a legal step and converts it to the 0 to
// 1 range the host expects. An unknown id is ignored.
void SpectralVisualizerPanel::setParameterValue (const char* id, float value)
{
    if (auto* parameter = processor.parameters.getParameter (id))
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}

// Returns the value in the parameter's own units, not normalised, or the fallback if the id is not
// registered.
float SpectralVisualizerPanel::rawParameter (const char* id, float fallback) const
{
    auto* value = processor.parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : fallback;
}
