#include "shell/controls/FileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace yoxa {

namespace {

// Only the UI thread opens file dialogs.
QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

QTranslator* InstallToolkitTranslations(QCoreApplication& application) {
  auto translator = std::make_unique<QTranslator>(&application);
  // The client speaks Chinese whatever the desktop's language is.
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return nullptr;
  }
  if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator.release();
}

QString FileDialogStartFolder() {
  const QString& last = LastFolder();
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return QDir::homePath();
}

void RememberFileDialogFolder(const QString& chosenFile) {
  if (chosenFile.isEmpty()) return;
  LastFolder() = QFileInfo(chosenFile).absolutePath();
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const TFileDialogRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString(), FileDialogStartFolder(), request.Filter);
  dialog->setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.SelectedFilter.isEmpty()) dialog->selectNameFilter(request.SelectedFilter);
  if (!request.DefaultSuffix.isEmpty()) dialog->setDefaultSuffix(request.DefaultSuffix);
  return dialog;
}

QString ChooseFile(QWidget* parent, const TFileDialogRequest& request) {
  const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(parent, request);
  // Over the window that asks: a dialog with a parent is centred on it.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
  const QString chosen = dialog->selectedFiles().first();
  RememberFileDialogFolder(chosen);
  return chosen;
}

}  // namespace yoxa
