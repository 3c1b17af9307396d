/*
 * Simulates HID hardware in memory: the platform keeps shared interface records, and a handle
 * opened on one works directly on that record. A write is logged and takes the next scripted
 * reaction, which may queue an answer at once, schedule it for a later wait or leave nothing; a
 * read then takes from the front of the queue. Time is a count of reads with a timeout above zero.
 * Because handles share ownership of the record, a handle still works after its interface has been
 * removed from the platform.
 */
#include "fake_hid.h"

#include <algorithm>

namespace tarnwick::test {

namespace {

class FakeDevice final : public HidDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeInterface> state) : state_(std::move(state)) {
        // Balanced by the destructor, so the count equals the live handles and shows one that is
        // kept too long.
        ++state_->openHandles;
    }
    ~FakeDevice() override { --state_->openHandles; }

    std::string Path() const override { return state_->path; }
    std::optional<HidAttributes> GetAttributes() override { return state_->attributes; }
    std::optional<std::u16string> GetManufacturerString() override {
        // Counted before the result is looked at, so asking for an unreadable string counts too.
        ++state_->stringReads;
        return state_->manufacturer;
    }
    std::optional<std::u16string> GetProductString() override {
        ++state_->stringReads;
        return state_->product;
    }

    bool Write(const Report& report) override {
        FakeInterface& s = *state_;
        const std::size_t index = s.written.size();
        s.written.push_back(report);
        // A failed write stays in the log but uses up no reaction: with writeResults {true,
        // false}, the second write returns false and the third takes the second reaction.
        if (index < s.writeResults.size() && !s.writeResults[index]) {
            return false;
        }
        if (s.reactions.empty()) {
            return true;
        }
        const Reaction reaction = s.reactions.front();
        s.reactions.pop_front();
        // Silent matches neither branch. For Late with waits at 0, the due number is 2: the next
        // waiting read raises waits to 1 and misses it, the one after reaches 2.
        if (reaction.kind == Reaction::Kind::Answer) {
            s.ready.push_back(reaction.answer);
        } else if (reaction.kind == Reaction::Kind::Late) {
            // Not there during the next wait (the request's own read), there by the one after.
            s.scheduled.emplace_back(s.waits + 2, reaction.answer);
        }
        return true;
    }

    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override {
        FakeInterface& s = *state_;
        // Logged ahead of the failure check, so failed reads leave their timeout here as well.
        s.readTimeouts.push_back(timeout);
        if (s.readsFail) {
            return ReadStatus::Failed;
        }
        // A 0 ms poll does not advance the count, so it sees only what is already in the ready
        // queue.
        if (timeout.count() > 0) {
            // A waiting read lets time pass: late answers that are due by now were sent before
            // any answer queued since, so they come first.
            ++s.waits;
            // Gathered first and inserted as one block, because pushing them to the front singly
            // would reverse their order.
            std::deque<Report> arrived;
            for (auto it = s.scheduled.begin(); it != s.scheduled.end();) {
                if (it->first <= s.waits) {
                    arrived.push_back(it->second);
                    it = s.scheduled.erase(it);
                } else {
                    ++it;
                }
            }
            s.ready.insert(s.ready.begin(), arrived.begin(), arrived.end());
        }
        if (s.ready.empty()) {
            return ReadStatus::TimedOut;
        }
        report = s.ready.front();
        s.ready.pop_front();
        return ReadStatus::Ok;
    }

private:
    std::shared_ptr<FakeInterface> state_;
};

Report PayloadReport(std::initializer_list<std::uint8_t> payload) {
    Report report{};
    // Byte 0 stays zero: {0x10, 0x20} gives 0, 0x10, 0x20, then zeros. The payload must be at
    // least one byte shorter than the report.
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

}  // namespace

Report MakeReport(std::initializer_list<std::uint8_t> payload) {
    return PayloadReport(payload);
}

Reaction AnswerWith(std::initializer_list<std::uint8_t> payload) {
    return Reaction{Reaction::Kind::Answer, PayloadReport(payload)};
}

Reaction LateAnswerWith(std::initializer_list<std::uint8_t> payload) {
    return Reaction{Reaction::Kind::Late, PayloadReport(payload)};
}

Reaction NoAnswer() {
    return Reaction{Reaction::Kind::Silent, Report{}};
}

std::shared_ptr<FakeInterface> FakePlatform::Add(FakeInterface interface) {
    interfaces_.push_back(std::make_shared<FakeInterface>(std::move(interface)));
    // The caller gets the very record in the list, so a test can change the script after adding
    // it.
    return interfaces_.back();
}

std::shared_ptr<FakeInterface> FakePlatform::AddVelmora(const std::string& path,
                                                        const std::u16string& product,
                                                        const std::u16string& manufacturer,
                                                        const std::string& location) {
    FakeInterface interface;
    interface.path = path;
    interface.location = location;
    interface.attributes = HidAttributes{0x04B4, 0xE006};
    interface.manufacturer = manufacturer;
    interface.product = product;
    return Add(std::move(interface));
}

void FakePlatform::Remove(const std::string& path) {
    std::erase_if(interfaces_, [&path](const auto& i) { return i->path == path; });
}

std::vector<HidInterface> FakePlatform::Enumerate() {
    std::vector<HidInterface> listed;
    for (const auto& interface : interfaces_) {
        listed.push_back({interface->path, interface->location, interface->attributes});
    }
    return listed;
}

std::unique_ptr<HidDevice> FakePlatform::Open(const std::string& path) {
    // Both logs are written before the lookup: refused and unknown paths are recorded too, and the
    // handle about to be made is not in the count.
    handlesOpenAtOpen.push_back(OpenHandles());
    openedPaths.push_back(path);
    for (const auto& interface : interfaces_) {
        if (interface->path == path) {
            if (!interface->openable) {
                return nullptr;
            }
            ++interface->opens;
            return std::make_unique<FakeDevice>(interface);
        }
    }
    return nullptr;
}

int FakePlatform::OpenHandles() const {
    int open = 0;
    for (const auto& interface : interfaces_) {
        open += interface->openHandles;
    }
    return open;
}

}  // namespace tarnwick::test
