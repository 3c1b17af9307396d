#pragma once

// The dialog's texts, shared with the logic and the other front end, under one short name.
#include "dialog/dialog_texts.h"

namespace tarnwick::win32 {
namespace texts = ::tarnwick::dialog;
}
