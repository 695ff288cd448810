// The registry's stand-in on Linux: the score record's key kept in a text file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Backend.h"
#include "platform/linux/RegistryFileConstants.h"

namespace platform {

namespace detail {
struct RegistryFileState;  // what the store shares with the keys it opened
}

// One file holds one key, HKEY_CURRENT_USER\Software\Telquarin\QX-Nembrolix\Vortrane, in the
// registry's export syntax so a person can read and edit it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Telquarin\QX-Nembrolix\Vortrane]
//   "Kachi"=dword:00000003
//
// Values read back with their real types: dword:XXXXXXXX (REG_DWORD, 4 bytes little-endian),
// "text" (REG_SZ, stored as Windows stores it: UTF-16LE with a terminating NUL), hex:..
// (REG_BINARY) and hex(N):.. (type N, in hex); "name"=- removes a value. Value and key names
// compare without regard to ASCII case; @ is the unnamed value. Files are written as UTF-8 with
// LF; UTF-8 (with or without a BOM) and UTF-16LE with a BOM (as the registry editor exports),
// each with LF or CRLF, are read.
//
// Each line stands alone, as each value does in the registry: a line that does not parse makes
// only the value it names unreadable (it reads as REG_NONE with no data), and a line whose name
// cannot be told, a header that is not one, or values under another key, make no value
// unreadable. A record larger than kMaxRecordBytes is not read at all: every value in it is
// unreadable.
//
// A save replaces the whole file at once: a temporary file in the same folder, flushed, renamed
// over the old one, then the folder flushed. It first removes temporary files an interrupted
// save of this record left. When it would lose something of the file it replaces (lines that
// did not parse or belong elsewhere, or a value it overwrites that was absent, unreadable or of
// another type: everything a load can fail on), it keeps that file beside the new one as
// Vortrane.reg.damaged (then .damaged.1, .damaged.2, ...), and only the kKeptRecordCopies most
// recent such copies stay. Keys may outlive the store; two keys open at once each write their own
// whole record (the last save wins).
class RegistryFile final : public RegistryStore {
 public:
  // Runs once the temporary file is complete and flushed, just before it replaces the record;
  // false makes the save fail there. Lets a test break off a save where a crash would.
  using BeforeReplace = std::function<bool(const std::filesystem::path& temporary)>;
  // Flushes the folder once the new record is in place; false when that failed.
  using FlushFolder = std::function<bool(const std::filesystem::path& folder)>;

  explicit RegistryFile(std::filesystem::path file);
  RegistryFile(const RegistryFile&) = delete;
  RegistryFile& operator=(const RegistryFile&) = delete;

  // Only kHkeyCurrentUser + kRecordKeyPath (any ASCII case) opens; every other key gives nothing.
  // Nothing, too, when the file exists but cannot be read (or is not a regular file), when it
  // is absent and create is false, or (create true) when its folder cannot be created or
  // written.
  std::unique_ptr<RegistryKey> OpenKey(std::uint32_t root, std::string_view path, bool create) override;

  void SetBeforeReplace(BeforeReplace hook);
  // Replaces the folder flush, so a test can make it fail. The save has succeeded by then,
  // whatever the flush reports.
  void SetFlushFolder(FlushFolder hook);
  const std::filesystem::path& File() const;

 private:
  std::shared_ptr<detail::RegistryFileState> state_;
};

}  // namespace platform
