// A score record as its file holds it: the values in file order, found by name without regard
// to case, with what a load could not keep.
#include "platform/linux/RegistryFileRecord.h"

#include <algorithm>
#include <utility>

namespace platform::detail {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = LowerAscii(c);
  return folded;
}

const RecordEntry* RecordValues::Find(std::string_view name) const {
  const auto found = index_.find(FoldCase(name));
  return found == index_.end() ? nullptr : &entries_[found->second];
}

void RecordValues::Set(std::string_view name, EntryState state, RegistryValue value) {
  const auto [found, added] = index_.try_emplace(FoldCase(name), entries_.size());
  if (added) entries_.push_back(RecordEntry{std::string(name), state, {}});
  RecordEntry& entry = entries_[found->second];
  entry.state = state;
  entry.value = std::move(value);
}

void RecordValues::KeepOnlyReadable() {
  std::vector<RecordEntry> kept;
  index_.clear();
  for (RecordEntry& entry : entries_) {
    if (entry.state != EntryState::kValue) continue;
    index_.emplace(FoldCase(entry.name), kept.size());
    kept.push_back(std::move(entry));
  }
  entries_ = std::move(kept);
}

}  // namespace platform::detail
