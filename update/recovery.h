#pragma once

#include "update/workers.h"

namespace tarnwick {

// "Recover": for a device that an interrupted programming left with only its boot-loader, which
// the upgrade cannot reach (it starts by waiting for application mode). Finds the boot-loader as
// it is, programs the image, and ends as the upgrade does: application mode, the configuration
// written back from "membuff.bin", the verdict and the post-upgrade settings. With no device in
// boot-loader mode it refuses and sends nothing. Same worker framing as RunUpgrade: run it under
// the upgrade's worker lock.
RunEnd RunRecovery(WorkerContext& context);

}  // namespace tarnwick
