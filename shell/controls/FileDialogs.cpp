#include "shell/controls/FileDialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

namespace yoxa {

namespace {

// Only the UI thread opens file dialogs.
QString& LastFolder() {
  static QString folder;
  return folder;
}

// The detail view's columns of the toolkit's file model.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// The detail view's size, type and date in the client's Chinese, as the rest
// of the dialog: the toolkit's file model writes them in the desktop's
// language ("182 bytes", "17 Dec 2026", "slist File"), and its translations
// have no Chinese for the types.
class TChineseFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || index.column() < kSizeColumn || index.column() > kDateColumn) {
      return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    const QFileInfo info = files->fileInfo(source);
    // Drives and the computer's root keep what the model says.
    if (!info.exists() || info.isRoot()) return QIdentityProxyModel::data(index, role);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    switch (index.column()) {
      case kSizeColumn:
        return info.isDir() ? QString() : chinese.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
      case kTypeColumn:
        if (info.isDir()) return QStringLiteral("文件夹");
        return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix() + QStringLiteral(" 文件");
      default:
        return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
    }
  }
};

// Widens the detail view's size, type and date columns to their longest text
// in the folder shown (the toolkit sizes them for English texts of its own).
void FitDetailColumns(QTreeView& view) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  const QModelIndex folder = view.rootIndex();
  const QFontMetrics metrics(view.font());
  // The cell's own margins beside its text, as the item delegate draws it.
  const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 8;
  for (const int column : {kSizeColumn, kTypeColumn, kDateColumn}) {
    int wanted = metrics.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString());
    for (int row = 0; row < model->rowCount(folder); ++row) {
      wanted = std::max(wanted, metrics.horizontalAdvance(model->index(row, column, folder).data().toString()));
    }
    QHeaderView* header = view.header();
    header->resizeSection(column, std::max(header->sectionSize(column), wanted + margins));
  }
}

void UseChineseDetailColumns(QFileDialog& dialog) {
  // The columns come from the toolkit's own dialog; a desktop's native one has its own.
  QTreeView* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* files = dialog.findChild<QFileSystemModel*>();
  if (view == nullptr || files == nullptr) return;
  dialog.setProxyModel(new TChineseFileColumns(&dialog));
  QObject::connect(files, &QFileSystemModel::directoryLoaded, view,
                   [view](const QString&) { FitDetailColumns(*view); });
  FitDetailColumns(*view);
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
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  UseChineseDetailColumns(*dialog);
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
