/*
 * Asks for a name and stores the pending song ids under it as a new node of the session's
 * song-list store. OKBitBtnClick settles the name, finds a free id, adds the node and saves the
 * file; only after a good save are the songs copied to the collection and PendingList emptied.
 * That emptied string is also the success signal: ShowAddSongListDialog hands it back, so a caller
 * that gets its ids again knows that nothing was saved.
 */
#include "shell/songlists/AddSongListFrm.h"

#include <QLabel>
#include <QLineEdit>

#include <filesystem>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"

namespace yoxa {

namespace {
constexpr int kMaxListNameChars = 255;

std::tm LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  return day;
}

// The catalogue songs of the list that the collection lacks join it.
void AddListSongsToCollection(const TPageSession& session, const std::string& songIds) {
  auto catalogue = SessionCatalogue(session);
  auto collection = SessionCollection(session);
  // Without either store the copying is skipped silently; the list itself has been saved by then.
  if (!catalogue || !collection) return;
  for (const std::string& id : SplitSongIds(songIds)) {
    // Ids of ten or more characters are passed over before parsing; nine digits, at most
    // 999999999, fit an int32_t.
    if (id.size() >= 10 || IsSongInMyMusic(id)) continue;
    const std::optional<int32_t> number = ListIdNumber(id);
    if (!number) continue;
    TSongData song;
    // A negative result means the catalogue gave no song, so that id is skipped and the loop goes
    // on with the next.
    if (catalogue->GetSong(*number, song, true) >= 0) collection->AddSong(song);
  }
}
}  // namespace

// Today_ is set in the initializer list because the body already calls DateName for the suggested
// name. An empty today falls back to LocalToday.
TAddSongListForm::TAddSongListForm(const TPageSession& session, QWidget* parent, std::function<std::tm()> today)
    : QDialog(parent), Session_(session), Today_(today ? std::move(today) : LocalToday) {
  setWindowTitle(QStringLiteral("加为歌单"));
  setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);
  auto* skin = new TspDynamicSkinForm(this);
  QWidget* client = skin->ClientArea();
  auto* prompt = new QLabel(QStringLiteral("请输入歌单名称："), client);
  prompt->setGeometry(16, 14, 250, 18);
  SongListEdit = new QLineEdit(client);
  // The limit counts characters of the QString, not bytes of the GBK name that is stored.
  SongListEdit->setMaxLength(kMaxListNameChars);
  SongListEdit->setGeometry(16, 36, 250, 22);
  SongListEdit->setText(GbkToQString(DateName()));
  OKBitBtn = new TspSkinButton(client);
  OKBitBtn->setText(QStringLiteral("确定"));
  OKBitBtn->setGeometry(66, 72, 65, 25);
  CloseBitBtn = new TspSkinButton(client);
  CloseBitBtn->setText(QStringLiteral("取消"));
  CloseBitBtn->setGeometry(151, 72, 65, 25);
  connect(OKBitBtn, &QPushButton::clicked, this, [this] { GuardEvent([&] { OKBitBtnClick(); }); });
  connect(CloseBitBtn, &QPushButton::clicked, this, [this] { GuardEvent([&] { CloseBitBtnClick(); }); });
  skin->SetClientSize(282, 110);
}

std::string TAddSongListForm::DateName() const { return DateListName(Today_()); }

void TAddSongListForm::OKBitBtnClick() {
  // The date name is written back into the edit, so the user sees it and the node below reads its
  // name from the same place.
  if (IsBlankListName(QStringToGbk(SongListEdit->text()))) SongListEdit->setText(GbkToQString(DateName()));
  auto store = SessionSongLists(Session_);
  if (!store) throw EYoxaError(Utf8ToGbk("歌单数据尚未载入"));
  std::string id;
  TCommonInfoNode* found = nullptr;
  // Tries 2, 3, 4 and so on until the store has no such id: with 2, 3 and 5 taken the new list
  // gets 4, so the id of a deleted list can be used again.
  for (int64_t number = 2;; ++number) {
    id = std::to_string(number);
    if (!store->FindById(id, found)) break;
  }
  TCommonInfo info;
  info.ParentId = "0";
  info.Id = id;
  info.Items = {{"Name", QStringToGbk(SongListEdit->text())}, {"SongList", PendingList}};
  // Nothing has been saved or cleared at this point, so leaving by the exception keeps PendingList
  // for another try.
  if (store->AddInfo(nullptr, info) == nullptr) throw EYoxaError(Utf8ToGbk("歌单无法加入"));
  if (!store->SaveToFile(std::filesystem::path(SessionDataPath(Session_)) / kSongStructInfoFileName, false)) {
    // The list in memory must not outlive a store file that lacks it.
    store->DeleteById(id);
    ShowPageMessageBox(Session_, Utf8ToGbk("歌单保存失败：") + ErrorTextForBox(store->LastError()),
                       SongListNoticeCaption(), kMessageBoxInformation, this);
    // Returns before PendingList is cleared, so a second press of the button tries again, and
    // closing the dialog gives the ids back to the caller.
    return;
  }
  // Must run before PendingList is cleared, as it reads the ids from it, and after the save, so
  // that a failed save leaves the collection untouched.
  AddListSongsToCollection(Session_, PendingList);
  SavedId_ = id;
  PendingList.clear();
  accept();
}

void ShowAddSongListDialog(const TPageSession& session, const std::string& songIds, std::string& result,
                           QWidget* parent, const std::function<int(TAddSongListForm&)>& run) {
  TAddSongListForm form(session, parent);
  form.PendingList = songIds;
  if (run) {
    run(form);
  } else {
    form.exec();
  }
  // Read after the dialog has ended: "" after a save, otherwise the unchanged songIds, for
  // instance "12" again after a cancel.
  result = form.PendingList;
}

}  // namespace yoxa
