#pragma once

#include "core/RoomApplicationLock.h"
#include "core/RoomLoadRequest.h"
#include "core/RoomLoadResult.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/**
    A processor's room loading: the single request slot, the worker thread that loads what the
    slot holds, the load generation that decides which result is still wanted, and the lock that
    lets one room application run at a time.

    Only the latest load counts. Every asynchronous request and every synchronous load takes a
    new generation; a request not yet taken is replaced by a newer one; a result is applied only
    when its generation is still the newest and its room is still the latest request.

    Threads:
    - post, acceptDelivery, getRequestedRoomId, isPending: the message thread;
    - getDeliveryCount: any thread;
    - postJob: any thread but the audio thread; the job runs on the worker between loads;
    - beginSynchronousLoad, isLatest: any thread but the audio thread;
    - the load function runs on the worker; the deliver function is called on the worker with
      each finished load and must hand it to the message thread (a load that could not be handed
      on for want of memory is made again a moment later);
    - construction starts the worker, destruction (or stop) stops and joins it after the load in
      progress; the worker is stopped before anything the two functions use is destroyed;
    - getApplicationLock: held by whoever applies a room, on any thread but the audio thread.
*/
class RoomLoader
{
public:
    /** A finished load on its way to the message thread. */
    struct Delivery
    {
        RoomLoadResult result;
        RoomLoadRequest::Kind kind = RoomLoadRequest::Kind::catalogueRoom;
        RoomLoadRequest::Origin origin = RoomLoadRequest::Origin::user;
        juce::uint64 generation = 0;
        juce::String presetName;
        SyncMode syncMode = SyncMode::room;
    };

    using LoadFunction = std::function<RoomLoadResult (const RoomLoadRequest&)>;
    using DeliverFunction = std::function<void (std::shared_ptr<Delivery>)>;

    RoomLoader (LoadFunction load, DeliverFunction deliver);
    ~RoomLoader();

    /** Stops the worker after its current load; nothing is loaded or delivered afterwards. */
    void stop();

    /** Makes `request` the latest and wakes the worker; a request the worker had not taken yet
        is dropped. Throws std::bad_alloc, having changed nothing, when refused its memory. */
    void post (RoomLoadRequest request, double sampleRate);

    /** Runs `job` on the worker once the load in progress is done; a job not yet started is
        replaced by a newer one. The job hands what it makes to the message thread itself, and
        lets nothing escape (memory refused included). */
    void postJob (std::function<void()> job);

    /** A synchronous load begins: every older load's result is no longer wanted. */
    juce::uint64 beginSynchronousLoad() noexcept   { return ++generation; }

    bool isLatest (juce::uint64 loadGeneration) const noexcept   { return loadGeneration == generation.load(); }

    /** The newest generation, for a synchronous load that must not outrank any begun before it. */
    juce::uint64 getLatestGeneration() const noexcept   { return generation.load(); }

    /** Takes a delivered result; true when it is still wanted. Only the delivery of the latest
        request ends the wait: an older one arriving meanwhile leaves the newer one awaited. */
    bool acceptDelivery (const Delivery& delivery);

    const juce::String& getRequestedRoomId() const noexcept   { return requestedRoomId; }
    bool isPending() const noexcept                           { return pending; }

    /** For tests: loads the worker has finished and handed to the deliver function (which has
        returned), since construction. */
    int getDeliveryCount() const noexcept                     { return deliveries.load(); }

    RoomApplicationLock& getApplicationLock() const noexcept  { return applicationLock; }

private:
    void run();

    const LoadFunction load;
    const DeliverFunction deliver;

    std::mutex requestMutex;                        // guards exactly pendingRequest, pendingJob and shouldExit
    std::condition_variable requestCondition;
    std::unique_ptr<RoomLoadRequest> pendingRequest;
    std::function<void()> pendingJob;
    bool shouldExit = false;
    std::atomic<int> deliveries { 0 };

    std::atomic<juce::uint64> generation { 0 };
    juce::String requestedRoomId;                   // message thread
    juce::uint64 latestRequestGeneration = 0;       // message thread
    bool pending = false;                           // message thread
    mutable RoomApplicationLock applicationLock;

    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (RoomLoader)
};
