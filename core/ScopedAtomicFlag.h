#pragma once

#include <atomic>

/** Sets a flag for a scope and gives it back its previous value however the scope ends. */
class ScopedAtomicFlag
{
public:
    explicit ScopedAtomicFlag (std::atomic<bool>& f) noexcept : flag (f), previous (f.exchange (true)) {}
    ~ScopedAtomicFlag() { flag = previous; }

    ScopedAtomicFlag (const ScopedAtomicFlag&) = delete;
    ScopedAtomicFlag& operator= (const ScopedAtomicFlag&) = delete;

private:
    std::atomic<bool>& flag;
    const bool previous;
};
