/*
 * Replaces one song list, or the whole collection, with the contents of a file. Picking a file
 * only checks that it reads as one of the two kinds and shows its path; nothing is replaced until
 * the confirm step. That step reads the file again, asks the user, imports, and sets the results
 * before it closes the dialog. A refusal, a failed import or an answer other than Yes leaves the
 * dialog open for another try.
 */
#include "shell/songlists/GetInSongFrm.h"

#include <QLineEdit>

#include "platform/Errors.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/stores/SongListFile.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

namespace {
std::string WrongFileText() { return Utf8ToGbk("所选文件格式不对，读取失败！"); }
}  // namespace

TGetInSongForm::TGetInSongForm(const TPageSession& session, QWidget* parent, TSongListDialogSettings settings)
    : TSongListFileForm(session, parent, QStringLiteral("导入歌单数据"), true, std::move(settings)) {}

void TGetInSongForm::TakeFile(const std::string& file) {
  ChosenFile_ = file;
  // The ids read here only show that the file is readable; the confirm step reads them anew.
  std::string ids;
  if (ReadSongListFile(file, ids) || IsCollectionFile(file)) {
    FileNameEdit->setText(QString::fromStdString(file));
  } else {
    Ask(WrongFileText(), SongListNoticeCaption(), kMessageBoxNoPicture);
  }
}

void TGetInSongForm::BrowseButtonClick() {
  const std::string file = ChooseFile(false);
  if (!file.empty()) TakeFile(file);
}

void TGetInSongForm::ConfirmButtonClick() {
  const uint8_t mode = ImportMode();
  const std::optional<int32_t> listId = SongListBox->ChosenId();
  if (mode == 1 && !listId) {
    Ask(Utf8ToGbk("您没有选择一个歌单！"), SongListNoticeCaption(), kMessageBoxNoPicture);
    return;
  }
  std::string ids;
  ReadSongListFile(FileNameEdit->text().toStdString(), ids);
  // The file is tried as a collection only when it gave no song ids.
  const bool isCollection = ids.empty() && IsCollectionFile(ChosenFile_);
  // In mode 1 the check above has already returned without a choice, so listId holds a value here.
  if (!ids.empty() && mode == 1) {
    const std::string name = SongListBox->ChosenName();
    const std::string question = Utf8ToGbk("您选择了歌单") + name + Utf8ToGbk("歌曲列表替换 ，") + "\r" +
                                 Utf8ToGbk("歌单") + name +
                                 Utf8ToGbk("原来歌曲列表将被导入的歌曲列表所替换，您确认吗？");
    if (Ask(question, Utf8ToGbk("替换确认"), kMessageBoxYesNoQuestion) != kMessageBoxResultYes) return;
    try {
      ImportSongIdsIntoList(ids, *listId);
    } catch (const EConvertError&) {
      // An id that is no number: the list stays as it was; the user is told
      // the file cannot be read instead of an exception leaving the dialog.
      Ask(WrongFileText(), SongListNoticeCaption(), kMessageBoxInformation);
      return;
    } catch (const std::exception& error) {
      Ask(Utf8ToGbk("歌单导入失败：") + ErrorTextForBox(error.what()), SongListNoticeCaption(), kMessageBoxInformation);
      return;
    }
    ImportedIds = ids;
    ImportResult = *listId;
    accept();
    return;
  }
  // Only a collection file in mode 0 gets past this: a song-list file in mode 0 and a collection
  // file in mode 1 are both refused.
  if (!isCollection || mode != 0) {
    Ask(WrongFileText(), SongListNoticeCaption(), kMessageBoxInformation);
    return;
  }
  const std::string question = Utf8ToGbk("您选择整个我的音乐收藏被导入的我的音乐收藏所替换，") + "\r" +
                               Utf8ToGbk("原来我的音乐收藏所有信息将不再存在，您确认吗？");
  if (Ask(question, Utf8ToGbk("我的音乐收藏替换确认"), kMessageBoxYesNoQuestion) != kMessageBoxResultYes) return;
  std::string error;
  if (!ImportCollectionFile(ChosenFile_, &error)) {
    // Nothing was replaced: say so rather than close as if it had worked.
    Ask(Utf8ToGbk("音乐收藏导入失败：") + ErrorTextForBox(error), SongListNoticeCaption(), kMessageBoxInformation);
    return;
  }
  // 0 tells the caller that the collection was replaced; ImportedIds is not set on this path.
  ImportResult = 0;
  accept();
}

}  // namespace yoxa
