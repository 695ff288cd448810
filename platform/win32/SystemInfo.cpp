// Tick count, processor, arguments, language, the named mutex and the monitor's DPI from the system.
#include "platform/win32/SystemInfo.h"

#include <shellapi.h>

#include "platform/win32/Text.h"

namespace platform::win32 {
namespace {

// A function of the system that older versions lack, found at run time; nothing when absent.
template <class Function>
Function Lookup(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through the one function type that converts to every other without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// DPI awareness contexts and values, as the system numbers them.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kEffectiveDpi = 0;

HMONITOR PrimaryMonitorHandle() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

}  // namespace

std::uint32_t MillisecondsSinceBoot() { return GetTickCount(); }

std::uint32_t ProcessorClass() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwProcessorType;
}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(list[i]));
  LocalFree(list);
  return arguments;
}

std::string UserInterfaceLanguage() {
  // The language the system's own windows speak to the user, named as a locale names it.
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  wchar_t name[16] = {};
  if (GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, name, 16) == 0) return {};
  return Narrow(name);
}

bool InstanceGuard::Acquire(std::string_view name) {
  const std::string mutex_name(name);
  // A copy that already runs holds the mutex open. The handle found is left open.
  if (OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutex_name.c_str()) != nullptr) return false;
  mutex_ = CreateMutexA(nullptr, TRUE, mutex_name.c_str());
  // Two copies started at the same instant both miss the open; the create tells them apart.
  return mutex_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

void InstanceGuard::Release() {
  if (mutex_ != nullptr) ReleaseMutex(mutex_);  // the handle lives on
}

int FloorDivide(long long numerator, long long denominator) {
  const long long quotient = numerator / denominator;
  return static_cast<int>(quotient * denominator > numerator ? quotient - 1 : quotient);
}

RECT PrimaryMonitor() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(PrimaryMonitorHandle(), &info)) return info.rcMonitor;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

MonitorDpi::MonitorDpi(DpiCalls calls) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  set_process_dpi_aware_ = Lookup<SetProcessDpiAwareFn>(user32, "SetProcessDPIAware");
  if (calls == DpiCalls::SystemDpiOnly) return;
  set_thread_dpi_awareness_context_ = Lookup<SetThreadDpiAwarenessContextFn>(user32, "SetThreadDpiAwarenessContext");
  // Only the system's own copy; systems before 8.1 have none (nor the flag, which then fails).
  shcore_ = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  set_process_dpi_awareness_ = Lookup<SetProcessDpiAwarenessFn>(shcore_, "SetProcessDpiAwareness");
  get_dpi_for_monitor_ = Lookup<GetDpiForMonitorFn>(shcore_, "GetDpiForMonitor");
}

MonitorDpi::~MonitorDpi() {
  if (shcore_ != nullptr) FreeLibrary(shcore_);
}

void MonitorDpi::BecomeAware() const {
  if (set_thread_dpi_awareness_context_ != nullptr &&
      (set_thread_dpi_awareness_context_(kPerMonitorAwareV2) != nullptr ||
       set_thread_dpi_awareness_context_(kPerMonitorAware) != nullptr)) {
    return;
  }
  if (set_process_dpi_awareness_ != nullptr) {
    set_process_dpi_awareness_(kProcessPerMonitorDpiAware);
  } else if (set_process_dpi_aware_ != nullptr) {
    set_process_dpi_aware_();
  }
}

UINT MonitorDpi::Primary() const {
  if (get_dpi_for_monitor_ != nullptr) {
    UINT x = 0;
    UINT y = 0;
    if (SUCCEEDED(get_dpi_for_monitor_(PrimaryMonitorHandle(), kEffectiveDpi, &x, &y)) && y != 0) {
      return y;
    }
  }
  // The system DPI: one for every monitor.
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

}  // namespace platform::win32
