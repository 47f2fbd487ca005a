#pragma once
// The client's file dialogs (import and export of song lists and collections,
// the pictures of programs and profiles): the toolkit's own dialog, in the
// client's language (its detail view's sizes, types and dates too, in columns
// as wide as their texts), opened in the folder the user last took a file from
// (his home folder before that) and centred over the window that asks.
#include <QString>
#include <memory>

class QCoreApplication;
class QFileDialog;
class QTranslator;
class QWidget;

namespace yoxa {

// Installs the toolkit's Chinese texts for its own dialogs and buttons
// ("查找范围：", "保存", "取消"; Debian's qt6-translations-l10n). The
// translator belongs to the application; null when the texts are not
// installed, and the toolkit's dialogs then stay in English.
QTranslator* InstallToolkitTranslations(QCoreApplication& application);

struct TFileDialogRequest {
  QString Filter;          // "YoXa歌单文件 (*.slist)", several joined by ";;"
  QString SelectedFilter;  // the one chosen at first; empty: the first
  QString DefaultSuffix;   // put after a saved name typed without one
  bool Save = false;

  static TFileDialogRequest Open(const QString& filter, const QString& selectedFilter = {}) {
    return {filter, selectedFilter, {}, false};
  }
  static TFileDialogRequest SaveAs(const QString& filter, const QString& defaultSuffix = {}) {
    return {filter, {}, defaultSuffix, true};
  }
};

// The folder the next dialog opens in: that of the file last chosen while the
// folder still exists, else the user's home folder.
QString FileDialogStartFolder();
// Called with every chosen file; the next dialog opens in its folder.
void RememberFileDialogFolder(const QString& chosenFile);

// The dialog as ChooseFile shows it (tests look at it without showing it).
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const TFileDialogRequest& request);

// Shows the dialog modally; the chosen file's full path, empty when cancelled.
QString ChooseFile(QWidget* parent, const TFileDialogRequest& request);

}  // namespace yoxa
