#include "app/qt/session_end.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/qt/tarnwick_dlg.h"

namespace tarnwick::app {
namespace {

// A bus that does not answer must not hold up the run for long.
constexpr int kCallTimeoutMs = 2000;
constexpr int kExitTerminated = 128 + SIGTERM;

constexpr char kStopped[] = "terminated; the run is stopped.";
constexpr char kHeldOff[] =
    "terminated, but stopping now would leave the device without firmware or configuration: "
    "the run goes on. Terminate again to stop all the same.";
constexpr char kStoppedAtRisk[] =
    "terminated; the device may be left without firmware or configuration. Bring it back with "
    "File > Recover boot-loader device, or `tarnwick-cli recover` from the program's folder: "
    "both write back the configuration saved in membuff.bin.";

// The handler's only way out: the write end of the live PoliteKill's socket pair.
volatile std::sig_atomic_t gTermSocket = -1;

extern "C" void OnTermSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gTermSocket, &byte, 1);
    errno = savedErrno;
}

int gSockets[2] = {-1, -1};
struct sigaction gOldAction {};

void Tell(const char* text) {
    std::fprintf(stderr, "tarnwick: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

std::string LogindInhibitor::Hold() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return "no system bus: " + bus.lastError().message().toStdString();
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("tarnwick")
         << QString::fromUtf8(session::kInhibitReason) << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        return "logind: " + reply.error().message().toStdString();
    }
    lock_ = reply.value();
    return {};
}

void LogindInhibitor::Release() {
    lock_.reset();
}

PoliteKill::PoliteKill(CTarnwickDlg& dialog) : dialog_(dialog) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSockets) != 0) {
        return;  // SIGTERM keeps its usual effect
    }
    gTermSocket = gSockets[1];
    notifier_ = new QSocketNotifier(gSockets[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(gSockets[0], &byte, 1) == 1) {
            OnTerm();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gOldAction);
}

PoliteKill::~PoliteKill() {
    if (notifier_ == nullptr) {
        return;
    }
    ::sigaction(SIGTERM, &gOldAction, nullptr);
    gTermSocket = -1;
    delete notifier_;
    ::close(gSockets[0]);
    ::close(gSockets[1]);
}

void PoliteKill::OnTerm() {
    if (!dialog_.WorkerRunning()) {
        dialog_.Logic().OnCloseRequested(0);
        return;
    }
    if (dialog_.Logic().DeviceAtRisk() && !heldOff_) {
        heldOff_ = true;
        Tell(kHeldOff);
        return;
    }
    // The worker may be anywhere; the device must not be left in the middle of a command.
    const bool atRisk = dialog_.Logic().DeviceAtRisk();
    dialog_.Connection().StopTraffic();
    Tell(atRisk ? kStoppedAtRisk : kStopped);
    std::_Exit(kExitTerminated);
}

}  // namespace tarnwick::app
