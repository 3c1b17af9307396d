#pragma once

// The shared dialog texts under one name for the Windows front end.
#include "app/app_texts.h"

namespace tarnwick::win32 {
namespace texts = ::tarnwick::app;
}
