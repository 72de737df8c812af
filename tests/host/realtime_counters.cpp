// Counting replacements of the global allocation and deallocation functions and
// pthread_mutex_lock.
#include "realtime_counters.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Per-thread switch, so each thread counts only its own calls; a thread that never armed its
// counters passes through the replacements below uncounted.
thread_local bool t_counting = false;
// Cleared by arm_counters() and left as they stand by disarm_counters(), so the last run can still
// be read afterwards.
thread_local std::uint64_t t_allocations = 0;
thread_local std::uint64_t t_frees = 0;
thread_local std::uint64_t t_mutex_locks = 0;

// Serves every form of operator new. The call is counted before allocating, so a failed allocation
// counts too. Zero bytes become one so that a zero-sized new gets a real block instead of whatever
// malloc(0) may give. Plain forms pass alignment 0 and take the malloc path. An over-aligned
// request rounds the size up to a multiple of the alignment for aligned_alloc: for example, 100
// bytes at 64 become 128.
void* counted_allocation(std::size_t size, std::size_t alignment, bool nothrow) {
    if (t_counting) ++t_allocations;
    if (size == 0) size = 1;
    void* memory = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else {
        memory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    // Only the throwing forms throw; the nothrow forms hand the null pointer back.
    if (memory == nullptr && !nothrow) throw std::bad_alloc();
    return memory;
}

// Deleting a null pointer is not counted as a free. Blocks from malloc and from aligned_alloc both
// go back through std::free, which is why every delete form below can share this.
void counted_free(void* memory) noexcept {
    if (t_counting && memory != nullptr) ++t_frees;
    std::free(memory);
}

}  // namespace

namespace ovhost::testing {

// Clears the counts before switching on. They are thread-local, so no other thread can touch them
// in between.
void arm_counters() {
    t_allocations = 0;
    t_frees = 0;
    t_mutex_locks = 0;
    t_counting = true;
}

Counts current_counts() { return {t_allocations, t_frees, t_mutex_locks}; }

// Switches off first, then reports; the counts keep their values until the next arm_counters().
Counts disarm_counters() {
    t_counting = false;
    return {t_allocations, t_frees, t_mutex_locks};
}

}  // namespace ovhost::testing

void* operator new(std::size_t size) { return counted_allocation(size, 0, false); }
void* operator new[](std::size_t size) { return counted_allocation(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size, 0, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size, 0, true); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_allocation(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return counted_allocation(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation(size, static_cast<std::size_t>(alignment), true);
}
void operator delete(void* memory) noexcept { counted_free(memory); }
void operator delete[](void* memory) noexcept { counted_free(memory); }
void operator delete(void* memory, std::size_t) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { counted_free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { counted_free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { counted_free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { counted_free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { counted_free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(memory); }

// std::mutex and friends lock through pthread_mutex_lock: this definition takes precedence
// over the C library's and forwards to it.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    using LockFunction = int (*)(pthread_mutex_t*);
    // Holds the next definition of pthread_mutex_lock after this one, found with dlsym(RTLD_NEXT).
    // It is atomic because several threads may take their first lock together; each of them then
    // looks it up and stores the same address.
    static std::atomic<LockFunction> real_lock{nullptr};
    LockFunction lock = real_lock.load(std::memory_order_acquire);
    if (lock == nullptr) {
        lock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        real_lock.store(lock, std::memory_order_release);
    }
    // Counted before forwarding, so a lock that fails still counts.
    if (t_counting) ++t_mutex_locks;
    return lock(mutex);
}
