// The client's file dialogs: the toolkit's texts in Chinese, and the folder
// each dialog opens in.
#include "shell/controls/FileDialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QTranslator>

#include <filesystem>

namespace yoxa {
namespace {

namespace fs = std::filesystem;

bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

TEST(FileDialogs, TheToolkitsDialogsSpeakChinese) {
  QTranslator* translator = InstallToolkitTranslations(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
  for (const char* english : {"Look in:", "File &name:", "Files of type:"}) {
    EXPECT_TRUE(HasChinese(QCoreApplication::translate("QFileDialog", english))) << english;
  }
  EXPECT_TRUE(HasChinese(QCoreApplication::translate("QPlatformTheme", "Cancel")));
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

TEST(FileDialogs, ADialogOpensInTheLastFolderWhileItExistsElseAtHome) {
  const fs::path folder = fs::temp_directory_path() / ("yoxa-dialogs-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const QString folderText = QDir(QString::fromStdString(folder.string())).absolutePath();
  RememberFileDialogFolder(QString());  // nothing chosen: nothing changes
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
  EXPECT_EQ(FileDialogStartFolder(), QDir::homePath());
  EXPECT_EQ(MakeFileDialog(nullptr, TFileDialogRequest::Open(QStringLiteral("*.jpg (*.jpg)")))->fileMode(),
            QFileDialog::ExistingFile);
}

}  // namespace
}  // namespace yoxa
