// Reply classes ("command keys") that the status report parser (DeviceData::bikeState) gives a
// reply, and the project-type families whose item layouts it knows.
#pragma once

#include <cstdint>

namespace mobrix::tbit {

inline constexpr std::uint32_t Connect_Key = 0x10;
inline constexpr std::uint32_t Unlock_Key = 0x20;
inline constexpr std::uint32_t Lock_Key = 0x30;
inline constexpr std::uint32_t GetMsg_Key = 0x40;
inline constexpr std::uint32_t Update_Key = 0x50;
inline constexpr std::uint32_t Control_Key = 0x60;
inline constexpr std::uint32_t Lock_207_Key = 0x70;

// Layout families of the box project types: 207; 206 with 100 and 300; 205 with 209. Any other
// project type has none: its replies are walked but change nothing.
enum class TbitFamily { none, family207, family206, family205 };

constexpr TbitFamily tbitFamilyOf(std::int32_t projectType) {
  switch (projectType) {
    case 207:
      return TbitFamily::family207;
    case 206:
    case 100:
    case 300:
      return TbitFamily::family206;
    case 205:
    case 209:
      return TbitFamily::family205;
    default:
      return TbitFamily::none;
  }
}

}  // namespace mobrix::tbit
