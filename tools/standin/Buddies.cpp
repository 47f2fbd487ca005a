#include "tools/standin/Buddies.h"

#include <algorithm>
#include <ctime>
#include <functional>

#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

TBuddiesState::TBuddiesState() {
  const TBuddyUser users[] = {
      {"10001", "tester", "测试用户", "1", "0|0", "2010", "1990-05-01"},
      {"10002", "tester2", "第二位", "1", "1|0", "2020", "1988-02-03"},
      {"10003", "xiaohong", "小红", "0", "1|2001", "2030", "2000-07-08"},
      {"10004", "laozhang", "老张", "1", "0|0", "2010", "0000-00-00"},
      {"10005", "ahua", "阿花", "0", "华语电台|0", "2040", "1995-11-12"},
      {"10006", "kefu", "客服小李", "1", "1|0", "2010", "0000-00-00"},
  };
  for (const TBuddyUser& user : users) Users[user.Id] = user;
  // Enough users for two full pages of the find-users dialog and a third
  // with a few.
  for (int i = 1; i <= 45; ++i) {
    TBuddyUser user;
    user.Id = std::to_string(20000 + i);
    user.LoginName = "user" + std::to_string(i);
    user.NickName = "网友" + std::to_string(i);
    user.Gender = i % 2 == 0 ? "0" : "1";
    user.Status = i % 3 == 0 ? "0|0" : "1|0";
    user.Province = "20" + std::to_string(i % 3 + 1) + "0";
    Users[user.Id] = user;
  }
  // Stamps are compared as text, which gives their order in time only while all have the same
  // number of digits. These have fourteen, like NextStamp, and lie below it, so entries stamped
  // later compare as newer.
  Groups["10001"] = {{"5", "同学", "20260101000001"}, {"-1", "客服", "20260101000002"}};
  Buddies["10001"] = {{"10002", "0", "20260101000011"},
                      {"10003", "0", "20260101000012"},
                      {"10004", "5", "20260101000013"},
                      {"10005", "5", "20260101000014"},
                      {"10006", "-1", "20260101000015"}};
  Buddies["10002"] = {{"10001", "0", "20260101000016"}};
}

namespace {

TAnswer Fields(std::vector<std::string> fields) {
  TAnswer answer;
  answer.Fields = std::move(fields);
  return answer;
}

int ToNumber(const std::string& text, int fallback) {
  try {
    return std::stoi(text);
  } catch (...) {
    return fallback;
  }
}

// The users a search of kind f finds (0 online, 1 login name or id, 2 part of
// the nickname, 3 "age|province|gender").
std::vector<const TBuddyUser*> FindUsers(const TBuddiesState& state, const std::string& kind, const std::string& text) {
  std::vector<const TBuddyUser*> found;
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t bar = text.find('|');; bar = text.find('|', from)) {
    parts.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  for (const auto& [id, user] : state.Users) {
    bool match = false;
    // Online means that the status does not begin with "0"; rfind from position 0 looks at the
    // start only. So "1|0" counts as online although its second part is "0".
    if (kind == "0") match = user.Status.rfind("0", 0) != 0;
    if (kind == "1") match = !text.empty() && (user.LoginName == text || user.Id == text);
    if (kind == "2") match = !text.empty() && user.NickName.find(text) != std::string::npos;
    if (kind == "3") {
      match = true;
      if (parts.size() > 1 && !parts[1].empty()) match = match && user.Province == parts[1];
      if (parts.size() > 2 && !parts[2].empty()) match = match && user.Gender == parts[2];
    }
    // The pointers lead into state.Users, so they are to be used only while the caller holds the
    // mutex. The map is walked in id order, which keeps the pages of a search consistent with each
    // other.
    if (match) found.push_back(&user);
  }
  return found;
}

void RegisterBuddies(TStandin& standin) {
  auto& buddies = standin.State<TBuddiesState>(kBuddiesModule);
  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  TStandin* self = &standin;
  // Wraps a handler so that the mutex is held for its whole run. A handler must therefore not lock
  // it again, as std::mutex is not recursive, and NewStamp, userOf and FindUsers count on being
  // called inside such a wrapper.
  auto locked = [&buddies](auto answer) {
    return [&buddies, answer](TRequestHostState& state, const TDecodedRequest& request) {
      std::lock_guard<std::mutex> lock(buddies.Mutex);
      return answer(state, request);
    };
  };
  auto userOf = [&buddies](const std::string& id) -> const TBuddyUser* {
    const auto found = buddies.Users.find(id);
    return found == buddies.Users.end() ? nullptr : &found->second;
  };

  host.Defaults["602"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    std::vector<std::string> fields;
    for (const auto& group : buddies.Groups[request.UserId]) {
      // A group with the same stamp as "ts" is skipped, so a client can send back the last stamp
      // it got; an empty "ts" sorts before each stamp and fetches all groups.
      if (group.Stamp <= request.Param("ts")) continue;
      fields.insert(fields.end(), {group.Id, group.Name, group.Stamp, "0"});  // "0" adds or updates, "1" deletes
    }
    return Fields(std::move(fields));
  });
  host.Defaults["605"] = locked([&buddies, self](TRequestHostState&, const TDecodedRequest& request) {
    std::vector<std::string> changes;
    for (const auto& buddy : buddies.Buddies[request.UserId]) {
      if (buddy.Stamp <= request.Param("ts")) continue;
      changes.insert(changes.end(), {buddy.UserId, buddy.GroupId, buddy.Stamp, "0"});
    }
    // The count tells the reader where the changes end and the picture pairs begin; the pairs
    // cover all buddies, changed or not. For user 10001 as seeded, ts 20260101000013 gives "2",
    // eight fields of changes and ten of pairs.
    std::vector<std::string> fields{std::to_string(changes.size() / 4)};
    fields.insert(fields.end(), changes.begin(), changes.end());
    for (const auto& buddy : buddies.Buddies[request.UserId]) {
      fields.insert(fields.end(), {buddy.UserId, self->BaseUrl("pictures") + "/pic/120x120/u" + buddy.UserId + ".png"});
    }
    return Fields(std::move(fields));
  });
  host.Defaults["601"] = locked([&buddies, userOf](TRequestHostState&, const TDecodedRequest& request) {
    const auto& list = buddies.Buddies[request.UserId];
    std::vector<std::string> fields{std::to_string(list.size())};
    for (const auto& buddy : list) {
      const TBuddyUser* user = userOf(buddy.UserId);
      // A buddy may be an id that Users does not hold, as 608 takes the id as sent. It shows as
      // offline here and gets no record in the second loop, which can thus be shorter than the
      // count.
      fields.insert(fields.end(), {buddy.UserId, user ? user->Status : "0|0"});
    }
    for (const auto& buddy : list) {
      if (const TBuddyUser* user = userOf(buddy.UserId)) {
        fields.insert(fields.end(), {user->Id, user->NickName, user->Gender, user->LastUpdate});
      }
    }
    return Fields(std::move(fields));
  });
  host.Defaults["603"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    const std::string id = std::to_string(buddies.NextGroupId++);
    buddies.Groups[request.UserId].push_back({id, request.Param("n"), buddies.NewStamp()});
    return Fields({id});
  });
  host.Defaults["604"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    std::erase_if(buddies.Buddies[request.UserId],
                  [&](const TBuddyEntry& buddy) { return buddy.UserId == request.Param("fid"); });
    return Fields({});
  });
  host.Defaults["606"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    for (auto& group : buddies.Groups[request.UserId]) {
      if (group.Id != request.Param("id")) continue;
      group.Name = request.Param("n");
      // Without a new stamp the renamed group would stay at or below the client's "ts" and 602
      // would not send it.
      group.Stamp = buddies.NewStamp();
    }
    return Fields({});
  });
  host.Defaults["607"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    std::erase_if(buddies.Groups[request.UserId],
                  [&](const TBuddyGroupEntry& group) { return group.Id == request.Param("id"); });
    return Fields({});
  });
  host.Defaults["608"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    auto& list = buddies.Buddies[request.UserId];
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const TBuddyEntry& buddy) { return buddy.UserId == request.Param("fid"); });
    if (found == list.end()) {
      list.push_back({request.Param("fid"), request.Param("fgi"), buddies.NewStamp()});
    } else {
      found->GroupId = request.Param("fgi");
      found->Stamp = buddies.NewStamp();
    }
    return Fields({});
  });
  host.Defaults["609"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    const auto found = FindUsers(buddies, request.Param("f"), request.Param("s"));
    // Negative numbers are raised to 0 before the cast, as they would become huge size_t values.
    // The 34 seeded users online, asked for with st 20 and rc 20, give the last 14.
    const size_t start = static_cast<size_t>(std::max(0, ToNumber(request.Param("st"), 0)));
    const size_t rows = static_cast<size_t>(std::max(0, ToNumber(request.Param("rc"), 20)));
    std::string online;
    std::vector<std::string> users;
    for (size_t i = start; i < found.size() && i < start + rows; ++i) {
      const TBuddyUser& user = *found[i];
      if (user.Status.rfind("0", 0) != 0) online += (online.empty() ? "" : ",") + user.Id;
      users.insert(users.end(), {user.NickName, user.Id, user.Province, user.Gender, user.BirthDay});
    }
    // A page past the end answers with no fields at all. Otherwise the ids online on this page
    // come first, joined by commas in one field, then five fields for each user.
    if (users.empty()) return Fields({});
    std::vector<std::string> fields{online};
    fields.insert(fields.end(), users.begin(), users.end());
    return Fields(std::move(fields));
  });
  host.Defaults["505_pv1.1"] = locked([&buddies](TRequestHostState&, const TDecodedRequest& request) {
    const size_t rows = static_cast<size_t>(std::clamp(ToNumber(request.Param("r"), 200), 0, 200));
    std::vector<const TBuddyUser*> online;
    for (const auto& [id, user] : buddies.Users) {
      if (user.Status.rfind("0", 0) != 0 && online.size() < rows) online.push_back(&user);
    }
    // The second count is the number of users sent, at most 200, and governs both lists after it:
    // three fields a user, then two. The seeded 34 give "1034", "34", 102 fields and 68.
    std::vector<std::string> fields{std::to_string(online.size() + 1000), std::to_string(online.size())};
    for (const TBuddyUser* user : online) fields.insert(fields.end(), {user->Id, user->NickName, user->Gender});
    for (const TBuddyUser* user : online) fields.insert(fields.end(), {user->Id, user->Status});
    return Fields(std::move(fields));
  });
  host.Defaults["513_pv1.7"] = locked([userOf, self](TRequestHostState& state, const TDecodedRequest& request) {
    const std::string uid = request.Param("uid");
    const TBuddyUser* user = userOf(uid);
    // A user the stand-in does not know gets the catalogue's short profile.
    if (user == nullptr) return BuiltinCatalogueAnswer(state, request, 0);
    std::vector<std::string> fields = {uid,
                                       user->NickName,
                                       user->Gender,
                                       "北京",
                                       "1101",
                                       user->LoginName + "@example.invalid",
                                       "",
                                       "喜欢音乐，也喜欢交朋友。",
                                       self->BaseUrl("pictures") + "/pic/120x120/u" + uid + ".png",
                                       user->BirthDay,
                                       "175",
                                       "65",
                                       "A",
                                       "流行",
                                       "周星",
                                       user->LoginName};
    // The programs he made (none for a user who made none) and a dozen
    // comments on them, more than the comment grid shows.
    std::vector<std::string> programs;
    for (const TServiceProgram& program : ServicePrograms()) {
      if (program.DJId != uid) continue;
      const size_t n = programs.size();
      fields.insert(fields.end(), {program.Id, program.Name, std::to_string(12 + 18 * n), n % 2 == 0 ? "music" : "mix",
                                   "", "", "", "", n % 2 == 0 ? "4.5" : "4.0"});
      programs.push_back(program.Id);
    }
    // The count is known only after the loop but belongs in front of the program records, so it
    // goes in at index 16, right behind the sixteen profile fields. A field added to that list
    // must move this index too.
    fields.insert(fields.begin() + 16, std::to_string(programs.size()));
    // What listeners write under a program, by whom, a few hours apart
    // before the stand-in's clock; the same for the same user.
    static const char* const kComments[] = {
        "早上听这个节目特别提神！",
        "第三首是什么歌？太好听了",
        "DJ选歌很有品味，支持",
        "每天上班路上必听",
        "希望多放点民谣",
        "已收藏，推荐给朋友了",
        "声音好温柔，听着很放松",
        "这期比上期还好听",
        "Love this mix!",
        "循环了一下午",
        "求出续集～",
        "夜里听最有感觉",
    };
    static const char* const kListeners[] = {"小雨", "阿杰", "Momo", "老王", "晴天", "Kevin",
                                             "七七", "大鹏", "Lily", "阿宁", "木子", "Sam"};
    const size_t seed = std::hash<std::string>{}(uid);
    const std::time_t now = std::time(nullptr);
    // No programs means no comments, which also keeps the % programs.size() below from dividing by
    // zero.
    const int count = programs.empty() ? 0 : 12;
    fields.push_back(std::to_string(count));
    for (int i = 0; i < count; ++i) {
      // The step between comments is three hours and the varying part stays under 3000 seconds, so
      // the stamps run from newest to oldest: the first is between one and two hours old, the last
      // at least 34 hours.
      const std::string stamp =
          ServiceTimeText(now - static_cast<std::time_t>(3600 * (3 * i + 1) + (seed + i * 7) % 3000));
      fields.insert(fields.end(),
                    {programs[static_cast<size_t>(i) % programs.size()], kListeners[(seed + i) % std::size(kListeners)],
                     stamp, kComments[(seed + static_cast<size_t>(i) * 5) % std::size(kComments)],
                     "http://127.0.0.1/comment/" + std::to_string(i + 1)});
    }
    return Fields(std::move(fields));
  });
}

TModuleRegistrar registrar{kBuddiesModule, &RegisterBuddies};

}  // namespace

}  // namespace yoxa::standin
