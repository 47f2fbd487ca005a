/*
 * Keeps contacts in a vector sorted by lower-cased login, so a lookup is a binary search and case
 * does not matter. An add or update changes this list first and then hands the same words to the
 * parent list, which holds a separate record of its own; a removal stays in this list. Property
 * words are parsed into flags and values beforehand, and the flags decide which contact fields an
 * update overwrites. Groups live in a second kind of list, keyed by name and searched one by one
 * for an id.
 */
#include "msn/session/MsnContactList.h"

#include <algorithm>

#include "msn/core/IMCommonU.h"

namespace yoxa {

namespace {

std::string LowerKey(std::string_view login) {
  std::string key(login);
  // The parameter is unsigned char because tolower is undefined for negative values, which the
  // bytes of a UTF-8 login can be where char is signed.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

template <class TFn>
void ForEachId(std::string_view commaList, TFn fn) {
  size_t start = 0;
  // With "5, ,7" the ids are "5" and "7", since blank pieces are dropped. The last piece sets
  // start to size + 1, which ends the loop.
  while (start <= commaList.size()) {
    auto end = commaList.find(',', start);
    if (end == std::string_view::npos) end = commaList.size();
    const std::string id = Trimmed(commaList.substr(start, end - start));
    if (!id.empty()) fn(id);
    start = end + 1;
  }
}

}  // namespace

void ParseListProps(std::string_view a, std::string_view b, std::string_view c, TMsnLstProps& props) {
  // Starts from empty, so a flag left from an earlier parse cannot make an update overwrite a
  // field. The words may come in any order.
  props = TMsnLstProps{};
  for (std::string_view word : {a, b, c}) {
    if (word.starts_with("N=")) {
      props.Flags |= 1;
      props.N = word.substr(2);
    } else if (word.starts_with("F=")) {
      props.Flags |= 2;
      props.F = word.substr(2);
    } else if (word.starts_with("C=")) {
      props.Flags |= 4;
      props.C = word.substr(2);
    }
  }
}

void TMsnContact::AddGroups(std::string_view commaList) {
  ForEachId(commaList, [this](const std::string& id) { GroupIds.insert(id); });
}

void TMsnContact::RemoveGroups(std::string_view commaList) {
  ForEachId(commaList, [this](const std::string& id) { GroupIds.erase(id); });
}

std::string FirstGroupOf(std::string_view groupWords) {
  const auto comma = groupWords.find(',');
  return comma == std::string_view::npos ? std::string(groupWords) : Trimmed(groupWords.substr(0, comma));
}

size_t TMSNContactList::LowerBound(const std::string& key) const {
  return static_cast<size_t>(std::lower_bound(Entries_.begin(), Entries_.end(), key,
                                              [](const TEntry& entry, const std::string& k) { return entry.Key < k; }) -
                             Entries_.begin());
}

// Nick and FirstGroupId are replaced on each call, while group ids are only added to those already
// held. An existing entry keeps the spelling of its first login. The result is the position in
// this list, not the parent's, and a later insert or removal may shift it.
int TMSNContactList::AddOrUpdate(std::string_view login, std::string_view nick, std::string_view groupWords,
                                 const TMsnLstProps& props) {
  const std::string key = LowerKey(login);
  size_t at = LowerBound(key);
  if (at == Entries_.size() || Entries_[at].Key != key) {
    // Inserting at the lower bound keeps the order that the binary search relies on.
    Entries_.insert(Entries_.begin() + static_cast<std::ptrdiff_t>(at),
                    TEntry{std::string(login), key, std::make_unique<TMsnContact>()});
  }
  TMsnContact& contact = *Entries_[at].Contact;
  contact.Nick = nick;
  contact.FirstGroupId = FirstGroupOf(groupWords);
  contact.AddGroups(groupWords);
  if (props.Flags & 1) contact.LoginN = props.N;
  if (props.Flags & 2) contact.FriendlyName = props.F;
  if (props.Flags & 4) contact.ContactId = props.C;
  if (Parent_ != nullptr) Parent_->AddOrUpdate(login, nick, groupWords, props);
  return static_cast<int>(at);
}

int TMSNContactList::IndexOf(std::string_view login) const {
  if (login.empty()) return -1;
  const std::string key = LowerKey(login);
  const size_t at = LowerBound(key);
  return at < Entries_.size() && Entries_[at].Key == key ? static_cast<int>(at) : -1;
}

TMsnContact* TMSNContactList::Find(std::string_view login) const {
  const int index = IndexOf(login);
  return index < 0 ? nullptr : Entries_[index].Contact.get();
}

std::string TMSNContactList::NickOf(std::string_view login) const {
  const TMsnContact* contact = Find(login);
  return contact != nullptr ? contact->Nick : std::string(login);
}

// Destroys the contact, so a pointer got earlier from Find is no longer valid. An unknown login
// changes nothing.
void TMSNContactList::Remove(std::string_view login) {
  const int index = IndexOf(login);
  if (index >= 0) Entries_.erase(Entries_.begin() + index);
}

std::string TMSNContactList::LoginByGuid(std::string_view contactId) const {
  // The order is by login, so a contact id needs a scan of the entries.
  for (const auto& entry : Entries_) {
    if (entry.Contact->ContactId == contactId) return entry.Login;
  }
  return {};
}

void TMsnGroupList::AddOrUpdate(std::string_view name, std::string_view id) {
  const std::u16string key = Utf8ToUtf16(name);
  TMsnGroup* group = Find(key);
  if (group == nullptr) group = ObjectAt(Add(key, std::make_unique<TMsnGroup>()));
  group->Id = id;
}

int TMsnGroupList::IndexOfId(std::string_view id) const {
  for (int i = 0; i < Count(); ++i) {
    if (ObjectAt(i)->Id == id) return i;
  }
  return -1;
}

void TMsnGroupList::RemoveById(std::string_view id) { DeleteAt(IndexOfId(id)); }

std::string TMsnGroupList::IdAt(int index) const {
  return index >= 0 && index < Count() ? ObjectAt(index)->Id : std::string();
}

std::string TMsnGroupList::NameAt(int index) const {
  return index >= 0 && index < Count() ? Utf16ToUtf8(KeyAt(index)) : std::string();
}

void TMsnGroupList::Rename(int index, std::string_view newName) {
  if (index < 0 || index >= Count() || NameAt(index) == newName) return;
  // The name is the key, so a rename deletes the group and adds it again, possibly at another
  // index. The id is copied first because the deletion takes the group with it.
  const std::string id = IdAt(index);
  DeleteAt(index);
  AddOrUpdate(newName, id);
}

}  // namespace yoxa
