// The owner of kernel object handles: it closes what it holds exactly once, hands it over on a
// move, and takes either of the system's "no handle" values as none.

#include "device/unique_handle_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

namespace tarnwick {
namespace {

HANDLE NewEvent() {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    return event;
}

// Whether the process still has `handle` open: the system answers for open handles only.
bool StillOpen(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != 0;
}

TEST(UniqueHandle, ClosesWhatItHoldsWhenItGoes) {
    const HANDLE event = NewEvent();
    {
        const UniqueHandle owner(event);
        EXPECT_TRUE(owner.Valid());
        EXPECT_EQ(owner.Get(), event);
        EXPECT_TRUE(StillOpen(event));
    }
    EXPECT_FALSE(StillOpen(event));
}

TEST(UniqueHandle, AMoveHandsTheHandleOverAndClosesWhatTheTargetHeld) {
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    UniqueHandle source(first);
    UniqueHandle built(std::move(source));
    EXPECT_FALSE(source.Valid());
    EXPECT_EQ(built.Get(), first);

    UniqueHandle target(second);
    target = std::move(built);
    EXPECT_FALSE(built.Valid());
    EXPECT_EQ(target.Get(), first);
    EXPECT_FALSE(StillOpen(second));
    EXPECT_TRUE(StillOpen(first));
    target.Reset();
    EXPECT_FALSE(StillOpen(first));
}

TEST(UniqueHandle, ResetClosesTheOldHandleAndHoldsTheNewOne) {
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    UniqueHandle owner(first);
    owner.Reset(second);
    EXPECT_FALSE(StillOpen(first));
    EXPECT_EQ(owner.Get(), second);
    owner.Reset();
    EXPECT_FALSE(StillOpen(second));
    EXPECT_FALSE(owner.Valid());
}

TEST(UniqueHandle, ReleaseGivesTheHandleUpUnclosed) {
    const HANDLE event = NewEvent();
    {
        UniqueHandle owner(event);
        EXPECT_EQ(owner.Release(), event);
        EXPECT_FALSE(owner.Valid());
    }
    EXPECT_TRUE(StillOpen(event));
    EXPECT_TRUE(::CloseHandle(event));
}

TEST(UniqueHandle, CloseTellsWhetherTheSystemClosedIt) {
    const HANDLE event = NewEvent();
    UniqueHandle owner(event);
    EXPECT_TRUE(owner.Close());
    EXPECT_FALSE(StillOpen(event));
    EXPECT_FALSE(owner.Valid());
    // Holding nothing, there is nothing to fail.
    EXPECT_TRUE(owner.Close());

    // A handle value the process does not have open: the failure is told, not swallowed.
    UniqueHandle stale(event);
    EXPECT_FALSE(stale.Close());
}

TEST(UniqueHandle, BothNoHandleValuesHoldNothing) {
    // What CreateFile returns on failure, and what the event, mutex and process calls return.
    // INVALID_HANDLE_VALUE is also this process's pseudo-handle: closing it must not be tried.
    for (const HANDLE none : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        UniqueHandle owner(none);
        EXPECT_FALSE(owner.Valid());
        EXPECT_FALSE(static_cast<bool>(owner));
        EXPECT_TRUE(owner.Close());
    }
    const UniqueHandle failed(::CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(failed.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(failed.Valid());
}

}  // namespace
}  // namespace tarnwick
