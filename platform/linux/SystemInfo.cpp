// Tick count and processor class from the kernel and CPUID; language and desktop from the environment.
#include "platform/linux/SystemInfo.h"

#include <time.h>

#include <cctype>
#include <cstdlib>

#include "platform/Backend.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {

std::uint32_t MillisecondsSinceBoot() {
  // CLOCK_BOOTTIME goes on through suspend, as the Windows tick count does.
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

namespace {

// CPUID family 3 and 4 are the 386 and 486; anything later is not one of the slow classes.
std::uint32_t ProcessorClassForFamily(unsigned family, bool is_64_bit) {
  if (family == 3) return kProcessorIntel386;
  if (family == 4) return kProcessorIntel486;
  return is_64_bit ? kProcessorAmdX8664 : kProcessorIntelPentium;
}

}  // namespace

std::uint32_t ProcessorClass() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // A processor without CPUID (an early 486 or a 386) answers nothing here.
  const unsigned family = __get_cpuid(1, &eax, &ebx, &ecx, &edx) ? (eax >> 8) & 0xFu : 4u;
#if defined(__x86_64__)
  return ProcessorClassForFamily(family, true);
#else
  return ProcessorClassForFamily(family, false);
#endif
#else
  // Not an x86: never one of the slow classes the game warns about.
  return ProcessorClassForFamily(0, sizeof(void*) == 8);
#endif
}

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string locale = value;
    const std::string language = Lowered(locale.substr(0, locale.find_first_of("_.@")));
    return language == "c" || language == "posix" ? std::string() : language;
  }
  return {};
}

bool CurrentDesktopIs(const char* name) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  if (current == nullptr) return false;
  const std::string list = ":" + Lowered(current) + ":";
  return list.find(":" + Lowered(name) + ":") != std::string::npos;
}

}  // namespace platform
