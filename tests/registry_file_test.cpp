// Tests of the score record's text file: its syntax, the load rules and the atomic save.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/RegistryFile.h"
#include "platform/linux/RegistryFilePath.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The header, a blank line and the key line; Record appends the value lines to them.
constexpr std::string_view kHeadLines =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n";

// Bytes that are no record, with line breaks and a NUL among them. The test takes sizeof minus one
// to drop the array's terminating NUL.
constexpr char kGarbage[] =
    "\x7F"
    "ELF\x02\x01\x01\0\0\0\x93\xFE\n\n\x01";

std::string Record(std::string_view values) { return std::string(kHeadLines) + std::string(values); }

// "type:bytes in hex", or "absent": failures then show what was read.
std::string Show(const std::optional<RegistryValue>& value) {
  // The type is printed in decimal: REG_NONE 0, REG_SZ 1, REG_BINARY 3, REG_DWORD 4, REG_QWORD 11.
  if (!value) return "absent";
  std::string out = std::to_string(value->type) + ":";
  for (std::uint8_t byte : value->data) {
    // Two lower-case hex digits per byte in stored order, so a DWORD of 3 shows as 03000000.
    out += "0123456789abcdef"[byte >> 4];
    out += "0123456789abcdef"[byte & 0xF];
  }
  return out;
}

void WriteText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  // An ASSERT in a void helper returns only from the helper; the calling test goes on.
  ASSERT_TRUE(out.good()) << file;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder per test, holding the record at its usual place below the data folder.
class RegistryFileTest : public ::testing::Test {
 protected:
  // Folder permissions are given back first. Some tests leave folders unreadable or read-only, and
  // remove_all could not empty them otherwise.
  ~RegistryFileTest() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    }
    fs::remove_all(root_, ignored);
  }

  std::unique_ptr<RegistryKey> Open(bool create) {
    return store_.OpenKey(reg::kHkeyCurrentUser, kRecordKeyPath, create);
  }

  // What a later run of the program reads.
  std::string ReadBack(std::string_view name) {
    // A new RegistryFile parses the file afresh, so it sees only what has been committed.
    RegistryFile later(file_);
    auto key = later.OpenKey(reg::kHkeyCurrentUser, kRecordKeyPath, false);
    return key ? Show(key->Read(name)) : "no key";
  }

  // Sorted, so results do not depend on directory order; a missing folder lists nothing.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static fs::path MakeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "registry_file_test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    return pattern;
  }

  fs::path root_ = MakeTemporaryFolder();
  fs::path folder_ = root_ / "Telquarin" / "QX-Nembrolix";
  fs::path file_ = folder_ / "Vortrane.reg";
  // Declared after file_, so it is built from the finished path.
  RegistryFile store_{file_};
};

// Each DWORD becomes eight lower-case hex digits, in the order written: -1 becomes ffffffff and
// 0x80000000 keeps its top bit.
TEST_F(RegistryFileTest, SavesFiveDwordsAsReadableTextAndReadsThemBack) {
  auto key = Open(true);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->WriteDword("Kachi", 3));
  EXPECT_TRUE(key->WriteDword("Make", 5));
  EXPECT_TRUE(key->WriteDword("Rensho", 0x01020304));
  EXPECT_TRUE(key->WriteDword("Renpai", static_cast<std::uint32_t>(-1)));
  EXPECT_TRUE(key->WriteDword("Chimidoro", 0x80000000u));
  ASSERT_TRUE(key->Commit());

  EXPECT_EQ(ReadText(file_), Record("\"Kachi\"=dword:00000003\n"
                                    "\"Make\"=dword:00000005\n"
                                    "\"Rensho\"=dword:01020304\n"
                                    "\"Renpai\"=dword:ffffffff\n"
                                    "\"Chimidoro\"=dword:80000000\n"));
  // Read back, the bytes are little-endian: 0x01020304 gives 04030201.
  EXPECT_EQ(ReadBack("Kachi"), "4:03000000");
  EXPECT_EQ(ReadBack("Rensho"), "4:04030201");
  EXPECT_EQ(ReadBack("Renpai"), "4:ffffffff");
  EXPECT_EQ(ReadBack("Chimidoro"), "4:00000080");
  EXPECT_EQ(ReadBack("Absent"), "absent");
  EXPECT_EQ(Listing(), std::vector<std::string>{"Vortrane.reg"});
  // The folders made for the record are the user's alone.
  EXPECT_EQ(fs::status(folder_).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder_.parent_path()).permissions(), fs::perms::owner_all);
}

// Without create, a missing file gives no key and makes no folder. With create, a key comes, but
// the file appears only at Commit and holds just the header.
TEST_F(RegistryFileTest, MissingFileIsAFirstRunAndCreatesNothing) {
  EXPECT_EQ(Open(false), nullptr);
  EXPECT_FALSE(fs::exists(root_ / "Telquarin"));

  auto key = Open(true);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Show(key->Read("Kachi")), "absent");
  EXPECT_FALSE(fs::exists(file_));  // nothing is written before the save
  ASSERT_TRUE(key->Commit());
  EXPECT_EQ(ReadText(file_), Record(""));
  EXPECT_NE(Open(false), nullptr);
}

// The key path matches without regard to case. Another root, the parent key, a subkey or a leading
// backslash gives no key even with create, and writes nothing.
TEST_F(RegistryFileTest, OpensOnlyItsOwnKey) {
  WriteText(file_, Record("\"Kachi\"=dword:00000003\n"));
  auto key = store_.OpenKey(reg::kHkeyCurrentUser, "software\\TELQUARIN\\qx-nembrolix\\VORTRANE", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Show(key->Read("Kachi")), "4:03000000");

  struct Case {
    std::uint32_t root;
    std::string_view path;
  };
  const Case others[] = {
      {0x80000002u, kRecordKeyPath},  // HKEY_LOCAL_MACHINE
      {reg::kHkeyCurrentUser, "Software\\Telquarin\\QX-Nembrolix"},
      {reg::kHkeyCurrentUser, "Software\\Telquarin\\QX-Nembrolix\\Vortrane\\Sub"},
      {reg::kHkeyCurrentUser, "\\Software\\Telquarin\\QX-Nembrolix\\Vortrane"},
  };
  for (const Case& other : others) {
    SCOPED_TRACE(other.path);
    EXPECT_EQ(store_.OpenKey(other.root, other.path, true), nullptr);
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"Vortrane.reg"});
}

// One file's text, and what each name reads as once it is loaded.
struct ReadCase {
  const char* what;
  std::string file;
  std::vector<std::pair<std::string, std::string>> reads;  // name -> Show() of the value
};

// A BOM, CRLF, comment lines, indents and any case in the key, name or type word are accepted.
// Text reads as UTF-16LE with a terminator (é as e900, a character beyond the BMP as a surrogate
// pair). A backslash continues a hex list. hex(n) gives type n, and the last of two lines wins. @
// is the unnamed value, read by the empty name.
TEST_F(RegistryFileTest, ReadsEachValueWithItsRealType) {
  const ReadCase cases[] = {
      {"BOM, CRLF, comments, indents and any case",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; the score\r\n"
       "[hkey_current_user\\software\\telquarin\\qx-nembrolix\\vortrane]\r\n"
       "  \"Kachi\"=DWORD:0000000A\r\n",
       {{"Kachi", "4:0a000000"}, {"KACHI", "4:0a000000"}, {"Make", "absent"}}},
      {"text where a number belongs", Record("\"Kachi\"=\"3\"\n"), {{"Kachi", "1:33000000"}}},
      {"text with escapes and characters beyond ASCII",
       Record("\"Name\"=\"a\\\\b\\\"\xC3\xA9\xF0\x9F\x98\x80\"\n"),
       {{"Name", "1:61005c0062002200e9003dd800de0000"}}},
      {"binary over continued lines", Record("\"Blob\"=hex:01,02,\\\n  03\n"), {{"Blob", "3:010203"}}},
      {"typed hex forms",
       Record("\"Q\"=hex(b):01,00,00,00,00,00,00,00\n\"N\"=hex(0):\n"),
       {{"Q", "11:0100000000000000"}, {"N", "0:"}}},
      {"last line without a line break", Record("\"Make\"=dword:00000005"), {{"Make", "4:05000000"}}},
      {"no values", "Windows Registry Editor Version 5.00\n", {{"Kachi", "absent"}}},
      {"a later line wins", Record("\"Kachi\"=dword:00000001\n\"kachi\"=dword:00000002\n"), {{"Kachi", "4:02000000"}}},
      {"the unnamed value", Record("@=\"x\"\n"), {{"", "1:78000000"}, {"@", "absent"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(file_, c.file);
    auto key = Open(false);
    ASSERT_NE(key, nullptr);
    for (const auto& [name, expected] : c.reads) EXPECT_EQ(Show(key->Read(name)), expected) << name;
  }
}

// Each file still opens. A line cut inside its name leaves that name absent, while one that fails
// after the name gives an unreadable value. Garbage lines, a cut header or key line, and a missing
// header spoil nothing else. A later bad line spoils, a later good one mends, and "=-" removes.
// Values under another key, or under a "[-" section of ours, are not read.
TEST_F(RegistryFileTest, ALineThatDoesNotParseSpoilsOnlyTheValueItNames) {
  // "0:" is unreadable (REG_NONE, no data): a load fails on it as on a missing value.
  const ReadCase cases[] = {
      {"cut inside a number",
       Record("\"Kachi\"=dword:00000003\n\"Make\"=dword:0000"),
       {{"Kachi", "4:03000000"}, {"Make", "0:"}, {"Rensho", "absent"}}},
      {"cut inside a name", Record("\"Kachi\"=dword:00000003\n\"Ma"), {{"Kachi", "4:03000000"}, {"Make", "absent"}}},
      {"cut inside a text", Record("\"Name\"=\"abc"), {{"Name", "0:"}}},
      {"cut after a continued line",
       Record("\"Kachi\"=dword:00000003\n\"Blob\"=hex:01,02,\\\n"),
       {{"Kachi", "4:03000000"}, {"Blob", "0:"}}},
      {"a continued list cut by the next value",
       Record("\"Blob\"=hex:01,02,\\\n\"Kachi\"=dword:00000003\n"),
       {{"Blob", "0:"}, {"Kachi", "4:03000000"}}},
      {"cut after a comma", Record("\"Blob\"=hex:01,02,"), {{"Blob", "0:"}}},
      {"seven and nine digits",
       Record("\"Kachi\"=dword:0000003\n\"Make\"=dword:000000005\n\"Rensho\"=dword:00000001\n"),
       {{"Kachi", "0:"}, {"Make", "0:"}, {"Rensho", "4:01000000"}}},
      {"bare number", Record("\"Kachi\"=3\n\"Make\"=dword:00000005\n"), {{"Kachi", "0:"}, {"Make", "4:05000000"}}},
      {"no equals sign", Record("\"Kachi\" dword:00000003\n"), {{"Kachi", "0:"}}},
      {"unknown escape", Record("\"Path\"=\"C:\\temp\"\n"), {{"Path", "0:"}}},
      {"text that is not UTF-8", Record("\"Name\"=\"\xFF\"\n"), {{"Name", "0:"}}},
      {"a stray byte in a value never read",
       Record("\"Kachi\"=dword:00000003\n\"Chimidoro\"=dword:0000\xFF"
              "0008\n"),
       {{"Kachi", "4:03000000"}, {"Chimidoro", "0:"}}},
      {"a name that is not UTF-8 names nothing",
       Record("\"Ka\xFF"
              "chi\"=dword:00000003\n\"Make\"=dword:00000005\n"),
       {{"Kachi", "absent"}, {"Make", "4:05000000"}}},
      {"a line of garbage between values",
       Record("\"Kachi\"=dword:00000003\n\x7F"
              "ELF\x02\n\"Make\"=dword:00000005\n"),
       {{"Kachi", "4:03000000"}, {"Make", "4:05000000"}}},
      {"a later bad line spoils, a later good line mends",
       Record("\"Kachi\"=dword:00000001\n\"kachi\"=dword:zz\n"
              "\"Make\"=dword:zz\n\"Make\"=dword:00000005\n"),
       {{"Kachi", "0:"}, {"Make", "4:05000000"}}},
      {"a removal line", Record("\"Kachi\"=dword:00000003\n\"Kachi\"=-\n"), {{"Kachi", "absent"}}},
      {"the older header",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n"
       "\"Kachi\"=dword:00000003\n",
       {{"Kachi", "4:03000000"}}},
      {"a cut header",
       "Windows Registry Ed\n"
       "[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n\"Kachi\"=dword:00000003\n",
       {{"Kachi", "4:03000000"}}},
      {"no header and no key line", "\"Kachi\"=dword:00000003\n", {{"Kachi", "4:03000000"}}},
      {"values under another key are not ours",
       "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"
       "\"Kachi\"=dword:00000003\n"
       "[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n\"Make\"=dword:00000005\n"
       "[-HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n\"Rensho\"=dword:00000001\n",
       {{"Kachi", "absent"}, {"Make", "4:05000000"}, {"Rensho", "absent"}}},
      {"a cut key line leaves the values below in their key",
       Record("[HKEY_CURRENT_USER\\Software\\Telq\n\"Kachi\"=dword:00000003\n"),
       {{"Kachi", "4:03000000"}}},
      {"empty file", "", {{"Kachi", "absent"}}},
      {"garbage", std::string(kGarbage, sizeof kGarbage - 1), {{"Kachi", "absent"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(file_, c.file);
    auto key = Open(false);
    ASSERT_NE(key, nullptr);  // the record exists, whatever it holds
    for (const auto& [name, expected] : c.reads) EXPECT_EQ(Show(key->Read(name)), expected) << name;
    // A key that was only read, then closed, leaves the file as it was.
    EXPECT_TRUE(key->Commit());
    // Byte for byte: reading alone neither rewrites a damaged file nor keeps a copy of it.
    EXPECT_EQ(ReadText(file_), c.file);
    EXPECT_EQ(Listing(), std::vector<std::string>{"Vortrane.reg"});
  }
}

// UTF-16LE as the registry editor exports it: a BOM, CRLF.
std::string Utf16Le(std::u16string_view text) {
  // The BOM FF FE marks little-endian. Each unit goes out low byte first, so a surrogate pair
  // gives four bytes.
  std::string out = "\xFF\xFE";
  for (char16_t unit : text) out.append({static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)});
  return out;
}

TEST_F(RegistryFileTest, ReadsTheRegistryEditorsExport) {
  // The export holds a name beyond ASCII, a character beyond the BMP, a continued hex list, a lone
  // surrogate and a trailing blank line.
  const std::u16string exported =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\r\n"
      u"\"Kachi\"=dword:00000003\r\n"
      u"\"名前\"=\"スコア\U0001F600\"\r\n"
      u"\"Blob\"=hex:01,02,\\\r\n  03\r\n"
      u"\"Lone\"=\"a\xD800z\"\r\n"
      u"\"Make\"=dword:00000005\r\n\r\n";
  // The 13 bytes are the two final CRLFs (8 bytes), the units of '5' and the '0' before it (4
  // bytes), and the high byte of the next '0'. The file ends at an odd byte in Make's digits.
  const ReadCase cases[] = {
      {"the whole export",
       Utf16Le(exported),
       {{"Kachi", "4:03000000"},
        {"名前", "1:b930b330a2303dd800de0000"},
        {"Blob", "3:010203"},
        {"Lone", "0:"},  // a lone surrogate is no text
        {"Make", "4:05000000"}}},
      {"cut at an odd byte inside the last value",
       Utf16Le(exported).substr(0, Utf16Le(exported).size() - 13),
       {{"Kachi", "4:03000000"}, {"Make", "0:"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(file_, c.file);
    auto key = Open(false);
    ASSERT_NE(key, nullptr);
    for (const auto& [name, expected] : c.reads) EXPECT_EQ(Show(key->Read(name)), expected) << name;
  }
  // A save writes it back as UTF-8 with LF, every readable value kept.
  WriteText(file_, Utf16Le(exported));
  // Lone, unreadable, is not written back. Blob's list joins one line, and Rensho goes at the end.
  auto key = Open(true);
  ASSERT_TRUE(key->WriteDword("Rensho", 0));
  ASSERT_TRUE(key->Commit());
  EXPECT_EQ(ReadText(file_), Record("\"Kachi\"=dword:00000003\n"
                                    "\"名前\"=\"スコア\xF0\x9F\x98\x80\"\n"
                                    "\"Blob\"=hex:01,02,03\n"
                                    "\"Make\"=dword:00000005\n"
                                    "\"Rensho\"=dword:00000000\n"));
}

// How a game uses the record: set-up reads the four counts (stopping at the first it cannot
// use), closing writes all five.
void LoadAndSave(RegistryFile& store) {
  if (auto key = store.OpenKey(reg::kHkeyCurrentUser, kRecordKeyPath, false)) {
    for (const char* name : {"Kachi", "Make", "Rensho", "Renpai"}) {
      const std::optional<RegistryValue> value = key->Read(name);
      // DwordOf gives nothing for a value that is not a DWORD, which ends the reads there.
      if (!value || !platform::DwordOf(*value)) break;
    }
  }
  auto key = store.OpenKey(reg::kHkeyCurrentUser, kRecordKeyPath, true);
  ASSERT_NE(key, nullptr);
  for (const char* name : {"Kachi", "Make", "Rensho", "Renpai", "Chimidoro"}) {
    // Every value is written as 1, so Make reads back as 4:01000000 in every case.
    ASSERT_TRUE(key->WriteDword(name, 1));
  }
  ASSERT_TRUE(key->Commit());
}

// A copy is kept when the old file lacks one of the four counts, holds one as another type, or
// holds any line the store cannot read or place in its key, even a value never read. Comments,
// CRLF and an extra readable value do not cause a copy.
TEST_F(RegistryFileTest, ASaveKeepsTheFileItReplacesWhenItWouldLoseSomething) {
  const std::string whole =
      "\"Kachi\"=dword:00000003\n\"Make\"=dword:00000005\n"
      "\"Rensho\"=dword:00000000\n\"Renpai\"=dword:00000002\n";
  struct Case {
    const char* what;
    std::string before;
    bool kept;
  };
  const Case cases[] = {
      {"a whole record", Record(whole + "\"Chimidoro\"=dword:00000008\n"), false},
      {"a whole record with comments, CRLF and another value", Record("; mine\r\n" + whole + "\"Other\"=\"x\"\r\n"),
       false},
      {"Make as text", Record("\"Kachi\"=dword:00000003\n\"Make\"=\"5\"\n"), true},
      {"Make missing", Record("\"Kachi\"=dword:00000003\n\"Rensho\"=dword:00000001\n"), true},
      {"Chimidoro as text, never read", Record(whole + "\"Chimidoro\"=\"8\"\n"), true},
      {"Chimidoro cut, never read", Record(whole + "\"Chimidoro\"=dword:0000"), true},
      {"a line of garbage", Record(whole + "garbage\n"), true},
      {"a value of another key", Record(whole) + "[HKEY_CURRENT_USER\\Software\\Other]\n\"Kachi\"=dword:00000009\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    WriteText(file_, c.before);
    RegistryFile store(file_);  // a new game
    LoadAndSave(store);
    EXPECT_EQ(ReadBack("Make"), "4:01000000");
    if (c.kept) {
      EXPECT_EQ(Listing(), (std::vector<std::string>{"Vortrane.reg", "Vortrane.reg.damaged"}));
      EXPECT_EQ(ReadText(folder_ / "Vortrane.reg.damaged"), c.before);
    } else {
      EXPECT_EQ(Listing(), std::vector<std::string>{"Vortrane.reg"});
    }
    LoadAndSave(store);  // the record is whole now: the next save keeps nothing more
    // Still two files where a copy was kept: the record saved the first time is whole, so it needs
    // no second copy.
    EXPECT_EQ(Listing().size(), c.kept ? 2u : 1u);
  }
}

// An existing .damaged is never overwritten; the new copy takes the next free number, .damaged.1.
TEST_F(RegistryFileTest, DamagedFileIsKeptAsideBeforeTheFirstSaveWithoutLosingEarlierCopies) {
  const std::string damaged = Record("\"Kachi\"=dword:0000");
  WriteText(file_, damaged);
  WriteText(folder_ / "Vortrane.reg.damaged", "an earlier copy");

  auto key = Open(true);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Show(key->Read("Kachi")), "0:");
  ASSERT_TRUE(key->WriteDword("Kachi", 3));
  // A write is visible to Read at once, before any commit.
  EXPECT_EQ(Show(key->Read("Kachi")), "4:03000000");
  ASSERT_TRUE(key->Commit());

  EXPECT_EQ(ReadText(file_), Record("\"Kachi\"=dword:00000003\n"));
  EXPECT_EQ(ReadText(folder_ / "Vortrane.reg.damaged"), "an earlier copy");
  EXPECT_EQ(ReadText(folder_ / "Vortrane.reg.damaged.1"), damaged);

  // Only the damaged file is kept; later saves replace the good one as usual.
  ASSERT_TRUE(key->WriteDword("Make", 5));
  ASSERT_TRUE(key->Commit());
  EXPECT_EQ(ReadBack("Make"), "4:05000000");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Vortrane.reg", "Vortrane.reg.damaged", "Vortrane.reg.damaged.1"}));
}

// With .damaged and .damaged.1 to .999 present, three damaged saves add copies 1000, 1001 and
// 1002. All the older ones go, leaving the three newest. A leading zero, a suffix that is not a
// number, or another base name does not count as a copy.
TEST_F(RegistryFileTest, OnlyTheMostRecentCopiesStayAndOldOnesNeverStopASave) {
  fs::create_directories(folder_);
  WriteText(folder_ / "Vortrane.reg.damaged", "copy 0");
  for (int number = 1; number <= 999; ++number) {
    WriteText(folder_ / ("Vortrane.reg.damaged." + std::to_string(number)), "copy " + std::to_string(number));
  }
  // Names that only look like copies stay.
  for (const char* other : {"Vortrane.reg.damaged.007", "Vortrane.reg.damaged.x", "Other.reg.damaged"}) {
    WriteText(folder_ / other, "not a copy");
  }
  for (int game = 0; game < 3; ++game) {
    // Kachi as text makes each record damaged, so each save keeps a copy.
    WriteText(file_, Record("\"Kachi\"=\"game " + std::to_string(game) + "\"\n"));
    RegistryFile store(file_);
    LoadAndSave(store);
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Other.reg.damaged", "Vortrane.reg", "Vortrane.reg.damaged.007",
                                                 "Vortrane.reg.damaged.1000", "Vortrane.reg.damaged.1001",
                                                 "Vortrane.reg.damaged.1002", "Vortrane.reg.damaged.x"}));
  // The newest copy holds the last game's file and the oldest kept one the first game's.
  EXPECT_EQ(ReadText(folder_ / "Vortrane.reg.damaged.1002"), Record("\"Kachi\"=\"game 2\"\n"));
  EXPECT_EQ(ReadText(folder_ / "Vortrane.reg.damaged.1000"), Record("\"Kachi\"=\"game 0\"\n"));
}

// Five games add copies numbered up from one past the largest present, and only the three newest
// stay. With eighteen nines, the new copies run from 10^18 to 10^18 + 4. With 2^64 - 1 they run
// from ...616 to ...620, so the counting must not wrap.
TEST_F(RegistryFileTest, CopiesNumberedBeyondAnyIntegerAreStillTrimmedToTheNewest) {
  struct Case {
    const char* what;
    std::vector<std::string> numbers;  // the copies already there: "" is .damaged
    std::vector<std::string> kept;     // after five more games
  };
  const Case cases[] = {
      {"eighteen nines",
       {"", "1", "999999999999999999"},
       {"1000000000000000002", "1000000000000000003", "1000000000000000004"}},
      {"a number past 64 bits",
       {"18446744073709551615"},
       {"18446744073709551618", "18446744073709551619", "18446744073709551620"}},
      {"thirty digits beside small ones",
       {"2", "10", "999999999999999999999999999999"},
       {"1000000000000000000000000000002", "1000000000000000000000000000003", "1000000000000000000000000000004"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const std::string& number : c.numbers) {
      WriteText(folder_ / ("Vortrane.reg.damaged" + (number.empty() ? "" : "." + number)), "an old copy");
    }
    for (int game = 0; game < 5; ++game) {
      WriteText(file_, Record("\"Kachi\"=\"game " + std::to_string(game) + "\"\n"));
      RegistryFile store(file_);
      LoadAndSave(store);
    }
    std::vector<std::string> expected = {"Vortrane.reg"};
    for (const std::string& number : c.kept) expected.push_back("Vortrane.reg.damaged." + number);
    EXPECT_EQ(Listing(), expected);
    // The last kept copy holds the fifth game's file.
    EXPECT_EQ(ReadText(folder_ / ("Vortrane.reg.damaged." + c.kept.back())), Record("\"Kachi\"=\"game 4\"\n"));
  }
}

// Leftovers are removed only at a save, and only regular files named after the record, with a dot,
// twelve lower-case hex digits and ".tmp". Shorter or upper-case digits, a longer suffix, another
// record's name, copies and locks all stay.
TEST_F(RegistryFileTest, ASaveRemovesWhatInterruptedSavesOfThisRecordLeft) {
  WriteText(file_, Record("\"Kachi\"=dword:00000003\n"));
  const std::vector<std::string> stale = {"Vortrane.reg.0123456789ab.tmp", "Vortrane.reg.fedcba987654.tmp"};
  const std::vector<std::string> others = {"Other.reg.0123456789ab.tmp",    "Vortrane.reg.0123.tmp",
                                           "Vortrane.reg.0123456789AB.tmp", "Vortrane.reg.0123456789ab.tmpx",
                                           "Vortrane.reg.damaged",          "VT - mutex.lock"};
  for (const auto& name : stale) WriteText(folder_ / name, "cut short");
  for (const auto& name : others) WriteText(folder_ / name, "not ours");
  fs::create_directory(folder_ / "Vortrane.reg.aaaaaaaaaaaa.tmp");  // not a file

  auto key = Open(true);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Listing().size(), 10u);  // opening and reading remove nothing
  ASSERT_TRUE(key->WriteDword("Kachi", 4));
  ASSERT_TRUE(key->Commit());
  std::vector<std::string> expected = others;
  expected.push_back("Vortrane.reg");
  expected.push_back("Vortrane.reg.aaaaaaaaaaaa.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(), expected);
  EXPECT_EQ(ReadBack("Kachi"), "4:04000000");
}

TEST_F(RegistryFileTest, ARecordFarLargerThanAnyTheGameWritesIsUnreadableAndKeptAside) {
  // 100 MiB: 100 shifted left by 20 bits.
  constexpr std::uintmax_t kHuge = 100u << 20;
  const std::string line = "\"Kachi\"=dword:00000003\n";
  struct Case {
    const char* what;
    std::uintmax_t size;  // padded with a comment line after the values
    bool readable;
  };
  const Case cases[] = {
      {"at the bound", kMaxRecordBytes, true},
      {"one byte over", kMaxRecordBytes + 1, false},
      {"a hundred megabytes", kHuge, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    // The trailing ';' opens a comment line, and the NUL padding continues it, so at the bound the
    // file is still a valid record.
    const std::string head = Record(line) + ";";
    WriteText(file_, head);
    // The rest is a hole in the file, read as NUL bytes: nothing is written to disk.
    fs::resize_file(file_, c.size);
    // Past kMaxRecordBytes, the values read as unreadable. The save first keeps the whole
    // oversized file aside, then writes a small new record.
    auto key = Open(true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Show(key->Read("Kachi")), c.readable ? "4:03000000" : "0:");
    ASSERT_TRUE(key->WriteDword("Kachi", 1));
    ASSERT_TRUE(key->Commit());
    EXPECT_EQ(ReadBack("Kachi"), "4:01000000");
    // The new record holds only Kachi, well under 200 bytes whatever the old file's size.
    EXPECT_LT(fs::file_size(file_), 200u);
    if (c.readable) {
      EXPECT_EQ(Listing(), std::vector<std::string>{"Vortrane.reg"});
    } else {
      ASSERT_EQ(Listing(), (std::vector<std::string>{"Vortrane.reg", "Vortrane.reg.damaged"}));
      // The copy keeps the full oversized length.
      EXPECT_EQ(fs::file_size(folder_ / "Vortrane.reg.damaged"), c.size);
    }
  }
}

// The folder-flush hook runs once, after the rename, when a fresh read already sees 4. Its false
// return does not fail Commit, and no temporary file is left.
TEST_F(RegistryFileTest, AFolderFlushThatFailsAfterTheRenameIsNoFailedSave) {
  WriteText(file_, Record("\"Kachi\"=dword:00000003\n"));
  int flushes = 0;
  store_.SetFlushFolder([&](const fs::path& folder) {
    ++flushes;
    EXPECT_EQ(folder, folder_);
    EXPECT_EQ(ReadBack("Kachi"), "4:04000000");  // the new record is in place
    return false;
  });
  auto key = Open(true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("Kachi", 4));
  EXPECT_TRUE(key->Commit());
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(ReadBack("Kachi"), "4:04000000");
  EXPECT_EQ(Listing(), std::vector<std::string>{"Vortrane.reg"});
}

TEST_F(RegistryFileTest, AFolderThatCannotBeFlushedIsNoFailedSave) {
  // A folder the system will not open for reading can be written into and renamed in, but not
  // flushed.
  WriteText(file_, Record("\"Kachi\"=dword:00000003\n"));
  // Write and exec without read: the folder can be entered and written into but not listed.
  fs::permissions(folder_, fs::perms::owner_write | fs::perms::owner_exec);
  std::error_code error;
  // If listing still works, folder permissions do not bind this user, and the test has nothing to
  // show.
  fs::directory_iterator listing(folder_, error);
  if (!error) {
    fs::permissions(folder_, fs::perms::owner_all);
    GTEST_SKIP() << "folder permissions do not stop this user";
  }
  auto key = Open(true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("Kachi", 5));
  EXPECT_TRUE(key->Commit());
  // Read permission comes back before the read-back and the fixture's clean-up.
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(ReadBack("Kachi"), "4:05000000");
}

// An unchanged value keeps its exact text: escapes, the unnamed @ value, a hex list of 22 bytes
// per line continued, and typed hex whose data does not fit its type. An existing value is
// rewritten in place, and a new one goes at the end.
TEST_F(RegistryFileTest, SaveKeepsOtherValuesWithTheirTypesAndOrder) {
  // Written as the store writes it, so only the changed line and the new one may differ.
  const std::string before = Record(
      "\"Name\"=\"a\\\\b\\\"\xE3\x82\xB9\xF0\x9F\x98\x80\"\n"
      "\"Kachi\"=dword:00000001\n"
      "@=\"x\"\n"
      "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
      "  16,17,18,19,1a,1b,1c,1d\n"
      "\"Multi\"=hex(7):61,00,00,00,00,00\n"
      "\"Unended\"=hex(1):61,00\n"
      "\"Short\"=hex(4):01,02\n");
  WriteText(file_, before);

  auto key = Open(true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("Make", 5));
  ASSERT_TRUE(key->WriteDword("kachi", 7));  // the stored spelling stays
  ASSERT_TRUE(key->Commit());

  std::string after = before;
  // 22 is the length of the old Kachi line without its line break.
  after.replace(after.find("\"Kachi\"=dword:00000001"), 22, "\"Kachi\"=dword:00000007");
  after += "\"Make\"=dword:00000005\n";
  EXPECT_EQ(ReadText(file_), after);
}

// A file where the first folder belongs makes both opens fail, with or without create, and the
// file is left as it was.
TEST_F(RegistryFileTest, FolderThatCannotBeCreatedGivesNoKeyAndWritesNothing) {
  WriteText(root_ / "Telquarin", "a file where a folder belongs");
  EXPECT_EQ(Open(true), nullptr);
  EXPECT_EQ(Open(false), nullptr);
  EXPECT_EQ(ReadText(root_ / "Telquarin"), "a file where a folder belongs");
}

// A read-only folder gives no key for writing, whether the record is new or exists. An existing
// record can still be opened to read.
TEST_F(RegistryFileTest, ReadOnlyFolderGivesNoKeyForWriting) {
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
  fs::create_directories(folder_);
  fs::permissions(folder_, read_only);
  // If a probe file can be made, folder permissions do not bind this user, so the test is skipped.
  if (std::ofstream(folder_ / "probe")) {
    fs::remove(folder_ / "probe");
    GTEST_SKIP() << "folder permissions do not stop this user";
  }
  EXPECT_EQ(Open(true), nullptr);  // a new record

  fs::permissions(folder_, fs::perms::owner_all);
  WriteText(file_, Record("\"Kachi\"=dword:00000003\n"));
  fs::permissions(folder_, read_only);
  EXPECT_EQ(Open(true), nullptr);  // an existing one
  auto key = Open(false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Show(key->Read("Kachi")), "4:03000000");
}

TEST_F(RegistryFileTest, SaveBrokenOffBeforeTheRenameLeavesTheOldRecord) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::string> files;  // in the folder once the save has failed, and after
  };
  const Case cases[] = {
      {"good record", Record("\"Kachi\"=dword:00000003\n"), {"Vortrane.reg"}},
      {"damaged record", Record("\"Kachi\"=dword:000"), {"Vortrane.reg", "Vortrane.reg.damaged"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    WriteText(file_, c.before);
    // Read through a fresh store before the save, to compare with after it fails.
    const std::string old_kachi = ReadBack("Kachi");

    auto key = Open(true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteDword("Kachi", 9));
    int calls = 0;
    // The hook sees the finished temporary file in the record's folder. Returning false cuts the
    // save before the rename, so Commit fails, the old file stays, and no temporary is left. For
    // the damaged record, the copy is already made by then.
    store_.SetBeforeReplace([&](const fs::path& temporary) {
      ++calls;
      // The new record is complete beside the old one when the save is cut short.
      EXPECT_EQ(temporary.parent_path(), folder_);
      EXPECT_EQ(ReadText(temporary), Record("\"Kachi\"=dword:00000009\n"));
      return false;
    });
    EXPECT_FALSE(key->Commit());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadText(file_), c.before);
    EXPECT_EQ(ReadBack("Kachi"), old_kachi);
    EXPECT_EQ(Listing(), c.files);  // no temporary file left behind

    // With the hook removed, the same key commits its held write, and the damaged copy is not made
    // again.
    store_.SetBeforeReplace(nullptr);
    ASSERT_TRUE(key->Commit());  // the writes are still held
    EXPECT_EQ(ReadBack("Kachi"), "4:09000000");
    EXPECT_EQ(Listing(), c.files);  // one kept copy, however many attempts
  }
}

// Restores the variables the default path depends on.
class DefaultPathTest : public ::testing::Test {
 protected:
  // HOME and XDG_DATA_HOME are set back as they were before the test, and unset if they were
  // unset.
  ~DefaultPathTest() override {
    Restore("HOME", home_);
    Restore("XDG_DATA_HOME", data_);
  }
  static std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> home_ = Get("HOME");
  std::optional<std::string> data_ = Get("XDG_DATA_HOME");
};

// An absolute XDG_DATA_HOME is used as given. Unset, empty or relative, the path falls back to
// .local/share under HOME.
TEST_F(DefaultPathTest, FollowsXdgDataHomeOrFallsBackToHome) {
  struct Case {
    const char* data_home;  // nullptr: unset
    const char* expected;
  };
  const Case cases[] = {
      {"/data/me", "/data/me/Telquarin/QX-Nembrolix/Vortrane.reg"},
      {nullptr, "/home/me/.local/share/Telquarin/QX-Nembrolix/Vortrane.reg"},
      {"", "/home/me/.local/share/Telquarin/QX-Nembrolix/Vortrane.reg"},
      {"relative/data", "/home/me/.local/share/Telquarin/QX-Nembrolix/Vortrane.reg"},
  };
  setenv("HOME", "/home/me", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_home ? c.data_home : "unset");
    // Restore also serves as the setter here: nullopt unsets the variable.
    Restore("XDG_DATA_HOME", c.data_home ? std::optional<std::string>(c.data_home) : std::nullopt);
    EXPECT_EQ(DefaultRegistryFilePath(), fs::path(c.expected));
  }
}

}  // namespace
}  // namespace platform
