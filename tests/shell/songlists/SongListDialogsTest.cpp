/*
 * Drives the import, export and pick dialogs of the song lists without a user. The fixture fills
 * the catalogue and the song list tree; a test then hands a dialog its choices, selects a list,
 * names a file and calls the confirm handler directly. What came of it is read from the dialog's
 * result field, from the message boxes the harness recorded, and from the stores or the written
 * file. A result of -1 means that nothing was imported or picked.
 */
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include "service/stores/SongListFile.h"
#include "shell/songlists/AddToSongListFrm.h"
#include "shell/songlists/GetInSongFrm.h"
#include "shell/songlists/GetOutSongFrm.h"
#include "tests/shell/collection/CollectionTestSupport.h"

namespace yoxa {
namespace {

using collection_test::CatalogueSong;
using collection_test::TFileChoices;
using test::G;

class SongListDialogsTest : public collection_test::TStoresFixture {
 protected:
  // Tests address the tree by position: record 2 is "Mine", holding song 9, and record 3 is
  // "Party", which is empty. A list added ahead of them would shift those indexes. Nothing is put
  // in the collection here, so it starts empty.
  void SetUp() override {
    TStoresFixture::SetUp();
    AddCatalogue({CatalogueSong(5, "Five"), CatalogueSong(7, "Seven"), CatalogueSong(9, "Nine")});
    AddList("-1", G("Yoxa音乐搜索"));
    AddList("1", G("我的音乐收藏"));
    AddList("2", "Mine", "9");
    AddList("3", "Party");
  }
  // Read from the tree at each call, so a dialog gets the lists as they stand at that moment.
  TSongListChoices Choices() { return SongListChoices(SongListTreeRecords()); }
  std::string SongListFile(const std::string& ids) {
    const std::string file = TempFile("list.slist");
    EXPECT_TRUE(WriteSongListFile(file, ids));
    return file;
  }
  // The ids 5 and 7 are passed in directly and not taken from the collection, which stays empty
  // although the file names two songs.
  std::string CollectionFile() {
    const std::string file = TempFile("all.slib");
    EXPECT_TRUE(ExportCollectionFile(file, "5,7", SongListTreeRecords()));
    return file;
  }
  TFileChoices Files;
};

TEST_F(SongListDialogsTest, EachFileKindIsRefusedInTheOtherMode) {
  const std::string wrong = "所选文件格式不对，读取失败！";
  {
    TGetInSongForm import(Session(), nullptr, Files.Settings());
    import.SongListBox->SetChoices(Choices());
    import.SelectList(2);
    import.TakeFile(CollectionFile());
    import.ConfirmButtonClick();
    EXPECT_EQ(LastBoxText(), wrong);
    EXPECT_EQ(import.ImportResult, -1);
  }
  {
    TGetInSongForm import(Session(), nullptr, Files.Settings());
    import.SongListBox->SetChoices(Choices());
    import.SelectList(1);  // the collection mode
    // List id 1 stands for the collection and switches the dialog to mode 0; a song list is mode
    // 1.
    EXPECT_EQ(import.ImportMode(), 0);
    import.TakeFile(SongListFile("5,7"));
    import.ConfirmButtonClick();
    EXPECT_EQ(LastBoxText(), wrong);
    EXPECT_EQ(import.ImportResult, -1);
  }
  // The collection was empty at the start, so a refused file that had still added its songs would
  // show here.
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>{});
}

TEST_F(SongListDialogsTest, ASongListFileReplacesTheChosenListAfterTheQuestion) {
  TGetInSongForm import(Session(), nullptr, Files.Settings());
  import.SongListBox->SetChoices(Choices());
  import.SelectList(3);
  import.TakeFile(SongListFile("5,7,4444"));
  // Only one answer is queued, so it serves the first question; the second click gets the
  // harness's answer for an empty queue, which is Yes.
  Harness->BoxAnswers = {7};  // No
  import.ConfirmButtonClick();
  // After No the dialog keeps its list and file, so the same click can simply be repeated.
  EXPECT_EQ(import.ImportResult, -1);
  import.ConfirmButtonClick();  // Yes
  // Two boxes in all, one question for each click: the successful import tells nothing more. The
  // check must stop the test on failure, as the next lines index the second box.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].Caption, "替换确认");
  EXPECT_NE(Boxes()[1].Text.find("Party"), std::string::npos);
  EXPECT_EQ(import.ImportResult, 3);
  // The dialog hands on the ids as the file has them, 4444 included; only the stored list is
  // reduced to songs the catalogue knows.
  EXPECT_EQ(import.ImportedIds, "5,7,4444");
  // Importing into a list also puts its songs into the collection, which was empty before.
  EXPECT_EQ(CollectionIds(), (std::vector<int32_t>{5, 7}));
  EXPECT_EQ(SavedTree()[3].SongList, "5,7") << "the song the catalogue lacks is dropped";
}

TEST_F(SongListDialogsTest, AnImportWhoseIdsCannotBeReadIsToldAndChangesNoList) {
  TGetInSongForm import(Session(), nullptr, Files.Settings());
  import.SongListBox->SetChoices(Choices());
  import.SelectList(2);
  import.TakeFile(SongListFile("5,abc"));
  // One unreadable id refuses the whole file: the valid 5 before it is not taken either, and the
  // failure ends in a message, not an exception.
  EXPECT_NO_THROW(import.ConfirmButtonClick());
  EXPECT_EQ(LastBoxText(), "所选文件格式不对，读取失败！");
  EXPECT_EQ(import.ImportResult, -1);
  EXPECT_EQ(SongListTreeRecords()[2].SongList, "9");
}

TEST_F(SongListDialogsTest, SongListModeWithoutAChosenListIsTold) {
  TGetInSongForm import(Session(), nullptr, Files.Settings());
  import.SongListBox->SetChoices(Choices());
  import.SelectList(40);  // no such list: song-list mode, nothing chosen
  // An unknown id does not fall back to the collection. No file is named either, yet the message
  // is about the list.
  EXPECT_EQ(import.ImportMode(), 1);
  import.ConfirmButtonClick();
  EXPECT_EQ(LastBoxText(), "您没有选择一个歌单！");
}

TEST_F(SongListDialogsTest, ExportKeepsATypedExtensionAndAddsAMissingOne) {
  // The extension is compared without regard to case: "Mine.SLIST" keeps its spelling, while
  // "mine" becomes "mine.slist".
  for (const auto& [typed, written] :
       std::vector<std::pair<std::string, std::string>>{{"Mine.SLIST", "Mine.SLIST"}, {"mine", "mine.slist"}}) {
    TGetOutSongForm exportForm(Session(), nullptr, Files.Settings());
    exportForm.SongListBox->SetChoices(Choices());
    exportForm.SelectList(2);
    exportForm.FileNameEdit->setText(QString::fromStdString(TempFile(typed)));
    exportForm.ConfirmButtonClick();
    std::string ids;
    EXPECT_TRUE(ReadSongListFile(TempFile(written), ids)) << written;
    EXPECT_EQ(ids, "9");
  }
  // An empty list and a missing file name are told.
  TGetOutSongForm exportForm(Session(), nullptr, Files.Settings());
  exportForm.SongListBox->SetChoices(Choices());
  // "Party" is empty and no file is named, so both complaints apply. The file name is asked for
  // first, and the empty list is told only once a name is there.
  exportForm.SelectList(3);
  exportForm.ConfirmButtonClick();
  EXPECT_EQ(LastBoxText(), "您没有指定保存文件！");
  exportForm.FileNameEdit->setText(QString::fromStdString(TempFile("empty")));
  exportForm.ConfirmButtonClick();
  EXPECT_EQ(LastBoxText(), "您所选择歌单为空！");
}

TEST_F(SongListDialogsTest, TheCollectionExportedAndImportedComesBackWhole) {
  // More than 1,000 songs: a file cut at 1,000 would lose the rest on the way back.
  std::vector<TSongData> songs;
  // Ids 100 to 1104 make 1005 songs, five over the thousand.
  for (int32_t id = 100; id < 1105; ++id)
    songs.push_back(CatalogueSong(id, "Song " + std::to_string(id), "S", "A", id / 12));
  AddCatalogue(songs);
  AddToCollection(songs);
  {
    TGetOutSongForm exportForm(Session(), nullptr, Files.Settings());
    // The list box gets no choices here: the collection can be selected without them.
    exportForm.SelectList(1);
    exportForm.FileNameEdit->setText(QString::fromStdString(TempFile("everything")));
    exportForm.ConfirmButtonClick();
  }
  ASSERT_TRUE(IsCollectionFile(TempFile("everything.slib")));
  // The collection changes; importing the file puts it back.
  for (int32_t id = 100; id < 1105; id += 2) SessionCollection(Session())->DeleteSong(id);
  // The loop above removed every second id, 503 songs, and left 502, so the full count below can
  // only come from the file.
  TGetInSongForm import(Session(), nullptr, Files.Settings());
  import.SelectList(1);
  import.TakeFile(TempFile("everything.slib"));
  import.ConfirmButtonClick();
  EXPECT_EQ(Boxes().back().Caption, "我的音乐收藏替换确认");
  // A collection import reports 0, where a song list import reports the id of its list.
  EXPECT_EQ(import.ImportResult, 0);
  EXPECT_EQ(CollectionIds().size(), 1005u);
  // List 2 keeps song 9 although the collection does not hold it.
  EXPECT_EQ(SongListTreeRecords()[2].SongList, "9");
}

TEST_F(SongListDialogsTest, ThePickDialogGivesTheChosenList) {
  {
    TAddToSongListForm pick(Session());
    // With no entries there is nothing to choose, so no message appears; the same click on a
    // filled box without a selection is told below.
    pick.SongListBoxDblClick();  // an empty box closes with nothing picked
    EXPECT_EQ(pick.PickedListId, -1);
    EXPECT_TRUE(Boxes().empty());
  }
  TAddToSongListForm pick(Session());
  pick.SongListBox->SetChoices(Choices());
  pick.SongListBoxDblClick();
  EXPECT_EQ(LastBoxText(), "你没有选择一个类别");
  EXPECT_EQ(pick.PickedListId, -1);
  pick.SongListBox->ChooseId(3);
  pick.SongListBoxDblClick();
  EXPECT_EQ(pick.PickedListId, 3);
}

// The import dialog stands in the middle of the screen and the export dialog
// over the window it belongs to, each centred vertically on the screen.
TEST_F(SongListDialogsTest, ImportIsCentredOnTheScreenAndExportOnItsWindow) {
  // The owner stands near the left edge, its middle about 190 pixels in, so that the two expected
  // middles lie apart and a dialog centred on the wrong thing is noticed.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget owner;
  owner.setGeometry(screen.left() + 40, screen.top() + 30, 300, 200);
  owner.show();
  TGetInSongForm import(Session(), &owner, Files.Settings());
  TGetOutSongForm exportForm(Session(), &owner, Files.Settings());
  const struct {
    const char* Name;
    QDialog* Dialog;
    int Middle;
  } cases[] = {{"import", &import, screen.center().x()}, {"export", &exportForm, owner.frameGeometry().center().x()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Dialog->show();
    // Two pixels of tolerance allow for the rounding of halves and of the centre point.
    EXPECT_NEAR(c.Dialog->frameGeometry().center().x(), c.Middle, 2);
    EXPECT_NEAR(c.Dialog->y(), (screen.height() - c.Dialog->height()) / 2, 2);
    c.Dialog->hide();
  }
}

}  // namespace
}  // namespace yoxa
