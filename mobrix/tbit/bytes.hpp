// Byte strings of the Tbit Bluetooth stack: frames, payloads, item values.
//
// The whole stack lives in namespace mobrix::tbit. Its names keep the box protocol's spelling
// (Command, Location, Controller, DeviceData, ...), which would clash with the framework's own
// records in mobrix; the namespace keeps them apart without prefixes.
#pragma once

#include <cstdint>
#include <vector>

namespace mobrix::tbit {

using Bytes = std::vector<std::uint8_t>;

}  // namespace mobrix::tbit
