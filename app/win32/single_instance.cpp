#include "app/win32/single_instance.h"

#include "app/win32/dialog_texts_win32.h"
#include "device/wide_text_win32.h"

namespace tarnwick::win32 {

bool SingleInstanceGuard::Acquire() {
    const char* const names[] = {texts::kGuardNameA, texts::kGuardNameB};
    for (std::size_t i = 0; i < mutexes_.size(); ++i) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, WideFromUtf8(names[i]).c_str());
        const DWORD error = GetLastError();
        mutexes_[i] = UniqueHandle(mutex);
        // No handle at all means the name is held by something this user may not open: taken
        // as well.
        if (mutex == nullptr || error == ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return true;
}

}  // namespace tarnwick::win32
