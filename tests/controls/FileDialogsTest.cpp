// The client's file dialogs: the toolkit's texts in Chinese, the detail view's
// sizes, types and dates in Chinese in columns that hold them, and the folder
// each dialog opens in.
#include "shell/controls/FileDialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTranslator>
#include <QTreeView>

#include <filesystem>
#include <fstream>

#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

// A single character from U+4E00 to U+9FFF, both ends included, is enough, so a text that mixes
// Chinese with Latin letters passes. Chinese punctuation lies outside that range and does not
// count, and an empty text gives false.
bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

TEST(FileDialogs, TheToolkitsDialogsSpeakChinese) {
  QTranslator* translator = InstallToolkitTranslations(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
  // Source texts must match the toolkit's own letter for letter, the ampersand included: translate
  // hands back the English when it finds no entry, and HasChinese then fails.
  for (const char* english : {"Look in:", "File &name:", "Files of type:"}) {
    EXPECT_TRUE(HasChinese(QCoreApplication::translate("QFileDialog", english))) << english;
  }
  EXPECT_TRUE(HasChinese(QCoreApplication::translate("QPlatformTheme", "Cancel")));
  // The translator serves the whole process, so it is taken out and deleted here. The checks above
  // are EXPECTs, which do not return early, so a failed text still reaches this cleanup.
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

// A folder of files of every size range, their names long and short.
TEST(FileDialogs, TheDetailViewShowsSizesTypesAndDatesInChineseAndWhole) {
  test::TTempFolder folder;
  const QString folderText = QString::fromStdString(folder.Path().string());
  // The sizes reach from an empty file to 3.5 million bytes, to bring out different units. The
  // file "c" has no suffix, which gives the type column a case of its own.
  for (const auto& [name, size] : std::vector<std::pair<const char*, size_t>>{
           {"a.slist", 182}, {"list of the morning programs.slist", 15'000}, {"b.jpg", 3'500'000}, {"c", 0}}) {
    std::ofstream(folder.Path() / name, std::ios::binary) << std::string(size, 'x');
  }
  std::filesystem::create_directories(folder.Path() / "pictures");
  RememberFileDialogFolder(folderText + QStringLiteral("/a.slist"));
  const auto dialog = MakeFileDialog(nullptr, TFileDialogRequest::Open(QStringLiteral("所有文件 (*)")));
  dialog->setViewMode(QFileDialog::Detail);
  dialog->resize(640, 420);
  dialog->show();
  // The view is looked up by the object name that the toolkit's own dialog gives it; a native
  // platform dialog would have no such child.
  QTreeView* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr) << "the toolkit's own dialog";
  const QAbstractItemModel* model = view->model();
  // The file system model reads a folder in the background, so rows arrive after show. Five are
  // awaited: the four files and the "pictures" folder.
  ASSERT_TRUE(test::WaitUntil([&] { return model->rowCount(view->rootIndex()) == 5; }));
  QCoreApplication::processEvents();
  const QFontMetrics metrics(view->font());
  // Not a word of English: "182 bytes", "17 Dec 2026 12:39", "slist File", "Folder".
  const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
  for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
    const QString name = model->index(row, 0, view->rootIndex()).data().toString();
    for (const int column : {1, 2, 3}) {
      const QString text = model->index(row, column, view->rootIndex()).data().toString();
      QString checked = text;
      // Everything after the first dot is dropped, so "slist" in the type of a.slist does not
      // count as English.
      checked.remove(name.section(QLatin1Char('.'), 1));  // the type names the file's own suffix
      if (column == 1) checked.remove(QRegularExpression(QStringLiteral("[kMG]B$")));  // the units' symbols
      EXPECT_FALSE(checked.contains(english)) << name.toStdString() << " " << column << ": " << text.toStdString();
      // A column narrower than its text would cut it short, so the width is measured in the view's
      // own font.
      EXPECT_GE(view->header()->sectionSize(column), metrics.horizontalAdvance(text))
          << name.toStdString() << " " << column << ": " << text.toStdString();
    }
  }
  EXPECT_EQ(model->index(0, 2, view->rootIndex()).data().toString(), QStringLiteral("文件夹"))
      << "the folder comes first";
}

TEST(FileDialogs, ADialogOpensInTheLastFolderWhileItExistsElseAtHome) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("yoxa-dialogs-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const QString folderText = QDir(QString::fromStdString(folder.string())).absolutePath();
  RememberFileDialogFolder(QString());  // nothing chosen: nothing changes
  // This holds only if no folder remembered earlier in the process still exists.
  EXPECT_EQ(FileDialogStartFolder(), QDir::homePath());
  RememberFileDialogFolder(folderText + QStringLiteral("/list.slist"));
  EXPECT_EQ(FileDialogStartFolder(), folderText);
  const TFileDialogRequest request =
      TFileDialogRequest::SaveAs(QStringLiteral("YoXa歌单文件 (*.slist)"), QStringLiteral("slist"));
  const auto dialog = MakeFileDialog(nullptr, request);
  EXPECT_EQ(dialog->directory().absolutePath(), folderText);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("slist"));
  fs::remove_all(folder);
  // The folder is still the remembered one but is gone from disk, so existence has to be checked
  // at each request and not just when the path is stored.
  EXPECT_EQ(FileDialogStartFolder(), QDir::homePath());
  EXPECT_EQ(MakeFileDialog(nullptr, TFileDialogRequest::Open(QStringLiteral("*.jpg (*.jpg)")))->fileMode(),
            QFileDialog::ExistingFile);
}

}  // namespace
}  // namespace yoxa
