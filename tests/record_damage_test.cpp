// A damaged score record under the whole board, on the simulated registry and on the file
// store: damage spoils only the value it touches, and both stores show the same boxes and save
// the same record when the player retires.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BoardFixture.h"
#include "platform/linux/RegistryFile.h"

namespace {

using namespace testing_support;
using platform::DwordValue;
using platform::RegistryValue;
namespace fs = std::filesystem;
namespace reg = platform::reg;

// A REG_SZ as the registry holds it: each ASCII byte followed by a zero byte, then a two-byte
// terminator. "3" becomes {'3', 0, 0, 0}.
RegistryValue AsciiText(std::string_view text) {
  RegistryValue value{reg::kSz, {}};
  for (char c : text) value.data.insert(value.data.end(), {static_cast<std::uint8_t>(c), 0});
  value.data.insert(value.data.end(), {0, 0});
  return value;
}

// The value the file store gives a line it could not parse: REG_NONE with no data. Count gives
// nothing for it, so Expected fails on it as on a missing value.
const RegistryValue kUnreadable{reg::kNone, {}};

// The value as a signed count, when it is a REG_DWORD.
std::optional<std::int32_t> Count(const RegistryValue* value) {
  // An absent value (null) and a value DwordOf rejects both give nullopt.
  const std::optional<std::uint32_t> bits = value ? platform::DwordOf(*value) : std::nullopt;
  if (!bits) return std::nullopt;
  // The bits are read as two's complement, so 0xFFFFFFFF counts as -1.
  return static_cast<std::int32_t>(*bits);
}

// One line of a record: its text in the file, and what the registry holds for it (no name:
// the line names no value).
struct Line {
  std::string text;
  std::string name;
  // What the simulated registry holds for the line; FromLines puts it there only when name is not
  // empty.
  RegistryValue value;
};

// The five values in file order. Expected reads only the first four; the fifth is written on save
// but never read.
const std::vector<Line> kWholeRecord = {
    {"\"Kachi\"=dword:00000003", "Kachi", DwordValue(3)},
    {"\"Make\"=dword:00000005", "Make", DwordValue(5)},
    {"\"Rensho\"=dword:00000000", "Rensho", DwordValue(0)},
    {"\"Renpai\"=dword:00000002", "Renpai", DwordValue(2)},
    {"\"Chimidoro\"=dword:00000008", "Chimidoro", DwordValue(8)},
};

constexpr std::string_view kHead =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n";

enum class Encoding { kUtf8, kCrlf, kUtf16Le };

struct Damage {
  std::string what;
  std::string file;  // UTF-8 with LF, before encoding
  std::vector<std::pair<std::string, RegistryValue>> registry;
  Encoding encoding = Encoding::kUtf8;
  bool copy_kept = true;  // the file store keeps the old file beside the saved one
};

Damage FromLines(std::string what, const std::vector<Line>& lines, bool copy_kept = true,
                 Encoding encoding = Encoding::kUtf8) {
  // Each line adds its text to the file and, when it names a value, that value to the registry.
  Damage damage{std::move(what), std::string(kHead), {}, encoding, copy_kept};
  for (const Line& line : lines) {
    damage.file += line.text + "\n";
    if (!line.name.empty()) damage.registry.emplace_back(line.name, line.value);
  }
  return damage;
}

// Index counts from 0 in kWholeRecord, so 0 replaces Kachi and 4 replaces Chimidoro.
std::vector<Line> Replaced(std::size_t index, Line line) {
  std::vector<Line> lines = kWholeRecord;
  lines[index] = std::move(line);
  return lines;
}

// The file cut at every line, and inside each value's line: in its name, just after the
// equals sign, in its digits.
std::vector<Damage> Cuts() {
  std::vector<Damage> cuts;
  std::string whole(kHead);
  for (const Line& line : kWholeRecord) whole += line.text + "\n";
  // at is the start of line number line, counting from 0. The loop stops once at reaches the end,
  // so the whole file is never among the cuts, and the first cut (at 0) is empty.
  for (std::size_t at = 0, line = 0; at < whole.size(); at = whole.find('\n', at) + 1, ++line) {
    Damage cut{"cut before line " + std::to_string(line + 1), whole.substr(0, at), {}};
    const std::size_t values = line < 3 ? 0 : line - 3;
    for (std::size_t k = 0; k < values; ++k) {
      cut.registry.emplace_back(kWholeRecord[k].name, kWholeRecord[k].value);
    }
    // Only a record that lacks a value the game reads, or holds a line cut short, is copied.
    cut.copy_kept = values < 4;
    cuts.push_back(cut);
    // Only value lines are also cut in the middle; header lines get just the cut before them.
    if (line < 3 || line - 3 >= kWholeRecord.size()) continue;
    const Line& value = kWholeRecord[line - 3];
    const std::size_t equals = value.text.find('=');
    // Three cut lengths. 3 keeps the quote and two letters of the name, equals + 1 ends just after
    // '=', and equals + 10 keeps "dword:" and three digits. For Kachi, '=' is at 7, so the lengths
    // are 3, 8 and 17.
    for (std::size_t length : {std::size_t{3}, equals + 1, equals + 10}) {
      Damage partial = cut;
      // A line cut short always leaves a copy, however many whole values come before it.
      partial.copy_kept = true;
      partial.what = "cut inside " + value.name + " after " + std::to_string(length) + " bytes";
      partial.file += value.text.substr(0, length);
      // Cut inside its name, the line names nothing.
      if (length > equals) partial.registry.emplace_back(value.name, kUnreadable);
      cuts.push_back(partial);
    }
  }
  return cuts;
}

// A stray byte in each value's line: in its name, in its digits, at its end.
std::vector<Damage> StrayBytes() {
  std::vector<Damage> damages;
  for (std::size_t index = 0; index < kWholeRecord.size(); ++index) {
    const Line& line = kWholeRecord[index];
    const std::size_t equals = line.text.find('=');
    // The byte goes in at 3 (inside the name), at equals + 9 (after the first two digits; 16 for
    // Kachi), or after the last digit.
    for (std::size_t at : {std::size_t{3}, equals + 9, line.text.size()}) {
      std::string text = line.text;
      text.insert(at, "\xFF");
      // A name that is not text is no name.
      const std::string name = at < equals ? "" : line.name;
      // A named line keeps its name but its value becomes unreadable, while a line with a spoiled
      // name drops out of the registry. FromLines keeps the copy by default.
      damages.push_back(FromLines("a stray byte in " + line.name + " at " + std::to_string(at),
                                  Replaced(index, {text, name, kUnreadable})));
    }
  }
  return damages;
}

std::vector<Damage> Others() {
  std::vector<Line> missing_make = kWholeRecord;
  // Without Make, the load stops at the second count.
  missing_make.erase(missing_make.begin() + 1);
  std::vector<Line> shouting = kWholeRecord;
  for (Line& line : shouting) {
    // The names are upper-cased and each line is rebuilt from its closing quote onward. The record
    // must still load, since Expected matches names with strcasecmp.
    for (char& c : line.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    line.text = "\"" + line.name + line.text.substr(line.text.find('"', 1));
  }
  std::vector<Line> with_garbage = kWholeRecord;
  // A line that names nothing and holds no value, put before Rensho.
  with_garbage.insert(with_garbage.begin() + 2, {"\x7F"
                                                 "ELF\x02\x01",
                                                 "",
                                                 {}});
  Damage other_key = FromLines("values under another key", kWholeRecord);
  // A section of another key, holding a Rensho of 9, goes before our Rensho and is followed by our
  // key line again. Its 9 must not be read as ours.
  other_key.file.insert(other_key.file.find("\"Rensho\""),
                        "[HKEY_CURRENT_USER\\Software\\Other]\n\"Rensho\"=dword:00000009\n"
                        "[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n");
  Damage exported_cut = FromLines("an export cut inside its last line", kWholeRecord, true, Encoding::kUtf16Le);
  // The cut is made on the LF text before encoding. Six bytes take the line break and the last
  // five digits of Chimidoro, leaving "dword:000".
  exported_cut.file.resize(exported_cut.file.size() - 6);
  // The last entry is Chimidoro, now unreadable.
  exported_cut.registry.back().second = kUnreadable;
  // The four whole records, whatever their line ends, encoding or name case, are saved without a
  // copy. Every other case expects the old file kept aside.
  return {
      FromLines("the whole record", kWholeRecord, false),
      FromLines("the whole record with CRLF", kWholeRecord, false, Encoding::kCrlf),
      FromLines("the whole record exported by the registry editor", kWholeRecord, false, Encoding::kUtf16Le),
      FromLines("names in another case", shouting, false),
      exported_cut,
      FromLines("Kachi as text", Replaced(0, {"\"Kachi\"=\"3\"", "Kachi", AsciiText("3")})),
      FromLines("Make as binary", Replaced(1, {"\"Make\"=hex:05,00,00,00", "Make", {reg::kBinary, {5, 0, 0, 0}}})),
      FromLines("Chimidoro as text", Replaced(4, {"\"Chimidoro\"=\"8\"", "Chimidoro", AsciiText("8")})),
      FromLines("Make missing", missing_make),
      FromLines("a line of garbage", with_garbage),
      other_key,
      FromLines("Renpai removed", Replaced(3, {"\"Renpai\"=-", "", {}})),
  };
}

// The CRLF form is built for every encoding, since UTF-16LE is written from it.
std::string Encode(const Damage& damage) {
  std::string crlf;
  for (char c : damage.file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  switch (damage.encoding) {
    case Encoding::kUtf8: return damage.file;
    case Encoding::kCrlf: return crlf;
    case Encoding::kUtf16Le: {
      std::string out = "\xFF\xFE";  // the rows are ASCII
      for (char c : crlf) out.append({c, '\0'});
      return out;
    }
  }
  // Reached only for an Encoding outside the three listed.
  return {};
}

// What the board shows and saves, by the load's rule: the four counts are read in order until
// one is missing or not a REG_DWORD; then the player retires.
struct Outcome {
  std::vector<ExpectedBox> boxes;
  std::vector<std::int32_t> saved;
};

// Each of the four names is looked up without regard to case. The first count that is absent or
// not a DWORD stops the reading and puts the error box first; otherwise the content warning comes
// first. A failing count and those after it stay 0.
Outcome Expected(const Damage& damage) {
  std::int32_t counts[4] = {0, 0, 0, 0};
  std::string failing;
  const char* names[4] = {score::kWins, score::kLosses, score::kWinStreak, score::kLossStreak};
  for (int k = 0; k < 4 && failing.empty(); ++k) {
    const RegistryValue* found = nullptr;
    for (const auto& [name, value] : damage.registry) {
      // There is no break, so the last match wins, as a later line of the same name does in the
      // file.
      if (strcasecmp(name.c_str(), names[k]) == 0) found = &value;
    }
    if (const std::optional<std::int32_t> count = Count(found)) {
      counts[k] = *count;
    } else {
      failing = names[k];
    }
  }
  const auto [wins, losses, win_streak, loss_streak] = counts;
  Outcome outcome;
  if (!failing.empty()) {
    outcome.boxes.push_back(
        {"Registry value '" + failing + "' is missing or not a whole number.", text::kApplicationTitle, mb::kIconHand});
  } else {
    outcome.boxes.push_back(ContentWarning());
  }
  outcome.boxes.push_back(RetireQuestion(mb::kIdYes));
  // Retiring counts as a loss: with 3 wins and 5 losses, the tally shows 3 wins and 6 losses.
  outcome.boxes.push_back(Tally(std::to_string(wins) + " 勝 " + std::to_string(losses + 1) + " 敗です"));
  // The streak box shows only when the streak after this loss is 2 or more. After a failed load
  // the loss streak is still 0, so it becomes 1 and no box shows.
  if (loss_streak + 1 > 1) {
    outcome.boxes.push_back(Tally(std::to_string(loss_streak + 1) + " 連敗中です"));
  }
  (void)win_streak;  // retiring ends any winning streak
  // Saved in order: wins, losses, the win streak reset to 0, the loss streak, and the games played
  // as wins plus losses.
  outcome.saved = {wins, losses + 1, 0, loss_streak + 1, wins + losses + 1};
  return outcome;
}

std::vector<std::string> Texts(const std::vector<ExpectedBox>& boxes) {
  std::vector<std::string> texts;
  for (const auto& box : boxes) texts.push_back(box.text);
  return texts;
}

// Read byte for byte, so a kept copy can be compared with the bytes written.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecordDamageTest : public ::testing::Test {
 protected:
  // Errors are ignored, so removing the folder cannot throw from the destructor.
  ~RecordDamageTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Sets the board up over the record, retires, and checks what was shown and saved.
  void PlayAndRetire(const Damage& damage, bool on_file) {
    SCOPED_TRACE(on_file ? "file store" : "simulated registry");
    SimBackend run;
    std::optional<platform::RegistryFile> store;
    const std::string bytes = Encode(damage);
    // The file store parses the encoded bytes, while the simulated registry is handed the values
    // directly. Both paths must lead to the same boxes and the same save.
    if (on_file) {
      fs::remove_all(folder_);
      fs::create_directories(folder_);
      std::ofstream(file_, std::ios::binary) << bytes;
      store.emplace(file_);
      // store is declared outside the block below, so it outlives the application that uses it.
      run.registry_store = &*store;
    } else {
      run.registry.OpenKey(reg::kHkeyCurrentUser, score::kKeyPath, true);
      for (const auto& [name, value] : damage.registry) {
        run.registry.SetValue(score::kKeyPath, name, value);
      }
    }
    const Outcome expected = Expected(damage);
    // Every box is registered with run, in order, before the board is made.
    for (const ExpectedBox& box : expected.boxes) run.ExpectBox(box);
    {
      // The application made here is dropped at the end of this block, before what was shown and
      // saved is read.
      const auto application = CreateBoardOn(run);
      board::Form1->Show();
      run.CloseRequest();
    }
    std::vector<std::string> shown;
    // Boxes the backend did not expect are marked, so the comparison shows them.
    for (const auto& box : run.Boxes()) shown.push_back((box.expected ? "" : "unexpected: ") + box.text);
    EXPECT_EQ(shown, Texts(expected.boxes));

    std::vector<std::int32_t> saved;
    if (on_file) {
      platform::RegistryFile later(file_);
      auto key = later.OpenKey(reg::kHkeyCurrentUser, platform::kRecordKeyPath, false);
      ASSERT_NE(key, nullptr);
      for (const char* name :
           {score::kWins, score::kLosses, score::kWinStreak, score::kLossStreak, score::kGamesPlayed}) {
        const auto value = key->Read(name);
        // A value that is missing or not a DWORD shows as -999.
        saved.push_back(Count(value ? &*value : nullptr).value_or(-999));
      }
      const fs::path copy = folder_ / "Vortrane.reg.damaged";
      // The copy must exist exactly when the damage calls for one, and then hold the bytes as
      // written, in their encoding.
      EXPECT_EQ(fs::exists(copy), damage.copy_kept);
      if (damage.copy_kept && fs::exists(copy)) {
        EXPECT_EQ(ReadText(copy), bytes);
      }
    } else {
      saved = StoredRecord(run);
    }
    EXPECT_EQ(saved, expected.saved);
  }

  // mkdtemp replaces the six X's in place. On failure the test records it and goes on with the
  // pattern.
  static fs::path MakeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "record_damage_test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    return pattern;
  }

  // Each test gets its own folder; the record sits two folders below it.
  fs::path root_ = MakeTemporaryFolder();
  fs::path folder_ = root_ / "Telquarin" / "QX-Nembrolix";
  fs::path file_ = folder_ / "Vortrane.reg";
};

TEST_F(RecordDamageTest, BothStoresShowTheSameBoxesAndSaveTheSameRecord) {
  std::vector<Damage> damages = Others();
  // Cuts and stray bytes follow the other damages. Each case is played first on the simulated
  // registry, then on the file store.
  for (std::vector<Damage> more : {Cuts(), StrayBytes()}) {
    damages.insert(damages.end(), more.begin(), more.end());
  }
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    PlayAndRetire(damage, false);
    PlayAndRetire(damage, true);
  }
}

}  // namespace
