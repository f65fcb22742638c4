#include "rooms/WakeUpSignal.h"

#include <cerrno>
#include <ctime>

WakeUpSignal::WakeUpSignal() noexcept
{
    sem_init (&semaphore, 0, 0);
}

WakeUpSignal::~WakeUpSignal()
{
    sem_destroy (&semaphore);
}

void WakeUpSignal::post() noexcept
{
    sem_post (&semaphore);
}

void WakeUpSignal::waitFor (int milliseconds) noexcept
{
    timespec deadline {};
    clock_gettime (CLOCK_REALTIME, &deadline);
    const auto nanos = (long long) deadline.tv_nsec + (long long) milliseconds * 1000000LL;
    deadline.tv_sec += (time_t) (nanos / 1000000000LL);
    deadline.tv_nsec = (long) (nanos % 1000000000LL);

    while (sem_timedwait (&semaphore, &deadline) != 0 && errno == EINTR)
    {
    }

    consumePendingPosts();
}

void WakeUpSignal::wait() noexcept
{
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }

    consumePendingPosts();
}

// Posts that piled up while the sleeper was busy ask for the same single pass.
void WakeUpSignal::consumePendingPosts() noexcept
{
    while (sem_trywait (&semaphore) == 0)
    {
    }
}
