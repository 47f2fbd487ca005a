#pragma once
// The client's skin: the pictures of the edition's skin folder (the install
// folder's "Etc/" + ApKind + "/Skin/"), found by name in any letter case, and the plain
// default look (colours, sizes, the dialog font) that every skinned control
// draws where the folder has no picture for it.
#include <QColor>
#include <QFont>
#include <QImage>
#include <map>
#include <string>

class QPainter;
class QWidget;
class QRect;

namespace yoxa {

// Colours of the default look.
namespace SkinColours {
inline const QColor Dialog{225, 227, 227};     // dialogs and message boxes
inline const QColor CaptionTop{96, 146, 214};  // caption bar gradient
inline const QColor CaptionBottom{64, 122, 206};
inline const QColor CaptionText{255, 255, 255};
inline const QColor FrameBorder{52, 96, 160};
inline const QColor ButtonTop{252, 252, 252};
inline const QColor ButtonBottom{214, 220, 230};
inline const QColor ButtonHot{182, 189, 210};
inline const QColor ButtonBorder{128, 128, 128};
inline const QColor Selection{64, 122, 206};
inline const QColor OddRow{236, 242, 254};
inline const QColor WaitHintBack{253, 247, 235};
inline const QColor WaitHintText{184, 216, 34};
inline const QColor ScrollTrack{236, 238, 242};
inline const QColor ScrollThumb{176, 188, 210};
inline const QColor HintBack{255, 255, 225};  // the info background of the hint boxes
inline const QColor HintText{0, 0, 0};
inline const QColor GaugeTrack{255, 255, 255};
inline const QColor GaugeTop{150, 190, 240};  // the gauge's filled part
inline const QColor GaugeBottom{64, 122, 206};
}  // namespace SkinColours

// The install folder the kit's windows read the edition's pictures from, as
// the start keeps it (ending in "/"); null or empty: none, the default look.
void SetKitInstallFolder(const std::string* folder);
std::string KitInstallFolder();

class TSkinData {
 public:
  // An empty folder gives the default look everywhere.
  explicit TSkinData(std::string skinFolder = {});
  // The skin folder of the running edition (KitInstallFolder() and
  // EditionConfig.ApKind).
  static TSkinData FromEdition();

  const std::string& Folder() const { return Folder_; }
  // The skin file of that name (as given, or with ".bmp", ".png", ".jpg",
  // ".gif" added when it has no extension), in any letter case; empty when the
  // folder has none.
  std::string FindFile(const std::string& name) const;
  // The picture of a skin element ("Abutton", "vscrollbar") or file
  // ("WaitHint.jpg"); a null image when absent or unreadable (the default look
  // is drawn then). Pictures are read once and kept.
  QImage Picture(const std::string& name) const;

 private:
  std::string Folder_;
  mutable std::map<std::string, QImage> Cache_;
};

// The skin data of dialogs and message boxes. Until the main data module sets
// one it is the edition's skin folder.
TSkinData& DialogSkinData();
void SetDialogSkinData(TSkinData skin);

// The dialog font: "宋体" at 9 points (12 pixels), with the fonts that carry
// the Chinese texts on this platform behind it.
QFont SkinFont(int pixelSize = 12, bool bold = false);
// The skin's font and dialog colour on a dialog of the client.
void UseDialogLook(QWidget& dialog);

// A skin picture stretched over the rectangle, or the default vertical
// gradient when the picture is null.
void DrawSkinPicture(QPainter& painter, const QRect& rect, const QImage& picture, const QColor& top,
                     const QColor& bottom);

}  // namespace yoxa
