// The score record file on disk: read within a bound, replaced at once, copies of the records it
// replaces kept, and what an interrupted save left found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

enum class ReadOutcome { kRead, kTooLarge, kMissing, kFailed };

// Reads at most kMaxRecordBytes: a larger file is not read further, whatever it claims to be. A
// missing folder, or a regular file where a folder belongs, is a missing record; anything but a
// regular file fails. bytes is empty unless the file was read.
ReadOutcome ReadRecordFile(const std::filesystem::path& file, std::string& bytes);

// The folder the file is in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& file);
// Creates each missing folder owner-only, as the XDG rules ask for folders we make. False when
// something else is in the way or a folder cannot be made.
bool MakeFolders(const std::filesystem::path& folder);
bool FolderWritable(const std::filesystem::path& folder);

// A copy's number as its decimal digits, without leading zeros: "0" for .damaged, "n" for
// .damaged.n. Kept as text because a folder may hold a copy numbered beyond any integer type,
// and the next copy must still be numbered after it.
using CopyNumber = std::string;

// What an earlier save of this record left in its folder: temporary files (Vortrane.reg.<12 hex
// digits>.tmp) and copies of replaced records (Vortrane.reg.damaged, then .damaged.1, ...).
struct Leftovers {
  std::vector<std::filesystem::path> temporaries;
  std::vector<CopyNumber> copies;
};

// One look through the folder; a folder that cannot be listed has nothing to show.
Leftovers FindLeftovers(const std::filesystem::path& file);
void RemoveQuietly(const std::filesystem::path& file);

// Keeps the file as it is now as a copy numbered after the highest in leftovers, and sets kept
// to that number. False when it could not be kept; true with kept untouched when the file has
// gone (there is nothing to keep).
bool KeepCopy(const std::filesystem::path& file, const Leftovers& leftovers, std::optional<CopyNumber>& kept);

// Only the kKeptRecordCopies most recent (highest numbered) of these copies stay.
void KeepNewestCopies(const std::filesystem::path& file, std::vector<CopyNumber> copies);

// Replaces the file's bytes at once: a new temporary file in the same folder, flushed, renamed
// over the file. before_replace, when set, runs just before the rename; false from it fails the
// replace there. On failure the file is as it was and no temporary file is left.
bool ReplaceAtomically(const std::filesystem::path& file, std::string_view bytes,
                       const std::function<bool(const std::filesystem::path& temporary)>& before_replace);

// Makes a rename in the folder lasting; false when that failed.
bool SyncFolder(const std::filesystem::path& folder);

}  // namespace platform::detail
