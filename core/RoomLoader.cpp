#include "core/RoomLoader.h"

#include "rooms/RoomConvolver.h"

#include <chrono>
#include <new>
#include <utility>

RoomLoader::RoomLoader (LoadFunction loadFunction, DeliverFunction deliverFunction)
    : load (std::move (loadFunction)), deliver (std::move (deliverFunction))
{
    worker = std::thread ([this] { run(); });
}

RoomLoader::~RoomLoader()
{
    stop();
}

void RoomLoader::stop()
{
    {
        // Under the mutex, so the worker cannot miss it between its check and its wait.
        const std::lock_guard<std::mutex> lock (requestMutex);
        shouldExit = true;
    }

    requestCondition.notify_all();

    if (worker.joinable())
        worker.join();
}

void RoomLoader::post (RoomLoadRequest request, double sampleRate)
{
    // The request's memory first: refused it, nothing is marked pending that would never arrive.
    auto made = std::make_unique<RoomLoadRequest> (std::move (request));
    requestedRoomId = made->roomId;
    pending = true;
    made->sampleRate = sampleRate;
    made->generation = ++generation;
    latestRequestGeneration = made->generation;

    std::unique_ptr<RoomLoadRequest> replaced;   // freed outside the lock

    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        replaced = std::exchange (pendingRequest, std::move (made));
    }

    requestCondition.notify_one();
}

void RoomLoader::postJob (std::function<void()> job)
{
    std::function<void()> replaced;   // destroyed outside the lock

    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        replaced = std::exchange (pendingJob, std::move (job));
    }

    requestCondition.notify_one();
}

bool RoomLoader::acceptDelivery (const Delivery& delivery)
{
    if (delivery.generation == latestRequestGeneration)
        pending = false;

    return delivery.result.roomId == requestedRoomId && isLatest (delivery.generation);
}

void RoomLoader::run()
{
    // Rooms built here replace one that is playing: the audio and mixing threads come first.
    juce::Thread::setCurrentThreadName ("Room loading");
    RoomConvolver::lowerCallingThreadForBuilding();

    for (;;)
    {
        std::unique_ptr<RoomLoadRequest> request;
        std::function<void()> job;

        {
            std::unique_lock<std::mutex> lock (requestMutex);
            requestCondition.wait (lock, [this] { return pendingRequest != nullptr || pendingJob != nullptr || shouldExit; });

            if (shouldExit)
                return;

            // Rooms first: a job works on the room that plays, which a waiting load replaces.
            if (pendingRequest != nullptr)
                request = std::move (pendingRequest);
            else
                job = std::exchange (pendingJob, nullptr);
        }

        if (job != nullptr)
        {
            job();
            continue;
        }

        try
        {
            auto delivery = std::make_shared<Delivery>();
            delivery->kind = request->type;
            delivery->origin = request->origin;
            delivery->generation = request->generation;
            delivery->presetName = request->presetName;
            delivery->syncMode = request->syncMode;
            delivery->result = load (*request);
            deliver (std::move (delivery));
            ++deliveries;
        }
        catch (const std::bad_alloc&)
        {
            // Refused the memory to hand the load on: it is made again a moment later (unless a
            // newer request took its place), so that what was asked for still arrives.
            std::unique_lock<std::mutex> lock (requestMutex);

            if (pendingRequest == nullptr)
                pendingRequest = std::move (request);

            requestCondition.wait_for (lock, std::chrono::milliseconds (100), [this] { return shouldExit; });
        }
    }
}
