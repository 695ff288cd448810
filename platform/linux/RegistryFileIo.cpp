// The score record file on disk: read within a bound, replaced at once, copies of the records it
// replaces kept, and what an interrupted save left found.
#include "platform/linux/RegistryFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/linux/RegistryFileConstants.h"

namespace platform::detail {

namespace fs = std::filesystem;

namespace {

// Copies of replaced records: Vortrane.reg.damaged, then .damaged.1, .damaged.2, ...
constexpr std::string_view kCopySuffix = ".damaged";
// Temporary files of a save: Vortrane.reg.<12 hex digits>.tmp.
constexpr std::size_t kTemporaryDigits = 12;
constexpr std::string_view kTemporarySuffix = ".tmp";

enum class CreateOutcome { kWritten, kExists, kFailed };

// Creates a file that must not exist yet, owner-only. -1 when it exists or cannot be made.
int CreateNewFile(const fs::path& file, CreateOutcome& failure) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) failure = errno == EEXIST ? CreateOutcome::kExists : CreateOutcome::kFailed;
  return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes a file that must not exist yet and flushes it to disk. On failure nothing is left.
CreateOutcome WriteNewFile(const fs::path& file, std::string_view bytes) {
  CreateOutcome outcome = CreateOutcome::kWritten;
  const int fd = CreateNewFile(file, outcome);
  if (fd < 0) return outcome;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) ::unlink(file.c_str());
  return ok ? CreateOutcome::kWritten : CreateOutcome::kFailed;
}

// Copies a file's bytes into a new file, a block at a time, and flushes it. kExists when the
// copy's name is taken; kWritten too when the original has gone (there is nothing to keep).
CreateOutcome CopyToNewFile(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return errno == ENOENT ? CreateOutcome::kWritten : CreateOutcome::kFailed;
  CreateOutcome outcome = CreateOutcome::kWritten;
  const int out = CreateNewFile(to, outcome);
  if (out < 0) {
    ::close(in);
    return outcome;
  }
  std::vector<char> block(64 * 1024);
  bool ok = true;
  while (ok) {
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = WriteAll(out, std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  ok = ok && ::fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok ? CreateOutcome::kWritten : CreateOutcome::kFailed;
}

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
  fs::path result = file;
  result += std::string(suffix);
  return result;
}

// Copy number n: .damaged for 0, .damaged.n after it.
fs::path CopyPath(const fs::path& file, const CopyNumber& number) {
  std::string suffix(kCopySuffix);
  if (number != "0") suffix += "." + number;
  return WithSuffix(file, suffix);
}

// The number of a copy's file name, or nothing for any other name (a number with leading zeros
// is not ours). Any number of digits: the file system's limit on a name is the only bound.
std::optional<CopyNumber> CopyNumberOf(std::string_view name, std::string_view record) {
  if (name.substr(0, record.size()) != record) return std::nullopt;
  name.remove_prefix(record.size());
  if (name.substr(0, kCopySuffix.size()) != kCopySuffix) return std::nullopt;
  name.remove_prefix(kCopySuffix.size());
  if (name.empty()) return CopyNumber("0");
  if (name.front() != '.' || name.size() < 2 || name[1] == '0') return std::nullopt;
  name.remove_prefix(1);
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return CopyNumber(name);
}

// Numbers without leading zeros: the longer is the larger, then the digits decide.
bool Older(const CopyNumber& a, const CopyNumber& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

CopyNumber Next(CopyNumber number) {
  for (auto digit = number.rbegin(); digit != number.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return number;
    }
    *digit = '0';
  }
  return "1" + number;
}

bool IsTemporaryName(std::string_view name, std::string_view record) {
  if (name.size() != record.size() + 1 + kTemporaryDigits + kTemporarySuffix.size() ||
      name.substr(0, record.size()) != record || name[record.size()] != '.' ||
      name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
    return false;
  }
  const std::string_view digits = name.substr(record.size() + 1, kTemporaryDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

ReadOutcome ReadRecordFile(const fs::path& file, std::string& bytes) {
  // Non-blocking, so a pipe put where the record belongs cannot hold the game up.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A missing folder, or a regular file where a folder belongs, is a missing record.
    return (errno == ENOENT || errno == ENOTDIR) ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  }
  struct stat info {};
  ReadOutcome outcome = ReadOutcome::kRead;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    outcome = ReadOutcome::kFailed;
  } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxRecordBytes) {
    outcome = ReadOutcome::kTooLarge;
  } else {
    // One byte more than the file claims, to see whether it has grown meanwhile.
    constexpr std::size_t kLimit = kMaxRecordBytes + 1;
    bytes.resize(std::min(static_cast<std::size_t>(info.st_size) + 1, kLimit));
    std::size_t size = 0;
    while (true) {
      if (size == bytes.size()) {
        if (size == kLimit) break;
        bytes.resize(std::min(2 * size, kLimit));
      }
      const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        outcome = ReadOutcome::kFailed;
        break;
      }
      if (got == 0) break;
      size += static_cast<std::size_t>(got);
    }
    if (size > kMaxRecordBytes) outcome = ReadOutcome::kTooLarge;
    bytes.resize(outcome == ReadOutcome::kRead ? size : 0);
  }
  ::close(fd);
  return outcome;
}

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

bool MakeFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    const fs::file_type type = fs::status(at, error).type();
    if (type == fs::file_type::directory) break;
    if (type != fs::file_type::not_found) return false;  // a file in the way, or unreadable
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code error;
    fs::create_directory(*it, error);
    if (error) return false;
    fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, error);
  }
  return true;
}

bool FolderWritable(const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

Leftovers FindLeftovers(const fs::path& file) {
  Leftovers found;
  const std::string record = file.filename().string();
  std::error_code error;
  for (fs::directory_iterator it(FolderOf(file), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsTemporaryName(name, record)) {
      std::error_code ignored;
      if (it->symlink_status(ignored).type() == fs::file_type::regular) {
        found.temporaries.push_back(it->path());
      }
    } else if (std::optional<CopyNumber> number = CopyNumberOf(name, record)) {
      found.copies.push_back(std::move(*number));
    }
  }
  return found;
}

void RemoveQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// The copy gets the number after the highest there is, so the most recent copies are the
// highest numbers and a free name is always found. A hard link keeps the old file whatever
// its size, at no cost; where there are none, its bytes are copied.
bool KeepCopy(const fs::path& file, const Leftovers& leftovers, std::optional<CopyNumber>& kept) {
  CopyNumber number = "0";
  if (!leftovers.copies.empty()) {
    number = Next(*std::max_element(leftovers.copies.begin(), leftovers.copies.end(), Older));
  }
  for (int attempt = 0; attempt < 1000; ++attempt, number = Next(number)) {
    const fs::path copy = CopyPath(file, number);
    CreateOutcome outcome = CreateOutcome::kWritten;
    if (::link(file.c_str(), copy.c_str()) != 0) {
      if (errno == EEXIST) continue;
      if (errno == ENOENT) return true;  // the file has gone: nothing to keep
      outcome = CopyToNewFile(file, copy);
    }
    if (outcome == CreateOutcome::kExists) continue;
    if (outcome == CreateOutcome::kFailed) return false;
    kept = number;
    return true;
  }
  return false;
}

void KeepNewestCopies(const fs::path& file, std::vector<CopyNumber> copies) {
  std::sort(copies.begin(), copies.end(), [](const CopyNumber& a, const CopyNumber& b) { return Older(b, a); });
  for (std::size_t k = kKeptRecordCopies; k < copies.size(); ++k) {
    RemoveQuietly(CopyPath(file, copies[k]));
  }
}

bool ReplaceAtomically(const fs::path& file, std::string_view bytes,
                       const std::function<bool(const fs::path& temporary)>& before_replace) {
  std::random_device random;
  fs::path temporary;
  CreateOutcome outcome = CreateOutcome::kExists;
  for (int attempt = 0; attempt < 100 && outcome == CreateOutcome::kExists; ++attempt) {
    std::string suffix = ".";
    const std::uint64_t seed = (std::uint64_t{random()} << 32) | random();
    for (std::uint64_t bits = seed, k = 0; k < kTemporaryDigits; ++k, bits >>= 4) {
      suffix += "0123456789abcdef"[bits & 0xF];
    }
    temporary = WithSuffix(file, suffix + std::string(kTemporarySuffix));
    outcome = WriteNewFile(temporary, bytes);
  }
  if (outcome != CreateOutcome::kWritten) return false;

  if ((before_replace && !before_replace(temporary)) || ::rename(temporary.c_str(), file.c_str()) != 0) {
    RemoveQuietly(temporary);
    return false;
  }
  return true;
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot flush a folder at all; there is nothing more to do on those.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  return (::close(fd) == 0) && ok;
}

}  // namespace platform::detail
