// The single-instance guard on Linux: one holder per user and score record, a lock on a file in
// the record's own folder, with a name in the abstract socket namespace beside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Two copies that save one record from the values each read at its start lose a game, so the
// guard lives with the record, not with a display or a session: an exclusive flock on
// "<name>.lock" in the record's folder, which the kernel drops with the process however it
// ends. The folder and the lock file count only when they belong to this user and no one else
// can write the folder, so no other user can let two copies in or keep this user's game out.
//
// Each copy also holds a name in the abstract socket namespace for this user, guard name and
// record folder. It is the guard where no lock can be had (no folder, a folder of another user,
// a file system without locks), and it sees a copy that took the other kind of guard. A holder
// of a name counts only when the kernel vouches that it runs as this user; a name held by
// another user is passed over for the next in a short row of names.
class InstanceGuard {
 public:
  InstanceGuard() = default;
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the guard called name for this user and the record kept in record_file (its folder
  // is made owner-only where missing). False only when a copy of this user holds it. When
  // neither the lock nor a name can be had, the game runs unguarded, as it would after a
  // failed mutex call. An empty record_file (no home folder) leaves the name alone.
  bool Acquire(std::string_view name, const std::filesystem::path& record_file);
  void Release();
  bool Held() const { return Locked() || Named(); }
  bool Locked() const { return lock_ >= 0; }
  bool Named() const { return socket_ >= 0; }

  // The lock file's name in the record's folder for the guard called name: the name itself
  // with ".lock", any byte that cannot stand in a file name written as %XX.
  static std::string LockFileName(std::string_view name);

 private:
  int lock_ = -1;
  int socket_ = -1;
};

}  // namespace platform
