# Writes a C++ source that holds the bytes of IMAGE and defines
# tarnwick::EmbeddedFirmwareScript(). Run as: cmake -DIMAGE=... -DOUTPUT=... -P embed_firmware.cmake
if(NOT IMAGE OR NOT OUTPUT)
  message(FATAL_ERROR "embed_firmware.cmake needs IMAGE and OUTPUT")
endif()

file(READ "${IMAGE}" hex HEX)
file(SIZE "${IMAGE}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "firmware image ${IMAGE} is empty")
endif()

# Sixteen bytes per source line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp"
"// Generated from the firmware image at build time; do not edit.
#include <string_view>

#include \"update/firmware_script.h\"

namespace tarnwick {
namespace {

const unsigned char kImage[${size}] = {
    ${bytes}
};

}  // namespace

std::string_view EmbeddedFirmwareScript() {
    return std::string_view(reinterpret_cast<const char*>(kImage), sizeof kImage);
}

}  // namespace tarnwick
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
