// The score record's text file: reading the export syntax line by line, writing it, and the
// atomic save with its copies of records it would otherwise lose.
#include "platform/RegistryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/RegistryFileRecord.h"
#include "platform/RegistryFileSyntax.h"

namespace platform {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Copies of replaced records: Vortrane.reg.damaged, then .damaged.1, .damaged.2, ...
constexpr std::string_view kCopySuffix = ".damaged";
// Temporary files of a save: Vortrane.reg.<12 hex digits>.tmp.
constexpr std::size_t kTemporaryDigits = 12;
constexpr std::string_view kTemporarySuffix = ".tmp";

enum class ReadOutcome { kRead, kTooLarge, kMissing, kFailed };

// Reads at most kMaxRecordBytes: a larger file is not read further, whatever it claims to be.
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
  } else if (static_cast<std::uintmax_t>(info.st_size) > RegistryFile::kMaxRecordBytes) {
    outcome = ReadOutcome::kTooLarge;
  } else {
    // One byte more than the file claims, to see whether it has grown meanwhile.
    constexpr std::size_t kLimit = RegistryFile::kMaxRecordBytes + 1;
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
    if (size > RegistryFile::kMaxRecordBytes) outcome = ReadOutcome::kTooLarge;
    bytes.resize(outcome == ReadOutcome::kRead ? size : 0);
  }
  ::close(fd);
  return outcome;
}

// Creates each missing folder owner-only, as the XDG rules ask for folders we make.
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

// Makes the rename itself lasting.
bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot flush a folder at all; there is nothing more to do on those.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  return (::close(fd) == 0) && ok;
}

void RemoveQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
  fs::path result = file;
  result += std::string(suffix);
  return result;
}

fs::path FolderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Copy number n: .damaged for 0, .damaged.n after it.
fs::path CopyPath(const fs::path& file, std::uint64_t number) {
  std::string suffix(kCopySuffix);
  if (number > 0) suffix += "." + std::to_string(number);
  return WithSuffix(file, suffix);
}

// What an earlier save of this record left in its folder.
struct Leftovers {
  std::vector<fs::path> temporaries;
  std::vector<std::uint64_t> copies;  // numbers, as CopyPath gives them
};

// The number of a copy's file name, or nothing for any other name (leading zeros and numbers
// of more than 18 digits are not ours).
std::optional<std::uint64_t> CopyNumber(std::string_view name, std::string_view record) {
  if (name.substr(0, record.size()) != record) return std::nullopt;
  name.remove_prefix(record.size());
  if (name.substr(0, kCopySuffix.size()) != kCopySuffix) return std::nullopt;
  name.remove_prefix(kCopySuffix.size());
  if (name.empty()) return 0;
  if (name.front() != '.' || name.size() < 2 || name.size() > 19 || name[1] == '0') {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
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

// One look through the folder; a folder that cannot be listed has nothing to show.
Leftovers FindLeftovers(const fs::path& file) {
  Leftovers found;
  const std::string record = file.filename().string();
  std::error_code error;
  for (fs::directory_iterator it(FolderOf(file), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsTemporaryName(name, record)) {
      std::error_code ignored;
      if (it->symlink_status(ignored).type() == fs::file_type::regular) {
        found.temporaries.push_back(it->path());
      }
    } else if (std::optional<std::uint64_t> number = CopyNumber(name, record)) {
      found.copies.push_back(*number);
    }
  }
  return found;
}

}  // namespace

struct detail::RegistryFileState {
  fs::path file;
  RegistryFile::BeforeReplace before_replace;
  RegistryFile::FlushFolder flush_folder;
  // Values a key read from the record on disk and found absent or unreadable: a load failed on
  // them, so the save that writes them keeps the record it replaces. Folded names.
  std::unordered_set<std::string> failed_reads;
};

namespace {

class FileKey final : public RegistryKey {
 public:
  FileKey(std::shared_ptr<detail::RegistryFileState> state, Record record, bool existed)
      : state_(std::move(state)),
        record_(std::move(record)),
        existed_(existed),
        keep_copy_(existed && (record_.unkept_lines || record_.unreadable)),
        unsaved_(!existed) {}

  std::optional<RegistryValue> Read(std::string_view name) override {
    std::optional<RegistryValue> value;
    const RecordEntry* entry = record_.values.Find(name);
    if (record_.unreadable || (entry && entry->state == EntryState::kUnreadable)) {
      value = RegistryValue{reg::kNone, {}};
    } else if (entry && entry->state == EntryState::kValue) {
      value = entry->value;
    }
    if (existed_ && (!value || value->type == reg::kNone)) {
      state_->failed_reads.insert(FoldCase(name));
    }
    return value;
  }

  bool WriteDword(std::string_view name, std::uint32_t value) override {
    // A line break would end the line and change what the file says.
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    if (existed_) {
      // Overwriting what the load could not use, or a value of another type, loses it.
      const RecordEntry* old = record_.values.Find(name);
      const bool was_dword = old && old->state == EntryState::kValue && DwordOf(old->value);
      if (record_.unreadable || (old && !was_dword) ||
          state_->failed_reads.count(FoldCase(name)) != 0) {
        keep_copy_ = true;
      }
    }
    record_.values.Set(name, EntryState::kValue, DwordValue(value));
    unsaved_ = true;
    return true;
  }

  bool Commit() override;

 private:
  // Keeps the file on disk as the next copy; false when it could not be kept.
  bool KeepCopy(const Leftovers& leftovers);

  std::shared_ptr<detail::RegistryFileState> state_;
  Record record_;
  bool existed_;    // the file was there when the key was opened
  bool keep_copy_;  // the next save keeps the file it replaces
  bool unsaved_;
  std::optional<std::uint64_t> copy_kept_;  // the copy this key has made, while unsaved
};

// The copy gets the number after the highest there is, so the most recent copies are the
// highest numbers and a free name is always found. A hard link keeps the old file whatever
// its size, at no cost; where there are none, its bytes are copied.
bool FileKey::KeepCopy(const Leftovers& leftovers) {
  const fs::path& file = state_->file;
  std::uint64_t number = 0;
  if (!leftovers.copies.empty()) {
    number = *std::max_element(leftovers.copies.begin(), leftovers.copies.end()) + 1;
  }
  for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
    const fs::path copy = CopyPath(file, number);
    CreateOutcome outcome = CreateOutcome::kWritten;
    if (::link(file.c_str(), copy.c_str()) != 0) {
      if (errno == EEXIST) continue;
      if (errno == ENOENT) return true;  // the file has gone: nothing to keep
      outcome = CopyToNewFile(file, copy);
    }
    if (outcome == CreateOutcome::kExists) continue;
    if (outcome == CreateOutcome::kFailed) return false;
    copy_kept_ = number;
    return true;
  }
  return false;
}

bool FileKey::Commit() {
  if (!unsaved_) return true;  // a key only read never touches the file
  const fs::path& file = state_->file;
  const fs::path folder = FolderOf(file);

  // The single-instance guard makes any temporary file of this record stale: its save was
  // cut short.
  Leftovers leftovers = FindLeftovers(file);
  for (const fs::path& temporary : leftovers.temporaries) RemoveQuietly(temporary);
  if (keep_copy_ && !copy_kept_ && !KeepCopy(leftovers)) return false;

  const std::string text = FormatRecord(record_.values);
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
    outcome = WriteNewFile(temporary, text);
  }
  if (outcome != CreateOutcome::kWritten) return false;

  if ((state_->before_replace && !state_->before_replace(temporary)) ||
      ::rename(temporary.c_str(), file.c_str()) != 0) {
    RemoveQuietly(temporary);
    return false;
  }

  // The new record is in place: the save has succeeded, whatever follows.
  record_.values.KeepOnlyReadable();
  record_.unkept_lines = record_.unreadable = false;
  state_->failed_reads.clear();
  existed_ = true;
  keep_copy_ = unsaved_ = false;
  if (copy_kept_) leftovers.copies.push_back(*copy_kept_);
  copy_kept_.reset();

  // Only the most recent copies stay.
  std::sort(leftovers.copies.begin(), leftovers.copies.end(), std::greater<>());
  for (std::size_t k = RegistryFile::kKeptCopies; k < leftovers.copies.size(); ++k) {
    RemoveQuietly(CopyPath(file, leftovers.copies[k]));
  }

  // A folder that cannot be flushed leaves the rename to the system's own time; the record is
  // already the new one, so this is no failed save.
  if (state_->flush_folder) {
    state_->flush_folder(folder);
  } else {
    SyncFolder(folder);
  }
  return true;
}

}  // namespace

RegistryFile::RegistryFile(fs::path file) : state_(std::make_shared<detail::RegistryFileState>()) {
  state_->file = std::move(file);
}

const fs::path& RegistryFile::File() const { return state_->file; }

void RegistryFile::SetBeforeReplace(BeforeReplace hook) {
  state_->before_replace = std::move(hook);
}

void RegistryFile::SetFlushFolder(FlushFolder hook) { state_->flush_folder = std::move(hook); }

std::unique_ptr<RegistryKey> RegistryFile::OpenKey(std::uint32_t root, std::string_view path,
                                                   bool create) {
  if (root != reg::kHkeyCurrentUser || !EqualsIgnoreCase(path, kKeyPath) || state_->file.empty()) {
    return nullptr;
  }
  std::string bytes;
  const ReadOutcome read = ReadRecordFile(state_->file, bytes);
  if (read == ReadOutcome::kFailed) return nullptr;
  if (read == ReadOutcome::kMissing && !create) return nullptr;  // a first run
  if (create) {
    const fs::path folder = FolderOf(state_->file);
    if (!MakeFolders(folder) || !FolderWritable(folder)) return nullptr;
  }
  Record record;
  if (read == ReadOutcome::kRead) record = ParseRecord(bytes);
  record.unreadable = read == ReadOutcome::kTooLarge;
  // A key created here exists once saved, even with no values written.
  return std::make_unique<FileKey>(state_, std::move(record), read != ReadOutcome::kMissing);
}

}  // namespace platform
