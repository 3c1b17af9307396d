#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_platform.h"

namespace tarnwick::test {

// What the fake device does after one written report.
struct Reaction {
    enum class Kind {
        Answer,  // the answer is waiting at once
        Late,    // the answer misses the read wait that follows; it has arrived (ahead of any
                 // answer to a later request) by the next read that waits
        Silent,  // no answer
    };
    Kind kind = Kind::Silent;
    Report answer{};
};

Reaction AnswerWith(std::initializer_list<std::uint8_t> payload);  // bytes 1, 2, ...
Reaction LateAnswerWith(std::initializer_list<std::uint8_t> payload);
Reaction NoAnswer();

// One scripted interface. Its state is shared with the handles opened on it, so a test can look
// at it after the handles are gone. Nothing here sleeps: a read "waits" by counting.
struct FakeInterface {
    std::string path;
    std::string location;  // where the listing says it sits
    std::optional<HidAttributes> attributes;
    std::optional<std::u16string> manufacturer;  // nothing: the string cannot be read
    std::optional<std::u16string> product;
    bool openable = true;

    // Behaviour.
    std::deque<Reaction> reactions;  // one per written report, in order; then Silent
    std::deque<Report> ready;        // input reports waiting to be read
    std::vector<bool> writeResults;  // result of write n (from 0); true past the end
    bool readsFail = false;

    // Record.
    std::vector<Report> written;
    std::vector<std::chrono::milliseconds> readTimeouts;  // of every read, 0 ms polls included
    int opens = 0;
    int openHandles = 0;
    int stringReads = 0;

    // Internal.
    std::vector<std::pair<int, Report>> scheduled;  // (due at wait n, report)
    int waits = 0;
};

class FakePlatform final : public HidPlatform {
public:
    std::shared_ptr<FakeInterface> Add(FakeInterface interface);
    // A Velmora interface with the given strings.
    std::shared_ptr<FakeInterface> AddVelmora(
        const std::string& path, const std::u16string& product,
        const std::u16string& manufacturer = u"www.velmora.com", const std::string& location = "");
    void Remove(const std::string& path);

    std::vector<HidInterface> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;

    // Handles open on any interface at the moment of each Open call.
    std::vector<int> handlesOpenAtOpen;
    std::vector<std::string> openedPaths;

private:
    int OpenHandles() const;
    std::vector<std::shared_ptr<FakeInterface>> interfaces_;
};

// A report: byte 0 = 0, then the given bytes from byte 1.
Report MakeReport(std::initializer_list<std::uint8_t> payload);

}  // namespace tarnwick::test
