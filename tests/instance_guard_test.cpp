// The single-instance guard between real processes: one holder per user and session, gone with
// its process however it ends, and never kept from this user by another user's holder.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/qt/InstanceGuard.h"

namespace {

using platform::qt::InstanceGuard;

// Another process that tries to take the guard and keeps whatever it got until it is killed.
class Copy {
 public:
  // Runs as user uid when it differs from ours (which takes root).
  Copy(const std::string& name, const std::string& session, uid_t uid = getuid()) {
    int channel[2];
    if (pipe(channel) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(channel[0]);
      if (uid != getuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
        _exit(2);
      }
      InstanceGuard guard;
      const char outcome = !guard.Acquire(name, session) ? 'R' : guard.Held() ? 'H' : 'U';
      if (write(channel[1], &outcome, 1) != 1) _exit(3);
      while (true) pause();
    }
    close(channel[1]);
    if (pid_ < 0 || read(channel[0], &outcome_, 1) != 1) outcome_ = '?';
    close(channel[0]);
  }
  ~Copy() { Kill(); }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // 'H' holds the guard, 'R' was refused (another copy holds it), 'U' runs unguarded.
  char Outcome() const { return outcome_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  char outcome_ = '?';
};

// A name of this test run's own: other runs on the machine share the namespace.
std::string UniqueName() { return "VT guard test " + std::to_string(getpid()); }

TEST(InstanceGuard, OneHolderPerUserAndSessionGoneWithItsProcess) {
  const std::string name = UniqueName();
  Copy first(name, "session 1");
  ASSERT_EQ(first.Outcome(), 'H');
  EXPECT_EQ(Copy(name, "session 1").Outcome(), 'R');
  EXPECT_EQ(Copy(name, "session 2").Outcome(), 'H');
  EXPECT_EQ(Copy(name + " other", "session 1").Outcome(), 'H');

  InstanceGuard guard;
  EXPECT_FALSE(guard.Acquire(name, "session 1"));
  EXPECT_FALSE(guard.Held());
  first.Kill();  // kill -9: nothing is left behind to release
  ASSERT_TRUE(guard.Acquire(name, "session 1"));
  EXPECT_TRUE(guard.Held());
  EXPECT_EQ(Copy(name, "session 1").Outcome(), 'R');
  guard.Release();
  EXPECT_EQ(Copy(name, "session 1").Outcome(), 'H');
}

TEST(InstanceGuard, AnotherUsersHolderNeitherCountsNorKeepsThisUserOut) {
  if (getuid() != 0) GTEST_SKIP() << "starting a process of another user takes root";
  const std::string name = UniqueName();
  constexpr uid_t kNobody = 65534;
  Copy squatter(name, "session", kNobody);
  ASSERT_EQ(squatter.Outcome(), 'H');

  InstanceGuard guard;
  ASSERT_TRUE(guard.Acquire(name, "session"));
  EXPECT_TRUE(guard.Held());
  EXPECT_EQ(Copy(name, "session").Outcome(), 'R');
  // With the squatter gone its name is free again; a copy that takes it still finds ours.
  squatter.Kill();
  EXPECT_EQ(Copy(name, "session").Outcome(), 'R');
  guard.Release();
  EXPECT_EQ(Copy(name, "session").Outcome(), 'H');
}

TEST(InstanceGuard, LongNamesStillGuard) {
  const std::string name = UniqueName() + std::string(200, 'n');
  const std::string session(300, 's');
  Copy first(name, session);
  ASSERT_EQ(first.Outcome(), 'H');
  EXPECT_EQ(Copy(name, session).Outcome(), 'R');
  EXPECT_EQ(Copy(name, std::string(300, 't')).Outcome(), 'H');
  EXPECT_EQ(Copy(name + "x", session).Outcome(), 'H');
}

// A display server's sockets: one in the abstract namespace and a file of the same name, as
// X servers listen.
class Server {
 public:
  Server(const std::string& path, bool abstract) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size() + (abstract ? 0 : 1));
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0) << strerror(errno);
    EXPECT_EQ(listen(fd_, 4), 0);
    client_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address), length), 0) << strerror(errno);
  }
  ~Server() {
    close(client_);
    close(fd_);
  }
  int Client() const { return client_; }

 private:
  int fd_ = -1;
  int client_ = -1;
};

TEST(InstanceGuard, TheSessionIsTheDisplayServersAddress) {
  char pattern[] = "/tmp/instance_guard_test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  {
    const Server abstract(folder + "/X7", true);
    const Server file(folder + "/X7", false);
    const Server other(folder + "/X8", true);
    EXPECT_EQ(InstanceGuard::SessionOfConnection(abstract.Client()), "unix:" + folder + "/X7");
    EXPECT_EQ(InstanceGuard::SessionOfConnection(file.Client()), "unix:" + folder + "/X7");
    EXPECT_EQ(InstanceGuard::SessionOfConnection(other.Client()), "unix:" + folder + "/X8");
  }
  std::filesystem::remove_all(folder);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(InstanceGuard::SessionOfConnection(client), "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  close(client);
  close(listener);

  EXPECT_EQ(InstanceGuard::SessionOfConnection(-1), "");
}

}  // namespace
