#include "failing_allocations.h"

#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

// One thread, set before it starts failing; other threads allocate as usual.
DWORD g_thread = 0;
int g_countdown = -1;  // -1: no single failure waiting
bool g_failEvery = false;
int g_failed = 0;

bool ShouldFail() {
    if (g_thread == 0 || GetCurrentThreadId() != g_thread) return false;
    if (g_failEvery) return ++g_failed, true;
    if (g_countdown < 0) return false;
    if (g_countdown-- == 0) return ++g_failed, true;
    return false;
}

}  // namespace

void FailOneAllocationAfter(int count) {
    g_failEvery = false;
    g_countdown = count;
    g_failed = 0;
    g_thread = GetCurrentThreadId();
}

void FailEveryAllocation() {
    g_countdown = -1;
    g_failEvery = true;
    g_failed = 0;
    g_thread = GetCurrentThreadId();
}

void StopFailingAllocations() {
    g_thread = 0;
    g_countdown = -1;
    g_failEvery = false;
}

int FailedAllocations() { return g_failed; }

// The array, sized and nothrow forms of the standard library all come here.
void* operator new(std::size_t size) {
    if (ShouldFail()) throw std::bad_alloc();
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
