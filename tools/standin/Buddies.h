#pragma once
// The stand-in's friends: users with presence and profiles, each user's
// buddy groups and buddies with stamps, for the request host's answers of
// the friends page (504 is the catalogue's; 505, 513, 601 to 609). Tests
// reach it through standin.State<TBuddiesState>("buddies"); the request
// host's fault switches (Script, AddFault) apply per request as for any other.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace yoxa::standin {

inline constexpr const char* kBuddiesModule = "buddies";

struct TBuddyUser {
  std::string Id;
  std::string LoginName;
  std::string NickName;  // UTF-8
  std::string Gender;    // "1" male, "0" female (as the service sends it)
  std::string Status = "0|0";
  std::string Province = "2010";
  std::string BirthDay = "0000-00-00";
  std::string LastUpdate = "2026-01-01 10:00:00";
};

struct TBuddyGroupEntry {
  std::string Id;
  std::string Name;  // UTF-8
  std::string Stamp;
};

struct TBuddyEntry {
  std::string UserId;
  std::string GroupId;
  std::string Stamp;
};

struct TBuddiesState {
  std::mutex Mutex;
  std::map<std::string, TBuddyUser> Users;                      // by id
  std::map<std::string, std::vector<TBuddyGroupEntry>> Groups;  // by owner
  std::map<std::string, std::vector<TBuddyEntry>> Buddies;      // by owner
  int NextGroupId = 50;
  long long NextStamp = 20260101000100;

  TBuddiesState();
  std::string NewStamp() { return std::to_string(NextStamp++); }
};

}  // namespace yoxa::standin
