#include "service/transport/CommReplies.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/transport/ReplyText.h"

namespace yoxa {

namespace {

// The payload of one reply with the request's name for messages. Every text
// field is cleaned once, with the others in one pass, when the reply is read.
class TFields {
 public:
  TFields(const TStringList& fields, const char* request) : Fields_(fields), Cleaned_(fields), Request_(request) {}
  size_t Size() const { return Fields_.size(); }
  bool Empty() const { return Fields_.empty(); }
  const std::string& Raw(size_t index) const {
    if (index >= Fields_.size()) {
      throw EFormatError(std::string(Request_) + " reply: field " + std::to_string(index) + " is missing (" +
                         std::to_string(Fields_.size()) + " fields)");
    }
    return Fields_[index];
  }
  std::string_view Clean(size_t index) const {
    Raw(index);  // a missing field is named in the error
    return Cleaned_.Field(index);
  }
  int32_t Number(size_t index) const { return NumberOf(Clean(index), index); }
  int32_t RawNumber(size_t index) const { return NumberOf(Raw(index), index); }
  // A count of groups: not negative.
  size_t Count(size_t index) const {
    const int32_t count = RawNumber(index);
    if (count < 0) {
      throw EConvertError(std::string(Request_) + " reply: field " + std::to_string(index) + " is a negative count");
    }
    return static_cast<size_t>(count);
  }

 private:
  int32_t NumberOf(std::string_view text, size_t index) const {
    return ParseReplyInteger(text, std::string(Request_) + " reply field " + std::to_string(index));
  }
  const TStringList& Fields_;
  const TCleanReplyFields Cleaned_;
  const char* Request_;
};

uint8_t GenderOf(std::string_view field) { return field == "0" ? 1 : 0; }

int32_t UpdateOperationOf(std::string_view field) {
  if (field == "0") return 1;
  if (field == "1") return 2;
  return 0;
}

std::string FirstItem(const std::string& text, char delimiter) { return text.substr(0, text.find(delimiter)); }

void AppendKeyWord(std::string& keyWords, std::string_view word) {
  if (word.empty()) return;
  if (!keyWords.empty()) keyWords += ',';
  keyWords += word;
}

// The end of `count` groups of `size` fields from `start`, never past the payload.
size_t GroupsEnd(const TFields& fields, size_t start, size_t count, size_t size) {
  const size_t available = fields.Size() > start ? fields.Size() - start : 0;
  return start + std::min(available, count * size);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1899-12-30 to the date (proleptic Gregorian calendar).
int64_t DaysFromEpoch(int year, int month, int day) {
  // Days from civil, shifted so that 1899-12-30 is day 0.
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t unixDays = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return unixDays + 25569;
}

bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

}  // namespace

std::string CleanReplyText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendCleanReplyText(out, text);
  return out;
}

std::string TakeCleanReplyText(std::string& field) {
  if (IsCleanReplyText(field)) return std::move(field);
  return CleanReplyText(field);
}

double ParseReplyDateTime(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool ok = ReadDigits(text, pos, 4, year) && pos < text.size() && text[pos++] == '-' &&
            ReadDigits(text, pos, 2, month) && pos < text.size() && text[pos++] == '-' && ReadDigits(text, pos, 2, day);
  if (ok && pos < text.size()) {
    ok = text[pos++] == ' ' && ReadDigits(text, pos, 2, hour) && pos < text.size() && text[pos++] == ':' &&
         ReadDigits(text, pos, 2, minute);
    if (ok && pos < text.size()) ok = text[pos++] == ':' && ReadDigits(text, pos, 2, second);
    ok = ok && pos == text.size();
  }
  ok = ok && year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) && hour < 24 &&
       minute < 60 && second < 60;
  if (!ok) {
    throw EConvertError("'" + std::string(text.substr(0, 40)) + "' is not a valid date and time");
  }
  const double days = static_cast<double>(DaysFromEpoch(year, month, day));
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::string FormatReplyDate(double dateTime) {
  const int64_t days = static_cast<int64_t>(std::floor(dateTime)) - 25569;  // to days since 1970-01-01
  // Civil from days.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buffer;
}

// ---- Songs, programs, stations -------------------------------------------------

void ReadSongList(const TStringList& payload, const std::string& songServerBase, TSongInfoList& songs) {
  const TFields fields(payload, "song list");
  std::unique_ptr<TSongInfo> song;
  for (size_t i = 0; i < fields.Size(); ++i) {
    switch (i % 7) {
      case 0:
        song = std::make_unique<TSongInfo>();
        song->Id = fields.Clean(i);
        song->ReportListening = true;
        break;
      case 1:
        song->Name = fields.Clean(i);
        break;
      case 2:
        song->Singer = fields.Clean(i);
        break;
      case 3:
        song->Album = fields.Clean(i);
        break;
      case 4:
        song->PictureUrl = fields.Clean(i);
        break;
      case 5:
        song->Seconds = fields.Number(i);
        break;
      case 6:
        song->FileUrl.assign(songServerBase).append(fields.Clean(i));
        // Songs the player cannot open never reach the caller's list.
        if (IsPlayableFile(song->FileUrl)) songs.Add(std::move(song));
        song.reset();
        break;
    }
  }
}

void ReadStationPrograms(const TStringList& payload, const std::string& stationId, TProgramInfoList& programs) {
  const TFields fields(payload, "station programs");
  TProgramInfo* program = nullptr;
  for (size_t i = 0; i < fields.Size(); ++i) {
    const size_t k = i % 10;
    if (k == 0) {
      program = &programs.Add();
      program->Id = fields.Clean(i);
      program->ListKind = 1;
      // The music pages store programs under ids built from Order, so this
      // numbering (9, not 10, per step) is part of stored data.
      program->Order = static_cast<int32_t>(i / 9 + 1);
      program->StationId = stationId;
      continue;
    }
    switch (k) {
      case 1:
        program->Name = fields.Clean(i);
        break;
      case 2:
        program->DJId = fields.Clean(i);
        break;
      case 3:
        program->DJName = fields.Clean(i);
        break;
      case 4:
        program->Description = fields.Clean(i);
        break;
      case 5:
        if (!fields.Raw(i).empty()) program->PictureUrl = CleanReplyText(FirstItem(fields.Raw(i), '|'));
        break;
      case 6:
        program->SongIdListStr = fields.Clean(i);
        break;
      case 7:
        program->Extra1 = fields.Clean(i);
        break;
      case 8:
        program->ListenCount = fields.Clean(i);
        break;
      case 9:
        program->AvRate = fields.Raw(i);
        break;
    }
  }
  std::stable_sort(programs.begin(), programs.end(), [](const auto& a, const auto& b) { return a->Order < b->Order; });
}

void ReadProgramList(const TStringList& payload, TProgramInfoList& programs) {
  const TFields fields(payload, "program list");
  TProgramInfo* program = nullptr;
  for (size_t i = 0; i < fields.Size(); ++i) {
    switch (i % 11) {
      case 0:
        program = &programs.Add();
        program->Id = fields.Clean(i);
        program->ListKind = 6;
        break;
      case 1:
        program->Name = fields.Clean(i);
        break;
      case 2:
        program->DJId = fields.Clean(i);
        break;
      case 3:
        program->DJName = fields.Clean(i);
        break;
      case 4:
        program->Description = fields.Clean(i);
        break;
      case 5:
        if (!fields.Raw(i).empty()) program->PictureUrl = CleanReplyText(FirstItem(fields.Raw(i), '|'));
        break;
      case 6:
        program->SongIdListStr = fields.Clean(i);
        break;
      case 7:
        program->Extra1 = fields.Clean(i);
        break;
      case 8:
        program->ListenCount = fields.Clean(i);
        break;
      case 9:
        program->Extra2 = fields.Clean(i);
        break;
      case 10:
        program->AvRate = fields.Raw(i);
        break;
    }
  }
}

void ReadFoundPrograms(const TStringList& payload, TProgramInfoList& programs) {
  const TFields fields(payload, "program search");
  TProgramInfo* program = nullptr;
  for (size_t i = 0; i < fields.Size(); ++i) {
    const size_t k = i % 11;
    switch (k) {
      case 0:
        program = &programs.Add();
        program->Id = fields.Clean(i);
        break;
      case 1:
        program->Name = fields.Clean(i);
        break;
      case 2:
        program->DJId = fields.Clean(i);
        break;
      case 3:
        program->DJName = fields.Clean(i);
        break;
      case 4:
        program->ListenCount = fields.Clean(i);
        break;
      case 10:
        program->AvRate = fields.Raw(i);
        break;
      default:
        AppendKeyWord(program->KeyWord, fields.Clean(i));
        break;
    }
  }
}

void ReadStations(const TStringList& payload, TStationInfoList& stations) {
  const TFields fields(payload, "station list");
  if (fields.Empty()) return;
  const size_t count = fields.Count(0);
  const size_t end = GroupsEnd(fields, 1, count, 9);
  TStationInfo* station = nullptr;
  for (size_t i = 1; i < end; ++i) {
    switch ((i - 1) % 9) {
      case 0:
        station = &stations.Add();
        station->Id = fields.Clean(i);
        break;
      case 1:
        station->Name = fields.Clean(i);
        break;
      case 2:
        station->OwnerId = fields.Clean(i);
        break;
      case 3:
        station->OwnerName = fields.Clean(i);
        break;
      case 4:
        station->Description = fields.Clean(i);
        break;
      case 5:
        station->Number = fields.Number(i);
        break;
      case 6:
        if (!fields.Raw(i).empty()) {
          const std::vector<std::string> pictures = SplitToStrings(fields.Raw(i), "|");
          station->PicUrl = CleanReplyText(pictures[0]);
          if (pictures.size() > 1) station->PicUrl2 = CleanReplyText(pictures[1]);
        }
        break;
      case 7:
        station->Extra1 = fields.Clean(i);
        break;
      case 8:
        station->Kind = fields.Clean(i);
        station->KindClass = StationKindClass(station->Kind);
        break;
    }
  }
  for (size_t i = end; i + 1 < fields.Size(); i += 2) {
    const std::string_view owner = fields.Clean(i);
    const std::string_view text = fields.Clean(i + 1);
    for (auto& each : stations) {
      if (each->OwnerId == owner) each->OwnerText = text;
    }
  }
}

std::string ReadSongUrls(const TStringList& payload) {
  std::string paths;
  for (size_t i = 0; i < payload.size(); ++i) {
    if (i > 0) paths += '|';
    paths += CleanReplyText(payload[i]);
  }
  return paths;
}

// ---- Users, chat, news ----------------------------------------------------------

std::string ReadReceivedChat(const TStringList& payload, const std::string& lastIdSent,
                             TReceiveChatInfoList& messages) {
  const TFields fields(payload, "chat poll");
  const std::string lastId = fields.Raw(0);
  if (lastId.empty()) return lastId;
  TReceiveChatInfo* message = nullptr;
  for (size_t i = 1; i < fields.Size(); ++i) {
    switch ((i - 1) % 5) {
      case 0:
        message = &messages.Add();
        message->FromId = fields.Clean(i);
        // The first poll after a login delivers what was left while the user was away.
        message->LeaveWord = lastIdSent.empty() ? 1 : 0;
        message->AnswerState = 0;
        break;
      case 1:
        message->FromNick = fields.Clean(i);
        break;
      case 2:
        message->Text = fields.Clean(i);
        break;
      case 3:
        message->Kind = fields.Clean(i);
        break;
      case 4:
        message->Time = fields.Clean(i);
        break;
    }
  }
  return lastId;
}

std::string ReadScrollMessages(const TStringList& payload, const std::string& oldStamp, TScrollMsgInfoList& items) {
  const TFields fields(payload, "news");
  if (fields.Empty()) return oldStamp;
  const std::string stamp = fields.Raw(0);
  TScrollMsgInfo* item = nullptr;
  for (size_t i = 1; i < fields.Size(); ++i) {
    switch ((i - 1) % 3) {
      case 0: {
        item = &items.Add();
        const std::string& kind = fields.Raw(i);
        item->Kind = 0;
        for (int code = 1; code <= 10; ++code) {
          if (kind == std::to_string(code)) item->Kind = static_cast<uint8_t>(code - 1);
        }
        break;
      }
      case 1:
        item->Text = fields.Clean(i);
        break;
      case 2:
        item->Data = NewParams(1);
        (*item->Data)[0].emplace<std::string>(fields.Clean(i));
        break;
    }
  }
  return stamp;
}

void ReadUserServices(const TStringList& payload, TUserInfo& user, bool withServices, bool isOspreyEdition) {
  const TFields fields(payload, "user services");
  user.NickName = fields.Clean(0);
  try {
    // A user whose details are short still gets the services that follow.
    user.Gender = GenderOf(fields.Clean(1));
    user.Extra1 = fields.Number(2);
    user.ListenSecondsLeft = fields.Number(3);
    user.ListenSongsLeft = fields.Number(4);
    user.PictureUrl = fields.Clean(5);
    user.Experience = fields.Raw(6);
    user.Creativity = fields.Raw(7);
    user.OnlineStatus = fields.Clean(8);
  } catch (const EYoxaError&) {
  }
  if (!withServices) return;
  user.Services.clear();
  TService* service = nullptr;
  for (size_t i = 9; i < fields.Size(); ++i) {
    switch ((i - 9) % 4) {
      case 0:
        service = &user.Services.Add();
        service->Kind = ServiceKindFromCode(fields.Clean(i));
        break;
      case 1:
        service->Value = fields.Number(i);
        break;
      case 2:
        service->Name = fields.Clean(i);
        break;
      case 3:
        service->State = fields.Raw(i) == "0" ? 1 : 2;
        break;
    }
  }
  if (isOspreyEdition) {
    for (auto& each : user.Services) {
      if (each->Kind == 1) each->Value = 10;
      if (each->Kind == 2) each->Value = 204800;
    }
  }
}

void ReadUserProfile(const TStringList& payload, TProgramCommentList& comments, TProgramInfoList& programs,
                     TUserInfo& user) {
  const TFields fields(payload, "user profile");
  user.Id = fields.Raw(0);
  user.NickName = fields.Clean(1);
  user.Gender = GenderOf(fields.Raw(2));
  user.State = fields.Clean(3);
  user.City = fields.Clean(4);
  user.EMail = fields.Clean(5);
  user.Address = fields.Clean(6);
  user.Description = fields.Clean(7);
  user.PictureUrl = fields.Clean(8);
  if (const std::string_view birthDay = fields.Clean(9); birthDay != "0000-00-00") {
    try {
      user.BirthDay = ParseReplyDateTime(birthDay);
    } catch (const EConvertError&) {
      user.BirthDay = 0;
    }
  }
  user.Stature = fields.Clean(10);
  user.Avoirdupois = fields.Clean(11);
  user.BloodType = fields.Clean(12);
  user.FavorMusic = fields.Clean(13);
  user.FavorActor = fields.Clean(14);
  user.LoginName = fields.Clean(15);

  const size_t programCount = fields.Count(16);
  const size_t programsEnd = GroupsEnd(fields, 17, programCount, 9);
  TProgramInfo* program = nullptr;
  for (size_t i = 17; i < programsEnd; ++i) {
    switch ((i - 17) % 9) {
      case 0:
        program = &programs.Add();
        program->Id = fields.Raw(i);
        break;
      case 1:
        program->Name = fields.Clean(i);
        break;
      case 2:
        program->ListenCount = fields.Raw(i);
        break;
      case 8:
        program->AvRate = fields.Raw(i);
        break;
      default:
        AppendKeyWord(program->KeyWord, fields.Clean(i));
        break;
    }
  }
  const size_t commentsAt = 17 + programCount * 9;
  const size_t commentCount = fields.Count(commentsAt);
  const size_t commentsEnd = GroupsEnd(fields, commentsAt + 1, commentCount, 5);
  TProgramComment* comment = nullptr;
  for (size_t i = commentsAt + 1; i < commentsEnd; ++i) {
    switch ((i - commentsAt - 1) % 5) {
      case 0:
        comment = &comments.Add();
        comment->ProgramId = fields.Raw(i);
        break;
      case 1:
        comment->Auther = fields.Clean(i);
        break;
      case 2:
        comment->IssueTime = fields.Clean(i);
        break;
      case 3:
        comment->Title = fields.Clean(i);
        break;
      case 4:
        comment->ParamSTr = fields.Clean(i);
        break;
    }
  }
}

void ReadSelfInfo(const TStringList& payload, TUserInfo& user) {
  const TFields fields(payload, "own details");
  if (fields.Empty()) return;
  user.Gender = GenderOf(fields.Clean(0));
  if (const std::string_view birthDay = fields.Clean(1); !birthDay.empty())
    user.BirthDay = ParseReplyDateTime(birthDay);
  user.State = fields.Clean(2);
  user.Stature = fields.Clean(3);
  user.Avoirdupois = fields.Clean(4);
  user.BloodType = fields.Clean(5);
  user.FavorMusic = fields.Clean(6);
  user.FavorActor = fields.Clean(7);
  user.Description = fields.Clean(8);
  user.PictureUrl = fields.Clean(9);
  user.EMail = fields.Clean(10);
  user.City = fields.Clean(11);
}

std::string ReadOnlineUsers(const TStringList& payload, const std::string& oldStamp, TUserInfoList& users) {
  const TFields fields(payload, "online users");
  if (fields.Empty()) return oldStamp;
  const std::string stamp = fields.Raw(0);
  const size_t count = fields.Count(1);
  const size_t end = GroupsEnd(fields, 2, count, 3);
  TUserInfo* user = nullptr;
  for (size_t i = 2; i < end; ++i) {
    switch ((i - 2) % 3) {
      case 0:
        user = &users.Add();
        user->Id = fields.Clean(i);
        break;
      case 1:
        user->NickName = fields.Clean(i);
        break;
      case 2:
        user->Gender = GenderOf(fields.Clean(i));
        break;
    }
  }
  for (size_t i = end; i + 1 < fields.Size(); i += 2) {
    const std::string_view id = fields.Clean(i);
    for (auto& each : users) {
      if (each->Id == id) {
        each->OnlineStatus = fields.Clean(i + 1);
        break;
      }
    }
  }
  return stamp;
}

void ReadFoundUsers(const TStringList& payload, TUserInfoList& users) {
  const TFields fields(payload, "user search");
  if (fields.Empty()) return;
  const std::string online = "," + fields.Raw(0) + ",";
  TUserInfo* user = nullptr;
  for (size_t i = 1; i < fields.Size(); ++i) {
    switch ((i - 1) % 5) {
      case 0:
        user = &users.Add();
        user->NickName = fields.Clean(i);
        break;
      case 1:
        user->Id = fields.Clean(i);
        user->OnlineStatus = online.find("," + user->Id + ",") != std::string::npos ? "1" : "0";
        break;
      case 2:
        user->State = GetProvinceName(fields.Clean(i));
        break;
      case 3:
        user->Gender = GenderOf(fields.Clean(i));
        break;
      case 4:
        if (const std::string_view birthDay = fields.Clean(i); birthDay != "0000-00-00") {
          try {
            user->BirthDay = ParseReplyDateTime(birthDay);
          } catch (const EConvertError&) {
            // An unreadable birthday leaves the record's as it was.
          }
        }
        break;
    }
  }
}

// ---- Friends ------------------------------------------------------------------------

void ReadBuddies(const TStringList& payload, std::vector<TUserUrlInfo>& pictures, TCommonUpdateRecordList& updates) {
  const TFields fields(payload, "buddy list");
  const size_t count = fields.Count(0);
  const size_t end = GroupsEnd(fields, 1, count, 4);
  for (size_t i = 1; i < end; ++i) {
    switch ((i - 1) % 4) {
      case 0:
        updates.emplace_back();
        updates.back().Id = fields.Clean(i);
        updates.back().ParentId = "0";
        break;
      case 1:
        updates.back().Items.emplace_back("GroupId", fields.Clean(i));
        break;
      case 2:
        updates.back().Stamp = fields.Clean(i);
        break;
      case 3:
        updates.back().Operation = UpdateOperationOf(fields.Clean(i));
        break;
    }
  }
  for (size_t i = end; i < fields.Size(); i += 2) {
    TUserUrlInfo picture;
    picture.UserId = fields.Clean(i);
    if (i + 1 < fields.Size()) picture.PictureUrl = fields.Clean(i + 1);
    pictures.push_back(std::move(picture));
  }
}

void ReadBuddyStatus(const TStringList& payload, TCommonUpdateRecordList& profiles, TCommonUpdateRecordList& states) {
  const TFields fields(payload, "buddy status");
  if (fields.Empty()) return;
  const size_t count = fields.Count(0);
  const size_t end = GroupsEnd(fields, 1, count, 2);
  for (size_t i = 1; i < end; ++i) {
    if ((i - 1) % 2 == 0) {
      states.emplace_back();
      states.back().Id = fields.Clean(i);
      states.back().ParentId = "0";
      states.back().Operation = 1;
    } else {
      states.back().Items.emplace_back("Status", fields.Clean(i));
    }
  }
  for (size_t i = end; i < fields.Size(); ++i) {
    switch ((i - end) % 4) {
      case 0:
        profiles.emplace_back();
        profiles.back().Id = fields.Clean(i);
        profiles.back().ParentId = "0";
        profiles.back().Operation = 1;
        break;
      case 1:
        profiles.back().Items.emplace_back("NickName", fields.Clean(i));
        break;
      case 2:
        profiles.back().Items.emplace_back("Gender", fields.Clean(i));
        break;
      case 3:
        profiles.back().Items.emplace_back("LastUpdateTime", fields.Clean(i));
        profiles.back().Items.emplace_back("NeedUpdate", "1");
        profiles.back().Stamp = fields.Clean(i);
        break;
    }
  }
}

void ReadBuddyGroups(const TStringList& payload, TCommonUpdateRecordList& updates) {
  const TFields fields(payload, "buddy groups");
  for (size_t i = 0; i < fields.Size(); ++i) {
    switch (i % 4) {
      case 0:
        updates.emplace_back();
        updates.back().Id = fields.Clean(i);
        updates.back().ParentId = "0";
        break;
      case 1:
        updates.back().Items.emplace_back("GroupName", fields.Clean(i));
        break;
      case 2:
        updates.back().Stamp = fields.Clean(i);
        break;
      case 3:
        updates.back().Operation = UpdateOperationOf(fields.Clean(i));
        break;
    }
  }
}

}  // namespace yoxa
