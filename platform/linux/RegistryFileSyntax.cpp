// The score record file's export syntax: a record read from its text in one pass, each line on
// its own, and written back.
#include "platform/linux/RegistryFileSyntax.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/RegistryFileCodec.h"
#include "platform/linux/RegistryFileConstants.h"

namespace platform::detail {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
// Export files wrap long hex lists near this column.
constexpr std::size_t kHexLineWidth = 76;

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits, nothing else.
std::optional<std::uint32_t> ParseHex32(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

void AppendHexByte(std::string& out, std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }

  // The next line without taking it.
  bool Peek(std::string_view& line) const {
    LineReader copy = *this;
    return copy.Next(line);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// A quoted string at the front of s, with \\ and \" escapes; s is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
      out += s[++i];
    } else {
      out += c;
    }
  }
  return std::nullopt;  // no closing quote: a cut-off line
}

// Comma-separated bytes, two hex digits each; an empty list is no bytes.
std::optional<std::vector<std::uint8_t>> ParseHexList(std::string_view s) {
  std::vector<std::uint8_t> bytes;
  s = Trim(s);
  if (s.empty()) return bytes;
  bytes.reserve(s.size() / 3 + 1);
  while (true) {
    const std::size_t comma = s.find(',');
    const std::string_view item = Trim(s.substr(0, comma));
    if (item.size() != 2) return std::nullopt;
    const int high = HexDigit(item[0]);
    const int low = HexDigit(item[1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    if (comma == std::string_view::npos) return bytes;
    s.remove_prefix(comma + 1);
  }
}

// A line that begins a value or a key of its own, never a part of a hex list.
bool StartsItsOwnEntry(std::string_view line) {
  line = TrimLeft(line);
  return !line.empty() && (line.front() == '"' || line.front() == '@' || line.front() == '[');
}

// The data after "name"=, with the lines a hex list continues on; nothing when it does not parse.
std::optional<std::pair<EntryState, RegistryValue>> ParseData(std::string_view data, LineReader& lines) {
  data = Trim(data);
  if (data == "-") return std::pair{EntryState::kRemoved, RegistryValue{}};
  if (!data.empty() && data.front() == '"') {
    std::optional<std::string> text = TakeQuoted(data);
    if (!text || !Trim(data).empty()) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = Utf8ToRegSz(*text);
    if (!bytes) return std::nullopt;
    return std::pair{EntryState::kValue, RegistryValue{reg::kSz, std::move(*bytes)}};
  }
  if (StartsWithIgnoreCase(data, "dword:")) {
    const std::string_view digits = Trim(data.substr(6));
    const std::optional<std::uint32_t> number = ParseHex32(digits);
    // Always eight digits: a number cut short must not read as a smaller one.
    if (digits.size() != 8 || !number) return std::nullopt;
    return std::pair{EntryState::kValue, DwordValue(*number)};
  }
  if (!StartsWithIgnoreCase(data, "hex")) return std::nullopt;
  data.remove_prefix(3);
  RegistryValue value{reg::kBinary, {}};
  if (!data.empty() && data.front() == '(') {
    const std::size_t close = data.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> type = ParseHex32(data.substr(1, close - 1));
    if (!type) return std::nullopt;
    value.type = *type;
    data.remove_prefix(close + 1);
  }
  if (data.empty() || data.front() != ':') return std::nullopt;
  // A list goes on over lines that end with a backslash, up to a line that starts an entry of
  // its own: that line is not swallowed, the list is cut.
  std::string list(data.substr(1));
  while (!list.empty() && list.back() == '\\') {
    list.pop_back();
    std::string_view next;
    if (!lines.Peek(next) || StartsItsOwnEntry(next)) return std::nullopt;
    lines.Next(next);
    list.append(Trim(next));
  }
  std::optional<std::vector<std::uint8_t>> bytes = ParseHexList(list);
  if (!bytes) return std::nullopt;
  value.data = std::move(*bytes);
  return std::pair{EntryState::kValue, std::move(value)};
}

// "name"=data or @=data. A line whose name cannot be told changes no value.
void ReadValueLine(std::string_view line, LineReader& lines, Record& record) {
  std::string name;
  if (line.front() == '@') {
    line.remove_prefix(1);
  } else {
    std::optional<std::string> quoted = TakeQuoted(line);
    if (!quoted || !IsUtf8(*quoted)) {
      record.unkept_lines = true;
      return;
    }
    name = std::move(*quoted);
  }
  line = TrimLeft(line);
  std::optional<std::pair<EntryState, RegistryValue>> data;
  if (!line.empty() && line.front() == '=') data = ParseData(line.substr(1), lines);
  if (!data) {
    record.values.Set(name, EntryState::kUnreadable, {});
    record.unkept_lines = true;
    return;
  }
  record.values.Set(name, data->first, std::move(data->second));
}

bool IsOurKey(std::string_view key) {
  return StartsWithIgnoreCase(key, kRootName) && key.size() > kRootName.size() && key[kRootName.size()] == '\\' &&
         EqualsIgnoreCase(key.substr(kRootName.size() + 1), kRecordKeyPath);
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

Record ParseRecord(std::string_view text) {
  std::string decoded;
  if (text.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) {
    decoded = Utf16LeToUtf8(text.substr(kUtf16LeBom.size()));
    text = decoded;
  } else if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    text.remove_prefix(kUtf8Bom.size());
  }
  Record record;
  LineReader lines(text);
  std::string_view line;
  bool first = true;
  // The file holds one key: values before any key line are its own.
  bool in_key = true;
  while (lines.Next(line)) {
    line = Trim(line);
    if (std::exchange(first, false) && (line == kHeader || line == kOldHeader)) continue;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() == ']') {
        in_key = IsOurKey(line.substr(1, line.size() - 2));
        record.unkept_lines |= !in_key;
      } else {
        record.unkept_lines = true;  // a cut key line leaves the lines below where they were
      }
      continue;
    }
    if (in_key && (line.front() == '"' || line.front() == '@')) {
      ReadValueLine(line, lines, record);
    } else {
      record.unkept_lines = true;
    }
  }
  return record;
}

std::string FormatRecord(const RecordValues& values) {
  std::string out;
  out.append(kHeader).append("\n\n[").append(kRootName).append("\\");
  out.append(kRecordKeyPath).append("]\n");
  for (const RecordEntry& entry : values.All()) {
    if (entry.state != EntryState::kValue) continue;
    std::string line = entry.name.empty() ? std::string("@") : Quote(entry.name);
    line += '=';
    const RegistryValue& value = entry.value;
    if (const std::optional<std::uint32_t> number = DwordOf(value)) {
      line += "dword:";
      for (int shift = 24; shift >= 0; shift -= 8) AppendHexByte(line, static_cast<std::uint8_t>(*number >> shift));
      out.append(line).append("\n");
      continue;
    }
    // REG_SZ data that "text" would not give back exactly is written as hex(1): so it survives.
    if (value.type == reg::kSz) {
      if (std::optional<std::string> text = RegSzToUtf8(value.data)) {
        out.append(line).append(Quote(*text)).append("\n");
        continue;
      }
    }
    if (value.type == reg::kBinary) {
      line += "hex:";
    } else {
      constexpr char kDigits[] = "0123456789abcdef";
      std::string type;
      std::uint32_t rest = value.type;
      do {
        type.insert(type.begin(), kDigits[rest & 0xF]);
        rest >>= 4;
      } while (rest != 0);
      line.append("hex(").append(type).append("):");
    }
    for (std::size_t k = 0; k < value.data.size(); ++k) {
      AppendHexByte(line, value.data[k]);
      if (k + 1 == value.data.size()) break;
      line += ',';
      if (line.size() > kHexLineWidth) {
        out.append(line).append("\\\n");
        line = "  ";
      }
    }
    out.append(line).append("\n");
  }
  return out;
}

}  // namespace platform::detail
