// Fuzzes the number conversion of the command-line switch against a plain reading of decimals.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "forms/SysUtils.h"

namespace {

enum class Decimal { kNo, kTooLarge, kFits };

// Leading blanks, a sign, decimal digits: whether the text is that, and its value when it fits
// a signed 32-bit number.
Decimal PlainDecimal(std::string_view text, std::int64_t& value) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return Decimal::kNo;
  value = 0;
  bool too_large = false;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return Decimal::kNo;
    if (!too_large) value = value * 10 + (text[at] - '0');
    too_large = too_large || value > 0x80000000ll;
  }
  if (negative) value = -value;
  return too_large || value < INT32_MIN || value > INT32_MAX ? Decimal::kTooLarge : Decimal::kFits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int32_t with_zero = forms::StrToIntDef(text, 0);
  const std::int32_t with_one = forms::StrToIntDef(text, 1);
  // The default shows only for text that is no number at all.
  const bool number = with_zero == with_one;
  if (!number && (with_zero != 0 || with_one != 1)) abort();
  std::int64_t expected = 0;
  switch (PlainDecimal(text, expected)) {
    case Decimal::kNo: break;
    case Decimal::kTooLarge:
      if (number) abort();
      break;
    case Decimal::kFits:
      if (!number || with_zero != expected) {
        std::fprintf(stderr, "decimal \"%.*s\" read as %d\n", static_cast<int>(size), text.data(), with_zero);
        abort();
      }
      break;
  }
  // A number written out reads back as itself.
  if (number && forms::StrToIntDef(forms::IntToStr(with_zero), with_zero ^ 1) != with_zero) abort();
  return 0;
}
