/*
 * Builds a RoomLoadResult from a user's impulse response, read from a path or handed over as a
 * buffer. Both routes fill in what identifies the room, configure a UserWAVSource, load it and
 * pass it to takeLoadedSource. That step tries to render a positional set and falls back to the
 * source's own prepared response, then moves the imported samples into the result. Running out of
 * memory on the way becomes a failed result through failForMemory. The source must be configured
 * before load(), and its imported samples may be taken only after rendering has finished with
 * them.
 */
#include "core/UserIRImport.h"

#include "rooms/UserIRSpatialisation.h"
#include "rooms/UserIRVirtualRoom.h"
#include "rooms/UserWAVSource.h"

#include <new>
#include <stdexcept>

namespace
{
    /** A source that is to be spatialised prepares its copy at the processing rate only when
        spatialisation fails: the positional set is rendered from the imported IR. */
    void setUpForRoom (UserWAVSource& source, const UserIRRoomOptions& options)
    {
        source.targetSampleRate = options.processingSampleRate;
        // Without filter families no positional set can be rendered, so the copy is prepared
        // during load even when spatialisation was asked for.
        source.prepareOnLoad = ! options.spatialise || options.filterFamilies == nullptr;
    }

    /** Fills in what a loaded source gives, in the options' virtual room, and spatialises; the
        result takes the source's imported IR over. */
    void takeLoadedSource (RoomLoadResult& result, UserWAVSource& source, const UserIRRoomOptions& options)
    {
        // Set before the work that can still fail; the fallback below and failForMemory set it
        // back to false.
        result.ok = true;
        result.roomId = source.getId();
        result.displayName = source.getDisplayName();
        result.irSampleRate = source.getSourceSampleRate();
        result.normalisationAttenuated = source.wasNormalisationAttenuated();
        result.normalisationGainDb = source.getNormalisationGainDb();
        result.hasPositionalIRs = false;
        result.builtForSpatialise = options.spatialise;

        const auto room = makeUserIRVirtualRoom (options.roomWidth, options.roomDepth);
        result.roomSize = room.roomSize;
        result.decaySeconds = source.getDecayTime();
        result.listenerPosition = room.listenerPosition;
        result.frontSourcePosition = room.frontSourcePosition;
        result.rearSourcePosition = room.rearSourcePosition;
        result.zeroDistanceGain = room.zeroDistanceGain;

        if (options.spatialise)
        {
            if (auto positional = UserIRSpatialisation::spatialise (options.filterFamilies, source.getImportedIR(),
                                                                    source.getSourceSampleRate(),
                                                                    options.processingSampleRate))
            {
                result.impulseResponses = RoomImpulseResponses::fromSourceOrder (std::move (*positional));
                result.hasPositionalIRs = true;
            }
        }

        if (! result.hasPositionalIRs)
        {
            // Reached when spatialisation was off or gave nothing. With prepareOnLoad true the
            // first test stops here, so preparation isn't repeated; otherwise it was put off at
            // load and has to happen now, before getImpulseResponse (0) is read.
            if (! source.prepareOnLoad && ! source.prepareImpulseResponse())
            {
                result.ok = false;
                result.errorText = source.getLastError();
                return;
            }

            result.impulseResponses.centre.makeCopyOf (source.getImpulseResponse (0));

            // The other three responses become two channels of zero samples, so only centre
            // carries audio.
            for (auto* empty : { &result.impulseResponses.a, &result.impulseResponses.b, &result.impulseResponses.c })
                empty->setSize (2, 0);
        }

        // Must stay last: this moves the samples out of the source, and both the spatialiser and
        // the fallback work from the source before it.
        result.userIRData = std::make_shared<const juce::AudioBuffer<float>> (source.takeImportedIR());
    }

    /** A result that failed for lack of memory, keeping what identifies the room. */
    void failForMemory (RoomLoadResult& result, bool embedded)
    {
        // The exception may have struck after ok, the positional flag or some responses were set,
        // so each is undone here; roomId and displayName are left alone.
        result.ok = false;
        result.hasPositionalIRs = false;
        result.userIRData = nullptr;

        result.impulseResponses.clear();

        result.errorText = embedded ? "Cannot restore embedded IR: not enough memory to spatialise the impulse response"
                                    : "Cannot load IR: not enough memory to spatialise the impulse response";
    }

    /** The display name the file at `path` would get, for paths that cannot be made into a file. */
    juce::String displayNameForPath (const juce::String& path)
    {
        // With no separator both searches give -1, so the name starts at 0. For "/irs/hall.v2.wav"
        // the last separator is at 4, which leaves "hall.v2.wav".
        const auto fileName = path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
        const auto lastDot = fileName.lastIndexOfChar ('.');
        // Only the last extension goes: "hall.v2.wav" becomes "hall.v2". A dot at index 0 doesn't
        // count, so ".wav" stays whole.
        const auto name = lastDot > 0 ? fileName.substring (0, lastDot) : fileName;
        return name.isEmpty() ? juce::String ("User IR") : name;
    }
}

RoomLoadResult importUserIRFile (const juce::String& path, bool normaliseOnImport, const UserIRRoomOptions& options)
{
    RoomLoadResult result;
    result.roomSampleRate = options.processingSampleRate;
    result.userIRPath = path;

    // A relative path would be resolved against whatever folder the host runs in.
    if (path.isNotEmpty() && ! juce::File::isAbsolutePath (path))
    {
        result.displayName = displayNameForPath (path);
        result.roomId = "user:" + UserWAVSource::makeUserId (result.displayName);
        result.errorText = "IR file not found: " + path;
        return result;
    }

    // An empty path gets past the check above and becomes an empty juce::File, so its outcome is
    // decided by load().
    UserWAVSource source (path.isEmpty() ? juce::File() : juce::File (path));
    setUpForRoom (source, options);
    source.normaliseOnImport = normaliseOnImport;

    // Filled in before load(), so that a result returned from a failed load or a caught exception
    // still names the room.
    result.roomId = source.getId();
    result.displayName = source.getDisplayName();

    try
    {
        if (! source.load())
        {
            result.errorText = source.getLastError();
            return result;
        }

        result.userIREmbedded = false;
        takeLoadedSource (result, source, options);
    }
    catch (const std::bad_alloc&)       { failForMemory (result, false); }
    catch (const std::length_error&)    { failForMemory (result, false); }

    return result;
}

namespace
{
    // Samples is deduced as a const reference for a kept buffer and as a plain type for an rvalue,
    // so the forward below copies the first and lets the second be moved; one body serves both
    // overloads.
    template <typename Samples>
    RoomLoadResult importEmbedded (const juce::String& name, Samples&& samples, double bufferRate, const UserIRRoomOptions& options)
    {
        RoomLoadResult result;
        result.roomSampleRate = options.processingSampleRate;
        result.userIREmbedded = true;
        result.displayName = name.isEmpty() ? juce::String ("User IR") : name;
        // Made from the display name, not from the raw argument, so an empty name gets the id that
        // belongs to "User IR".
        result.roomId = "user:" + UserWAVSource::makeUserId (result.displayName);

        try
        {
            // A copy, when the caller keeps its buffer, may run out of memory as well.
            UserWAVSource source (name, std::forward<Samples> (samples), bufferRate);
            setUpForRoom (source, options);

            if (! source.load())
            {
                result.errorText = source.getLastError();
                return result;
            }

            takeLoadedSource (result, source, options);
        }
        catch (const std::bad_alloc&)       { failForMemory (result, true); }
        catch (const std::length_error&)    { failForMemory (result, true); }

        return result;
    }
}

RoomLoadResult importEmbeddedUserIR (const juce::String& name, const juce::AudioBuffer<float>& buffer,
                                     double bufferRate, const UserIRRoomOptions& options)
{
    return importEmbedded (name, buffer, bufferRate, options);
}

RoomLoadResult importEmbeddedUserIR (const juce::String& name, juce::AudioBuffer<float>&& buffer,
                                     double bufferRate, const UserIRRoomOptions& options)
{
    // A named rvalue reference is itself an lvalue, so without std::move the samples would be
    // copied here.
    return importEmbedded (name, std::move (buffer), bufferRate, options);
}
