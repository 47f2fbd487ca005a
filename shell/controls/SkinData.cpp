/*
 * Finds skin pictures on disk, loads and caches them, and supplies the dialog font, colours and
 * gradient used in their place. Picture asks FindFile for a path and remembers the result; any
 * failure becomes a null image, which DrawSkinPicture turns into a gradient. One shared TSkinData
 * serves the dialogs, built from the edition's folder on first use, so SetKitInstallFolder has to
 * come before that.
 */
#include "shell/controls/SkinData.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <optional>

#include "platform/FileUtils.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"

namespace yoxa {

namespace fs = std::filesystem;

TSkinData::TSkinData(std::string skinFolder) : Folder_(std::move(skinFolder)) {}

namespace {
// Only the pointer is kept: the string must outlive its use, and a later change to it is seen by
// the next reader.
std::atomic<const std::string*> InstallFolder{nullptr};
}  // namespace

void SetKitInstallFolder(const std::string* folder) { InstallFolder.store(folder); }

std::string KitInstallFolder() {
  const std::string* folder = InstallFolder.load();
  return folder != nullptr ? *folder : std::string();
}

TSkinData TSkinData::FromEdition() {
  const std::string app = KitInstallFolder();
  if (app.empty() || EditionConfig.ApKind.empty()) {
    return TSkinData();
  }
  return TSkinData(SkinFolder(app, EditionConfig.ApKind));
}

std::string TSkinData::FindFile(const std::string& name) const {
  if (Folder_.empty() || name.empty()) {
    return {};
  }
  std::error_code error;
  // The error_code form returns false for a missing or unreadable folder instead of throwing.
  if (!fs::is_directory(Folder_, error)) {
    return {};
  }
  // "gif/gif-9.gif": every step of a relative name is found in any letter case.
  fs::path folder = Folder_;
  std::string leaf = name;
  for (std::size_t slash; (slash = leaf.find('/')) != std::string::npos;) {
    const std::optional<fs::path> step = FindIgnoringCase(folder, leaf.substr(0, slash));
    if (!step || !fs::is_directory(*step, error)) {
      return {};
    }
    folder = *step;
    leaf = leaf.substr(slash + 1);
  }
  // A name ending in a slash leaves an empty leaf, and the dot names mean folders, not pictures.
  if (leaf.empty() || leaf == "." || leaf == "..") {
    return {};
  }
  if (const std::optional<fs::path> file = FindIgnoringCase(folder, leaf)) {
    if (fs::is_regular_file(*file, error)) {
      return file->string();
    }
  }
  // A name with an extension is taken as exact, so a missing "WaitHint.jpg" is not tried as
  // another type. For the others the list's order decides: ".bmp" wins over ".png".
  if (fs::path(leaf).has_extension()) {
    return {};
  }
  for (const char* extension : {".bmp", ".png", ".jpg", ".gif"}) {
    if (const std::optional<fs::path> file = FindIgnoringCase(folder, leaf + extension)) {
      if (fs::is_regular_file(*file, error)) {
        return file->string();
      }
    }
  }
  return {};
}

QImage TSkinData::Picture(const std::string& name) const {
  auto cached = Cache_.find(name);
  if (cached != Cache_.end()) {
    return cached->second;
  }
  QImage image;
  const std::string file = FindFile(name);
  if (!file.empty()) {
    try {
      TPictureRef picture = NewPicture();
      LoadPictureFile(picture, file);
      image = picture->Image;
    } catch (const std::exception&) {
      // An unreadable skin picture gives the default look, as a missing one does.
      image = QImage();
    }
  }
  // Null images are kept too, so a missing picture costs one disk search, and a file added later
  // is not noticed by this object. The key is the name as given: "Abutton" and "abutton" are
  // cached separately. The map has no lock, so one thread at a time may call this.
  Cache_[name] = image;
  return image;
}

namespace {
TSkinData*& DialogSkinSlot() {
  static TSkinData* skin = nullptr;
  return skin;
}
}  // namespace

TSkinData& DialogSkinData() {
  TSkinData*& skin = DialogSkinSlot();
  if (skin == nullptr) {
    skin = new TSkinData(TSkinData::FromEdition());
  }
  return *skin;
}

void SetDialogSkinData(TSkinData skin) {
  TSkinData*& slot = DialogSkinSlot();
  // The new skin came in by value, so it is still whole after the old one is deleted, even when
  // copied from it.
  delete slot;
  slot = new TSkinData(std::move(skin));
}

QFont SkinFont(int pixelSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

void UseDialogLook(QWidget& dialog) {
  dialog.setFont(SkinFont());
  QPalette colours = dialog.palette();
  colours.setColor(QPalette::Window, SkinColours::Dialog);
  dialog.setPalette(colours);
}

void DrawSkinPicture(QPainter& painter, const QRect& rect, const QImage& picture, const QColor& top,
                     const QColor& bottom) {
  if (!picture.isNull()) {
    painter.drawImage(rect, picture);
    return;
  }
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  painter.fillRect(rect, gradient);
}

}  // namespace yoxa
