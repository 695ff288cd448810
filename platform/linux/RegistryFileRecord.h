// A score record as its file holds it: the values in file order, found by name without regard
// to case, with what a load could not keep.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Backend.h"

namespace platform::detail {

// Value and key names ignore case in the registry; ASCII folding is enough for our names.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string FoldCase(std::string_view name);

enum class EntryState {
  kValue,       // read as it stands
  kUnreadable,  // its last line did not parse
  kRemoved,     // "name"=-
};

struct RecordEntry {
  std::string name;  // "" is the unnamed value, written @
  EntryState state = EntryState::kValue;
  RegistryValue value;
};

// The values in file order, found by name without regard to case in constant time.
class RecordValues {
 public:
  const RecordEntry* Find(std::string_view name) const;
  // A later line for a name replaces what an earlier one said; the first spelling stays.
  void Set(std::string_view name, EntryState state, RegistryValue value);
  const std::vector<RecordEntry>& All() const { return entries_; }
  // After a save: the file now holds only the readable values.
  void KeepOnlyReadable();

 private:
  std::vector<RecordEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // folded name -> entry
};

struct Record {
  RecordValues values;
  bool unkept_lines = false;  // lines a save cannot carry over: damaged, or of another key
  bool unreadable = false;    // too large to read: every value in it is unreadable
};

}  // namespace platform::detail
