#pragma once
// The user's MSN contact lists as the notification server sends them: one
// record per contact and list (forward, reverse, allow, block, and the list of
// all contacts seen), and the contact groups. Logins are compared without
// regard to case. The library's wide texts (nicks, names) are held as UTF-8.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "msn/core/IMCommonU.h"
#include "msn/core/zObjList.h"

namespace yoxa {

enum TMSNContactListType { clFL, clRL, clAL, clBL };

// Bits of the list mask of an "LST" line.
inline constexpr int kListMaskForward = 1, kListMaskAllow = 2, kListMaskBlock = 4, kListMaskReverse = 8;

struct TMsnLstProps {
  uint8_t Flags = 0;  // bit 0 "N=", bit 1 "F=", bit 2 "C=" seen
  std::string N, F, C;
};
void ParseListProps(std::string_view a, std::string_view b, std::string_view c, TMsnLstProps& props);

class TMsnContact {
 public:
  std::string FirstGroupId;
  std::set<std::string> GroupIds;
  std::string Nick;
  std::string LoginN, FriendlyName, ContactId;
  int32_t ClientId = 0;
  std::string MsnObject;
  std::string HomePhone, WorkPhone, MobilePhone;
  bool MobileDevice = false, MobileEnabled = false;
  TMSNStatus Status = msOffline;

  void AddGroups(std::string_view commaList);
  void RemoveGroups(std::string_view commaList);
};

// The text before the first ",", trimmed; the whole text when it has none.
std::string FirstGroupOf(std::string_view groupWords);

class TMSNContactList {
 public:
  explicit TMSNContactList(TMSNContactList* parent = nullptr) : Parent_(parent) {}
  TMSNContactList(const TMSNContactList&) = delete;
  TMSNContactList& operator=(const TMSNContactList&) = delete;

  int AddOrUpdate(std::string_view login, std::string_view nick, std::string_view groupWords,
                  const TMsnLstProps& props);
  int Add(std::string_view login, std::string_view nick, std::string_view groupWords) {
    return AddOrUpdate(login, nick, groupWords, TMsnLstProps{});
  }
  TMsnContact* Find(std::string_view login) const;
  int IndexOf(std::string_view login) const;
  int Count() const { return static_cast<int>(Entries_.size()); }
  const std::string& LoginAt(int index) const { return Entries_.at(index).Login; }
  TMsnContact* ContactAt(int index) const { return Entries_.at(index).Contact.get(); }
  std::string NickAt(int index) const { return Entries_.at(index).Contact->Nick; }
  std::string NickOf(std::string_view login) const;
  void Remove(std::string_view login);
  void Clear() { Entries_.clear(); }
  std::string LoginByGuid(std::string_view contactId) const;

 private:
  struct TEntry {
    std::string Login;
    std::string Key;  // lower-cased login: the sort order
    std::unique_ptr<TMsnContact> Contact;
  };
  // The position of the key, or where it would go.
  size_t LowerBound(const std::string& key) const;

  TMSNContactList* Parent_;
  std::vector<TEntry> Entries_;
};

struct TMsnGroup {
  std::string Id;
};

// Group names (UTF-8) to groups, sorted, names without regard to case.
class TMsnGroupList : public TzObjList<TMsnGroup> {
 public:
  void AddOrUpdate(std::string_view name, std::string_view id);
  int IndexOfId(std::string_view id) const;
  void RemoveById(std::string_view id);
  std::string IdAt(int index) const;
  std::string NameAt(int index) const;
  void Rename(int index, std::string_view newName);
};

// The name a group "~" with id "0" is listed under.
inline constexpr const char* kOtherContactsName = "Other Contacts";

}  // namespace yoxa
