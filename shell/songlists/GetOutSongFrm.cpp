/*
 * Writes the chosen song list or the whole collection to the file named in the edit. Browsing only
 * fills the edit, so a typed name works as well as a chosen one. The confirm step checks the list
 * choice, then the name, then gathers the ids and writes them, and it closes the dialog only after
 * a successful write.
 */
#include "shell/songlists/GetOutSongFrm.h"

#include <QLineEdit>

#include <limits>

#include "platform/TextCodec.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

// Without a collection in the session the result is an empty string, the same as for a collection
// without songs.
std::string CollectionSongIds(const TPageSession& session) {
  TSongDataArray songs;
  if (auto collection = SessionCollection(session)) {
    collection->QuerySongs({}, std::numeric_limits<int32_t>::max(), songs);
  }
  std::string ids;
  for (const TSongData& song : songs) {
    // The comma goes before each id but the first, so songs 3 and 7 give "3,7".
    if (!ids.empty()) ids += ',';
    ids += std::to_string(song.Id);
  }
  return ids;
}

TGetOutSongForm::TGetOutSongForm(const TPageSession& session, QWidget* parent, TSongListDialogSettings settings)
    : TSongListFileForm(session, parent, QStringLiteral("导出歌单数据"), false, std::move(settings)) {}

void TGetOutSongForm::BrowseButtonClick() {
  const std::string file = ChooseFile(true);
  if (!file.empty()) FileNameEdit->setText(QString::fromStdString(file));
}

void TGetOutSongForm::ConfirmButtonClick() {
  const uint8_t mode = ExportMode();
  const std::optional<int32_t> listId = SongListBox->ChosenId();
  if (mode == 1 && !listId) {
    Ask(Utf8ToGbk("您没有选择一个歌单！"), SongListNoticeCaption(), kMessageBoxNoPicture);
    return;
  }
  const std::string typed = FileNameEdit->text().toStdString();
  if (typed.empty()) {
    Ask(Utf8ToGbk("您没有指定保存文件！"), SongListNoticeCaption(), kMessageBoxNoPicture);
    return;
  }
  std::string error;
  bool written = false;
  if (mode == 1) {
    std::string songs;
    for (const TSongListRecord& record : SongListTreeRecords()) {
      if (record.Id == std::to_string(*listId)) {
        songs = record.SongList;
        break;
      }
    }
    // songs is also empty when no record carries the chosen id, so both cases end in this box.
    if (songs.empty()) {
      Ask(Utf8ToGbk("您所选择歌单为空！"), SongListNoticeCaption(), kMessageBoxNoPicture);
      return;
    }
    written = WriteSongListFile(WithFileExtension(typed, ".slist"), songs, &error);
  } else {
    // Unlike an empty song list, an empty collection is not refused here.
    written = ExportCollectionFile(WithFileExtension(typed, ".slib"), CollectionSongIds(Session()), &error);
  }
  if (!written) {
    // The old file, if any, is whole; the user must not think the export worked.
    Ask(Utf8ToGbk("导出失败：") + ErrorTextForBox(error), SongListNoticeCaption(), kMessageBoxInformation);
    return;
  }
  accept();
}

}  // namespace yoxa
