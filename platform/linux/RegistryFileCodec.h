// The score record file's text encodings: UTF-8 checked, UTF-16LE read as the registry editor
// exports it, and REG_SZ data (UTF-16LE with a terminating NUL) to and from UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

// Well-formed UTF-8: no cut, overlong or surrogate sequence, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// What the registry editor exports, as UTF-8. An odd last byte (a cut file) is left out; a lone
// surrogate comes out as a sequence IsUtf8 refuses, so whatever holds one does not parse.
std::string Utf16LeToUtf8(std::string_view bytes);

// REG_SZ data for the text; nothing when the text is not well-formed UTF-8.
std::optional<std::vector<std::uint8_t>> Utf8ToRegSz(std::string_view text);

// The text of REG_SZ data when "text" gives back exactly these bytes: one NUL at the end, valid
// UTF-16, no line breaks. Nothing otherwise.
std::optional<std::string> RegSzToUtf8(const std::vector<std::uint8_t>& data);

}  // namespace platform::detail
