#pragma once

// Windows only: the one owner of a kernel object handle (a file, an event, a mutex, a process or
// a thread), closed with CloseHandle exactly once.

#include <windows.h>

#include <utility>

namespace tarnwick {

// Holds no handle or one, and closes it when it goes, when it is reset or when it takes another
// by a move. The calls that make these handles say "none" in two ways: CreateFile returns
// INVALID_HANDLE_VALUE, CreateEvent, CreateMutex and the process calls return null. Both mean no
// handle here, so the result of either call can be taken as it comes; INVALID_HANDLE_VALUE is
// also the current process's pseudo-handle, which is never closed.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    // The handle as it was given (INVALID_HANDLE_VALUE or null when none).
    HANDLE Get() const { return handle_; }
    bool Valid() const { return Holds(handle_); }
    explicit operator bool() const { return Valid(); }

    // Closes the handle held, if any, and holds `handle` instead.
    void Reset(HANDLE handle = nullptr) { (void)Close(std::exchange(handle_, handle)); }

    // Closes the handle now and tells whether the system closed it. A file written through a
    // handle may report a failed write only here: the caller who must know checks it. Holding
    // nothing closes nothing and succeeds.
    bool Close() { return Close(std::exchange(handle_, nullptr)); }

    // Gives the handle up to the caller, who closes it; holds nothing afterwards.
    HANDLE Release() { return std::exchange(handle_, nullptr); }

private:
    static bool Holds(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE handle) { return !Holds(handle) || ::CloseHandle(handle) != 0; }

    HANDLE handle_ = nullptr;
};

}  // namespace tarnwick
