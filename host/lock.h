// A lock that remembers when a task failed while holding it. Later users get the fixed
// message instead of a crash, so one failed command never takes the application down.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "result.h"

namespace talvo {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

class PoisonLock {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              uncaught_(other.uncaught_) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            // An exception unwinding through the guard marks the lock as poisoned.
            if (owner_ && std::uncaught_exceptions() > uncaught_) owner_->poisoned_ = true;
        }

      private:
        friend class PoisonLock;
        explicit Guard(PoisonLock& owner)
            : owner_(&owner), lock_(owner.mutex_), uncaught_(std::uncaught_exceptions()) {}
        PoisonLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int uncaught_;
    };

    Result<Guard> lock() {
        Guard guard(*this);
        if (poisoned_) return fail(kPoisonedLock);
        return Result<Guard>(std::move(guard));
    }
    bool poisoned() const { return poisoned_; }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

// Data reachable only while its PoisonLock is held.
template <class T>
class Guarded {
  public:
    class Access {
      public:
        T& operator*() { return *data_; }
        T* operator->() { return data_; }

      private:
        friend class Guarded;
        Access(PoisonLock::Guard guard, T* data) : guard_(std::move(guard)), data_(data) {}
        PoisonLock::Guard guard_;
        T* data_;
    };

    Result<Access> lock() {
        auto guard = lock_.lock();
        if (!guard.ok()) return std::move(guard).take_error();
        return Result<Access>(Access(std::move(guard).value(), &data_));
    }
    bool poisoned() const { return lock_.poisoned(); }

  private:
    PoisonLock lock_;
    T data_{};
};

}  // namespace talvo
