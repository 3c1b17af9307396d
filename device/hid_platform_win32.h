#pragma once

// The Windows HID device over a handle of one's own: the platform opens its devices with it, and
// a test can put a pipe where the driver would be and a wait of its own that fails.

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

#include "device/hid_platform.h"

namespace tarnwick {

// How a read waits for its report to arrive: WaitForSingleObject's contract.
using HidWaitFunction = DWORD(WINAPI*)(HANDLE, DWORD);

// A device over `handle` (opened for overlapped reading and writing; the device closes it), with
// the input and output report lengths the descriptor gives (report id byte included). Null when
// the device's events cannot be made.
std::unique_ptr<HidDevice> MakeWin32HidDevice(HANDLE handle, std::string path,
                                              std::size_t inputLength, std::size_t outputLength,
                                              HidWaitFunction wait = &::WaitForSingleObject);

}  // namespace tarnwick
