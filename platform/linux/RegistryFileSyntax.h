// The score record file's export syntax: a record read from its text in one pass, each line on
// its own, and written back.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/RegistryFileRecord.h"

namespace platform::detail {

// The record a file's bytes hold: UTF-8 (with or without a BOM) or UTF-16LE with a BOM, with LF
// or CRLF. A line that does not parse makes only the value it names unreadable.
Record ParseRecord(std::string_view text);

// The whole file for the readable values: header, key line, one line a value (hex lists wrapped
// over several), UTF-8 with LF.
std::string FormatRecord(const RecordValues& values);

}  // namespace platform::detail
