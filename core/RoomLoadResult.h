#pragma once

#include "core/RoomImpulseResponses.h"
#include "core/UserIRSamples.h"
#include "rooms/RoomConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <new>
#include <optional>

/** The outcome of loading one room: what the room-loading worker (or a synchronous load) hands to
    the message thread to apply. Moved, never copied: its buffers and its prepared room change
    owner on the way, and a result dropped anywhere but on the audio thread frees its engine. */
struct RoomLoadResult
{
    /** How a failure is reported: as a damaged room, as memory refused, or by its own text. */
    enum class Failure { reportedByText, damagedRoom, notEnoughMemory };

    RoomLoadResult() = default;
    RoomLoadResult (RoomLoadResult&&) = default;
    RoomLoadResult& operator= (RoomLoadResult&&) = default;
    RoomLoadResult (const RoomLoadResult&) = delete;
    RoomLoadResult& operator= (const RoomLoadResult&) = delete;

    bool ok = false;
    juce::String roomId;                    // also set on failure when known
    juce::String displayName;
    juce::String userIRPath;                // a user IR's WAV path; empty otherwise
    bool userIREmbedded = false;            // the user IR came from state data, not a file
    double irSampleRate = 0.0;              // rate of userIRData
    double roomSampleRate = 0.0;            // rate the impulse responses were prepared for
    juce::String errorText;
    Failure failure = Failure::reportedByText;
    bool normalisationAttenuated = false;
    float normalisationGainDb = 0.0f;
    bool builtInSource = false;

    // The room values, always moved as one block in this order (metres and seconds).
    std::array<float, 3> roomSize {};
    float decaySeconds = 0.0f;
    std::array<float, 2> listenerPosition {};
    std::array<float, 2> frontSourcePosition {};    // source of impulse response 0
    std::array<float, 2> rearSourcePosition {};     // source of impulse response 3
    float zeroDistanceGain = 1.0f;

    bool hasPositionalIRs = true;

    // A user IR: the Spatialize switch it was built for (it may lack a positional set all the
    // same, when none could be made); unknown for a room another instance built.
    std::optional<bool> builtForSpatialise;

    // A user IR restored as samples, in the fixed room it keeps until the Sound Stage size moves.
    bool atRestoredSize = false;

    RoomImpulseResponses impulseResponses;  // stereo, at roomSampleRate
    UserIRSamples userIRData;               // the user IR as imported, at irSampleRate

    // The engine built for these impulse responses on the worker; empty for a synchronous load,
    // whose engine is built when it is applied.
    RoomConvolver::PreparedRoom preparedRoom;

    /** Runs a load; memory the system refuses on the way makes it a failed result, not an
        exception (a load on a host's thread must never throw into the host). */
    template <typename Load>
    static RoomLoadResult refusingNoMemory (const juce::String& roomId, Load&& load)
    {
        try
        {
            return load();
        }
        catch (const std::bad_alloc&)
        {
            RoomLoadResult result;
            result.roomId = roomId;
            result.errorText = "not enough memory";
            result.failure = Failure::notEnoughMemory;
            return result;
        }
    }
};
