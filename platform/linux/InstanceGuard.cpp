// The single-instance guard: a lock on a file in the score record's folder, and names in the
// abstract socket namespace whose holders the kernel vouches for.
#include "platform/linux/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/linux/RegistryFileIo.h"

namespace platform {

namespace {

// The length of the row of names. Each one held by another user moves the guard one further.
constexpr int kNames = 8;

// An abstract name is a NUL and then the name, with no terminator.
socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

enum class Holder {
  kNobody,  // free, or bound by something that does not listen
  kThisUser,
  kOtherUser,
  kUnknown,  // someone listens there but cannot be asked (a full queue)
};

// Connects without waiting and asks the kernel who listens there. The holder never accepts:
// the connection waits in its queue until the asking copy closes it.
Holder HolderOf(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Holder::kUnknown;
  sockaddr_un address;
  const socklen_t length = AbstractAddress(name, address);
  Holder holder = Holder::kUnknown;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
      holder = credentials.uid == ::getuid() ? Holder::kThisUser : Holder::kOtherUser;
    }
  } else if (errno == ECONNREFUSED) {
    holder = Holder::kNobody;
  }
  ::close(fd);
  return holder;
}

enum class Claim { kClaimed, kThisUser, kOthers, kUnavailable };

// Binds name and listens on it, or says who is in the way.
Claim ClaimName(const std::string& name, int& fd) {
  // A name held by nobody who listens may be in passing: its holder has just ended, or has
  // bound it and not yet listened. A few tries tell that from a name held for good.
  for (int attempt = 0; attempt < 10; ++attempt) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Claim::kUnavailable;
    sockaddr_un address;
    const socklen_t length = AbstractAddress(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      if (::listen(fd, SOMAXCONN) == 0) return Claim::kClaimed;
      ::close(fd);
      return Claim::kUnavailable;
    }
    const int error = errno;
    ::close(fd);
    fd = -1;
    if (error != EADDRINUSE) return Claim::kUnavailable;
    switch (HolderOf(name)) {
      case Holder::kThisUser: return Claim::kThisUser;
      case Holder::kOtherUser:
      case Holder::kUnknown: return Claim::kOthers;
      case Holder::kNobody: std::this_thread::sleep_for(std::chrono::milliseconds(1)); break;
    }
  }
  return Claim::kOthers;
}

// FNV-1a, for a name too long to go into the socket's name whole.
std::string Digest(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ull;
  }
  std::string out;
  for (int shift = 60; shift >= 0; shift -= 4) out += "0123456789abcdef"[(hash >> shift) & 0xF];
  return out;
}

namespace fs = std::filesystem;

bool TrustedOwner(uid_t owner) { return owner == ::getuid() || owner == 0; }

// Whether no other user can change what the path to folder leads to: every folder on the way is
// this user's or the system's, and writable by others only where the sticky bit keeps them to
// their own entries; every link on the way is this user's or the system's.
bool TrustedWay(const fs::path& folder) {
  if (!folder.is_absolute()) return false;
  std::vector<fs::path> way = {folder.root_path()};
  for (const fs::path& part : folder.relative_path().parent_path()) {
    if (part == "..") return false;  // the way would not be the one looked at
    way.push_back(way.back() / part);
  }
  for (const fs::path& at : way) {
    struct stat link {};
    struct stat info {};
    if (::lstat(at.c_str(), &link) != 0 || (S_ISLNK(link.st_mode) && !TrustedOwner(link.st_uid))) return false;
    if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !TrustedOwner(info.st_uid)) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
  }
  return true;
}

enum class Lock {
  kTaken,
  kHeld,         // another open of the lock file has it: a copy of this user
  kUnavailable,  // no folder, one that is not this user's alone, or no locks on its file system
};

// Takes the lock on the file called file_name in folder, making the folder where missing.
Lock TakeLock(const fs::path& folder, const std::string& file_name, int& fd) {
  if (folder.empty() || !detail::MakeFolders(folder) || !TrustedWay(folder)) return Lock::kUnavailable;
  // Neither the folder nor the lock file may be a link: another user's link could lead each
  // copy to a lock of its own. Whoever else may write the folder could do the same by renaming.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return Lock::kUnavailable;
  struct stat info {};
  const bool own_folder =
      ::fstat(dir, &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  // Non-blocking: a pipe put in the lock file's place cannot hold the start up.
  fd = own_folder
           ? ::openat(dir, file_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600)
           : -1;
  ::close(dir);
  if (fd < 0) return Lock::kUnavailable;
  // Anyone who can open the file can hold its lock and keep the game out.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    fd = -1;
    return Lock::kUnavailable;
  }
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return Lock::kTaken;
  const int error = errno;
  ::close(fd);
  fd = -1;
  return error == EWOULDBLOCK ? Lock::kHeld : Lock::kUnavailable;
}

// The record's folder as the environment names it. Not resolved through links: where the lock
// cannot be had, someone else may be able to change where they lead, but not this text.
std::string FolderKey(const fs::path& record_file) {
  return record_file.empty() ? std::string() : record_file.parent_path().lexically_normal().string();
}

}  // namespace

InstanceGuard::~InstanceGuard() { Release(); }

std::string InstanceGuard::LockFileName(std::string_view name) {
  std::string file;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '_' || (c == '.' && !file.empty());
    if (plain) {
      file += c;
    } else {
      const auto byte = static_cast<std::uint8_t>(c);
      file += '%';
      file += "0123456789ABCDEF"[byte >> 4];
      file += "0123456789ABCDEF"[byte & 0xF];
    }
  }
  return file + ".lock";
}

bool InstanceGuard::Acquire(std::string_view name, const fs::path& record_file) {
  Release();
  const fs::path folder = record_file.empty() ? fs::path() : record_file.parent_path();
  if (TakeLock(folder, LockFileName(name), lock_) == Lock::kHeld) return false;

  const std::string key = std::string(name) + "/" + std::to_string(::getuid()) + "/" + FolderKey(record_file);
  std::string base = "QX-Nembrolix Vortrane/";
  // Room for the name's number in the row, and the NUL before an abstract name.
  base += base.size() + key.size() + 2 < sizeof(sockaddr_un::sun_path) - 1 ? key : Digest(key);
  for (int k = 0; k < kNames; ++k) {
    const std::string slot = base + "/" + std::to_string(k);
    if (socket_ < 0) {
      Claim claim = ClaimName(slot, socket_);
      if (claim == Claim::kThisUser) {
        Release();  // a copy that holds the name alone: no lock could be had where it looked
        return false;
      }
      if (claim == Claim::kUnavailable) break;
    } else if (HolderOf(slot) == Holder::kThisUser) {
      // Another copy took this name while the ones before it were held by other users; it
      // came first.
      Release();
      return false;
    }
  }
  return true;
}

void InstanceGuard::Release() {
  if (socket_ >= 0) ::close(socket_);
  if (lock_ >= 0) ::close(lock_);  // closing the only descriptor drops the lock
  socket_ = lock_ = -1;
}

}  // namespace platform
