/*
 * Shared last step of the platform readers: it judges how many bytes arrived and words the
 * refusal.
 */
#include "device/regular_file.h"

namespace tarnwick::regular_file {

std::string LargerThan(std::size_t limit) {
    return "larger than " + std::to_string(limit) + " bytes";
}

RegularFileText Finish(std::string text, std::size_t filled, std::size_t limit) {
    RegularFileText result;
    if (filled > limit) {
        result.tooLarge = true;
        result.error = LargerThan(limit);
        return result;
    }
    // Drops the unused tail; zero bytes read still gives a present, empty text.
    text.resize(filled);
    result.text = std::move(text);
    return result;
}

}  // namespace tarnwick::regular_file
