// The scoped kernel handle: closed exactly once, by whoever holds it last.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>

#include "classlib/scoped_win.h"

namespace {

bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

}  // namespace

TEST(ScopedHandle, ClosesWhatItHoldsWhenItGoes) {
    HANDLE event = NewEvent();
    ASSERT_TRUE(IsOpen(event));
    { const CScopedHandle owner(event); }
    EXPECT_FALSE(IsOpen(event));
}

TEST(ScopedHandle, ResetClosesTheEarlierHandleAndHoldsTheNew) {
    HANDLE first = NewEvent();
    HANDLE second = NewEvent();
    {
        CScopedHandle owner(first);
        owner.Reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));
        EXPECT_EQ(second, owner.Get());
        owner.Reset();
        EXPECT_FALSE(IsOpen(second));
        EXPECT_EQ(nullptr, owner.Get());
    }
}

TEST(ScopedHandle, AHandedOnHandleIsClosedByItsNewOwnerOnly) {
    HANDLE event = NewEvent();
    {
        CScopedHandle first(event);
        const CScopedHandle second(std::move(first));
        EXPECT_EQ(nullptr, first.Get());
        EXPECT_EQ(event, second.Get());
        first.Reset();   // closes nothing: it holds nothing now
        EXPECT_TRUE(IsOpen(event));
    }
    EXPECT_FALSE(IsOpen(event));
}
