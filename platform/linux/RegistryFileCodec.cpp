// The score record file's text encodings: UTF-8 checked, UTF-16LE read as the registry editor
// exports it, and REG_SZ data (UTF-16LE with a terminating NUL) to and from UTF-8.
#include "platform/linux/RegistryFileCodec.h"

#include <cstddef>

namespace platform::detail {

namespace {

// The code point of the UTF-8 sequence at text[at], moving at past it; nothing when the
// sequence is not well-formed (cut, overlong, a surrogate, beyond U+10FFFF).
std::optional<std::uint32_t> DecodeUtf8(std::string_view text, std::size_t& at) {
  // The caller keeps at below text.size(); the lead byte alone sets the sequence length and the
  // smallest code point that length may carry.
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::uint32_t code = 0;
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    code = lead, length = 1;
  } else if ((lead & 0xE0) == 0xC0) {
    code = lead & 0x1Fu, length = 2, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    code = lead & 0x0Fu, length = 3, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    code = lead & 0x07u, length = 4, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A lead byte that promises more bytes than remain, such as 0xE2 with one byte after it, is a
  // cut sequence.
  if (length > text.size() - at) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3Fu);
  }
  // The minimum refuses overlong forms: C0 80 builds code 0, below the two-byte minimum 0x80.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  at += length;
  return code;
}

// Encodes any code point below 0x110000; a lone surrogate comes out as a sequence DecodeUtf8
// refuses, so whatever holds one does not parse.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One UTF-16 unit, low byte first: 0x20AC becomes AC 20.
void AppendUtf16(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!DecodeUtf8(text, at)) return false;
  }
  return true;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  // Each two-byte unit gives at most three UTF-8 bytes, so one and a half times the input is
  // enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  auto unit_at = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1])
                                                                                 << 8);
  };
  // The loop condition needs two bytes for each unit, so an odd last byte is never read.
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    std::uint32_t code = unit_at(at);
    // A high surrogate joins only a low one that follows; otherwise it goes out alone, as do lone
    // low surrogates.
    if (code >= 0xD800 && code <= 0xDBFF && at + 3 < bytes.size()) {
      const std::uint32_t low = unit_at(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      }
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> Utf8ToRegSz(std::string_view text) {
  std::vector<std::uint8_t> out;
  // No UTF-8 sequence yields more UTF-16 bytes than its own length, so twice the text plus the
  // two-byte terminator is enough.
  out.reserve(2 * text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    std::optional<std::uint32_t> code = DecodeUtf8(text, at);
    if (!code) return std::nullopt;
    // Code points above the basic plane become a pair: 0x1F600 has offset 0xF600, giving D800 +
    // 0x3D = D83D and DC00 + 0x200 = DE00.
    if (*code >= 0x10000) {
      const std::uint32_t offset = *code - 0x10000;
      AppendUtf16(out, 0xD800 + (offset >> 10));
      AppendUtf16(out, 0xDC00 + (offset & 0x3FF));
    } else {
      AppendUtf16(out, *code);
    }
  }
  AppendUtf16(out, 0);
  return out;
}

std::optional<std::string> RegSzToUtf8(const std::vector<std::uint8_t>& data) {
  // The data must hold at least the terminating unit and whole units only.
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  // The last unit is the terminator, so it is not counted as text.
  const std::size_t units = data.size() / 2 - 1;
  auto unit_at = [&](std::size_t k) -> std::uint32_t {
    return static_cast<std::uint32_t>(data[2 * k] | (data[2 * k + 1] << 8));
  };
  if (unit_at(units) != 0) return std::nullopt;
  std::string text;
  for (std::size_t k = 0; k < units; ++k) {
    std::uint32_t code = unit_at(k);
    // An inner NUL, a line break or a stray low surrogate could not be written back as the same
    // bytes inside a quoted line.
    if (code == 0 || code == '\r' || code == '\n' || (code >= 0xDC00 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate in the last text unit has no partner and is refused.
      if (k + 1 >= units) return std::nullopt;
      const std::uint32_t low = unit_at(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    }
    AppendUtf8(text, code);
  }
  return text;
}

}  // namespace platform::detail
