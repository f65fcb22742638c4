/*
 * Follows a user's impulse response from a WAV file or raw samples to a finished room, bottom up.
 * The first tests cover the virtual room's geometry and the spatialiser that turns one stereo
 * response into a centre and three delayed variants. The next ones run importUserIRFile and
 * importEmbeddedUserIR with explicit options, and the last go through LumiscaAudioProcessor, which
 * takes those options from its parameters and a shared setting. The inputs are synthetic responses
 * whose click and noise positions are known, so expected onsets, lengths and peaks can be worked
 * out by hand.
 */
#include "core/LumiscaAudioProcessor.h"
#include "core/RoomLoadResult.h"
#include "core/UserIRImport.h"
#include "rooms/UserIRSpatialisation.h"
#include "rooms/UserIRVirtualRoom.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/unit/StateChunkFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using TessvaneDSP::SharedResources;

    /** A direct click at `directAt`, then decaying noise from 5 ms later. */
    juce::AudioBuffer<float> makeRoomResponse (int numChannels, int numSamples, double rate, int directAt = 20)
    {
        // The fixed seed gives the same noise on each run, so onsets and peaks can be compared
        // with constants. The generator runs on from channel to channel, which makes the channels
        // differ after the click.
        juce::Random random (11);
        juce::AudioBuffer<float> ir (numChannels, numSamples);
        // A new AudioBuffer holds undefined samples, and the gaps before and after the click have
        // to be true silence.
        ir.clear();
        // At 44.1 kHz, 0.005 s is 220.5 samples, cut to 220, so a click at 20 puts the start of
        // the noise at 240. The noise stays within 0.02, which leaves the 0.9 click as the peak of
        // the whole buffer.
        const auto reverbStart = directAt + (int) (0.005 * rate);

        for (int c = 0; c < numChannels; ++c)
        {
            if (directAt < numSamples)
                ir.setSample (c, directAt, 0.9f);

            for (int i = reverbStart; i < numSamples; ++i)
                ir.setSample (c, i, 0.02f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-(i - reverbStart) / (0.1 * rate)));
        }

        return ir;
    }

    using StateChunkFixtures::writeWav;

    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        return buffer.getMagnitude (0, buffer.getNumSamples());
    }

    using StateChunkFixtures::setRealValue;

    void expectArray (const std::array<float, 2>& actual, float x, float y)
    {
        EXPECT_FLOAT_EQ (actual[0], x);
        EXPECT_FLOAT_EQ (actual[1], y);
    }
}

//==================================================================================================
TEST (UserIRVirtualRoom, ListenerStandsTwoMetresBeforeTheFrontSource)
{
    // In a room 20 m wide and 5 m deep the front source sits in the middle, at (10, 2.5), and the
    // listener 2 m before it, at y = 0.5. The height is 5 m although no height is passed in.
    const auto room = makeUserIRVirtualRoom (20.0f, 5.0f);
    EXPECT_EQ (room.roomSize, (std::array<float, 3> { 20.0f, 5.0f, 5.0f }));
    expectArray (room.listenerPosition, 10.0f, 0.5f);
    expectArray (room.frontSourcePosition, 10.0f, 2.5f);
    expectArray (room.rearSourcePosition, 2.0f, 3.0f);
    EXPECT_NEAR (room.zeroDistanceGain, std::pow (10.0f, 0.3f), 1.0e-5f);

    // The gain rises by a factor of 10^0.3, about 6 dB, for each doubling of the distance from 1
    // m: 1 at 1 m, 10^0.3 at 2 m and 10^0.6 at 4 m. Points that almost coincide, here 0.5 mm
    // apart, give 1 and not a value near zero.
    EXPECT_EQ (computeZeroDistanceGain (1.0f, 1.0f, 1.0005f, 1.0f), 1.0f);
    EXPECT_NEAR (computeZeroDistanceGain (0.0f, 0.0f, 0.0f, 4.0f), std::pow (10.0f, 0.6f), 1.0e-4f);
    EXPECT_FLOAT_EQ (computeZeroDistanceGain (0.0f, 0.0f, 1.0f, 0.0f), 1.0f);
}

TEST (UserIRSpatialisation, DirectSoundRemoval)
{
    juce::AudioBuffer<float> ir (2, 2000);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ir.getWritePointer (c), 0.1f, 2000);

    // The strongest early sample is in channel 1 and is negative, so the search has to compare
    // absolute values over both channels. It also has to cut both at the same place, or the stereo
    // timing would shift.
    ir.setSample (1, 100, -0.9f);
    ir.setSample (0, 900, 1.0f);       // louder, but after the 20 ms the direct sound is searched in

    UserIRSpatialisation::removeDirectSound (ir);

    // The cut ends 44 samples after the peak, about 1 ms at 44.1 kHz: 100 + 44 = 144. Channel 0 is
    // cleared as well, although it has no peak of its own there.
    for (int i = 0; i < 144; ++i)
        ASSERT_EQ (ir.getSample (0, i), 0.0f) << i;

    // A raised cosine over 88 samples, about 2 ms, brings the signal back from 0. Halfway, at k =
    // 44, the constant 0.1 has reached 0.05, and from sample 232 on it is untouched.
    for (int k = 0; k < 88; ++k)
        ASSERT_NEAR (ir.getSample (1, 144 + k), 0.1 * (1.0 - std::cos (juce::MathConstants<double>::pi * k / 88.0)) / 2.0, 1.0e-7) << k;

    EXPECT_EQ (ir.getSample (0, 232), 0.1f);
    EXPECT_EQ (ir.getSample (0, 900), 1.0f);

    // Nothing in the first 882 samples above 1e-12: nothing is trimmed.
    juce::AudioBuffer<float> quietStart (2, 2000);
    quietStart.clear();
    quietStart.setSample (0, 10, 1.0e-13f);
    quietStart.setSample (0, 1500, 0.5f);
    UserIRSpatialisation::removeDirectSound (quietStart);
    EXPECT_EQ (quietStart.getSample (0, 10), 1.0e-13f);
    EXPECT_EQ (quietStart.getSample (0, 1500), 0.5f);
}

TEST (UserIRSpatialisation, VariantsStartAfterTheOnsetAtTheirDelays)
{
    const auto* table = loadFilterFamilies();
    ASSERT_NE (table, nullptr);

    // At the working rate no resampling blurs the onsets.
    const auto ir = makeRoomResponse (2, 8820, 44100.0, 20);
    const auto positional = UserIRSpatialisation::spatialise (table, ir, 44100.0, 44100.0);
    ASSERT_TRUE (positional.has_value());

    // Direct peak at 20: cleared up to 64 and faded in; the noise starts at 240.
    const auto& centre = (*positional)[0];
    EXPECT_EQ (centre.getNumSamples(), 8820);

    // Either channel may sound first, so the onset is the first index at which one of the two
    // passes the threshold.
    int centreOnset = -1;
    for (int i = 0; i < centre.getNumSamples() && centreOnset < 0; ++i)
        if (std::abs (centre.getSample (0, i)) > 1.0e-6f || std::abs (centre.getSample (1, i)) > 1.0e-6f)
            centreOnset = i;

    EXPECT_EQ (centreOnset, 241);   // sample 240 was faded by sin (0)

    for (size_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE (v);
        const auto& variant = (*positional)[v + 1];
        EXPECT_EQ (variant.getNumChannels(), 2);

        // The variants fade in from the cleared centre's onset (241), so their own first
        // sample above the threshold is 242; it moves to the variant's delay plus the direct
        // onset (240), and nothing comes before it.
        const auto start = UserIRSpatialisation::variantOnsetDelays[v];
        // The shift is the target position less the old onset, start + 240 - 242, and the buffer
        // grows by the same amount. A variant with a delay of 500 samples would move by 498 and
        // end up 9318 samples long.
        EXPECT_EQ (variant.getNumSamples(), 8820 + start + 240 - 242);

        for (int i = 0; i < start + 240; ++i)
            ASSERT_TRUE (variant.getSample (0, i) == 0.0f && variant.getSample (1, i) == 0.0f) << i;

        // The threshold is relative, 80 dB below the variant's own peak, because filtering changes
        // the level from one variant to the next.
        const auto threshold = peakOf (variant) * 1.0e-4f;
        EXPECT_TRUE (std::abs (variant.getSample (0, start + 240)) > threshold
                      || std::abs (variant.getSample (1, start + 240)) > threshold);
    }

    // A missing filter table or a rate of zero gives an empty optional, which callers have to
    // check before they index the result.
    EXPECT_FALSE (UserIRSpatialisation::spatialise (nullptr, ir, 44100.0, 44100.0).has_value());
    EXPECT_FALSE (UserIRSpatialisation::spatialise (table, ir, 0.0, 44100.0).has_value());
}

TEST (UserIRSpatialisation, ShortAndLongIRsKeepTheirLevel)
{
    const auto* table = loadFilterFamilies();
    ASSERT_NE (table, nullptr);

    // The lengths run from 60 ms, where little is left once the direct sound is cut, to a full
    // second. No variant may be more than twice as loud as the centre, so a short response must
    // not be boosted to make up for its length.
    for (const auto seconds : { 0.06, 0.1, 1.0 })
    {
        SCOPED_TRACE (seconds);
        const auto ir = makeRoomResponse (2, (int) (seconds * 48000.0), 48000.0);
        const auto positional = UserIRSpatialisation::spatialise (table, ir, 48000.0, 48000.0);
        ASSERT_TRUE (positional.has_value());

        const auto centrePeak = peakOf ((*positional)[0]);
        ASSERT_GT (centrePeak, 0.0f);

        for (size_t i = 1; i < 4; ++i)
            EXPECT_LE (peakOf ((*positional)[i]), 2.0f * centrePeak) << i;
    }
}

//==================================================================================================
TEST (UserIRImport, MonoFileSpatialisedAtItsOwnRate)
{
    TemporaryFolder temp;
    // The file is mono, half a second long, and at the same rate as the processing, so its length
    // should come through unchanged and its one channel should end up as two.
    const auto file = writeWav (temp.folder.getChildFile ("Stone Hall.wav"), makeRoomResponse (1, 24000, 48000.0), 48000.0);

    UserIRRoomOptions options;
    options.processingSampleRate = 48000.0;
    options.filterFamilies = loadFilterFamilies();
    ASSERT_NE (options.filterFamilies, nullptr);

    const auto result = importUserIRFile (file.getFullPathName(), true, options);
    ASSERT_TRUE (result.ok) << result.errorText;

    // The id replaces the space of the file name with an underscore, while the display name keeps
    // it.
    EXPECT_EQ (result.roomId, "user:Stone_Hall");
    EXPECT_EQ (result.displayName, "Stone Hall");
    EXPECT_EQ (result.userIRPath, file.getFullPathName());
    EXPECT_FALSE (result.userIREmbedded);
    EXPECT_TRUE (result.hasPositionalIRs);
    EXPECT_EQ (result.irSampleRate, 48000.0);
    EXPECT_EQ (result.roomSampleRate, 48000.0);

    // The normalised stereo data at the file's rate.
    ASSERT_NE (result.userIRData, nullptr);
    ASSERT_EQ (result.userIRData->getNumChannels(), 2);
    EXPECT_EQ (result.userIRData->getNumSamples(), 24000);
    // The click at 0.9 is the peak, so normalising scales the data by about 0.497. The flag
    // records that the level was lowered.
    EXPECT_NEAR (peakOf (*result.userIRData), 0.4472136f, 1.0e-6f);
    EXPECT_TRUE (result.normalisationAttenuated);

    for (const auto* ir : result.impulseResponses.inSourceOrder())
    {
        EXPECT_EQ (ir->getNumChannels(), 2);
        EXPECT_GT (ir->getNumSamples(), 23000);
        EXPECT_GT (peakOf (*ir), 0.0f);
    }

    // No width or depth was set in the options, so their defaults give a room of 12 x 12 m. The
    // listener is again 2 m before the front source, hence the same gain of about 10^0.3.
    EXPECT_EQ (result.roomSize, (std::array<float, 3> { 12.0f, 12.0f, 5.0f }));
    expectArray (result.listenerPosition, 6.0f, 4.0f);
    expectArray (result.frontSourcePosition, 6.0f, 6.0f);
    expectArray (result.rearSourcePosition, 2.0f, 10.0f);
    EXPECT_NEAR (result.zeroDistanceGain, 1.9953f, 1.0e-4f);
    EXPECT_GE (result.decaySeconds, 0.1f);
}

TEST (UserIRImport, WithoutSpatialisationOnlyTheFirstIRIsFilled)
{
    TemporaryFolder temp;
    const auto file = writeWav (temp.folder.getChildFile ("plain.wav"), makeRoomResponse (1, 24000, 48000.0), 48000.0);

    UserIRRoomOptions off;
    off.processingSampleRate = 44100.0;
    off.spatialise = false;
    off.filterFamilies = loadFilterFamilies();

    // Two ways to the same result: the switch is off although the table is there, or the switch is
    // on without a table. The second has to fall back to the centre alone and still succeed, not
    // fail the import.
    UserIRRoomOptions noTable = off;
    noTable.spatialise = true;
    noTable.filterFamilies = nullptr;

    for (const auto& options : { off, noTable })
    {
        const auto result = importUserIRFile (file.getFullPathName(), false, options);
        ASSERT_TRUE (result.ok);
        EXPECT_FALSE (result.hasPositionalIRs);
        EXPECT_EQ (result.impulseResponses.centre.getNumSamples(), 22050);    // ceil (24000 x 44100 / 48000)

        for (size_t i = 1; i < 4; ++i)
        {
            // The unused buffers keep two channels with no samples, so code that asks for the
            // channel count sees stereo in both forms.
            EXPECT_EQ (result.impulseResponses.bySourceIndex ((int) i).getNumChannels(), 2);
            EXPECT_EQ (result.impulseResponses.bySourceIndex ((int) i).getNumSamples(), 0);
        }

        EXPECT_FALSE (result.normalisationAttenuated);
        // Without normalising, the stored data keeps its 0.9 peak. The resampling to 44.1 kHz goes
        // into the impulse responses, not into the stored data.
        EXPECT_NEAR (peakOf (*result.userIRData), 0.9f, 1.0e-6f);
    }
}

TEST (UserIRImport, FailuresKeepTheRoomIdentityAndTheText)
{
    TemporaryFolder temp;
    UserIRRoomOptions options;

    const auto missing = temp.folder.getChildFile ("Gone Room.wav").getFullPathName();
    const auto result = importUserIRFile (missing, true, options);
    // Id and name come from the path alone and are filled in before the file is known to exist, so
    // a caller can still say which room failed.
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.roomId, "user:Gone_Room");
    EXPECT_EQ (result.displayName, "Gone Room");
    EXPECT_EQ (result.userIRPath, missing);
    EXPECT_EQ (result.errorText, "IR file not found: " + missing);

    // A relative path would depend on the host's working folder.
    const auto relative = importUserIRFile ("irs/Small Room.wav", true, options);
    EXPECT_FALSE (relative.ok);
    EXPECT_EQ (relative.roomId, "user:Small_Room");
    EXPECT_EQ (relative.errorText, "IR file not found: irs/Small Room.wav");

    // With no file name to build an id from, the fallback "User_IR" is used, so the id is never a
    // bare prefix.
    const auto empty = importUserIRFile ("", true, options);
    EXPECT_FALSE (empty.ok);
    EXPECT_EQ (empty.roomId, "user:User_IR");
    EXPECT_EQ (empty.errorText, "IR file not found: ");

    // A processing rate no memory can serve becomes text, not an exception.
    const auto file = writeWav (temp.folder.getChildFile ("ok.wav"), makeRoomResponse (2, 4800, 48000.0), 48000.0);
    // At this rate the 4800 samples, a tenth of a second, would become 10^11 per channel.
    options.processingSampleRate = 1.0e12;
    const auto huge = importUserIRFile (file.getFullPathName(), true, options);
    EXPECT_FALSE (huge.ok);
    EXPECT_EQ (huge.errorText, "Cannot load IR: not enough memory to prepare the impulse response");

    // Refused samples keep the given name in the id and stay marked as embedded, so a failed
    // restore can still be told from a failed file import.
    const auto embedded = importEmbeddedUserIR ("Kept", makeRoomResponse (1, 4800, 48000.0), 48000.0, UserIRRoomOptions {});
    EXPECT_FALSE (embedded.ok);
    EXPECT_TRUE (embedded.userIREmbedded);
    EXPECT_EQ (embedded.roomId, "user:Kept");
    EXPECT_EQ (embedded.errorText, "Cannot restore embedded IR: invalid channel count or sample length");
}

//==================================================================================================
TEST (UserIRImport, ProcessorImportFollowsParametersAndTheNormaliseSetting)
{
    TemporaryFolder temp;
    const auto file = writeWav (temp.folder.getChildFile ("loud.wav"), makeRoomResponse (1, 24000, 48000.0), 48000.0);

    LumiscaAudioProcessor processor;
    setRealValue (processor, ParameterIds::userIRWidth, 20.0f);
    setRealValue (processor, ParameterIds::userIRDepth, 5.0f);

    // Just the exact text "0" turns normalising off. An empty value and words such as "false" or
    // "no" count as on.
    const std::pair<const char*, bool> settings[] =
    {
        { "0", false }, { "1", true }, { "", true }, { "false", true }, { "no", true },
    };

    for (const auto& [value, normalised] : settings)
    {
        SCOPED_TRACE (value);
        SharedResources::setSetting ("user_ir_normalize_on_import", value);

        const auto result = processor.importUserIR (file.getFullPathName(), 48000.0);
        ASSERT_TRUE (result.ok);
        EXPECT_EQ (result.normalisationAttenuated, normalised);
        EXPECT_NEAR (peakOf (*result.userIRData), normalised ? 0.4472136f : 0.9f, 1.0e-6f);
        EXPECT_TRUE (result.hasPositionalIRs);
        EXPECT_EQ (result.roomSize, (std::array<float, 3> { 20.0f, 5.0f, 5.0f }));
        expectArray (result.listenerPosition, 10.0f, 0.5f);
    }

    // The setting belongs to SharedResources and not to this processor, so the test ends with it
    // switched on and does not leave the loop's last value behind.
    SharedResources::setSetting ("user_ir_normalize_on_import", "1");

    setRealValue (processor, ParameterIds::spatialiseUserIRs, 0.0f);
    const auto plain = processor.importUserIR (file.getFullPathName(), 48000.0);
    ASSERT_TRUE (plain.ok);
    EXPECT_FALSE (plain.hasPositionalIRs);
    EXPECT_EQ (plain.impulseResponses.c.getNumSamples(), 0);
}

TEST (UserIRImport, RestoredSampleDataGetsTheFixedRoom)
{
    LumiscaAudioProcessor processor;
    setRealValue (processor, ParameterIds::userIRWidth, 20.0f);
    setRealValue (processor, ParameterIds::userIRDepth, 5.0f);

    const auto data = makeRoomResponse (2, 22050, 44100.0);
    // Samples restored from a state take the fixed 12 x 12 m room, whatever width and depth the
    // parameters hold; 20 and 5 are set above to tell the two apart. The samples are not
    // normalised either.
    const auto result = processor.spatialiseUserIR ("Vault", data, 44100.0, 48000.0);
    ASSERT_TRUE (result.ok) << result.errorText;

    EXPECT_EQ (result.roomId, "user:Vault");
    EXPECT_TRUE (result.userIREmbedded);
    EXPECT_TRUE (result.userIRPath.isEmpty());
    EXPECT_EQ (result.irSampleRate, 44100.0);
    EXPECT_EQ (result.roomSampleRate, 48000.0);
    EXPECT_TRUE (result.hasPositionalIRs);
    EXPECT_FALSE (result.normalisationAttenuated);
    EXPECT_EQ (result.userIRData->getSample (0, 20), 0.9f);           // as passed in
    EXPECT_EQ (result.roomSize, (std::array<float, 3> { 12.0f, 12.0f, 5.0f }));
    expectArray (result.listenerPosition, 6.0f, 4.0f);
    expectArray (result.rearSourcePosition, 2.0f, 10.0f);

    // Half a second is 22050 samples at 44.1 kHz and 24000 at 48 kHz, so a buffer that was never
    // resampled would fall short.
    for (const auto* ir : result.impulseResponses.inSourceOrder())
        EXPECT_GT (ir->getNumSamples(), 24000);                       // at 48 kHz
}

TEST (UserIRImport, RoomSizeFollowsWidthAndDepthOnlyForUserIRs)
{
    LumiscaAudioProcessor processor;
    setRealValue (processor, ParameterIds::userIRWidth, 20.0f);
    setRealValue (processor, ParameterIds::userIRDepth, 5.0f);

    processor.currentRoomId = "studios:Larkmere2";
    processor.roomValues = { 7.0f, 8.0f, 3.0f, 1.2f };
    // appliedStage is exchanged as a whole, so changing one field means loading a copy, editing it
    // and storing it back. The 3.5 is a marker that a wrongly applied room size would overwrite.
    auto stage = processor.appliedStage.load();
    stage.geometry.listenerX = 3.5f;
    processor.appliedStage.store (stage);
    processor.applyUserIRRoomSize();
    EXPECT_EQ (processor.roomValues, (std::array<float, 4> { 7.0f, 8.0f, 3.0f, 1.2f }));
    EXPECT_EQ (processor.appliedStage.load().geometry.listenerX, 3.5f);

    processor.currentRoomId = "user:Vault";
    // Setting the gain to 1 first shows that the call works it out again, to 1.9953 for the 2 m
    // between listener and front source.
    processor.zeroDistanceGain = 1.0f;
    processor.applyUserIRRoomSize();
    EXPECT_EQ (processor.roomValues, (std::array<float, 4> { 20.0f, 5.0f, 3.0f, 1.2f }));   // height and decay kept
    EXPECT_FLOAT_EQ (processor.appliedStage.load().geometry.listenerX, 10.0f);
    EXPECT_FLOAT_EQ (processor.appliedStage.load().geometry.listenerY, 0.5f);
    EXPECT_FLOAT_EQ (processor.appliedStage.load().geometry.stageCentreX, 10.0f);
    EXPECT_FLOAT_EQ (processor.appliedStage.load().geometry.stageFrontY, 2.5f);
    EXPECT_FLOAT_EQ (processor.appliedStage.load().geometry.stageLeftX, 2.0f);
    EXPECT_FLOAT_EQ (processor.appliedStage.load().geometry.stageBackY, 3.0f);
    EXPECT_NEAR (processor.zeroDistanceGain.load(), 1.9953f, 1.0e-4f);
}
