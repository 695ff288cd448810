// The registry's stand-in on Linux: the score record's key kept in a file, what its values read
// as, and when a save keeps the record it replaces.
#include "platform/linux/RegistryFile.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/linux/RegistryFileIo.h"
#include "platform/linux/RegistryFileRecord.h"
#include "platform/linux/RegistryFileSyntax.h"

namespace platform {

namespace fs = std::filesystem;
using namespace detail;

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
      if (record_.unreadable || (old && !was_dword) || state_->failed_reads.count(FoldCase(name)) != 0) {
        keep_copy_ = true;
      }
    }
    record_.values.Set(name, EntryState::kValue, DwordValue(value));
    unsaved_ = true;
    return true;
  }

  bool Commit() override;

 private:
  std::shared_ptr<detail::RegistryFileState> state_;
  Record record_;
  bool existed_;    // the file was there when the key was opened
  bool keep_copy_;  // the next save keeps the file it replaces
  bool unsaved_;
  std::optional<detail::CopyNumber> copy_kept_;  // the copy this key has made, while unsaved
};

bool FileKey::Commit() {
  if (!unsaved_) return true;  // a key only read never touches the file
  const fs::path& file = state_->file;
  const fs::path folder = FolderOf(file);

  // The single-instance guard makes any temporary file of this record stale: its save was
  // cut short.
  Leftovers leftovers = FindLeftovers(file);
  for (const fs::path& temporary : leftovers.temporaries) RemoveQuietly(temporary);
  if (keep_copy_ && !copy_kept_ && !KeepCopy(file, leftovers, copy_kept_)) return false;
  if (!ReplaceAtomically(file, FormatRecord(record_.values), state_->before_replace)) return false;

  // The new record is in place: the save has succeeded, whatever follows.
  record_.values.KeepOnlyReadable();
  record_.unkept_lines = record_.unreadable = false;
  state_->failed_reads.clear();
  existed_ = true;
  keep_copy_ = unsaved_ = false;
  if (copy_kept_) leftovers.copies.push_back(*copy_kept_);
  copy_kept_.reset();
  KeepNewestCopies(file, std::move(leftovers.copies));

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

void RegistryFile::SetBeforeReplace(BeforeReplace hook) { state_->before_replace = std::move(hook); }

void RegistryFile::SetFlushFolder(FlushFolder hook) { state_->flush_folder = std::move(hook); }

std::unique_ptr<RegistryKey> RegistryFile::OpenKey(std::uint32_t root, std::string_view path, bool create) {
  if (root != reg::kHkeyCurrentUser || !EqualsIgnoreCase(path, kRecordKeyPath) || state_->file.empty()) {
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