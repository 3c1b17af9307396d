/*
 * Pairs two host calls so the log pane ends up scrolled, without focus.
 */
#include "update/worker_host.h"

namespace tarnwick {

void ScrollLogToEnd(WorkerHost& host) {
    host.ScrollToBottom();
    host.ReleaseLogFocus();
}

}  // namespace tarnwick
