/*
 * Keeps buddies' profiles in a tree of records and turns them into the values the detail page
 * shows, along with the comment address and the texts for online users. StoreBuddyProfile writes a
 * profile under ids made from the user id, and BuddyDetailView finds the parts again by the same
 * ids, so the two must change together. Where no profile is stored, the view falls back on the
 * user's own data or on the tree node. Grid rows are padded with blanks after the real ones.
 */
#include "shell/community/friends/BuddyDetail.h"

#include <cctype>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/stores/UserLists.h"
#include "shell/controls/WebUtil.h"

namespace yoxa {

namespace {

std::string Text(const char* utf8) { return Utf8ToGbk(utf8); }

std::string GenderText(bool male) { return Text(male ? "男" : "女"); }

// Visits the children in sibling order; a null store or an unknown parent gives no visits. The
// next sibling is read after the visit, so the visitor must not delete the record it is given.
template <class F>
void ForEachChild(const TCommonInfoNodeManager* store, std::string_view parentId, F&& visit) {
  TCommonInfoNode* parent = nullptr;
  if (store == nullptr || !store->FindById(parentId, parent)) return;
  for (TCommonInfoNode* record = parent->GetFirstChild(); record != nullptr; record = record->GetNextSibling()) {
    visit(*record);
  }
}

// Only the text is lowered, so the prefix has to be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// Replaces what was stored for the user. For user 42 the tree is "Buddy:42" with "42:BaseInfo",
// "42:Program" and "42:ProgramComment" below it; each parent is added before its children, which
// refer to it by id.
void StoreBuddyProfile(const TBuddyStores& stores, const std::string& userId, const TUserInfo& user,
                       const TProgramInfoList& programs, const TProgramCommentList& comments) {
  TCommonInfoNodeManager* store = stores.Infos;
  if (store == nullptr) return;
  const std::string buddyId = "Buddy:" + userId;
  TCommonInfoNode* old = nullptr;
  if (store->FindById(buddyId, old)) store->DeleteById(buddyId);
  store->AddInfo(nullptr, {"0", buddyId, {}});
  // These 15 items are also told apart by their number: BuddyDetailView reads BirthDay to
  // FavorActor only with more than 8 items and LoginName only with more than 14. A new item
  // therefore belongs at the end. Gender is turned round here: 0 is stored as "1", which the view
  // shows as male.
  store->AddByParentId({buddyId,
                        userId + ":BaseInfo",
                        {{"NickName", user.NickName},
                         {"Gender", user.Gender != 0 ? "0" : "1"},
                         {"State", user.State},
                         {"City", user.City},
                         {"EMail", user.EMail},
                         {"Address", user.Address},
                         {"Description", user.Description},
                         {"PictureUrl", user.PictureUrl},
                         {"BirthDay", user.BirthDay != 0 ? FormatReplyDate(user.BirthDay) : std::string()},
                         {"Stature", user.Stature},
                         {"Avoirdupois", user.Avoirdupois},
                         {"BloodType", user.BloodType},
                         {"FavorMusic", user.FavorMusic},
                         {"FavorActor", user.FavorActor},
                         {"LoginName", user.LoginName}}});
  const std::string programsId = userId + ":Program";
  store->AddByParentId({buddyId, programsId, {}});
  for (const auto& program : programs) {
    store->AddByParentId({programsId,
                          programsId + ":" + program->Id,
                          {{"PId", program->Id},
                           {"Name", program->Name},
                           {"ListenCount", program->ListenCount},
                           {"KeyWord", program->KeyWord}}});
  }
  const std::string commentsId = userId + ":ProgramComment";
  store->AddByParentId({buddyId, commentsId, {}});
  // The running number keeps ids apart when a program has several comments:
  // "42:ProgramComment:7:0" and "42:ProgramComment:7:1".
  for (size_t n = 0; n < comments.size(); ++n) {
    const TProgramComment& comment = *comments[n];
    store->AddByParentId({commentsId,
                          commentsId + ":" + comment.ProgramId + ":" + std::to_string(n),
                          {{"ProgramId", comment.ProgramId},
                           {"Title", comment.Title},
                           {"IssueTime", comment.IssueTime},
                           {"Auther", comment.Auther},
                           {"ParamSTr", comment.ParamSTr}}});
  }
  // Saved once, after the whole tree has been rebuilt.
  SaveBuddyStore(stores, store, kBuddyInfoStoreFile);
}

// The page with no buddy chosen: empty fields, but a full set of blank program rows.
TBuddyDetailView EmptyBuddyDetailView() {
  TBuddyDetailView view;
  PadProgramRows(view.Programs);
  return view;
}

// Only adds rows, up to kProgramGridRows; a longer list is left whole. The blank id tells the
// added rows from real programs.
void PadProgramRows(std::vector<TBuddyProgramRow>& rows) {
  while (rows.size() < static_cast<size_t>(kProgramGridRows)) rows.push_back({kBlankProgramRowId, {}, {}, {}, {}, {}});
}

// The stored profile comes first, then the own user's data for the own profile node, then the
// little the node itself holds. Programs and comments are looked up in each of these cases and
// simply stay empty when none are stored.
TBuddyDetailView BuddyDetailView(const TBuddyStores& stores, const TCommonNodeData& node, const TUserInfo& ownUser) {
  TBuddyDetailView view;
  const std::string& id = node.Id;
  TCommonInfoNode* base = nullptr;
  if (stores.Infos != nullptr && stores.Infos->FindById(id + ":BaseInfo", base)) {
    const int32_t items = base->GetItemCount();
    view.IdText = id;
    const std::string nickName = base->GetAttr("NickName");
    // The field gets the shortened name and the hint keeps it in full; the e-mail and the
    // favourites are handled alike.
    view.NickName = TruncateText(nickName, 16, true);
    view.NickNameHint = nickName;
    view.Gender = GenderText(base->GetAttr("Gender") == "1");
    view.City = base->GetAttr("State");
    const std::string eMail = base->GetAttr("EMail");
    view.EMail = TruncateText(eMail, 22, true);
    view.EMailHint = eMail;
    view.Intro = base->GetAttr("Description");
    // Records stored before the profile had these items have fewer of them.
    if (items > 8) {
      view.Birthday = base->GetAttr("BirthDay");
      view.Stature = base->GetAttr("Stature");
      view.Avoirdupois = base->GetAttr("Avoirdupois");
      view.BloodType = base->GetAttr("BloodType");
      view.FavorMusicHint = base->GetAttr("FavorMusic");
      view.FavorMusic = TruncateText(view.FavorMusicHint, 12, true);
      view.FavorActorHint = base->GetAttr("FavorActor");
      view.FavorActor = TruncateText(view.FavorActorHint, 12, true);
    }
    // Older records lack the login name, and for them the user id set above stays.
    if (items > 14) view.IdText = base->GetAttr("LoginName");
  } else if (node.Kind == kOwnProfileEntryNode) {
    view.NickName = ownUser.NickName;
    view.IdText = ownUser.LoginName;
    // The live value is used here, where 0 is male, unlike the stored text, where "1" is.
    view.Gender = GenderText(ownUser.Gender == 0);
  } else {
    view.NickName = node.Name;
    view.IdText = node.Id;
    view.Gender = GenderText(node.Gender == "1");
  }
  // Runs after the name has been settled, since each program row carries view.NickName.
  ForEachChild(stores.Infos, id + ":Program", [&](TCommonInfoNode& record) {
    view.Programs.push_back({record.GetAttr("PId"), record.GetAttr("Name"), id, view.NickName,
                             record.GetAttr("ListenCount"), record.GetAttr("KeyWord")});
  });
  PadProgramRows(view.Programs);
  ForEachChild(stores.Infos, id + ":ProgramComment", [&](TCommonInfoNode& record) {
    view.Comments.push_back({record.GetAttr("ProgramId"), record.GetAttr("Title"), record.GetAttr("IssueTime"),
                             record.GetAttr("Auther"), record.GetAttr("ParamSTr")});
  });
  return view;
}

bool IsFillerCommentRow(const TProgramComment& row) { return row.ProgramId.empty(); }

// Trailing blanks are dropped and then added afresh, so the list also follows a grid that gets
// smaller. A height of 100 with rows of 18 shows 5 rows, so three comments get two blanks. A
// height of zero or less asks for none, which also avoids dividing by zero.
void PadCommentRows(std::vector<TProgramComment>& rows, int gridHeight, int rowHeight) {
  const size_t visible = rowHeight > 0 && gridHeight > 0 ? static_cast<size_t>(gridHeight / rowHeight) : 0;
  while (!rows.empty() && IsFillerCommentRow(rows.back())) rows.pop_back();
  while (rows.size() < visible) rows.emplace_back();
}

std::string BuildCommentUrl(const std::string& updateHostUrl, const TBuddyProgramRow& row,
                            const std::string& ownNickName, const std::string& ownUserId) {
  // The names are held in GBK, and the conversion has to come before the URL encoding, which then
  // works on UTF-8 bytes.
  auto encoded = [](const std::string& gbk) { return URLEncode(GbkToUtf8(gbk)); };
  return updateHostUrl + "/q7v/filefolder/comment/postcomment.php?program_id=" + row.Id +
         "&program_name=" + encoded(row.Name) + "&program_starter=" + encoded(row.DJName) +
         "&av_rate=" + "&username=" + encoded(ownNickName) + "&userid=" + ownUserId;
}

bool IsWebPageAddress(std::string_view address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

// Reads a status of the form "first|second". A first part of "0" returns the item untouched; "1"
// offers the program, unless the second part is "0", when the item is visible but gets no caption.
// Any other first part offers the station.
TListeningMenuItem OnlineUserListeningItem(const std::string& status, const std::string& nickName) {
  TListeningMenuItem item;
  const size_t bar = status.find('|');
  // With no bar, find gives npos and substr takes the whole status as the first part.
  const std::string first = status.substr(0, bar);
  const std::string second = bar == std::string::npos ? std::string() : status.substr(bar + 1);
  if (first == "0") return item;
  item.Visible = true;
  if (first == "1") {
    if (second == "0") return item;
    item.Enabled = true;
    item.Caption = Text("查看") + nickName + Text("正在收听的节目");
  } else {
    item.Enabled = true;
    item.Caption = Text("查看") + nickName + Text("正在收听的电台");
  }
  return item;
}

// Only the nick is shortened, so the status in brackets is shown whole.
std::string OnlineUserNodeText(const TUserInfo& user) {
  return TruncateText(user.NickName, 16, true) + "(" + BuddyStatusText(user.OnlineStatus) + ")";
}

}  // namespace yoxa
