// The single-instance guard between real processes: one holder per user and score record
// whatever the display or session, gone with its process however it ends, and neither let
// open nor kept from this user by another user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/InstanceGuard.h"
#include "platform/linux/RegistryFilePath.h"

namespace {

namespace fs = std::filesystem;
using platform::InstanceGuard;

constexpr uid_t kNobody = 65534;

// Environment variables a copy starts with: a value, or nothing to unset it.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Another process: runs as user uid (another user takes root), sets its environment, runs
// before (what that user does first) and takes the guard for the record its environment names,
// as the game does; keeps whatever it got until it is killed.
class Copy {
 public:
  Copy(const std::string& name, const Environment& environment, uid_t uid = getuid(),
       const std::function<void()>& before = {}) {
    int channel[2];
    if (pipe(channel) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(channel[0]);
      if (uid != getuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
        _exit(2);
      }
      for (const auto& [variable, value] : environment) {
        if (value) {
          setenv(variable.c_str(), value->c_str(), 1);
        } else {
          unsetenv(variable.c_str());
        }
      }
      if (before) before();
      InstanceGuard guard;
      const bool taken = guard.Acquire(name, platform::DefaultRegistryFilePath());
      const char outcome = !taken                            ? 'R'
                           : guard.Locked() && guard.Named() ? 'L'
                           : guard.Locked()                  ? 'l'
                           : guard.Named()                   ? 'N'
                                                             : 'U';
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

  // 'L' holds the lock and the name beside it, 'l' the lock alone, 'N' the name alone, 'U'
  // runs unguarded, 'R' was refused (a copy of this user holds the guard).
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

// A folder of this test's own under /tmp, with the data folder a copy's XDG_DATA_HOME names.
class InstanceGuardTest : public ::testing::Test {
 protected:
  InstanceGuardTest() {
    char pattern[] = "/tmp/instance_guard_test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no temporary folder";
    root_ = pattern;
  }
  ~InstanceGuardTest() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path Data() const { return root_ / "data"; }
  fs::path Folder() const { return Data() / "Telquarin" / "QX-Nembrolix"; }
  fs::path LockFile() const { return Folder() / InstanceGuard::LockFileName(name_); }
  Environment Env(const Environment& more = {}) const {
    Environment environment = {{"XDG_DATA_HOME", Data().string()}};
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
  }
  static mode_t Mode(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
  }

  fs::path root_;
  // A name of this test run's own: other runs on the machine share the socket namespace.
  const std::string name_ = "VT guard test " + std::to_string(getpid());
};

TEST_F(InstanceGuardTest, OneHolderPerUserAndRecordWhateverTheDisplayOrSession) {
  Copy first(name_, Env({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_ID", "1"}}));
  ASSERT_EQ(first.Outcome(), 'L');
  // The folder was missing: made owner-only, and the lock file too.
  EXPECT_EQ(Mode(Data() / "Telquarin") & 07777, 0700u);
  EXPECT_EQ(Mode(Folder()) & 07777, 0700u);
  EXPECT_EQ(Mode(LockFile()), S_IFREG | 0600u);

  fs::create_directories(root_ / "home" / ".local");
  fs::create_symlink(Data(), root_ / "home" / ".local" / "share");
  fs::create_symlink(Data(), root_ / "link");
  struct Case {
    const char* what;
    Environment environment;
  };
  const Case refused[] = {
      {"another X display", Env({{"DISPLAY", ":2"}})},
      {"the same X server reached over TCP", Env({{"DISPLAY", "127.0.0.1:1"}})},
      {"a Wayland session", Env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-1"}})},
      {"another session and runtime folder",
       Env({{"XDG_SESSION_ID", "2"}, {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}})},
      {"the data folder spelled with a trailing slash", {{"XDG_DATA_HOME", Data().string() + "/"}}},
      {"the data folder through a link", {{"XDG_DATA_HOME", (root_ / "link").string()}}},
      {"the default data folder of the same home",
       {{"XDG_DATA_HOME", std::nullopt}, {"HOME", (root_ / "home").string()}}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Copy(name_, c.environment).Outcome(), 'R');
  }
  // Another record, or another guard, is another game.
  EXPECT_EQ(Copy(name_, {{"XDG_DATA_HOME", (root_ / "other data").string()}}).Outcome(), 'L');
  EXPECT_EQ(Copy(name_ + " other", Env()).Outcome(), 'L');
}

TEST_F(InstanceGuardTest, AKilledHolderLeavesNothingBehind) {
  Copy first(name_, Env());
  ASSERT_EQ(first.Outcome(), 'L');
  const fs::path record = Folder() / "Vortrane.reg";
  InstanceGuard guard;
  EXPECT_FALSE(guard.Acquire(name_, record));
  EXPECT_FALSE(guard.Held());
  first.Kill();  // kill -9: nothing is left behind to release
  ASSERT_TRUE(guard.Acquire(name_, record));
  EXPECT_TRUE(guard.Locked());
  EXPECT_TRUE(guard.Named());
  EXPECT_EQ(Copy(name_, Env()).Outcome(), 'R');
  guard.Release();
  EXPECT_EQ(Copy(name_, Env()).Outcome(), 'L');
}

// Where the record's folder gives no lock this user can trust, the name alone keeps a second
// copy out, and a copy that took the lock before is still seen.
TEST_F(InstanceGuardTest, WhereNoLockCanBeHadTheNameStillGuards) {
  const bool root = getuid() == 0;
  struct Case {
    const char* what;
    std::function<void()> prepare;  // run before the first copy starts
    std::function<void()> mend;     // undoes the damage, where a copy with the lock can be made
    enum { kAnyone, kRoot, kNotRoot } who;
  };
  const fs::path folder = Folder();
  const fs::path lock = LockFile();
  const fs::path data = Data();
  const fs::path elsewhere = root_ / "elsewhere";
  const Case cases[] = {
      {"the data folder below a file",
       [&] {
         fs::create_directories(root_);
         std::ofstream(data.string()) << "a file";
       },
       [&] { fs::remove(data); }, Case::kAnyone},
      {"the data folder read-only",
       [&] {
         fs::create_directories(data);
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
       },
       [&] { fs::permissions(data, fs::perms::owner_all); }, Case::kNotRoot},
      {"a data folder others may write",
       [&] {
         fs::create_directories(folder);
         fs::permissions(data, fs::perms::all);
       },
       [&] { fs::permissions(data, fs::perms::owner_all); }, Case::kAnyone},
      {"a record folder others may write",
       [&] {
         fs::create_directories(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
       },
       [&] { fs::permissions(folder, fs::perms::owner_all); }, Case::kAnyone},
      {"a record folder that is a link",
       [&] {
         fs::create_directories(elsewhere);
         fs::create_directories(folder.parent_path());
         fs::create_symlink(elsewhere, folder);
       },
       [&] {
         fs::remove(folder);
         fs::create_directory(folder);
       },
       Case::kAnyone},
      {"a lock file that is a link",
       [&] {
         fs::create_directories(folder);
         fs::create_symlink(root_ / "elsewhere.lock", lock);
       },
       [&] { fs::remove(lock); }, Case::kAnyone},
      {"a lock file others may read",
       [&] {
         fs::create_directories(folder);
         close(open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
         chmod(lock.c_str(), 0644);
       },
       [&] { fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write); }, Case::kAnyone},
      {"a record folder of another user",
       [&] {
         fs::create_directories(folder);
         EXPECT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
       },
       [&] { EXPECT_EQ(chown(folder.c_str(), getuid(), getgid()), 0); }, Case::kRoot},
      {"a lock file of another user",
       [&] {
         fs::create_directories(folder);
         close(open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
         EXPECT_EQ(chown(lock.c_str(), kNobody, kNobody), 0);
       },
       [&] { EXPECT_EQ(chown(lock.c_str(), getuid(), getgid()), 0); }, Case::kRoot},
      {"a folder on the way that belongs to another user",
       [&] {
         fs::create_directories(folder);
         EXPECT_EQ(chown(folder.parent_path().c_str(), kNobody, kNobody), 0);
       },
       [&] { EXPECT_EQ(chown(folder.parent_path().c_str(), getuid(), getgid()), 0); }, Case::kRoot},
      {"a data folder that is another user's link",
       [&] {
         fs::create_directories(elsewhere);
         fs::create_symlink(elsewhere, data);
         EXPECT_EQ(lchown(data.c_str(), kNobody, kNobody), 0);
       },
       [&] { EXPECT_EQ(lchown(data.c_str(), getuid(), getgid()), 0); }, Case::kRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.who == Case::kRoot && !root) {
      std::printf("skipped \"%s\": making a file of another user takes root\n", c.what);
      continue;
    }
    if (c.who == Case::kNotRoot && root) {
      std::printf("skipped \"%s\": file permissions do not stop root\n", c.what);
      continue;
    }
    fs::remove_all(data);
    fs::remove_all(elsewhere);
    c.prepare();
    {
      Copy first(name_, Env({{"DISPLAY", ":1"}}));
      ASSERT_EQ(first.Outcome(), 'N');
      EXPECT_EQ(Copy(name_, Env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-1"}})).Outcome(), 'R');
    }
    {
      // Mended while a copy holds the lock, and spoilt again: each kind of guard sees the other.
      c.mend();
      Copy locked(name_, Env());
      ASSERT_EQ(locked.Outcome(), 'L');
      fs::remove_all(data);
      fs::remove_all(elsewhere);
      c.prepare();
      EXPECT_EQ(Copy(name_, Env()).Outcome(), 'R');
    }
  }
}

// Another user can neither keep this user's game out nor let a second copy in: not by holding
// a lock where the record's folder should be, nor by holding the names beside the lock.
TEST_F(InstanceGuardTest, AnotherUserNeitherKeepsTheGameOutNorLetsTwoCopiesIn) {
  if (getuid() != 0) GTEST_SKIP() << "starting a process of another user takes root";
  // The other user's own data folder, where it makes the record's folder and holds the lock.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directory(Data());
  ASSERT_EQ(chown(Data().c_str(), kNobody, kNobody), 0);
  {
    Copy squatter(name_, Env(), kNobody);
    ASSERT_EQ(squatter.Outcome(), 'L');
    Copy first(name_, Env());
    EXPECT_EQ(first.Outcome(), 'N');
    EXPECT_EQ(Copy(name_, Env()).Outcome(), 'R');
  }
  fs::remove_all(Data());

  // The names this user's copies would take, each held by the other user (a short guard name,
  // so the names are spelled out, not digested).
  const std::string name = "VT" + std::to_string(getpid());
  const std::string base = "QX-Nembrolix Vortrane/" + name + "/0/" + Folder().string() + "/";
  Copy squatter(name + " squatter", {}, kNobody, [&] {
    for (int k = 0; k < 8; ++k) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string slot = base + std::to_string(k);
      std::memcpy(address.sun_path + 1, slot.data(), slot.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + slot.size());
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) _exit(4);
    }
  });
  ASSERT_NE(squatter.Outcome(), '?');
  Copy first(name, Env());
  EXPECT_EQ(first.Outcome(), 'l');
  EXPECT_EQ(Copy(name, Env()).Outcome(), 'R');
}

TEST_F(InstanceGuardTest, LongNamesAndFoldersStillGuard) {
  const std::string name = name_ + std::string(200, 'n');
  const Environment deep = {{"XDG_DATA_HOME", (root_ / std::string(200, 'd')).string()}};
  Copy first(name, deep);
  ASSERT_EQ(first.Outcome(), 'L');
  EXPECT_EQ(Copy(name, deep).Outcome(), 'R');
  EXPECT_EQ(Copy(name + "x", deep).Outcome(), 'L');
  // Where no lock can be had, the name's digest still tells records and guards apart.
  const Environment below_file = {{"XDG_DATA_HOME", "/dev/null/" + std::string(200, 'd')}};
  Copy named(name, below_file);
  ASSERT_EQ(named.Outcome(), 'N');
  EXPECT_EQ(Copy(name, below_file).Outcome(), 'R');
  EXPECT_EQ(Copy(name + "x", below_file).Outcome(), 'N');
}

TEST(InstanceGuard, TheLockFileIsNamedAfterTheGuard) {
  EXPECT_EQ(InstanceGuard::LockFileName("VT - mutex"), "VT - mutex.lock");
  EXPECT_EQ(InstanceGuard::LockFileName("../a/b"), "%2E.%2Fa%2Fb.lock");
  EXPECT_EQ(InstanceGuard::LockFileName("日"), "%E6%97%A5.lock");
}

}  // namespace
