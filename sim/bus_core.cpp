/*
 * Simulates a bus with one Velmora device and any unrelated interfaces, driven by a scenario with
 * faults and an injected clock. Open hands out handles that pass each call back to the core, where
 * a write is parsed, may meet a fault, and leaves its answer in a queue for a later read. Delayed
 * work waits in timers_ and runs only when a call such as Poll, Enumerate, Write or Read applies
 * what is due. Methods ending in Locked expect mutex_ to be held. They only queue events, which
 * the public methods deliver once that mutex is released.
 */
#include "sim/bus_core.h"

#include <algorithm>

#include "device/hid_discovery.h"
#include "sim/device_state_file.h"

namespace tarnwick::sim {

namespace {

using std::chrono::milliseconds;

constexpr char kPathPrefix[] = "/dev/hidraw-virtual/";
// An answer that nobody reads does not hold a restart back for ever.
constexpr milliseconds kRestartGrace{100};
// A long session must not eat the memory: the oldest records go first.
constexpr std::size_t kMaxTrafficRecords = 100000;

// The keyboard that the operator's hand plugs in.
constexpr std::uint16_t kKeyboardVendorId = 0x1209;
constexpr std::uint16_t kKeyboardProductId = 0x0001;
constexpr char kKeyboardManufacturer[] = "Virtual Peripherals";
constexpr char kKeyboardProduct[] = "Keyboard";

// Strings in scenarios are UTF-8; the device reports UTF-16. A broken sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& text) {
    // Each lead byte gives the number of continuation bytes and the first bits of the code. C3 A9
    // has lead bits 3 and one more byte, so the code is (3 << 6) | 0x29 = 0xE9.
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0x80) {
            extra = -1;
        }
        // A stray continuation byte has extra = -1 and fails here, as does a sequence cut off by
        // the end of the text. Only one byte is skipped on failure, so decoding picks up again at
        // the very next byte.
        bool good = extra >= 0 && i + static_cast<std::size_t>(std::max(extra, 0)) < text.size();
        for (int k = 1; good && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!good) {
            wide.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            // Codes above 0xFFFF need a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction: the upper bits, 0x3D, give 0xD83D and the lower ten, 0x200, give
            // 0xDE00.
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    return wide;
}

// CarryLocked uses this to tell whether a fault can act on the answer or has to act on the command
// itself. The mode matters: 0x21 counts as answered in the application but not in the bootloader.
bool AnswersCommand(DeviceMode mode, std::uint8_t code) {
    if (mode == DeviceMode::Application) {
        return code == 0x21 || code == 0xFF;
    }
    return code == 0x38 || code == 0x39 || code == 0x3B;
}

// Bound to one appearance of the device by its generation. Once the device has vanished, the
// handle's calls fail for good, even after the device is back, and the caller has to open the new
// path. The shared pointer keeps the core alive as long as the handle.
class VelmoraHandle final : public HidDevice {
public:
    VelmoraHandle(std::shared_ptr<BusCore> core, int generation, std::string path)
        : core_(std::move(core)), generation_(generation), path_(std::move(path)) {}

    std::string Path() const override { return path_; }
    std::optional<HidAttributes> GetAttributes() override { return core_->VelmoraAttributes(generation_); }
    std::optional<std::u16string> GetManufacturerString() override {
        return core_->VelmoraManufacturer(generation_);
    }
    std::optional<std::u16string> GetProductString() override { return core_->VelmoraProduct(generation_); }
    bool Write(const Report& report) override { return core_->VelmoraWrite(generation_, report); }
    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override {
        return core_->VelmoraRead(generation_, report, timeout);
    }

private:
    std::shared_ptr<BusCore> core_;
    int generation_;
    std::string path_;
};

// Looks its interface up by id on every call instead of keeping a reference, so an unplugged
// interface shows as a missing value or a failed call and not as a dangling pointer.
class UnrelatedHandle final : public HidDevice {
public:
    UnrelatedHandle(std::shared_ptr<BusCore> core, int id, std::string path)
        : core_(std::move(core)), id_(id), path_(std::move(path)) {}

    std::string Path() const override { return path_; }
    std::optional<HidAttributes> GetAttributes() override {
        const auto found = core_->FindInterface(id_);
        if (!found) {
            return std::nullopt;
        }
        return HidAttributes{found->info.vendorId, found->info.productId};
    }
    std::optional<std::u16string> GetManufacturerString() override {
        const auto found = core_->FindInterface(id_);
        if (!found || !found->info.manufacturer) {
            return std::nullopt;
        }
        return Utf16FromUtf8(*found->info.manufacturer);
    }
    std::optional<std::u16string> GetProductString() override {
        const auto found = core_->FindInterface(id_);
        if (!found || !found->info.product) {
            return std::nullopt;
        }
        return Utf16FromUtf8(*found->info.product);
    }
    bool Write(const Report&) override { return core_->UnrelatedWrite(id_); }
    ReadStatus Read(Report&, std::chrono::milliseconds timeout) override {
        return core_->UnrelatedRead(id_, timeout);
    }

private:
    std::shared_ptr<BusCore> core_;
    int id_;
    std::string path_;
};

}  // namespace

BusCore::BusCore(Clock& clock, Scenario scenario, DeviceSettings settings)
    : clock_(clock), settings_(std::move(settings)) {
    std::lock_guard lock(mutex_);
    LoadScenarioLocked(std::move(scenario));
    events_.clear();  // nobody was there to see the device's first appearance
}

// Expects the previous scenario's device and interfaces to be gone already, as ReplaceScenario
// sees to: AppearLocked does nothing while a device is present, and interfaces_ is only added to
// here. Recorded traffic, subscribers and the id counters carry over.
void BusCore::LoadScenarioLocked(Scenario scenario) {
    scenario_ = std::move(scenario);
    DeviceState state = InitialState(scenario_);
    stateError_.clear();
    stateFileUsable_ = false;
    if (scenario_.stateFile) {
        StateLoad loaded = LoadDeviceState(*scenario_.stateFile);
        if (loaded.state) {
            state = *loaded.state;
            stateFileUsable_ = true;
        } else if (loaded.missing) {
            // A file that does not exist yet may be created, so saving is allowed. Only a file
            // that is there but cannot be loaded keeps stateFileUsable_ false, and SaveLocked then
            // leaves it alone.
            stateFileUsable_ = true;
        } else {
            stateError_ = loaded.error;  // left as it is: it may hold something worth keeping
        }
    }
    device_ = std::make_unique<VirtualDevice>(state, settings_.unlockText);
    faults_ = FaultInjector(scenario_.faults);
    heldFault_.reset();
    timers_.clear();
    answers_.clear();
    exchanges_ = 0;
    refuseRemaining_ = 0;
    flapRemaining_ = 0;
    flapOut_ = false;
    // Raising both tokens voids returns and restarts that were scheduled before this load.
    ++comeBackToken_;
    ++restartToken_;
    masker_ = UnlockReportMasker();

    for (const UnrelatedInterface& info : scenario_.unrelated) {
        Interface item;
        item.id = nextInterfaceId_++;
        // Ids keep counting across scenarios, so a path is not used again for another interface
        // and a handle to an old one cannot reach a new one.
        item.path = kPathPrefix + info.name + "-" + std::to_string(item.id);
        item.info = info;
        interfaces_.push_back(std::move(item));
        events_.push_back({BusEvent::Kind::Arrival, interfaces_.back().path, false});
    }
    if (scenario_.present) {
        AppearLocked(state.mode);
    }
    SaveLocked();
}

// ---- time ----

void BusCore::ScheduleLocked(milliseconds at, std::function<void()> action) {
    // The time is absolute on clock_, not a delay. The action later runs with mutex_ held, so it
    // may call only Locked methods and must not take the mutex itself.
    timers_.emplace(at, std::move(action));
}

void BusCore::ApplyDueLocked() {
    if (closed_) {
        return;
    }
    const milliseconds now = clock_.Now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        // The action is moved out and erased before it runs, because it may schedule more work or
        // vanish the device. Work it adds for a time not after now still runs in this same loop,
        // as with a reenumerateMs of 0.
        auto action = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        action();
    }
}

void BusCore::Poll() {
    {
        std::lock_guard lock(mutex_);
        ApplyDueLocked();
    }
    DeliverEvents();
}

void BusCore::Close() {
    // The new generation makes open Velmora handles fail, and emptying interfaces_ does the same
    // for the others. closed_ keeps timers from running and the device from appearing again.
    // device_ itself stays, so the inspection methods still work.
    std::lock_guard lock(mutex_);
    closed_ = true;
    timers_.clear();
    answers_.clear();
    present_ = false;
    ++generation_;
    interfaces_.clear();
    events_.clear();
    subscribers_.clear();
}

// ---- presence ----

void BusCore::VanishLocked() {
    // Does nothing when the device is already out, so callers that must also cancel a pending
    // return or a flap do that themselves. Otherwise unread answers, a half-parsed command and a
    // held fault go with the device, and the new restart token voids a restart still waiting for
    // its answer to be read.
    if (!present_) {
        return;
    }
    present_ = false;
    ++generation_;
    answers_.clear();
    device_->ResetParser();
    heldFault_.reset();
    ++restartToken_;
    flapOut_ = false;
    events_.push_back({BusEvent::Kind::Removal, path_, true});
    path_.clear();
}

void BusCore::AppearLocked(DeviceMode mode) {
    if (present_ || closed_) {
        return;
    }
    // Compared before SetMode overwrites the old mode; otherwise the change would never be noticed
    // and the state file would keep the old one.
    const bool modeChanged = device_->State().mode != mode;
    device_->SetMode(mode);
    present_ = true;
    ++generation_;
    ++appearances_;
    shownMode_ = mode;
    // Every appearance gets a new number, so a path remembered from before a restart no longer
    // matches in Open, and the removal and arrival events carry different paths.
    path_ = std::string(kPathPrefix) + "velmora-" + std::to_string(appearances_);
    events_.push_back({BusEvent::Kind::Arrival, path_, true});
    if (modeChanged) {
        SaveLocked();
    }
}

void BusCore::ComeBackLocked(DeviceMode mode, milliseconds after) {
    // Only the latest scheduled return counts. A later one, a plug, an unplug or a new scenario
    // raises the token, and the older timer then finds a mismatch and does nothing.
    const int token = ++comeBackToken_;
    ScheduleLocked(clock_.Now() + after, [this, token, mode] {
        if (token == comeBackToken_) {
            AppearLocked(mode);
        }
    });
}

void BusCore::RestartLocked(DeviceMode mode) {
    // Vanishing comes first, so the removal is queued before the arrival and the old handles are
    // dead before the mode changes. The device then stays out for reenumerateMs.
    VanishLocked();
    // The firmware that will run is the state from now on, also for the state file.
    if (device_->State().mode != mode) {
        device_->SetMode(mode);
        SaveLocked();
    }
    ComeBackLocked(mode, milliseconds(scenario_.reenumerateMs));
}

bool BusCore::LiveLocked(int generation) const {
    return !closed_ && present_ && generation == generation_;
}

// ---- platform ----

std::vector<std::string> BusCore::Enumerate() {
    // The order of the list is part of the simulation: scenario interfaces marked as before, then
    // the device, then the remaining and the hand-plugged ones. A caller that takes the first
    // match can thus be tested with others ahead of it.
    std::vector<std::string> paths;
    {
        std::lock_guard lock(mutex_);
        ApplyDueLocked();
        bool listed = false;
        if (present_) {
            // Enumeration faults are looked up only while the device is present, so listings made
            // during a restart do not reach the injector. A fault found here already affects this
            // listing.
            if (const auto fault = faults_.OnEnumeration(shownMode_)) {
                ArmEnumerationFaultLocked(*fault);
            }
            if (flapRemaining_ > 0) {
                // With a count of 1, flapRemaining_ starts at 2: this listing takes the device out
                // and leaves 1, the next brings it back under a new path and leaves 0, and the one
                // after is normal.
                --flapRemaining_;
                const DeviceMode mode = shownMode_;
                VanishLocked();
                // Set after VanishLocked, which clears it. In the other order the next listing
                // would not know that it has to bring the device back.
                flapOut_ = true;
                flapMode_ = mode;
            } else if (refuseRemaining_ > 0) {
                // A refused listing only leaves the path out. The device stays present, and
                // handles already open keep working.
                --refuseRemaining_;
            } else {
                listed = true;
            }
        } else if (flapOut_) {
            --flapRemaining_;
            flapOut_ = false;
            AppearLocked(flapMode_);
            listed = true;
        }
        for (const Interface& item : interfaces_) {
            if (!item.plugged && item.info.before) {
                paths.push_back(item.path);
            }
        }
        if (listed) {
            paths.push_back(path_);
        }
        for (const Interface& item : interfaces_) {
            if (item.plugged || !item.info.before) {
                paths.push_back(item.path);
            }
        }
    }
    DeliverEvents();
    return paths;
}

std::unique_ptr<HidDevice> BusCore::Open(const std::string& path) {
    std::unique_ptr<HidDevice> handle;
    {
        // Returns null when no current path matches. shared_from_this requires the core to be
        // owned by a shared_ptr. Enumeration faults are not consulted, so a known path opens even
        // while listings leave it out.
        std::lock_guard lock(mutex_);
        ApplyDueLocked();
        if (present_ && path == path_) {
            handle = std::make_unique<VelmoraHandle>(shared_from_this(), generation_, path_);
        } else {
            for (const Interface& item : interfaces_) {
                if (item.path == path) {
                    handle = std::make_unique<UnrelatedHandle>(shared_from_this(), item.id, item.path);
                    break;
                }
            }
        }
    }
    DeliverEvents();
    return handle;
}

std::u16string BusCore::VelmoraManufacturerLocked() const {
    return Utf16FromUtf8(scenario_.manufacturer.value_or(settings_.manufacturer));
}

std::optional<HidAttributes> BusCore::VelmoraAttributes(int generation) {
    std::lock_guard lock(mutex_);
    if (!LiveLocked(generation)) {
        return std::nullopt;
    }
    return HidAttributes{kVelmoraVendorId, kVelmoraProductId};
}

std::optional<std::u16string> BusCore::VelmoraManufacturer(int generation) {
    std::lock_guard lock(mutex_);
    if (!LiveLocked(generation)) {
        return std::nullopt;
    }
    return VelmoraManufacturerLocked();
}

std::optional<std::u16string> BusCore::VelmoraProduct(int generation) {
    std::lock_guard lock(mutex_);
    if (!LiveLocked(generation)) {
        return std::nullopt;
    }
    // Uses the mode the device appeared with, so the product name stays the same for the whole
    // life of a handle.
    return Utf16FromUtf8(shownMode_ == DeviceMode::Application ? kApplicationProduct
                                                               : kBootloaderProduct);
}

// ---- reports ----

void BusCore::RecordLocked(bool toDevice, const Report& report) {
    if (traffic_.size() >= kMaxTrafficRecords) {
        traffic_.pop_front();
    }
    traffic_.push_back({clock_.Now(), toDevice, toDevice ? masker_.MaskWritten(report) : report});
}

Report BusCore::GarbageLocked() {
    Report report{};
    // Byte 0 stays zero, as VelmoraRead also sets it in every report it hands out; only the rest
    // is random.
    for (std::size_t i = 1; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(random_() & 0xFF);
    }
    return report;
}

void BusCore::ArmEnumerationFaultLocked(const Fault& fault) {
    if (fault.kind == FaultKind::RefuseEnumerate) {
        // Refusals add up when another such fault strikes, while a flap starts its count afresh.
        refuseRemaining_ += fault.count;
    } else {
        flapRemaining_ = 2 * fault.count;  // out, back, out, back...
    }
}

bool BusCore::VelmoraWrite(int generation, const Report& report) {
    milliseconds cost{0};
    {
        std::lock_guard lock(mutex_);
        ApplyDueLocked();
        if (!LiveLocked(generation)) {
            return false;
        }
        // Counted and recorded before any fault is applied, so reports that a fault then swallows
        // still show in the traffic and move the injector's count on.
        ++exchanges_;
        RecordLocked(true, report);
        cost = milliseconds(scenario_.usbMs);
        const ParsedReport parsed = device_->Parse(report);
        std::optional<Fault> fault = faults_.OnReport(exchanges_, parsed.point, shownMode_);
        const bool immediate = fault && (fault->kind == FaultKind::Vanish ||
                                         fault->kind == FaultKind::VanishFor ||
                                         fault->kind == FaultKind::RefuseEnumerate ||
                                         fault->kind == FaultKind::Flap);
        // A command may span several reports. A fault on the answer or the execution has nothing
        // to act on until the command is complete, so it waits in heldFault_; a newer one replaces
        // it. If the completing report brings a fault of its own, that one counts and the held one
        // is dropped.
        if (fault && !immediate && !parsed.command) {
            heldFault_ = fault;  // strikes the command this report belongs to, at its end
            fault.reset();
        } else if (!fault && parsed.command && heldFault_) {
            fault = heldFault_;
        }
        if (parsed.command) {
            heldFault_.reset();
        }

        if (fault && fault->kind == FaultKind::Vanish) {
            VanishLocked();
        } else if (fault && fault->kind == FaultKind::VanishFor) {
            const DeviceMode mode = shownMode_;
            VanishLocked();
            ComeBackLocked(mode, milliseconds(fault->durationMs));
        } else {
            if (fault && (fault->kind == FaultKind::RefuseEnumerate || fault->kind == FaultKind::Flap)) {
                // The fault concerns later listings only, so it is armed and then cleared, and the
                // command in this report is carried out as usual.
                ArmEnumerationFaultLocked(*fault);
                fault.reset();
            }
            if (parsed.command && CarryLocked(*parsed.command, fault)) {
                cost += milliseconds(scenario_.pageMs);
            }
        }
    }
    DeliverEvents();
    // The time passes with the mutex released, so other threads can use the bus meanwhile. With
    // usbMs 1 and pageMs 20, a report that completes a page write costs 21 ms and any other 1 ms.
    // The result is true even if the device vanished during this report; the next call on the
    // handle fails.
    clock_.SleepFor(cost);
    return true;
}

// Carries out one command under a fault (or none); true when a page was written.
bool BusCore::CarryLocked(const Command& command, const std::optional<Fault>& fault) {
    // Runs from VelmoraWrite, and again from a timer for a late command without an answer. In the
    // second case the time is read anew, so reactions count from when the command really runs.
    const milliseconds now = clock_.Now();
    const bool answers = AnswersCommand(device_->State().mode, command.code);
    if (!fault) {
        return ApplyReactionLocked(device_->Execute(command), now);
    }
    switch (fault->kind) {
        case FaultKind::Swallow: {
            if (!answers) {
                return false;  // the command itself is lost
            }
            // An answered command does take effect and only its answer is lost, so a caller that
            // repeats it meets a device whose state may already have changed.
            Reaction reaction = device_->Execute(command);
            reaction.answer.reset();
            return ApplyReactionLocked(reaction, now);
        }
        case FaultKind::Late: {
            const milliseconds late(fault->durationMs);
            if (answers) {
                return ApplyReactionLocked(device_->Execute(command), now + late);
            }
            // Without an answer to delay, the execution itself is late. The generation ties it to
            // this appearance: a command still pending when the device vanishes must not reach the
            // device after its return. No page time is charged to the write.
            const int generation = generation_;
            ScheduleLocked(now + late, [this, generation, command] {
                if (LiveLocked(generation)) {
                    CarryLocked(command, std::nullopt);
                }
            });
            return false;
        }
        case FaultKind::Status:
            return ApplyReactionLocked(device_->ExecuteWithStatus(command, fault->status), now);
        case FaultKind::Garbage: {
            Reaction reaction = device_->Execute(command);
            // Restart, state change and page time are kept from the real reaction; only the
            // contents of the answer are replaced.
            const bool written = ApplyReactionLocked(
                {reaction.answer ? std::optional<Report>(GarbageLocked()) : std::nullopt,
                 reaction.restartTo, reaction.restartAfterAnswer, reaction.stateChanged,
                 reaction.pageWritten},
                now);
            if (!reaction.answer) {
                answers_.push_back({GarbageLocked(), now, std::nullopt});  // unasked for
            }
            return written;
        }
        default:
            return ApplyReactionLocked(device_->Execute(command), now);
    }
}

bool BusCore::ApplyReactionLocked(const Reaction& reaction, milliseconds dueAt) {
    if (reaction.stateChanged) {
        SaveLocked();
    }
    if (reaction.answer) {
        std::optional<DeviceMode> after;
        // The restart has to wait for the answer, because vanishing empties the queue. Reading the
        // answer restarts at once; the timer is the fallback. For an answer due at 1000 ms it is
        // set for 1100 ms, and a read at 1040 ms restarts then and makes the timer's token stale.
        if (reaction.restartTo && reaction.restartAfterAnswer) {
            after = reaction.restartTo;
            const int token = ++restartToken_;
            const DeviceMode mode = *reaction.restartTo;
            ScheduleLocked(dueAt + kRestartGrace, [this, token, mode] {
                if (token == restartToken_) {
                    RestartLocked(mode);
                }
            });
        }
        answers_.push_back({*reaction.answer, dueAt, after});
        if (reaction.restartTo && !reaction.restartAfterAnswer) {
            RestartLocked(*reaction.restartTo);
        }
    } else if (reaction.restartTo) {
        RestartLocked(*reaction.restartTo);
    }
    return reaction.pageWritten;
}

ReadStatus BusCore::VelmoraRead(int generation, Report& report, milliseconds timeout) {
    milliseconds deadline{0};
    {
        std::lock_guard lock(mutex_);
        // The deadline is fixed once, so waking early for other work does not lengthen the
        // timeout. A negative timeout counts as zero.
        deadline = clock_.Now() + std::max(timeout, milliseconds(0));
    }
    for (;;) {
        milliseconds wait{0};
        std::optional<ReadStatus> result;
        {
            std::lock_guard lock(mutex_);
            ApplyDueLocked();
            const milliseconds now = clock_.Now();
            if (!LiveLocked(generation)) {
                // The order of these checks matters: a vanished device fails even with time left,
                // and a due answer is returned even when the deadline has passed, so a timeout of
                // zero still collects it. Only the front of the queue is looked at, so a late
                // answer holds back those behind it.
                result = ReadStatus::Failed;
            } else if (!answers_.empty() && answers_.front().dueAt <= now) {
                // A copy, since RestartLocked below empties the queue. The report is handed out
                // before the restart, so this read succeeds and the next one on the same handle
                // fails.
                QueuedAnswer answer = answers_.front();
                answers_.pop_front();
                answer.report[0] = 0;
                report = answer.report;
                RecordLocked(false, answer.report);
                if (answer.restartAfter) {
                    RestartLocked(*answer.restartAfter);
                }
                result = ReadStatus::Ok;
                wait = milliseconds(scenario_.usbMs);
            } else if (now >= deadline) {
                result = ReadStatus::TimedOut;
            } else {
                // Wake when the answer is due, when something else is due, or at the deadline.
                wait = deadline - now;
                if (!answers_.empty()) {
                    // The sleep ends at the earliest of the three times: with 500 ms to the
                    // deadline, an answer due in 200 and a timer in 50, it sleeps 50 ms and looks
                    // again. Sleeping past a timer would delay a restart that should end this
                    // read.
                    wait = std::min(wait, answers_.front().dueAt - now);
                }
                if (!timers_.empty()) {
                    wait = std::min(wait, timers_.begin()->first - now);
                }
            }
        }
        DeliverEvents();
        if (result == ReadStatus::Ok) {
            clock_.SleepFor(wait);  // the answer's own transfer time
        }
        if (result) {
            return *result;
        }
        clock_.SleepFor(wait);
    }
}

// ---- unrelated interfaces ----

std::optional<BusCore::Interface> BusCore::FindInterface(int id) {
    // Returns a copy, because the interface may be erased as soon as the mutex is released.
    std::lock_guard lock(mutex_);
    for (const Interface& item : interfaces_) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

bool BusCore::UnrelatedWrite(int id) {
    return FindInterface(id).has_value();  // taken and ignored, as a keyboard takes its LEDs
}

ReadStatus BusCore::UnrelatedRead(int id, milliseconds timeout) {
    if (!FindInterface(id)) {
        return ReadStatus::Failed;
    }
    clock_.SleepFor(timeout);  // nobody types on a virtual keyboard
    // Checked again after the sleep, because the interface may have been unplugged meanwhile.
    return FindInterface(id) ? ReadStatus::TimedOut : ReadStatus::Failed;
}

// ---- events ----

int BusCore::Subscribe(VirtualBus::EventHandler handler) {
    std::lock_guard lock(mutex_);
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->id = nextSubscriberId_++;
    subscriber->handler = std::move(handler);
    subscribers_.push_back(subscriber);
    return subscriber->id;
}

void BusCore::Unsubscribe(int id) {
    // A delivery on another thread finishes first, so the handler never runs after this returns.
    std::unique_lock<std::mutex> delivery;
    // A handler may unsubscribe from within its own delivery. That thread already holds
    // deliveryMutex_ and would block on itself, so it skips the lock. Elsewhere deliveryMutex_ is
    // taken before mutex_, the same order as in DeliverEvents.
    if (deliveringThread_.load() != std::this_thread::get_id()) {
        delivery = std::unique_lock(deliveryMutex_);
    }
    std::lock_guard lock(mutex_);
    for (auto& subscriber : subscribers_) {
        if (subscriber->id == id) {
            // A delivery works on a copy of the list, so erasing alone would not stop it. The flag
            // makes a running loop skip a subscriber that a handler has just removed.
            subscriber->active = false;
        }
    }
    std::erase_if(subscribers_, [id](const auto& subscriber) { return subscriber->id == id; });
}

void BusCore::DeliverEvents() {
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        if (deliveringThread_.load() == self) {
            return;  // called from a handler: the delivery loop below picks the events up
        }
        std::unique_lock delivery(deliveryMutex_, std::try_to_lock);
        if (!delivery.owns_lock()) {
            return;  // another thread delivers, and looks at the queue again before it stops
        }
        struct Delivering {
            std::atomic<std::thread::id>& thread;
            Delivering(std::atomic<std::thread::id>& t, std::thread::id id) : thread(t) { thread = id; }
            ~Delivering() { thread = std::thread::id(); }
        };
        {
            Delivering delivering(deliveringThread_, self);
            for (;;) {
                std::vector<BusEvent> events;
                std::vector<std::shared_ptr<Subscriber>> subscribers;
                {
                    std::lock_guard lock(mutex_);
                    if (events_.empty()) {
                        break;
                    }
                    // Events and subscribers are taken out under the mutex, but the handlers run
                    // without it, so they may call the bus. Events they cause land in events_ and
                    // are delivered by the next round, in order.
                    events.swap(events_);
                    subscribers = subscribers_;
                }
                for (const BusEvent& event : events) {
                    for (const auto& subscriber : subscribers) {
                        if (subscriber->active) {
                            subscriber->handler(event);
                        }
                    }
                }
            }
        }
        delivery.unlock();
        std::lock_guard lock(mutex_);
        // Another thread may have queued an event after the inner loop found none, and given up
        // because the delivery lock was still held. Looking again after the unlock keeps that
        // event from being left behind.
        if (events_.empty()) {
            return;
        }
    }
}

// ---- the operator's hand ----

void BusCore::PlugDevice() {
    {
        // A device already present is left as it is. Otherwise it starts in its power-on mode,
        // which need not be the mode it vanished in.
        std::lock_guard lock(mutex_);
        ApplyDueLocked();
        if (!present_) {
            ++comeBackToken_;  // a pending return is overtaken by the plug
            flapOut_ = false;
            flapRemaining_ = 0;
            AppearLocked(device_->PowerOnMode());
        }
    }
    DeliverEvents();
}

void BusCore::UnplugDevice() {
    {
        std::lock_guard lock(mutex_);
        ApplyDueLocked();
        ++comeBackToken_;  // unplugged while restarting: it does not come back by itself
        flapOut_ = false;
        flapRemaining_ = 0;
        VanishLocked();
    }
    DeliverEvents();
}

void BusCore::PlugUnrelated() {
    {
        std::lock_guard lock(mutex_);
        Interface item;
        item.id = nextInterfaceId_++;
        item.path = std::string(kPathPrefix) + "keyboard-" + std::to_string(item.id);
        item.info.name = "keyboard";
        item.info.vendorId = kKeyboardVendorId;
        item.info.productId = kKeyboardProductId;
        item.info.manufacturer = kKeyboardManufacturer;
        item.info.product = kKeyboardProduct;
        item.info.before = false;
        item.plugged = true;
        ++keyboardsPlugged_;
        // Copied rather than moved, because the event below still needs the path.
        interfaces_.push_back(item);
        events_.push_back({BusEvent::Kind::Arrival, item.path, false});
    }
    DeliverEvents();
}

void BusCore::UnplugUnrelated() {
    {
        std::lock_guard lock(mutex_);
        // The keyboard plugged last; without one, the scenario's last interface.
        auto found = std::find_if(interfaces_.rbegin(), interfaces_.rend(),
                                  [](const Interface& item) { return item.plugged; });
        if (found == interfaces_.rend() && !interfaces_.empty()) {
            found = interfaces_.rbegin();
        }
        if (found != interfaces_.rend()) {
            events_.push_back({BusEvent::Kind::Removal, found->path, false});
            // A reverse iterator's base lies one past its element, so the step comes first: for
            // the element at index 1, found.base() is index 2 and std::next(found).base() is index
            // 1. The event above is queued first because the path goes with the element.
            interfaces_.erase(std::next(found).base());
        }
    }
    DeliverEvents();
}

void BusCore::ReplaceScenario(Scenario scenario) {
    {
        std::lock_guard lock(mutex_);
        // The removals are queued before the new scenario's arrivals, and all under one lock, so
        // no other call sees the bus half replaced.
        VanishLocked();
        for (const Interface& item : interfaces_) {
            events_.push_back({BusEvent::Kind::Removal, item.path, false});
        }
        interfaces_.clear();
        LoadScenarioLocked(std::move(scenario));
    }
    DeliverEvents();
}

// ---- inspection ----

std::vector<TrafficRecord> BusCore::Traffic() const {
    std::lock_guard lock(mutex_);
    return {traffic_.begin(), traffic_.end()};
}

void BusCore::ClearTraffic() {
    std::lock_guard lock(mutex_);
    traffic_.clear();
}

bool BusCore::DevicePresent() const {
    std::lock_guard lock(mutex_);
    return present_;
}

std::string BusCore::DevicePath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

DeviceMode BusCore::Mode() const {
    std::lock_guard lock(mutex_);
    // The device's own state, which RestartLocked changes before the device is back: during a
    // restart into the bootloader this already says bootloader, while DevicePresent is false and
    // DevicePath is empty.
    return device_->State().mode;
}

std::uint16_t BusCore::FirmwareVersion() const {
    std::lock_guard lock(mutex_);
    return device_->State().version;
}

FlashBlock BusCore::Block(int number) const {
    std::lock_guard lock(mutex_);
    // The access is range-checked and throws for a number outside the flash; a negative one
    // becomes a huge index and throws too.
    return device_->State().flash.at(static_cast<std::size_t>(number));
}

void BusCore::SetBlock(int number, const FlashBlock& data) {
    std::lock_guard lock(mutex_);
    device_->SetBlock(number, data);
    SaveLocked();
}

std::vector<Report> BusCore::TextCommands() const {
    std::lock_guard lock(mutex_);
    return device_->TextCommands();
}

int BusCore::BootloaderRequests() const {
    std::lock_guard lock(mutex_);
    return device_->BootloaderRequests();
}

bool BusCore::ImageComplete() const {
    std::lock_guard lock(mutex_);
    return device_->State().imageComplete;
}

void BusCore::SaveLocked() {
    if (!scenario_.stateFile || !stateFileUsable_) {
        // Returns without touching stateError_, so the reason why the file could not be loaded
        // stays readable through StateFileError.
        return;
    }
    if (SaveDeviceState(*scenario_.stateFile, device_->State())) {
        stateError_.clear();
    } else {
        stateError_ = "cannot write the device state file " + *scenario_.stateFile;
    }
}

bool BusCore::SaveState() const {
    std::lock_guard lock(mutex_);
    // False also means that there was nothing to write to: no state file in the scenario, or one
    // that could not be loaded and is left untouched.
    if (!scenario_.stateFile || !stateFileUsable_) {
        return false;
    }
    if (!SaveDeviceState(*scenario_.stateFile, device_->State())) {
        stateError_ = "cannot write the device state file " + *scenario_.stateFile;
        return false;
    }
    return true;
}

std::string BusCore::StateFileError() const {
    std::lock_guard lock(mutex_);
    return stateError_;
}

}  // namespace tarnwick::sim
