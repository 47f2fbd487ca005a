// The friends page's profile panel: the focused buddy's (or the user's own)
// profile, picture, programs and comments, fetched when it is missing or out
// of date, and what a click on a program or comment cell does.
#include "shell/community/friends/YoXaIMUnit.h"

#include <QLabel>

#include <cstdio>
#include <tuple>
#include <utility>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/community/friends/AddBuddyHintUnit.h"
#include "shell/community/friends/BuddyPictureWorker.h"
#include "shell/community/friends/dcPageControl.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

// What request 513 brings of one user.
struct TBuddyProfileReply {
  // The worker job fills this record and the completion callback reads it. The shared pointer both
  // of them hold keeps it alive after the function that queued the request has returned.
  TUserInfo User;
  TProgramInfoList Programs;
  TProgramCommentList Comments;
};

// The worker half of a profile refresh: request 513 only; the UI thread
// stores the answer.
std::function<void()> BuddyDetailJob(TCustomCommAgent* agent, const std::string& ownId, const std::string& userId,
                                     std::shared_ptr<TBuddyProfileReply> reply) {
  // Both ids are captured by value, because the job runs after the caller's strings may be gone.
  return [agent, ownId, userId, reply] {
    // Throwing matters here: a quiet return would leave an empty reply looking like a finished
    // fetch.
    if (agent == nullptr) throw EYoxaError("profile: no service agent");
    agent->GetUserProfile(ownId, userId, reply->Comments, reply->Programs, reply->User);
  };
}

// Keeps a fetched profile: its records in the stores, and its picture's
// address for the picture worker.
void KeepProfile(const TBuddyStores& stores, TBuddyPictureUrls& pictureUrls, const std::string& userId,
                 const TBuddyProfileReply& reply) {
  StoreBuddyProfile(stores, userId, reply.User, reply.Programs, reply.Comments);
  // The address is filed under the same user id, so a later picture request can find it by that id
  // alone.
  SetBuddyPictureUrl(pictureUrls, userId, reply.User.PictureUrl);
}

// The program record of a row of the buddy's programs.
TProgramInfo ProgramOf(const TBuddyProgramRow& row) {
  TProgramInfo program;
  // Fields are paired by position, so both lists must keep the same order. Two swapped fields of
  // the same type would still compile.
  std::tie(program.Id, program.Name, program.DJId, program.DJName, program.ListenCount, program.KeyWord) =
      std::tie(row.Id, row.Name, row.DJId, row.DJName, row.ListenCount, row.KeyWord);
  return program;
}

}  // namespace

// Asks for the user's own profile by passing his id both as the asker and as the one asked about.
// The reply goes to the stores; the panel is not redrawn from here.
void TYoXaIMForm::FetchOwnDetailOnce() {
  if (OwnDetailFetched_) return;
  const std::string userId = User().Id;
  auto reply = std::make_shared<TBuddyProfileReply>();
  QueueRequest(BuddyDetailJob(Agent(), userId, userId, reply), [this, userId, reply](bool ok) {
    // Set before the result is checked, so a failed fetch counts as done and is not repeated by
    // the next call.
    OwnDetailFetched_ = true;
    if (!ok) return;
    KeepProfile(Stores(), BuddyPictureUrls, userId, *reply);
  });
}

// Runs when the focus moves and again when a fetch ends. It remembers the focused node, starts the
// fetches that node still needs, then shows what the stores hold. The second run does not fetch
// again, because the id is in ProfilesAsked_ by then.
void TYoXaIMForm::BuddyVirtualStringTreeChange(TVirtualNode* row) {
  const TCommonNodeData* node = NodeOf(row);
  // 0xff marks that no node is focused.
  FocusedKind_ = node ? node->Kind : 0xff;
  FocusedId_ = node ? node->Id : std::string();
  ShowComments({});
  if (node == nullptr) return ClearBuddyDetail();
  if (node->Kind == kBuddyNode && node->PictureLoaded == 0) RequestBuddyPicture(node->Id);
  if (node->Kind != kBuddyNode && node->Kind != kOwnProfileEntryNode) return ClearBuddyDetail();
  // A buddy whose profile was never fetched would show nothing but his name
  // until his profile changes: it is fetched as a click on his picture would.
  TCommonInfoNode* stored = nullptr;
  // The insert stands last in the condition, so an id is marked as asked only when its profile is
  // really missing. Its second member is true for the first insertion alone, which keeps a failing
  // fetch from being started again at each focus change.
  if (node->Kind == kBuddyNode && Stores().Infos != nullptr && !Stores().Infos->FindById("Buddy:" + node->Id, stored) &&
      ProfilesAsked_.insert(node->Id).second) {
    // A copy, because the node pointer may no longer hold after the update call and the id is
    // needed to check the focus.
    const std::string id = node->Id;
    UpdateBuddyDetail(id);
    node = NodeOf(BuddyVirtualStringTree->FocusedNode());
    // The focus has moved to another node meanwhile, so this run must not draw over that node's
    // profile.
    if (node == nullptr || node->Id != id) return;
  }
  if (node->Kind == kOwnProfileEntryNode && !OwnDetailFetched_) {
    const std::string id = node->Id;
    // Unlike a buddy's profile, the own one is fetched directly here, behind a wait hint, and is
    // in the stores when the call returns.
    RefreshBuddyDetail(id, false);
    // RefreshBuddyDetail swallows its errors, so this is set after a failure as well.
    OwnDetailFetched_ = true;
    node = NodeOf(BuddyVirtualStringTree->FocusedNode());
    if (node == nullptr) return ClearBuddyDetail();
  }
  ShowBuddyDetail(*node);
  // After the panel was cleared, which hides the note.
  UpdateHintLabel->setVisible(node->DetailUpdating != 0);
}

void TYoXaIMForm::UpdateBuddyDetail(const std::string& userId) {
  TCommonNodeData* node = NodeAt(Tree_, FindBuddyNode(Tree_, userId, {kBuddyNode}));
  // DetailUpdating doubles as a lock: while a request for this buddy is under way, further clicks
  // queue no second one.
  if (node == nullptr || node->Kind != kBuddyNode || node->DetailUpdating != 0) return;
  node->DetailUpdating = 1;
  auto reply = std::make_shared<TBuddyProfileReply>();
  // The callback carries the user id and not the node pointer, since the tree can be rebuilt
  // before the answer comes.
  QueueRequest(BuddyDetailJob(Agent(), User().Id, userId, reply), [this, userId, reply](bool ok) {
    if (ok) {
      KeepProfile(Stores(), BuddyPictureUrls, userId, *reply);
    }
    // Called on success and on failure, as it is what takes the updating mark off the node.
    BuddyDetailDone(userId, ok);
  });
}

void TYoXaIMForm::BuddyDetailDone(const std::string& userId, bool fetched) {
  TCommonNodeData* node = NodeAt(Tree_, FindBuddyNode(Tree_, userId, {kBuddyNode}));
  if (node != nullptr && node->Kind == kBuddyNode) {
    // Makes the next focus change ask for the picture again, under the address the new profile may
    // have brought.
    node->PictureLoaded = 0;
    node->DetailUpdating = 0;
  }
  // A profile that could not be fetched is still out of date: the mark stays
  // so that another click can try again.
  if (fetched) ClearBuddyNeedUpdate(Stores(), userId);
  TVirtualNode* focused = BuddyVirtualStringTree->FocusedNode();
  // Only the focused buddy is redrawn; for another one the panel keeps showing the profile the
  // user is looking at.
  if (node != nullptr && NodeOf(focused) == node) BuddyVirtualStringTreeChange(focused);
  BuddyVirtualStringTree->viewport()->update();
}

bool TYoXaIMForm::InBuddyPicture(TVirtualNode* row, const QPoint& point) const {
  if (row == nullptr) return false;
  const QRect cell = BuddyVirtualStringTree->visualRect(BuddyVirtualStringTree->Model()->IndexOf(row));
  const int x = point.x() - cell.left();
  const int y = point.y() - cell.top();
  // The bounds are exclusive and relative to the cell. With a cell at (20, 100), a click at (25,
  // 110) gives x 5 and y 10 and hits; one at (60, 110) gives x 40 and misses.
  return x > 1 && x < 40 && y > 2 && y < 16;
}

bool TYoXaIMForm::BuddyPictureClicked(TVirtualNode* row, const QPoint& point) {
  const TCommonNodeData* node = NodeOf(row);
  // The null check must come first, since the tests behind it read the node.
  if (node == nullptr || node->Kind != kBuddyNode || !InBuddyPicture(row, point) ||
      !BuddyNeedsUpdate(Stores(), node->Id)) {
    return false;
  }
  const std::string id = node->Id;
  UpdateBuddyDetail(id);
  // The row is looked up by id again, because the old pointer may not have survived the update
  // call.
  row = RowOf(kBuddyNode, id);
  if (row == nullptr) return true;
  if (BuddyVirtualStringTree->FocusedNode() == row) {
    // Shown again, now with the note that the profile is being updated.
    BuddyVirtualStringTreeChange(row);
  } else {
    // Focusing the row leads to the change handler, which then shows the buddy.
    BuddyVirtualStringTree->SetFocusedNode(row);
  }
  return true;
}

// Fetches a profile on the calling thread and returns when it is stored or has failed. A quiet
// call shows no wait hint.
void TYoXaIMForm::RefreshBuddyDetail(const std::string& userId, bool quiet) {
  if (User().Id.empty()) return;
  if (!quiet) ShowWaitHint(Utf8ToGbk("正在更新信息..."), true);
  try {
    if (TCustomCommAgent* agent = Agent()) {
      TBuddyProfileReply reply;
      agent->GetUserProfile(User().Id, userId, reply.Comments, reply.Programs, reply.User);
      KeepProfile(Stores(), BuddyPictureUrls, userId, reply);
    }
  } catch (const std::exception& error) {
    // The panel shows what the store holds.
    LogJobError("profile", &error);
  }
  // Reached after a caught error too, so the hint does not stay open.
  if (!quiet) CloseWaitHint();
}

void TYoXaIMForm::ShowBuddyPicture(const QImage& picture) {
  if (picture.isNull()) {
    BuddyImage->clear();
    return;
  }
  // Stretched to the label's size without keeping the proportions.
  BuddyImage->setPixmap(
      QPixmap::fromImage(picture.scaled(BuddyImage->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void TYoXaIMForm::ShowBuddyDetail(const TCommonNodeData& node) {
  // Clearing first puts the default picture in place, which then stays for a node that has none of
  // its own.
  ClearBuddyDetail();
  if (node.Kind == kOwnProfileEntryNode) {
    if (User().Picture) ShowBuddyPicture(User().Picture->Image);
  } else if (node.Picture && !node.Picture->Empty()) {
    ShowBuddyPicture(node.Picture->Image);
  }
  ApplyDetailView(BuddyDetailView(Stores(), node, User()));
}

void TYoXaIMForm::ApplyDetailView(const TBuddyDetailView& view) {
  // Each label's text, and the hint of those whose text may be cut short.
  struct TLabelText {
    QLabel* Label;
    const std::string* Text;
    // Null leaves the label's tooltip untouched.
    const std::string* Hint;
  };
  const TLabelText texts[] = {
      {IDLabel, &view.IdText, nullptr},
      {NickNameLabel, &view.NickName, &view.NickNameHint},
      {GenderLabel, &view.Gender, nullptr},
      {CityLabel, &view.City, nullptr},
      {EMailLabel, &view.EMail, &view.EMailHint},
      {BirthdayLabel, &view.Birthday, nullptr},
      {StatureLabel, &view.Stature, nullptr},
      {AvoirdupoisLabel, &view.Avoirdupois, nullptr},
      {BloodTypeLabel, &view.BloodType, nullptr},
      {FavorMusicLabel, &view.FavorMusic, &view.FavorMusicHint},
      {FavorActorLabel, &view.FavorActor, &view.FavorActorHint},
      {IntroLabel, &view.Intro, nullptr},
  };
  for (const TLabelText& shown : texts) {
    shown.Label->setText(GbkToQString(*shown.Text));
    if (shown.Hint != nullptr) shown.Label->setToolTip(GbkToQString(*shown.Hint));
  }
  // Kept in the order of the tree's rows, because ProgramCellClicked uses the clicked row number
  // as an index into it.
  ProgramRows_ = view.Programs;
  BuddyProgramVDT->Clear();
  std::vector<std::any> rows(ProgramRows_.begin(), ProgramRows_.end());
  BuddyProgramVDT->Model()->AddChildren(nullptr, std::move(rows));
  ResetTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar);
  ShowComments(view.Comments);
}

void TYoXaIMForm::ClearBuddyDetail() {
  // Empty texts go through the same path as real ones, so labels, hints and both lists are reset
  // together.
  ApplyDetailView(EmptyBuddyDetailView());
  UpdateHintLabel->hide();
  ShowBuddyPicture(DefaultBuddyBitmap ? DefaultBuddyBitmap->Image : QImage());
}

void TYoXaIMForm::ShowComments(std::vector<TProgramComment> rows) {
  CommentRows_ = std::move(rows);
  PadCommentRows();
}

void TYoXaIMForm::PadCommentRows() {
  // The qualified name reaches the free function, which the member of the same name would hide.
  // Filler rows go into CommentRows_ itself, so row numbers match what is on screen and clicks
  // must test for fillers.
  yoxa::PadCommentRows(CommentRows_, ProgramCommentVDT->ClientHeight(), ProgramCommentVDT->DefaultNodeHeight());
  ProgramCommentVDT->Clear();
  std::vector<std::any> rows(CommentRows_.begin(), CommentRows_.end());
  ProgramCommentVDT->Model()->AddChildren(nullptr, std::move(rows));
  ResetTreeScrollBar(ProgramCommentVDT, CommentTreeBar);
}

void TYoXaIMForm::ProgramCellClicked(int row, int column) {
  if (row < 0 || row >= static_cast<int>(ProgramRows_.size())) return;
  // A copy, so the row stays valid even if an action below leads to the panel being filled anew.
  const TBuddyProgramRow program = ProgramRows_[static_cast<size_t>(row)];
  if (program.Id == kBlankProgramRowId) return;
  switch (column) {
    case 3:
      PlayProgramRecord(Services_, ProgramOf(program));
      break;
    case 4:
      FindPage<IRecommendation>(Services_)->ShowRecommendMailDialog(program.Id);
      break;
    case 5: {
      std::string message;
      AddProgramToFavorites(ProgramOf(program), message, SessionDataPath(Services_.Session), MessageBoxService());
      if (!message.empty()) TellGbk(message, kMessageBoxInformation);
      break;
    }
    case 6: {
      // The path is appended with no slash between, so the host text has to end with one.
      const std::string address =
          "http://" + SessionProfileWebHost(Services_.Session) + "webplay/play.php?type=1&id=" + program.Id;
      // A callback set in the settings takes the place of the browser.
      Settings_.OpenUrl ? Settings_.OpenUrl(address) : OpenUrlInBrowser(address, 0);
      break;
    }
    case 7: {
      // The built-in update host serves when no comment host is set.
      const std::string host =
          Settings_.CommentHostUrl.empty() ? BuiltinSettings().UpdateHostUrl : Settings_.CommentHostUrl;
      const std::string address = BuildCommentUrl(host, program, User().NickName, User().Id);
      Settings_.OpenUrl ? Settings_.OpenUrl(address) : OpenUrlInBrowser(address, 0);
      break;
    }
    case 8:
      if (Services_.ShowMiniWeb) {
        Services_.ShowMiniWeb(
            "http://" + SessionProfileWebHost(Services_.Session) + "program_detail.php?ProgramId=" + program.Id,
            Utf8ToGbk("节目详细信息"), 0, 2);
      }
      break;
    default:
      break;
  }
}

void TYoXaIMForm::CommentCellClicked(int row, int column) {
  if (column != 4 || row < 0 || row >= static_cast<int>(CommentRows_.size())) return;
  const TProgramComment& comment = CommentRows_[static_cast<size_t>(row)];
  // The address comes with the service's reply: only a web page opens, and
  // only in the browser.
  if (IsFillerCommentRow(comment) || !IsWebPageAddress(comment.ParamSTr)) return;
  Settings_.OpenUrl ? Settings_.OpenUrl(comment.ParamSTr) : OpenUrlInBrowser(comment.ParamSTr, 0);
}

}  // namespace yoxa
