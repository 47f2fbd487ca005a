/*
 * Shows the blacklisted songs in a modal dialog and takes the selected ones off the list. The rows
 * are filled once from the blacklist file while the dialog is built, and each row keeps its own
 * song record. A deletion goes to the service first, song by song, and then the rows and the file
 * follow for exactly the songs that were released. ReleaseSongs and ForgetReleasedSongs hold these
 * two steps without any window, and OkButtonClick joins them to the selection and the messages.
 */
#include "shell/collection/mymusic/DeledSongListUnit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

inline namespace mymusic {
namespace {

struct TColumn {
  const char* Caption;
  int Width;
};
constexpr TColumn kColumns[] = {{"歌名", 150}, {"歌手", 120}, {"专辑", 120}, {"描述", 250}};

}  // namespace

TSongInfoList ReadSongBlacklist(const std::string& userDataPath) {
  TSongInfoList songs;
  ReadUserList(kSongBlacklistFile, userDataPath, [&](const TCommonInfoNodeManager& store) {
    for (TCommonInfoNode* node = store.GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
      TSongInfo& song = songs.Add();
      song.Id = node->GetId();
      song.Name = node->GetAttr("SongName");
      song.Singer = node->GetAttr("Singer");
      // The store keeps the album under the key "Special".
      song.Album = node->GetAttr("Special");
      song.Description = node->GetAttr("Description");
    }
  });
  return songs;
}

// Because the walk stops at the first failure, Released is always a leading part of songIds: for
// A, B, C with B failing it is {A}, Error holds B's message and C is not tried. OkButtonClick
// relies on this to match results with rows by index. Only exceptions derived from std::exception
// become an Error; others pass through to the caller.
TBlacklistRelease ReleaseSongs(const std::vector<std::string>& songIds,
                               const std::function<void(const std::string& songId)>& release) {
  TBlacklistRelease result;
  for (const std::string& id : songIds) {
    try {
      release(id);
    } catch (const std::exception& error) {
      result.Error = error.what();
      break;
    }
    result.Released.push_back(id);
  }
  return result;
}

// The ids are deleted inside one change of the store, and the callback reports true even for an
// empty list, so the result depends on ChangeUserList alone.
bool ForgetReleasedSongs(const std::string& userDataPath, const std::vector<std::string>& released) {
  return ChangeUserList(kSongBlacklistFile, userDataPath, [&](TCommonInfoNodeManager& store) {
    for (const std::string& id : released) store.DeleteById(id);
    return true;
  });
}

TDeledSongListForm::TDeledSongListForm(const TPageSession& session, QWidget* parentWindow)
    : QDialog(parentWindow), ParentWindow_(parentWindow), Session_(session) {
  setWindowTitle(QString::fromUtf8("歌曲黑名单列表"));
  UseDialogLook(*this);
  setFixedSize(kClientWidth, kClientHeight);
  // With a parent only that window is blocked. Without one the modality stays unset here, and
  // exec() then makes the dialog application modal.
  if (parentWindow != nullptr) setWindowModality(Qt::WindowModal);

  VST = new TVirtualTree(this);
  VST->Model()->SetColumnCount(static_cast<int>(std::size(kColumns)));
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    VST->Model()->SetHeaderText(i, QString::fromUtf8(kColumns[i].Caption));
    VST->setColumnWidth(i, kColumns[i].Width);
  }
  VST->SetMultiSelect(true);
  VST->setRootIsDecorated(false);
  VST->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  VST->header()->setSectionsMovable(false);
  VST->header()->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    VST->header()->setSectionResizeMode(i, QHeaderView::Interactive);
  }
  // The columns share the list's width again after a resize or a dragged border.
  AttachColumnAutoFit(VST);
  // The cells are not stored as text: each is converted from the row's GBK song record when the
  // tree asks for it. A node without a song record gives an empty cell.
  VST->OnGetText = [](TVirtualNode* node, int column) -> QString {
    const TSongInfo* song = GetNodeData<TSongInfo>(node);
    if (song == nullptr) return {};
    switch (column) {
      case 0:
        return GbkToQString(song->Name);
      case 1:
        return GbkToQString(song->Singer);
      case 2:
        return GbkToQString(song->Album);
      case 3:
        return GbkToQString(song->Description);
      default:
        return {};
    }
  };

  OkButton = new QPushButton(QString::fromUtf8("删除"), this);
  spSkinSpeedButton1 = new QPushButton(QString::fromUtf8("关闭"), this);
  for (QPushButton* button : {OkButton, spSkinSpeedButton1}) button->setFixedSize(75, 25);
  connect(OkButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { OkButtonClick(); }); });
  connect(spSkinSpeedButton1, &QPushButton::clicked, this,
          [this] { GuardEvent([this] { spSkinSpeedButton1Click(); }); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(spSkinSpeedButton1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(VST, 1);
  layout->addLayout(buttons);
  // The handle is kept because the destructor has to unregister the same window once the dialog
  // goes away.
  Handle_ = RegisterWindow(this, "TDeledSongListForm");
  FormCreate();
}

TDeledSongListForm::~TDeledSongListForm() { UnregisterWindow(Handle_); }

std::string TDeledSongListForm::DataPath() const { return SessionDataPath(Session_); }

int TDeledSongListForm::Message(const std::string& text, uint32_t flags) {
  return ShowPageMessageBox(Session_, text, SystemNoticeCaption(), flags, ParentWindow_ ? ParentWindow_ : this);
}

// Clearing first means a repeated call replaces the rows instead of doubling them. Each song is
// copied into its row, since the list read from the file ends with this method.
void TDeledSongListForm::FormCreate() {
  VST->Clear();
  std::vector<std::any> rows;
  for (auto& song : ReadSongBlacklist(DataPath())) rows.emplace_back(TSongInfo(*song));
  VST->Model()->AddChildren(VST->Model()->Root(), std::move(rows));
}

void TDeledSongListForm::OkButtonClick() {
  std::vector<TVirtualNode*> selected;
  // The selected nodes are gathered before anything is deleted, so the walk with GetNext never
  // stands on a removed node.
  for (TVirtualNode* node = VST->GetFirst(); node != nullptr; node = VST->GetNext(node)) {
    if (VST->Selected(node)) selected.push_back(node);
  }
  if (selected.empty()) {
    Message(Utf8ToGbk("还没有选择！"), kMessageBoxInformation);
    return;
  }
  if (Message(Utf8ToGbk("确认要把选择的歌曲从黑名单中删除吗？"), kMessageBoxYesNoQuestion) != kMessageBoxResultYes)
    return;
  TCustomCommAgent* agent = Session_.Agent;
  const std::string userId = SessionUser(Session_).Id;
  std::vector<std::string> ids;
  // ids and selected run in parallel: ids[i] is the song of row selected[i]. Keep both in tree
  // order, as the row removal below depends on it.
  for (TVirtualNode* node : selected) ids.push_back(GetNodeData<TSongInfo>(node)->Id);
  // A song leaves the list and the file only once the service let go of it,
  // so a failed request leaves it blacklisted on both sides.
  const TBlacklistRelease release = ReleaseSongs(ids, [&](const std::string& id) {
    // Throwing inside the callback lets ReleaseSongs turn a missing agent into an ordinary Error:
    // nothing counts as released, the rows stay and the user gets a message.
    if (agent == nullptr) throw EYoxaError("no session");
    agent->SetSongBlacklisted(userId, id, 4);
  });
  // Released is a leading part of ids, so its size alone tells which rows go. With three rows
  // selected and the second request failing, only selected[0] is deleted.
  for (size_t i = 0; i < release.Released.size(); ++i) VST->DeleteNode(selected[i]);
  // This also runs after a failed request, so that the songs released before the failure leave the
  // file too.
  const bool saved = ForgetReleasedSongs(DataPath(), release.Released);
  // A request error takes precedence: if the save failed as well, only the request's message is
  // shown.
  if (release.Error) {
    Message(ErrorTextForBox(*release.Error), kMessageBoxInformation);
  } else if (!saved) {
    Message(Utf8ToGbk("黑名单文件无法保存！"), kMessageBoxInformation);
  }
}

// UM_DISABLEFORM closes the dialog as if cancelled, which ends the exec() in ShowSongBlacklist.
// Other messages go to the base class.
std::intptr_t TDeledSongListForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_DISABLEFORM) {
    reject();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

void ShowSongBlacklist(const TPageSession& session, QWidget* parent) {
  // Without a parent it sits on the main window, so the player stays usable.
  QWidget* owner = parent != nullptr ? parent->window() : MainFormWidget();
  // The form lives on the stack: exec() returns only when it is closed, and leaving the function
  // destroys it and unregisters its window.
  TDeledSongListForm form(session, owner);
  CenterOverMainForm(&form);
  form.exec();
}

}  // namespace mymusic
}  // namespace yoxa
