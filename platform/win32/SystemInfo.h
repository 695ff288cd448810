// The system facts the game reads on Windows: tick count, processor class, arguments, language,
// the single-instance guard, and the primary monitor with its DPI, the scale of the game's units.
#pragma once

// Before <windows.h>: its Unicode macros would rename the seam's MessageBox method.
#include "platform/win32/Win32Backend.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::win32 {

// Milliseconds since the system started, wrapping at 2^32.
std::uint32_t MillisecondsSinceBoot();

// The processor class as the system reports it (386, 486, 586 or 8664).
std::uint32_t ProcessorClass();

// The command line's arguments as UTF-8; [0] is the program.
std::vector<std::string> CommandLineArguments();

// The language of the user's Windows, as its ISO 639 code; empty when the system does not say.
std::string UserInterfaceLanguage();

// The single-instance guard: a named mutex, one per name and user session. Its handle is
// never closed, so the name stays taken until the process ends, however it ends.
class InstanceGuard {
 public:
  InstanceGuard() = default;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // False when another copy holds the name.
  bool Acquire(std::string_view name);
  void Release();

 private:
  HANDLE mutex_ = nullptr;
};

// Rounds down, also below zero (a captured pointer may leave the control).
int FloorDivide(long long numerator, long long denominator);

inline int Width(const RECT& rect) { return rect.right - rect.left; }
inline int Height(const RECT& rect) { return rect.bottom - rect.top; }

constexpr UINT kDefaultDpi = 96;

// The game's units are logical pixels of the primary monitor: device pixels x 96 / its DPI.
struct Scale {
  UINT dpi = kDefaultDpi;
  int ToDevice(int logical) const { return MulDiv(logical, static_cast<int>(dpi), 96); }
  // Whole logical pixels: a fraction of one at the right or bottom edge is left out.
  int ToLogical(int device) const { return FloorDivide(device * 96LL, dpi); }
};

// The primary monitor in device pixels.
RECT PrimaryMonitor();

// The DPI calls of newer systems (Windows 8.1, Windows 10 1607), looked up while the program
// runs, as far as this system has them: without them the system DPI stands for every
// monitor, and the program still starts.
class MonitorDpi {
 public:
  explicit MonitorDpi(DpiCalls calls);
  ~MonitorDpi();
  MonitorDpi(const MonitorDpi&) = delete;
  MonitorDpi& operator=(const MonitorDpi&) = delete;

  // Per-monitor aware, so the system neither stretches the board's bitmap nor shrinks the
  // screen the photograph is taken of. The game's manifest asks the same; this covers a
  // program without it. A refusal (the manifest has decided already) leaves what was decided.
  void BecomeAware() const;
  // The primary monitor's DPI.
  UINT Primary() const;

 private:
  using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);
  using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
  using SetProcessDpiAwareFn = BOOL(WINAPI*)();
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  SetThreadDpiAwarenessContextFn set_thread_dpi_awareness_context_ = nullptr;  // 10 1607
  SetProcessDpiAwarenessFn set_process_dpi_awareness_ = nullptr;               // 8.1, shcore
  SetProcessDpiAwareFn set_process_dpi_aware_ = nullptr;                       // Vista
  GetDpiForMonitorFn get_dpi_for_monitor_ = nullptr;                           // 8.1, shcore
  HMODULE shcore_ = nullptr;
};

}  // namespace platform::win32
