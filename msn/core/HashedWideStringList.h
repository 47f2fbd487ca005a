#pragma once
// The participants' list of a conversation: wide texts kept as UTF-8 in an
// unsorted, case-sensitive list with hashed look-ups of whole texts and of the
// names of "name=value" entries. The hash tables are rebuilt on the first
// look-up after a change.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace yoxa {

class THashedWideStringList {
 public:
  enum class TDuplicates { Accept, Ignore, Error };

  // The position of the new entry; with duplicates ignored, the position of an
  // equal one (nothing added). Throws EYoxaError for a duplicate when
  // duplicates are errors.
  int Add(std::u16string_view text) { return AddObject(text, 0); }
  int AddObject(std::u16string_view text, std::intptr_t object);
  void Clear();
  // Throws std::out_of_range for a position outside the list.
  void Delete(int index);
  // Replaces the text of an entry and keeps its object.
  void Put(int index, std::u16string_view text);
  int Count() const { return static_cast<int>(Items_.size()); }

  // -1 when absent.
  int IndexOf(std::u16string_view text) const;
  int IndexOfName(std::u16string_view name) const;
  int IndexOfObject(std::intptr_t object) const;

  std::u16string Strings(int index) const;
  std::intptr_t Objects(int index) const { return Items_.at(index).Object; }
  // The part before the first "="; empty when the text has none (such an
  // entry has no name and IndexOfName never finds it).
  std::u16string Names(int index) const;
  // The value of the first entry of that name; empty when absent.
  std::u16string Values(std::u16string_view name) const;
  // Sets the first entry of that name, adds one when absent; an empty value
  // removes the entry.
  void SetValue(std::u16string_view name, std::u16string_view value);
  void SetDuplicates(TDuplicates duplicates) { Duplicates_ = duplicates; }
  TDuplicates Duplicates() const { return Duplicates_; }

  // The stored UTF-8 text of an entry.
  const std::string& Utf8At(int index) const { return Items_.at(index).Text; }

 private:
  struct TItem {
    std::string Text;  // UTF-8
    std::intptr_t Object = 0;
  };
  void Changed() { HashValid_ = false; }
  void UpdateHashes() const;
  static std::string NameOf(const std::string& text);

  std::vector<TItem> Items_;
  TDuplicates Duplicates_ = TDuplicates::Accept;
  mutable bool HashValid_ = false;
  // UTF-8 text (or name) to the first entry that holds it.
  mutable std::unordered_map<std::string, int> TextHash_;
  mutable std::unordered_map<std::string, int> NameHash_;
};

}  // namespace yoxa
