// Byte strings of the Tbit Bluetooth stack: frames, payloads, item values.
#pragma once

#include <cstdint>
#include <vector>

namespace mobrix::tbit {

using Bytes = std::vector<std::uint8_t>;

}  // namespace mobrix::tbit
