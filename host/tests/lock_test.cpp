// Locks left behind by a failed task report the fixed message; the application goes on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "lock.h"
#include "state.h"

namespace talvo {
namespace {

// Shows when a lock becomes poisoned: an exception that leaves the scope while the guard is held
// marks it, and later lock calls return an error instead of access. The same holds for data
// wrapped in Guarded and for a failure on another thread. The last test checks the starting values
// of EditorState.
TEST(PoisonLock, AFailureWhileHeldPoisonsItForLaterUsers) {
    PoisonLock lock;
    {
        auto guard = lock.lock();
        ASSERT_TRUE(guard.ok());
    }
    EXPECT_FALSE(lock.poisoned());
    try {
        auto guard = lock.lock();
        ASSERT_TRUE(guard.ok());
        // Thrown while guard is alive, so its release happens during unwinding.
        throw std::runtime_error("task failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lock.poisoned());
    auto again = lock.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(PoisonLock, AFailureOnAnotherThreadPoisonsGuardedData) {
    Guarded<std::map<std::string, int>> grants;
    std::thread worker([&] {
        try {
            auto access = grants.lock();
            (*access.value())["a"] = 1;
            throw std::runtime_error("worker failed");
        } catch (...) {
        }
    });
    // Joining first ensures that the poisoning has happened before the next lock.
    worker.join();
    auto access = grants.lock();
    ASSERT_FALSE(access.ok());
    EXPECT_EQ(access.error(), kPoisonedLock);
}

TEST(PoisonLock, AnExceptionAlreadyInFlightBeforeLockingDoesNotPoison) {
    PoisonLock lock;
    struct Cleanup {
        PoisonLock& lock;
        ~Cleanup() {
            auto guard = lock.lock();  // taken during unwinding, released normally
        }
    };
    try {
        // Built before the throw, so its destructor locks while an exception is already in flight.
        // Treating any active exception as a failure would poison the lock here.
        Cleanup c{lock};
        throw std::runtime_error("unrelated");
    } catch (...) {
    }
    EXPECT_FALSE(lock.poisoned());
}

TEST(EditorState, StartsEmptyAndClean) {
    EditorState state;
    // Not dirty means there are no unsaved changes at the start.
    EXPECT_FALSE(state.dirty.load());
    EXPECT_TRUE(state.grants.lock().value()->empty());
    EXPECT_TRUE(state.print_jobs.lock().value()->empty());
    EXPECT_TRUE(state.pending_pdf_exports.lock().value()->empty());
    EXPECT_FALSE(state.launch_path.lock().value()->has_value());
}

}  // namespace
}  // namespace talvo
