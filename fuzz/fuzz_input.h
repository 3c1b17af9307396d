#pragma once

// Splits a fuzzer's input into the values a target asks for. Integers come from the front,
// little end first; a value asked for after the input ran out is zero, and a length is never more
// than what is left. The same input always gives the same values in the same order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwick::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t remaining_bytes() const { return size_; }

    bool ConsumeBool() { return (ConsumeIntegral<std::uint8_t>() & 1) != 0; }

    template <typename T>
    T ConsumeIntegral() {
        static_assert(std::is_integral_v<T>);
        using Unsigned = std::make_unsigned_t<T>;
        Unsigned value = 0;
        for (std::size_t i = 0; i < sizeof(T) && size_ > 0; ++i) {
            value = static_cast<Unsigned>(value | (static_cast<Unsigned>(Take()) << (8 * i)));
        }
        return static_cast<T>(value);
    }

    // A value in [low, high]; low when the input ran out.
    template <typename T>
    T ConsumeIntegralInRange(T low, T high) {
        static_assert(std::is_integral_v<T>);
        if (high <= low) {
            return low;
        }
        const std::uint64_t span =
            static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
        // Only as many bytes as the span needs, so that small choices cost one byte.
        std::uint64_t raw = 0;
        for (int shift = 0; shift < 64 && (span >> shift) > 0 && size_ > 0; shift += 8) {
            raw |= static_cast<std::uint64_t>(Take()) << shift;
        }
        const std::uint64_t offset =
            span == std::numeric_limits<std::uint64_t>::max() ? raw : raw % (span + 1);
        return static_cast<T>(static_cast<std::uint64_t>(low) + offset);
    }

    template <typename T>
    std::vector<T> ConsumeBytes(std::size_t count) {
        static_assert(sizeof(T) == 1);
        count = std::min(count, size_);
        std::vector<T> bytes(count);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<T>(Take());
        }
        return bytes;
    }

    // A string of at most maxLength bytes, its length taken from the input first.
    std::string ConsumeRandomLengthString(std::size_t maxLength) {
        const std::size_t length = ConsumeIntegralInRange<std::size_t>(0, maxLength);
        const std::vector<char> bytes = ConsumeBytes<char>(length);
        return std::string(bytes.begin(), bytes.end());
    }

    std::string ConsumeRemainingBytesAsString() {
        const std::vector<char> bytes = ConsumeBytes<char>(size_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::uint8_t Take() {
        const std::uint8_t byte = *data_;
        ++data_;
        --size_;
        return byte;
    }

    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace tarnwick::fuzz
