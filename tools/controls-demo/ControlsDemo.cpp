// Renders the UI kit's windows, each in its default look with Chinese texts,
// to PNG files in the folder given, so a person can look at them.
#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <map>

#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/ScrollLabel.h"
#include "shell/controls/SelectPhotoFrm.h"
#include "shell/controls/ShapeButtonControl.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/controls/zspDynamicSkinForm.h"
#include "shell/controls/zspSkinRichEdit.h"
#include "shell/msn/GetMSNLoginInfoUnit.h"
#include "tools/shots/WindowShot.h"

using namespace yoxa;

namespace {

// Builds one control or dialog per function, gives it sample texts and colours, and saves its
// picture into OutputFolder. Most functions hand their window to Save, which shows it and counts
// the success in Saved; the song grid's hint is composed by hand and counts itself. main sets the
// folder first, runs the functions in a fixed order and compares Saved with the number of pictures
// expected, so a failed picture shows in the exit code. Windows live on the stack and own their
// child controls, so they are gone when each function returns.
QString OutputFolder;
int Saved = 0;

// For the kit's std::string texts, which are GBK; texts that go straight into Qt widgets are
// QString and need no conversion.
std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

// Saved grows only when the shot succeeds, so a failure here makes main return 1.
void Save(QWidget* widget, const char* name) {
  widget->show();
  if (shots::SaveWindowShot(*widget, shots::ShotFile(OutputFolder, name), "controls-demo", 5)) ++Saved;
}

void MessageBoxes() {
  struct TCase {
    const char* Name;
    const char* Text;
    uint32_t Flags;
  };
  const TCase cases[] = {
      {"messagebox-information", "保存成功！", 0x40},
      {"messagebox-okcancel", "您有3条未下载的历史节目歌单，是否立即下载？", 0x21},
      {"messagebox-yesno", "您已经在交费中，要重新交费操作吗？", 0x24},
      {"messagebox-three-lines", "上传数据失败，可能网络断连\r\n请检查网络设置\r\n然后再试一次", 0x03}};
  for (const TCase& c : cases) {
    TMessageBoxForm box(nullptr);
    box.SetFlags(c.Flags);
    box.setWindowTitle(QStringLiteral("系统提示信息"));
    // The text goes through GBK and back, and its Windows line ends become the single \n that Qt
    // breaks lines at: the last case has two \r\n and shows three lines.
    box.MsgLabel->setText(GbkToQString(G(c.Text)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Save(&box, c.Name);
    // The box was shown without exec(), so done() only hides it and sets its result; no caller is
    // waiting for the answer.
    box.done(2);
  }
}

void WaitHint() {
  // WaitHintForm is a shared window, so its picture has to be taken between ShowWaitHint and
  // CloseWaitHint.
  ShowWaitHint(G("正在载入图片信息，请稍候..."), false);
  Save(WaitHintForm, "waithint");
  CloseWaitHint();
}

void TabButtons() {
  QWidget panel;
  panel.resize(520, 40);
  QPalette colours = panel.palette();
  colours.setColor(QPalette::Window, QColor(231, 232, 234));
  panel.setPalette(colours);
  // A plain QWidget paints its palette's Window colour only with this on. The bar below gets the
  // same colour, so no edge shows between the two.
  panel.setAutoFillBackground(true);
  auto* bar = new TShapeButtonControl(&panel);
  bar->move(10, 10);
  bar->resize(200, 19);
  bar->setFont(SkinFont());
  bar->SetColor(QColor(231, 232, 234));
  for (const char* caption : {"首页", "音乐电台", "流行金曲", "节目详细信息"})
    bar->Buttons().Add()->SetCaption(G(caption));
  Save(&panel, "tabbuttons");
}

void ScrollLabels() {
  QWidget panel;
  panel.resize(420, 60);
  // Two labels to compare: this one is horizontal, with two items and its own row space, while the
  // second holds a single item and keeps its default style. Both are set inactive.
  auto* news = new TScrollLabel(&panel);
  news->setGeometry(10, 8, 400, 18);
  news->setFont(SkinFont());
  news->SetActive(false);
  news->SetScrollStyle(TScrollStyle::ssHorizontal);
  news->SetRowSpace(30);
  TScrollLabelItemData item;
  item.Text = G("新歌速递：本周热门节目上线");
  item.Flag = 1;
  news->Items().AddItem(item);
  news->Items().Add(G("欢迎来到音乐社区"));
  auto* playing = new TScrollLabel(&panel);
  playing->setGeometry(10, 34, 400, 18);
  playing->setFont(SkinFont());
  playing->SetActive(false);
  playing->Items().Add(G("正在播放：月亮代表我的心"));
  Save(&panel, "scrolllabel");
}

void RichEdit() {
  TzspSkinRichEdit edit;
  edit.resize(360, 160);
  // A new QImage holds undefined pixels, so the first fill covers all of it; the second then
  // repaints the lower half, rows 32 to 63.
  QImage back(64, 64, QImage::Format_RGB32);
  QPainter painter(&back);
  painter.fillRect(back.rect(), QColor(120, 170, 230));
  painter.fillRect(0, 32, 64, 32, QColor(240, 200, 120));
  // The painter must let go of the image before it is handed on.
  painter.end();
  edit.SetBackground(back);
  edit.SetAutoUrlDetect(true);
  edit.setPlainText(QStringLiteral("小明 说：\n你好！今晚一起听歌吗？\n节目地址 http://www.example.com/program/123\n"));
  Save(&edit, "richedit");
}

std::string Png(QColor colour) {
  QImage image(48, 48, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.setPen(Qt::white);
  painter.drawEllipse(8, 8, 32, 32);
  painter.end();
  // The buffer writes into bytes, and toStdString copies by length, so zero bytes inside the PNG
  // survive in the result.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Feeds the picker from memory: server maps each address to the bytes served there, and the list
// file names every picture with its caption and MD5. No network is used, and the picker's
// application folder is a private temporary one that is deleted at the end.
void PicturePicker() {
  const std::filesystem::path folder = MakePrivateTempFolder("controls-demo-");
  std::map<std::string, std::string> server;
  std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?><imglist>";
  const std::pair<const char*, QColor> pictures[] = {{"默认头像一", QColor(200, 80, 80)},
                                                     {"默认头像二", QColor(80, 160, 80)},
                                                     {"蓝色音符", QColor(60, 90, 200)},
                                                     {"金色唱片", QColor(210, 170, 40)}};
  int n = 0;
  for (const auto& [caption, colour] : pictures) {
    // The counter is raised first, so the four files are p1.png to p4.png.
    const std::string name = "p" + std::to_string(++n) + ".png";
    const std::string bytes = Png(colour);
    server["demo://pictures/user/" + name] = bytes;
    // The caption is added as GBK bytes to agree with the encoding the XML header declares, so
    // captions must stay within GB2312. The hash is taken over the very bytes put in server; a
    // picture changed after this point would no longer match its entry.
    xml += "<img><f>" + name + "</f><c>" + G(caption) + "</c><m>" +
           QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString() +
           "</m></img>";
  }
  server["demo://pictures/user/imglist.xml"] = xml + "</imglist>";
  TSelectPhotoForm picker;
  picker.AppFolder = folder.string() + "/";
  // This base, the set name "user" and a slash form the prefix of the keys in server; change them
  // together, or the lookups in Fetcher miss.
  picker.PictureBaseUrl = "demo://pictures/";
  // Captures server by reference, which holds because server is declared before picker and so
  // outlives it. An unknown address gives nullopt.
  picker.Fetcher = [&](const std::string& url, std::size_t) -> std::optional<std::string> {
    auto it = server.find(url);
    return it == server.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  picker.SetName = "user";
  picker.PreviewSize = 118;
  // Comes after the folder, base address, fetcher and set name are in place, since loading depends
  // on them.
  picker.LoadPictureSet();
  Save(&picker, "picturepicker");
  std::error_code error;
  // The error_code overload does not throw: a folder that cannot be removed is left behind without
  // failing the demo.
  std::filesystem::remove_all(folder, error);
}

void Grid() {
  QWidget panel;
  panel.resize(360, 220);
  auto* tree = new TVirtualTree(&panel);
  tree->setGeometry(0, 0, 344, 220);
  tree->Model()->SetColumnCount(3);
  tree->Model()->SetHeaderText(0, QStringLiteral("歌曲名称"));
  tree->Model()->SetHeaderText(1, QStringLiteral("歌手"));
  tree->Model()->SetHeaderText(2, QStringLiteral("时长"));
  tree->SetDefaultNodeHeight(20);
  tree->SetGridLines(true, false);
  struct TSong {
    QString Name, Singer, Time;
  };
  // The type asked for here must be the one given to AddChild below, as node data is read back by
  // that type. Columns other than 0 and 1 show the time.
  tree->OnGetText = [](TVirtualNode* node, int column) {
    const TSong* song = GetNodeData<TSong>(node);
    return column == 0 ? song->Name : column == 1 ? song->Singer : song->Time;
  };
  const TSong songs[] = {{QStringLiteral("月亮代表我的心"), QStringLiteral("邓丽君"), QStringLiteral("03:29")},
                         {QStringLiteral("童年"), QStringLiteral("罗大佑"), QStringLiteral("04:02")},
                         {QStringLiteral("朋友"), QStringLiteral("周华健"), QStringLiteral("04:55")}};
  // The three songs repeat, so row 3 shows song 0 again. Thirty rows of 20 pixels make 600, well
  // over the 220 of the view, so there is something to scroll.
  for (int i = 0; i < 30; ++i) tree->AddChild(nullptr, songs[i % 3]);
  tree->setColumnWidth(0, 160);
  auto* bar = new TspSkinScrollBar(Qt::Vertical, &panel);
  bar->setGeometry(344, 0, 16, 220);
  LinkTreeScrollBar(tree, bar);
  panel.show();
  // The tree gets its final layout here, before the scroll bar is reset to match it.
  QApplication::processEvents();
  ResetTreeScrollBar(tree, bar);
  Save(&panel, "grid");
}

// A song grid with the skin's bar inside its edge and the hint of a play cell
// in the shared hint window, drawn where it stands over the grid.
void SongGridHint() {
  TSongGrid grid;
  grid.SetColumns(StandardSongGridColumns());
  grid.resize(520, 222);
  grid.AttachInnerScrollBar();
  std::vector<TSongInfo> songs;
  const char* names[][2] = {{"月亮代表我的心", "邓丽君"}, {"童年", "罗大佑"}, {"朋友", "周华健"}};
  for (int i = 0; i < 24; ++i) {
    TSongInfo song;
    song.Id = std::to_string(1000 + i);
    song.Name = G(names[i % 3][0]);
    song.Singer = G(names[i % 3][1]);
    song.Album = G("金曲");
    song.Seconds = 200 + i;
    songs.push_back(song);
  }
  grid.AddSongRows(songs);
  grid.show();
  // Handling events can post new ones, so several passes let the layout settle before the cell's
  // place is measured.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  grid.FillUp();
  const QPoint cell = grid.visualRect(grid.Model()->index(2, kAddToPlayerColumn)).center();
  // Stands in for a mouse resting on the third row's cell, so no real pointer is needed. The event
  // carries the point twice, in the viewport's coordinates and in the screen's.
  QHelpEvent rest(QEvent::ToolTip, cell, grid.viewport()->mapToGlobal(cell));
  QApplication::sendEvent(grid.viewport(), &rest);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QImage picture = grid.grab().toImage();
  // The hint is a window of its own, so grabbing the grid does not include it. Its screen position
  // is mapped into the grid's coordinates to paint it on top; what reaches beyond the grid is cut
  // off.
  THintWindow& hint = THintWindow::Shared();
  {
    QPainter painter(&picture);
    painter.drawImage(grid.mapFromGlobal(hint.pos()), hint.grab().toImage());
  }
  // The hint window is shared, so it is hidden here rather than left over the windows that follow.
  hint.HideHint();
  const QString file = OutputFolder + QStringLiteral("/songgrid-hint.png");
  if (picture.save(file, "PNG")) {
    ++Saved;
    std::cout << file.toStdString() << "\n";
  }
}

// The gauge empty, part done and full, in the default look.
void Gauges() {
  QWidget panel;
  panel.resize(200, 80);
  QPalette colours = panel.palette();
  colours.setColor(QPalette::Window, SkinColours::WaitHintBack);
  panel.setPalette(colours);
  panel.setAutoFillBackground(true);
  const int values[] = {0, 37, 100};
  for (int i = 0; i < 3; ++i) {
    auto* gauge = new TspSkinGauge(&panel);
    // The tops are 6, 30 and 54, so the last gauge ends at 71, inside the panel's 80.
    gauge->setGeometry(12, 6 + i * 24, 176, 17);
    gauge->setRange(0, 100);
    gauge->setValue(values[i]);
  }
  Save(&panel, "gauge");
}

void SkinnedForm() {
  QDialog form;
  auto* skin = new TzspDynamicSkinForm(&form);
  skin->SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
  skin->SetClientSize(320, 150);
  form.setWindowTitle(QStringLiteral("好友请求"));
  QPalette colours = form.palette();
  colours.setColor(QPalette::Window, SkinColours::Dialog);
  form.setPalette(colours);
  // Controls go into the client area, not the form, so their coordinates leave out the skin's
  // frame and title. In the client width of 320, the cancel button ends at 245 + 65 = 310, a
  // margin of 10.
  QWidget* client = skin->ClientArea();
  auto* label = new QLabel(QStringLiteral("用户名："), client);
  label->setFont(SkinFont());
  label->move(12, 16);
  auto* edit = new TspSkinEdit(client);
  edit->setGeometry(70, 12, 200, 20);
  edit->setText(QStringLiteral("音乐爱好者"));
  auto* check = new TspSkinCheckRadioBox(client);
  check->setText(QStringLiteral("自动登录"));
  check->setChecked(true);
  check->move(70, 44);
  auto* ok = new TspSkinButton(client);
  ok->setText(QStringLiteral("确定"));
  ok->setGeometry(170, 110, 65, 25);
  auto* cancel = new TspSkinButton(client);
  cancel->setText(QStringLiteral("取消"));
  cancel->setGeometry(245, 110, 65, 25);
  Save(&form, "skinnedform");
}

void MsnLoginDialog() {
  TGetMSNLoginInfoForm form;
  // Both edits are filled before the shot, so the picture shows how each one displays typed text.
  form.LoginIDEdit->setText(QStringLiteral("someone@example.com"));
  form.LoginPassEdit->setText(QStringLiteral("secret"));
  Save(&form, "msn-login");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetMainThread();
  if (argc < 2) {
    std::cerr << "usage: controls-demo OUTPUT_FOLDER\n";
    return 2;
  }
  OutputFolder = QString::fromLocal8Bit(argv[1]);
  // Creates missing parent folders as well and accepts a folder that already exists. The result is
  // not checked here; if the folder is missing, the shots fail and Saved falls short.
  QDir().mkpath(OutputFolder);
  MessageBoxes();
  WaitHint();
  TabButtons();
  ScrollLabels();
  RichEdit();
  PicturePicker();
  Grid();
  SongGridHint();
  Gauges();
  SkinnedForm();
  MsnLoginDialog();
  std::cout << Saved << " pictures\n";
  // Four message boxes and ten other pictures make 14. A function that adds or drops a picture
  // must change this number too, or a complete run returns 1.
  return Saved == 14 ? 0 : 1;
}
