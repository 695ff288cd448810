// What the score record file's parts share: the key it holds, the largest record read, the copies kept.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The one key the file holds, relative to HKEY_CURRENT_USER.
inline constexpr std::string_view kRecordKeyPath = "Software\\Telquarin\\QX-Nembrolix\\Vortrane";
// Far beyond any record the game writes (five values take under 200 bytes).
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;
// Copies of replaced records that stay beside the record, the most recent ones.
inline constexpr int kKeptRecordCopies = 3;

}  // namespace platform
