// The single-instance guard: names in the abstract socket namespace, whose holders the kernel
// vouches for.
#include "platform/qt/InstanceGuard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

namespace platform::qt {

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

}  // namespace

InstanceGuard::~InstanceGuard() { Release(); }

bool InstanceGuard::Acquire(std::string_view name, std::string_view session) {
  Release();
  const std::string key = std::string(name) + "/" + std::to_string(::getuid()) + "/" + std::string(session);
  std::string base = "QX-Nembrolix Vortrane/";
  // Room for the name's number in the row, and the NUL before an abstract name.
  base += base.size() + key.size() + 2 < sizeof(sockaddr_un::sun_path) - 1 ? key : Digest(key);
  for (int k = 0; k < kNames; ++k) {
    const std::string slot = base + "/" + std::to_string(k);
    if (fd_ < 0) {
      switch (ClaimName(slot, fd_)) {
        case Claim::kClaimed:
        case Claim::kOthers: break;
        case Claim::kThisUser: return false;
        case Claim::kUnavailable: return true;
      }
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
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

std::string InstanceGuard::SessionOfConnection(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  if (address.ss_family == AF_UNIX) {
    const auto& local = reinterpret_cast<const sockaddr_un&>(address);
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    std::string path(local.sun_path, length > offset ? length - offset : 0);
    // A server listens on an abstract name and a file of the same name: both are one server.
    if (!path.empty() && path.front() == '\0') path.erase(0, 1);
    while (!path.empty() && path.back() == '\0') path.pop_back();
    return "unix:" + path;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &inet.sin_addr, text, sizeof text);
    return "tcp:" + std::string(text) + ":" + std::to_string(ntohs(inet.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto& inet = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &inet.sin6_addr, text, sizeof text);
    return "tcp:[" + std::string(text) + "]:" + std::to_string(ntohs(inet.sin6_port));
  }
  return {};
}

}  // namespace platform::qt
