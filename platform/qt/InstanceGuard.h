// The single-instance guard on Linux: a name in the abstract socket namespace, one per user and
// desktop session, held by a listening socket.
#pragma once

#include <string>
#include <string_view>

namespace platform::qt {

// Like a named mutex, the name belongs to no folder: no file permission, folder or
// environment variable decides whether two copies see the same guard, and the kernel frees it
// with the process that holds it, however that process ends. Anyone on the machine may bind a
// name there, so a holder counts only when the kernel vouches that it runs as this user; a
// name held by another user is passed over for the next in a short row of names.
class InstanceGuard {
 public:
  InstanceGuard() = default;
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the guard called name for this user in the desktop session named session (any
  // text). False only when a process of this user holds it. When no socket can be made, or
  // every name in the row is held by other users, the game runs unguarded, as it would after a
  // failed mutex call.
  bool Acquire(std::string_view name, std::string_view session);
  void Release();
  bool Held() const { return fd_ >= 0; }

  // The desktop session of the display connection on fd: the address of the display server's
  // socket as the kernel reports it, the same however the display's name was spelled. Empty
  // when fd is no connected socket.
  static std::string SessionOfConnection(int fd);

 private:
  int fd_ = -1;
};

}  // namespace platform::qt
