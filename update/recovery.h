#pragma once

#include "update/workers.h"

namespace tarnwick {

// "Recover": for a device that an interrupted programming left with only its boot-loader, which
// the upgrade cannot reach (it starts by waiting for application mode). Finds the boot-loader as
// it is and asks it to restart. A device that comes back in application mode has a complete
// image: it is left as it is, and the run ends with its version and type. One that stays in its
// boot-loader is programmed, and the run ends as the upgrade does: application mode, the
// configuration written back from "membuff.bin", the verdict and the post-upgrade settings. With
// no device in boot-loader mode it refuses and sends nothing. Same worker framing as RunUpgrade:
// run it under the upgrade's worker lock.
RunEnd RunRecovery(WorkerContext& context);

}  // namespace tarnwick
