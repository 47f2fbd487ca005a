/*
 * Keeps an ordered list of texts, each with an attached number, holding the texts as UTF-8 while
 * most callers pass and receive UTF-16. Every change to the entries goes through Changed, which
 * marks the two hash tables stale, and UpdateHashes rebuilds both before a look-up by text or by
 * name reads them. SetValue finds its entry with IndexOfName and then leaves the work to Delete,
 * Put or AddObject, so it needs no marking of its own.
 */
#include "msn/core/HashedWideStringList.h"

#include "msn/core/IMCommonU.h"
#include "platform/Errors.h"

namespace yoxa {

namespace {
constexpr char kNameValueSeparator = '=';
}  // namespace

std::string THashedWideStringList::NameOf(const std::string& text) {
  const auto separator = text.find(kNameValueSeparator);
  return separator == std::string::npos ? std::string() : text.substr(0, separator);
}

void THashedWideStringList::UpdateHashes() const {
  if (HashValid_) return;
  TextHash_.clear();
  NameHash_.clear();
  for (int i = 0; i < Count(); ++i) {
    TextHash_.emplace(Items_[i].Text, i);  // keeps the first of equal texts
    // The separator is tested apart from NameOf, because NameOf gives an empty name for both "abc"
    // and "=abc", and only the second belongs in the name table.
    if (Items_[i].Text.find(kNameValueSeparator) != std::string::npos) NameHash_.emplace(NameOf(Items_[i].Text), i);
  }
  HashValid_ = true;
}

int THashedWideStringList::AddObject(std::u16string_view text, std::intptr_t object) {
  std::string utf8 = Utf16ToUtf8(text);
  // Accept needs no look-up, so plain appending leaves the tables stale until something searches
  // them.
  if (Duplicates_ != TDuplicates::Accept) {
    UpdateHashes();
    if (auto found = TextHash_.find(utf8); found != TextHash_.end()) {
      if (Duplicates_ == TDuplicates::Ignore) return found->second;
      throw EYoxaError("String list does not allow duplicates: \"" + utf8 + "\"");
    }
  }
  Items_.push_back(TItem{std::move(utf8), object});
  Changed();
  return Count() - 1;
}

void THashedWideStringList::Clear() {
  Items_.clear();
  Changed();
}

void THashedWideStringList::Delete(int index) {
  static_cast<void>(Items_.at(index));  // a position outside the list throws
  Items_.erase(Items_.begin() + index);
  Changed();
}

void THashedWideStringList::Put(int index, std::u16string_view text) {
  Items_.at(index).Text = Utf16ToUtf8(text);
  Changed();
}

int THashedWideStringList::IndexOf(std::u16string_view text) const {
  UpdateHashes();
  const auto found = TextHash_.find(Utf16ToUtf8(text));
  return found == TextHash_.end() ? -1 : found->second;
}

int THashedWideStringList::IndexOfName(std::u16string_view name) const {
  UpdateHashes();
  const auto found = NameHash_.find(Utf16ToUtf8(name));
  return found == NameHash_.end() ? -1 : found->second;
}

// Objects are not hashed, so this scans in list order and the first match wins.
int THashedWideStringList::IndexOfObject(std::intptr_t object) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items_[i].Object == object) return i;
  }
  return -1;
}

std::u16string THashedWideStringList::Strings(int index) const { return Utf8ToUtf16(Items_.at(index).Text); }

std::u16string THashedWideStringList::Names(int index) const { return Utf8ToUtf16(NameOf(Items_.at(index).Text)); }

std::u16string THashedWideStringList::Values(std::u16string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::string& text = Items_[index].Text;
  // IndexOfName finds only entries with a separator, so find succeeds here. The cut is at the
  // first one: "a=b=c" gives "b=c" for the name "a".
  return Utf8ToUtf16(std::string_view(text).substr(text.find(kNameValueSeparator) + 1));
}

void THashedWideStringList::SetValue(std::u16string_view name, std::u16string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::u16string entry(name);
  entry += char16_t(kNameValueSeparator);
  entry += value;
  if (index >= 0) {
    Put(index, entry);
  } else {
    AddObject(entry, 0);
  }
}

}  // namespace yoxa
