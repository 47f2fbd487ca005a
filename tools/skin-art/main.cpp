// Draws the edition's own skin pictures and writes its skin files into a skin
// folder of the staged install ("Etc/<ApKind>/Skin/"), so the shared pictures
// and the skin loaders of the client find every file they need:
//   yoxa-skin-art SKIN_FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const QColor kBlue(64, 122, 206);
const QColor kLightBlue(150, 190, 240);
const QColor kGrey(176, 176, 176);

// RGB32 keeps no alpha, so a picture can mark its transparent parts only by a colour. The fill is
// needed because a new QImage starts with undefined pixels.
QImage Canvas(int width, int height, const QColor& fill) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// A picture card: a gradient with a glyph in its middle.
QImage Card(int size, const QColor& top, const QColor& bottom, const QString& glyph) {
  QImage image = Canvas(size, size, Qt::white);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, size);
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  QFont font;
  // In pixels, not points, so the font stays at half the card's side on any screen resolution: 30
  // for a card of 60, 44 for one of 88.
  font.setPixelSize(size / 2);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, glyph);
  return image;
}

// A blue triangle pointing right, its back edge at x 4 and its tip at (13, 8). With no pen, no
// outline widens it beyond these points.
QImage PlayButton() {
  QImage image = Canvas(16, 16, Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBlue);
  QPainterPath triangle;
  triangle.moveTo(4, 2);
  triangle.lineTo(13, 8);
  triangle.lineTo(4, 14);
  triangle.closeSubpath();
  painter.drawPath(triangle);
  return image;
}

// The eight song-list buttons side by side on white (the transparent colour).
QImage SongListButtons() {
  QImage image = Canvas(8 * 14, 14, Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colours[8] = {
      kBlue, QColor(60, 160, 80), QColor(200, 120, 40), QColor(120, 80, 180), QColor(200, 60, 60), kBlue,
      kBlue, QColor(60, 160, 80)};
  for (int i = 0; i < 8; ++i) {
    painter.setPen(QPen(colours[i], 2));
    painter.setBrush(Qt::NoBrush);
    // The left edge of the cell: cell 3 starts at 42. The lines keep between x + 3 and x + 11, so
    // even a pen two pixels wide stays out of the neighbouring cells.
    const int x = i * 14;
    // From left to right: a plus, a tick, an upright box, a down arrow, a cross, an up chevron, a
    // down chevron and a plus. Renumbering a case moves its picture to another cell.
    switch (i) {
      case 0:
      case 7:
        painter.drawLine(x + 7, 3, x + 7, 11);
        painter.drawLine(x + 3, 7, x + 11, 7);
        break;
      case 1:
        painter.drawLine(x + 3, 7, x + 6, 10);
        painter.drawLine(x + 6, 10, x + 11, 4);
        break;
      case 2:
        painter.drawRect(x + 4, 2, 6, 10);
        break;
      case 3:
        painter.drawLine(x + 7, 2, x + 7, 10);
        painter.drawLine(x + 4, 7, x + 7, 10);
        painter.drawLine(x + 10, 7, x + 7, 10);
        break;
      case 4:
        painter.drawLine(x + 3, 3, x + 11, 11);
        painter.drawLine(x + 11, 3, x + 3, 11);
        break;
      case 5:
        painter.drawLine(x + 3, 9, x + 7, 4);
        painter.drawLine(x + 7, 4, x + 11, 9);
        break;
      case 6:
        painter.drawLine(x + 3, 5, x + 7, 10);
        painter.drawLine(x + 7, 10, x + 11, 5);
        break;
    }
  }
  return image;
}

// The states of a skinned button or tab: the element's own picture, "_hot"
// under the pointer and "_down" pressed (or the page's section shown).
struct TButtonState {
  const char* Suffix;
  QColor Top;
  QColor Bottom;  // its frame a shade darker
};
const TButtonState kButtonStates[] = {
    {"", QColor(252, 252, 252), QColor(214, 224, 240)},
    {"_hot", QColor(255, 255, 255), QColor(190, 214, 246)},
    {"_down", QColor(190, 214, 246), kLightBlue},
};

// A section button of the guide's and the DJ zone's column: a rounded bar on
// the column's background with the section's glyph on a disc at its left;
// the button writes its caption over the middle.
QImage SectionButton(const TButtonState& state, const QColor& glyphColour, const QString& glyph) {
  QImage image = Canvas(160, 30, QColor(236, 242, 254));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, 30);
  gradient.setColorAt(0, state.Top);
  gradient.setColorAt(1, state.Bottom);
  painter.setPen(state.Bottom.darker(130));
  painter.setBrush(gradient);
  // The half pixel puts the middle of the one-pixel pen on pixel centres; on whole coordinates
  // antialiasing would smear the frame over two pixels. From 0.5, a width of 159 ends at 159.5,
  // the centre of the last column.
  painter.drawRoundedRect(QRectF(0.5, 0.5, 159, 29), 4, 4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(glyphColour);
  painter.drawEllipse(QRectF(6, 6, 18, 18));
  painter.setPen(Qt::white);
  QFont font;
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRectF(6, 6, 18, 18), Qt::AlignCenter, glyph);
  return image;
}

// A tab of the pages' tab rows: square on the row's colour, open at the foot.
QImage Tab(const TButtonState& state) {
  QImage image = Canvas(80, 18, QColor(244, 247, 251));
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, 18);
  // A string_view compares the characters, where == on two char pointers would compare addresses.
  // The active tab is plain white with a blue edge instead of the state's gradient.
  const bool active = std::string_view(state.Suffix) == "_down";
  gradient.setColorAt(0, active ? QColor(Qt::white) : state.Top);
  gradient.setColorAt(1, active ? QColor(Qt::white) : state.Bottom);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(active ? kBlue : QColor(169, 184, 200));
  painter.drawLine(0, 17, 0, 0);
  painter.drawLine(0, 0, 79, 0);
  painter.drawLine(79, 0, 79, 17);
  return image;
}

// QImage picks the format from the file's ending, so the names given in main decide between BMP
// and JPEG. An ending Qt has no writer for fails here like an unwritable path.
bool Save(const QImage& image, const std::filesystem::path& file) {
  if (!image.save(QString::fromStdString(file.string()))) {
    std::fprintf(stderr, "yoxa-skin-art: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

// Binary mode keeps the line ends as CR LF on every platform, and trunc replaces the file of an
// earlier run. If the file cannot be opened, the writes do nothing and the stream converts to
// false.
bool WriteSkinFile(const std::filesystem::path& file, const char* kind) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "; Skin of the YoXa edition: the default look, drawn by the client.\r\n"
      << "[Skin]\r\nKind=" << kind << "\r\nPictures=.\r\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which loads its platform plugin while it is built;
  // offscreen lets the program run where there is no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Needed before text is drawn, as Qt's fonts depend on it. It also takes Qt's own options out of
  // argc, so the count is checked after it.
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: yoxa-skin-art SKIN_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  // The error_code form does not throw, and a folder that already exists is no error. If the
  // folder cannot be made, the saves below fail and set the exit code.
  std::filesystem::create_directories(folder, error);
  bool ok = true;
  QImage grayLine = Canvas(200, 1, QColor(200, 200, 200));
  // &= evaluates its right side even when ok is already false, so one failed picture does not stop
  // the others and each picture that fails gets its own message.
  ok &= Save(grayLine, folder / "GrayLine.bmp");
  ok &= Save(PlayButton(), folder / "PlayButton.bmp");
  ok &= Save(SongListButtons(), folder / "SongListButtons.bmp");
  ok &= Save(Card(60, kLightBlue, kBlue, QString::fromUtf8("台")), folder / "DefaultStationIcon.jpg");
  ok &= Save(Card(88, kLightBlue, kBlue, QString::fromUtf8("乐")), folder / "DefaultDJShowBigIcon.jpg");
  ok &= Save(Card(60, QColor(240, 200, 150), QColor(200, 120, 40), QString::fromUtf8("歌")),
             folder / "DefaultAlbumeshowIcon.jpg");
  ok &= Save(Card(40, QColor(190, 230, 190), QColor(60, 160, 80), QString::fromUtf8("友")),
             folder / "DefaultBuddyIcon.jpg");
  // The same colour as SectionButton's canvas; change both together if the buttons' corners are to
  // blend into this picture.
  QImage treeBack = Canvas(180, 400, QColor(236, 242, 254));
  ok &= Save(treeBack, folder / "TreeBack.jpg");
  struct TSectionButton {
    const char* Element;
    QColor Colour;
    const char* Glyph;  // UTF-8
  };
  const TSectionButton sectionButtons[] = {
      {"DaoHangbutton", kBlue, "导"},
      {"Danqubutton", QColor(200, 120, 40), "曲"},
      {"JieMubutton", QColor(120, 80, 180), "节"},
      {"DianTaibutton", QColor(60, 160, 80), "台"},
      {"SendMusicbutton", QColor(200, 60, 60), "点"},
      {"DJbutton1", kBlue, "首"},
      {"DJbutton2", QColor(200, 60, 60), "热"},
      {"DJbutton3", QColor(60, 160, 80), "新"},
      {"DJbutton4", QColor(200, 120, 40), "荐"},
      {"DJSearchbutton", QColor(120, 80, 180), "搜"},
  };
  for (const TButtonState& state : kButtonStates) {
    for (const TSectionButton& button : sectionButtons) {
      ok &= Save(SectionButton(state, button.Colour, QString::fromUtf8(button.Glyph)),
                 folder / (std::string(button.Element) + state.Suffix + ".bmp"));
    }
    ok &= Save(Tab(state), folder / (std::string("Graytab") + state.Suffix + ".bmp"));
  }
  for (const auto& [file, kind] : {std::pair{"ControlSkin.ini", "MainForm"},
                                   {"Player.ini", "Player"},
                                   {"MiniPlayer.ini", "MiniPlayer"},
                                   {"Dialog.ini", "Dialog"},
                                   {"ChatDialog.ini", "ChatDialog"},
                                   {"LogInSkin.ini", "Login"}}) {
    ok &= WriteSkinFile(folder / file, kind);
  }
  return ok ? 0 : 1;
}
