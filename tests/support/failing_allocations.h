// Makes the test program's own operator new fail on demand, on the calling
// thread only, to show that code running inside the driver library's
// callbacks survives running out of memory. The driver library is a DLL with
// an allocator of its own and is never affected.
#pragma once

// The allocation this many allocations from now fails, once (0: the next one).
void FailOneAllocationAfter(int count);
// Every allocation fails until StopFailingAllocations.
void FailEveryAllocation();
void StopFailingAllocations();
// Allocations made to fail since the last FailOneAllocationAfter or FailEveryAllocation.
int FailedAllocations();
