#include "service/transport/CommReplies.h"

#include <algorithm>
#include <array>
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

// One field of a record: the setter of its position in the record's table
// puts the field's value into the record.
template <class TRecord>
using TFieldSetter = void (*)(TRecord& record, const TFields& fields, size_t index);
template <class TRecord, size_t Size>
using TRecordTable = std::array<TFieldSetter<TRecord>, Size>;

// Reads the fields [start, end) as records of the table's size: `open(index)`
// makes the record at the first field of each group, then every field of the
// group goes through its position's setter. A short last group keeps the
// fields it has.
template <class TRecord, size_t Size, class TOpen>
void ReadRecords(const TFields& fields, size_t start, size_t end, const TRecordTable<TRecord, Size>& table,
                 TOpen&& open) {
  for (size_t first = start; first < end; first += Size) {
    auto&& record = open(first);
    const size_t last = std::min(end, first + Size);
    for (size_t i = first; i < last; ++i) table[i - first](record, fields, i);
  }
}

// The record a member belongs to.
template <class TRecord, class TValue>
TRecord RecordOf(TValue TRecord::*member);
template <auto Member>
using TRecordOf = decltype(RecordOf(Member));

// The setters most fields use: the cleaned text, the field as it came, a number.
template <auto Member>
void CleanField(TRecordOf<Member>& record, const TFields& fields, size_t index) {
  record.*Member = fields.Clean(index);
}
template <auto Member>
void RawField(TRecordOf<Member>& record, const TFields& fields, size_t index) {
  record.*Member = fields.Raw(index);
}
template <auto Member>
void NumberField(TRecordOf<Member>& record, const TFields& fields, size_t index) {
  record.*Member = fields.Number(index);
}
template <auto Member>
void GenderField(TRecordOf<Member>& record, const TFields& fields, size_t index) {
  record.*Member = GenderOf(fields.Clean(index));
}
// A word of the record's key words (the empty ones are left out).
void KeyWordField(TProgramInfo& program, const TFields& fields, size_t index) {
  AppendKeyWord(program.KeyWord, fields.Clean(index));
}
// The first of the program's pictures ("a|b|..."); an empty field keeps the record's.
void ProgramPictureField(TProgramInfo& program, const TFields& fields, size_t index) {
  if (!fields.Raw(index).empty()) program.PictureUrl = CleanReplyText(FirstItem(fields.Raw(index), '|'));
}
// A named item of a node-store update.
template <const char* Name>
void UpdateItemField(TCommonUpdateRecord& update, const TFields& fields, size_t index) {
  update.Items.emplace_back(Name, fields.Clean(index));
}
void UpdateOperationField(TCommonUpdateRecord& update, const TFields& fields, size_t index) {
  update.Operation = UpdateOperationOf(fields.Clean(index));
}

// A song while its fields are read: it reaches the caller's list with its last
// field, and only when the player can open it.
struct TSongRead {
  std::unique_ptr<TSongInfo> Song;
  const std::string& SongServerBase;
  TSongInfoList& Songs;
};
template <auto Setter>
void SongField(TSongRead& read, const TFields& fields, size_t index) {
  Setter(*read.Song, fields, index);
}
void SongFileField(TSongRead& read, const TFields& fields, size_t index) {
  read.Song->FileUrl.assign(read.SongServerBase).append(fields.Clean(index));
  if (IsPlayableFile(read.Song->FileUrl)) read.Songs.Add(std::move(read.Song));
}
constexpr TRecordTable<TSongRead, 7> kSongFields = {
    SongField<CleanField<&TSongInfo::Id>>,
    SongField<CleanField<&TSongInfo::Name>>,
    SongField<CleanField<&TSongInfo::Singer>>,
    SongField<CleanField<&TSongInfo::Album>>,
    SongField<CleanField<&TSongInfo::PictureUrl>>,
    SongField<NumberField<&TSongInfo::Seconds>>,
    SongFileField,
};

// A table of `first`'s fields followed by `then`'s.
template <class TRecord, size_t FirstSize, size_t ThenSize>
constexpr TRecordTable<TRecord, FirstSize + ThenSize> Joined(const TRecordTable<TRecord, FirstSize>& first,
                                                             const TRecordTable<TRecord, ThenSize>& then) {
  TRecordTable<TRecord, FirstSize + ThenSize> table{};
  std::copy(first.begin(), first.end(), table.begin());
  std::copy(then.begin(), then.end(), table.begin() + FirstSize);
  return table;
}

// Every program record starts with these; a station's programs and the program
// list go on with the description, the picture, the songs, Extra1 and the
// listening count.
constexpr TRecordTable<TProgramInfo, 4> kProgramHeadFields = {
    CleanField<&TProgramInfo::Id>,
    CleanField<&TProgramInfo::Name>,
    CleanField<&TProgramInfo::DJId>,
    CleanField<&TProgramInfo::DJName>,
};
constexpr TRecordTable<TProgramInfo, 9> kProgramDetailFields =
    Joined(kProgramHeadFields, TRecordTable<TProgramInfo, 5>{
                                   CleanField<&TProgramInfo::Description>,
                                   ProgramPictureField,
                                   CleanField<&TProgramInfo::SongIdListStr>,
                                   CleanField<&TProgramInfo::Extra1>,
                                   CleanField<&TProgramInfo::ListenCount>,
                               });
constexpr TRecordTable<TProgramInfo, 10> kStationProgramFields =
    Joined(kProgramDetailFields, TRecordTable<TProgramInfo, 1>{RawField<&TProgramInfo::AvRate>});
constexpr TRecordTable<TProgramInfo, 11> kProgramListFields =
    Joined(kProgramDetailFields,
           TRecordTable<TProgramInfo, 2>{CleanField<&TProgramInfo::Extra2>, RawField<&TProgramInfo::AvRate>});
// The found programs and a user's programs end with five key words and the rate.
constexpr TRecordTable<TProgramInfo, 6> kProgramKeyWordFields = {
    KeyWordField, KeyWordField, KeyWordField, KeyWordField, KeyWordField, RawField<&TProgramInfo::AvRate>,
};
constexpr TRecordTable<TProgramInfo, 11> kFoundProgramFields =
    Joined(Joined(kProgramHeadFields, TRecordTable<TProgramInfo, 1>{CleanField<&TProgramInfo::ListenCount>}),
           kProgramKeyWordFields);

// The station's pictures ("a|b"): the first and, when there is one, the second.
void StationPicturesField(TStationInfo& station, const TFields& fields, size_t index) {
  if (fields.Raw(index).empty()) return;
  const std::vector<std::string> pictures = SplitToStrings(fields.Raw(index), "|");
  station.PicUrl = CleanReplyText(pictures[0]);
  if (pictures.size() > 1) station.PicUrl2 = CleanReplyText(pictures[1]);
}
constexpr TRecordTable<TStationInfo, 9> kStationFields = {
    CleanField<&TStationInfo::Id>,
    CleanField<&TStationInfo::Name>,
    CleanField<&TStationInfo::OwnerId>,
    CleanField<&TStationInfo::OwnerName>,
    CleanField<&TStationInfo::Description>,
    NumberField<&TStationInfo::Number>,
    StationPicturesField,
    CleanField<&TStationInfo::Extra1>,
    [](TStationInfo& station, const TFields& fields, size_t index) {
      station.Kind = fields.Clean(index);
      station.KindClass = StationKindClass(station.Kind);
    },
};

constexpr TRecordTable<TReceiveChatInfo, 5> kChatFields = {
    CleanField<&TReceiveChatInfo::FromId>, CleanField<&TReceiveChatInfo::FromNick>, CleanField<&TReceiveChatInfo::Text>,
    CleanField<&TReceiveChatInfo::Kind>,   CleanField<&TReceiveChatInfo::Time>,
};

constexpr TRecordTable<TScrollMsgInfo, 3> kNewsFields = {
    [](TScrollMsgInfo& item, const TFields& fields, size_t index) {
      // Kinds "1" to "10"; any other text is the first kind.
      const std::string& kind = fields.Raw(index);
      item.Kind = 0;
      for (int code = 1; code <= 10; ++code) {
        if (kind == std::to_string(code)) item.Kind = static_cast<uint8_t>(code - 1);
      }
    },
    CleanField<&TScrollMsgInfo::Text>,
    [](TScrollMsgInfo& item, const TFields& fields, size_t index) {
      item.Data = NewParams(1);
      (*item.Data)[0].emplace<std::string>(fields.Clean(index));
    },
};

constexpr TRecordTable<TService, 4> kServiceFields = {
    [](TService& service, const TFields& fields, size_t index) {
      service.Kind = ServiceKindFromCode(fields.Clean(index));
    },
    NumberField<&TService::Value>,
    CleanField<&TService::Name>,
    [](TService& service, const TFields& fields, size_t index) { service.State = fields.Raw(index) == "0" ? 1 : 2; },
};

constexpr TRecordTable<TProgramInfo, 9> kProfileProgramFields =
    Joined(TRecordTable<TProgramInfo, 3>{RawField<&TProgramInfo::Id>, CleanField<&TProgramInfo::Name>,
                                         RawField<&TProgramInfo::ListenCount>},
           kProgramKeyWordFields);

constexpr TRecordTable<TProgramComment, 5> kProfileCommentFields = {
    RawField<&TProgramComment::ProgramId>,   CleanField<&TProgramComment::Auther>,
    CleanField<&TProgramComment::IssueTime>, CleanField<&TProgramComment::Title>,
    CleanField<&TProgramComment::ParamSTr>,
};

constexpr TRecordTable<TUserInfo, 3> kOnlineUserFields = {
    CleanField<&TUserInfo::Id>,
    CleanField<&TUserInfo::NickName>,
    GenderField<&TUserInfo::Gender>,
};

// A found user while its fields are read, with the ids of the online users
// (",id,id,") its online state comes from.
struct TFoundUserRead {
  TUserInfo& User;
  const std::string& Online;
};
template <auto Setter>
void FoundUserField(TFoundUserRead& read, const TFields& fields, size_t index) {
  Setter(read.User, fields, index);
}
constexpr TRecordTable<TFoundUserRead, 5> kFoundUserFields = {
    FoundUserField<CleanField<&TUserInfo::NickName>>,
    [](TFoundUserRead& read, const TFields& fields, size_t index) {
      read.User.Id = fields.Clean(index);
      read.User.OnlineStatus = read.Online.find("," + read.User.Id + ",") != std::string::npos ? "1" : "0";
    },
    [](TFoundUserRead& read, const TFields& fields, size_t index) {
      read.User.State = GetProvinceName(fields.Clean(index));
    },
    FoundUserField<GenderField<&TUserInfo::Gender>>,
    [](TFoundUserRead& read, const TFields& fields, size_t index) {
      if (const std::string_view birthDay = fields.Clean(index); birthDay != "0000-00-00") {
        try {
          read.User.BirthDay = ParseReplyDateTime(birthDay);
        } catch (const EConvertError&) {
          // An unreadable birthday leaves the record's as it was.
        }
      }
    },
};

constexpr char kGroupIdItem[] = "GroupId";
constexpr char kGroupNameItem[] = "GroupName";
constexpr char kStatusItem[] = "Status";
constexpr char kNickNameItem[] = "NickName";
constexpr char kGenderItem[] = "Gender";

// A buddy's or a group's entry: its id, the one named item, the stamp and the operation.
template <const char* Item>
constexpr TRecordTable<TCommonUpdateRecord, 4> kNodeFields = {
    CleanField<&TCommonUpdateRecord::Id>,
    UpdateItemField<Item>,
    CleanField<&TCommonUpdateRecord::Stamp>,
    UpdateOperationField,
};
constexpr const auto& kBuddyFields = kNodeFields<kGroupIdItem>;
constexpr const auto& kBuddyGroupFields = kNodeFields<kGroupNameItem>;

constexpr TRecordTable<TCommonUpdateRecord, 2> kBuddyStateFields = {
    CleanField<&TCommonUpdateRecord::Id>,
    UpdateItemField<kStatusItem>,
};

constexpr TRecordTable<TCommonUpdateRecord, 4> kBuddyProfileFields = {
    CleanField<&TCommonUpdateRecord::Id>,
    UpdateItemField<kNickNameItem>,
    UpdateItemField<kGenderItem>,
    [](TCommonUpdateRecord& profile, const TFields& fields, size_t index) {
      profile.Items.emplace_back("LastUpdateTime", fields.Clean(index));
      profile.Items.emplace_back("NeedUpdate", "1");
      profile.Stamp = fields.Clean(index);
    },
};

// A new node-store update of the root; `operation` is its add or update.
TCommonUpdateRecord& AddRootUpdate(TCommonUpdateRecordList& updates, int32_t operation = 0) {
  TCommonUpdateRecord& update = updates.emplace_back();
  update.ParentId = "0";
  update.Operation = operation;
  return update;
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
  ReadRecords(fields, 0, fields.Size(), kSongFields, [&](size_t) {
    TSongRead read{std::make_unique<TSongInfo>(), songServerBase, songs};
    read.Song->ReportListening = true;
    return read;
  });
}

void ReadStationPrograms(const TStringList& payload, const std::string& stationId, TProgramInfoList& programs) {
  const TFields fields(payload, "station programs");
  ReadRecords(fields, 0, fields.Size(), kStationProgramFields, [&](size_t first) -> TProgramInfo& {
    TProgramInfo& program = programs.Add();
    program.ListKind = 1;
    // The music pages store programs under ids built from Order, so this
    // numbering (9, not 10, per step) is part of stored data.
    program.Order = static_cast<int32_t>(first / 9 + 1);
    program.StationId = stationId;
    return program;
  });
  std::stable_sort(programs.begin(), programs.end(), [](const auto& a, const auto& b) { return a->Order < b->Order; });
}

void ReadProgramList(const TStringList& payload, TProgramInfoList& programs) {
  const TFields fields(payload, "program list");
  ReadRecords(fields, 0, fields.Size(), kProgramListFields, [&](size_t) -> TProgramInfo& {
    TProgramInfo& program = programs.Add();
    program.ListKind = 6;
    return program;
  });
}

void ReadFoundPrograms(const TStringList& payload, TProgramInfoList& programs) {
  const TFields fields(payload, "program search");
  ReadRecords(fields, 0, fields.Size(), kFoundProgramFields, [&](size_t) -> TProgramInfo& { return programs.Add(); });
}

void ReadStations(const TStringList& payload, TStationInfoList& stations) {
  const TFields fields(payload, "station list");
  if (fields.Empty()) return;
  const size_t count = fields.Count(0);
  const size_t end = GroupsEnd(fields, 1, count, kStationFields.size());
  ReadRecords(fields, 1, end, kStationFields, [&](size_t) -> TStationInfo& { return stations.Add(); });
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
  ReadRecords(fields, 1, fields.Size(), kChatFields, [&](size_t) -> TReceiveChatInfo& {
    TReceiveChatInfo& message = messages.Add();
    // The first poll after a login delivers what was left while the user was away.
    message.LeaveWord = lastIdSent.empty() ? 1 : 0;
    message.AnswerState = 0;
    return message;
  });
  return lastId;
}

std::string ReadScrollMessages(const TStringList& payload, const std::string& oldStamp, TScrollMsgInfoList& items) {
  const TFields fields(payload, "news");
  if (fields.Empty()) return oldStamp;
  const std::string stamp = fields.Raw(0);
  ReadRecords(fields, 1, fields.Size(), kNewsFields, [&](size_t) -> TScrollMsgInfo& { return items.Add(); });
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
  ReadRecords(fields, 9, fields.Size(), kServiceFields, [&](size_t) -> TService& { return user.Services.Add(); });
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

  constexpr size_t kProgramSize = kProfileProgramFields.size();
  const size_t programCount = fields.Count(16);
  const size_t programsEnd = GroupsEnd(fields, 17, programCount, kProgramSize);
  ReadRecords(fields, 17, programsEnd, kProfileProgramFields, [&](size_t) -> TProgramInfo& { return programs.Add(); });
  const size_t commentsAt = 17 + programCount * kProgramSize;
  const size_t commentCount = fields.Count(commentsAt);
  const size_t commentsEnd = GroupsEnd(fields, commentsAt + 1, commentCount, kProfileCommentFields.size());
  ReadRecords(fields, commentsAt + 1, commentsEnd, kProfileCommentFields,
              [&](size_t) -> TProgramComment& { return comments.Add(); });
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
  const size_t end = GroupsEnd(fields, 2, count, kOnlineUserFields.size());
  ReadRecords(fields, 2, end, kOnlineUserFields, [&](size_t) -> TUserInfo& { return users.Add(); });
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
  ReadRecords(fields, 1, fields.Size(), kFoundUserFields, [&](size_t) { return TFoundUserRead{users.Add(), online}; });
}

// ---- Friends ------------------------------------------------------------------------

void ReadBuddies(const TStringList& payload, std::vector<TUserUrlInfo>& pictures, TCommonUpdateRecordList& updates) {
  const TFields fields(payload, "buddy list");
  const size_t count = fields.Count(0);
  const size_t end = GroupsEnd(fields, 1, count, kBuddyFields.size());
  ReadRecords(fields, 1, end, kBuddyFields, [&](size_t) -> TCommonUpdateRecord& { return AddRootUpdate(updates); });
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
  const size_t end = GroupsEnd(fields, 1, count, kBuddyStateFields.size());
  ReadRecords(fields, 1, end, kBuddyStateFields,
              [&](size_t) -> TCommonUpdateRecord& { return AddRootUpdate(states, 1); });
  ReadRecords(fields, end, fields.Size(), kBuddyProfileFields,
              [&](size_t) -> TCommonUpdateRecord& { return AddRootUpdate(profiles, 1); });
}

void ReadBuddyGroups(const TStringList& payload, TCommonUpdateRecordList& updates) {
  const TFields fields(payload, "buddy groups");
  ReadRecords(fields, 0, fields.Size(), kBuddyGroupFields,
              [&](size_t) -> TCommonUpdateRecord& { return AddRootUpdate(updates); });
}

}  // namespace yoxa
