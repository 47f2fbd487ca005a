// Renders the chat module's windows to PNG files for scripts/screenshots: a
// chat window with a conversation, the system-message window with a friend
// request, the link pickers (the song picker's search too) and the
// recommendation dialogs.
//   chat-demo OUTPUT_FOLDER
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "shell/community/chat/ChatFrm.h"
#include "shell/community/chat/ChatText.h"
#include "shell/community/chat/CommendSongFrm.h"
#include "shell/community/chat/LinkPickers.h"
#include "shell/community/chat/MainRecommendFrm.h"
#include "shell/community/chat/RecommendFrm.h"
#include "shell/community/chat/RecommendUnit.h"
#include "shell/community/chat/SysMsgUnit.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/zspSkinRichEdit.h"

namespace {

// Builds the chat windows one after another, fills them with fixed data through their own methods
// and widgets, and grabs them as PNG files under Folder, which main sets before the first Save.
// The windows that main constructs itself are shown without a modal loop, so the code can go on
// filling them. The listen-along picker blocks its caller instead, so timers queued beforehand
// take its pictures. Two sessions serve the windows, and they differ in how a message box is
// answered.
std::string Folder;

// Pending events are handled before the grab, so that posted layout and paint work reaches the
// picture. A file that cannot be written is reported on stderr and the run goes on.
void Save(QWidget* widget, const char* name) {
  widget->repaint();
  QApplication::processEvents();
  const std::string file = Folder + "/" + name;
  if (!widget->grab().save(QString::fromStdString(file)))
    std::fprintf(stderr, "chat-demo: cannot write %s\n", file.c_str());
}

// Grabs the modal dialog that the next call opens, then leaves it.
void GrabNextModal(const char* name, int delayMs = 300) {
  // The timer fires inside the dialog's own event loop, while the caller is still blocked in the
  // call that opened it; closing the dialog lets that call return. With no active modal widget at
  // that moment, nothing is saved. The lambda keeps name as a pointer, so the text must outlive
  // the delay, as a string literal does.
  QTimer::singleShot(delayMs, [name] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      Save(modal, name);
      modal->close();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  yoxa::SetMainThread();
  // QApplication takes its own options out of argc and argv, so this counts what is left: after
  // "-platform offscreen out" argc is 2 and argv[1] is "out".
  if (argc < 2) {
    std::fprintf(stderr, "usage: chat-demo OUTPUT_FOLDER\n");
    return 2;
  }
  Folder = argv[1];
  using namespace yoxa;
  TUserInfo user;
  user.Id = "10001";
  user.NickName = Utf8ToGbk("测试用户");
  ProfileWebHost = "127.0.0.1/";
  // The pickers show the kit's boxes (one of them is a picture); the engine's
  // windows and the recommendation dialogs are answered without one.
  TPageServices services;
  // The session holds pointers, so user and ProfileWebHost must live as long as the windows that
  // use it.
  services.Session.User = &user;
  services.Session.ProfileWebHost = &ProfileWebHost;
  // Copied after both pointers are set, so the two sessions share them; only MessageBox differs,
  // returning 6 at once without opening a window.
  TPageSession quiet = services.Session;
  quiet.MessageBox = [](const std::string&, const std::string&, uint32_t, QWidget*) { return 6; };
  TChat engine(quiet);

  TUserInfo partner;
  partner.Id = "10002";
  partner.NickName = Utf8ToGbk("第二位");
  partner.OnlineStatus = "1";
  auto* chat = new TChatForm(engine, partner);
  engine.AddChatForm(*chat);
  chat->SetBuddyInfoLabel(partner.NickName);
  chat->show();
  TReceiveChatInfo incoming;
  incoming.FromId = "10002";
  incoming.FromNick = partner.NickName;
  incoming.Time = "2026-01-01 12:00:00";
  // The record is reused for three messages and only Text changes, so sender, nickname and time
  // stay the same.
  incoming.Text = ComposeChatText(255, Utf8ToGbk("你好！听听这个：") + ChatLinkText(1, "2001") + Utf8ToGbk("很好听"));
  chat->AddIncoming(incoming);
  // The click handler is called directly below, so the text to send has to be in the memo first.
  chat->SendMsgMemo->setPlainText(QString::fromUtf8("好的，我马上听"));
  chat->ButtonSendMsgClick();
  // This text skips ComposeChatText, so AddIncoming gets the braces and the single backslash with
  // no colour around them.
  incoming.Text = Utf8ToGbk("没有颜色的消息 {带括号} \\ 反斜杠");
  chat->AddIncoming(incoming);
  incoming.Text = ComposeChatText(0, Utf8ToGbk("我的博客：http://127.0.0.1/blog/ 文件不能打开：file:///etc/passwd"));
  chat->AddIncoming(incoming);
  TChatInfo lost = TypedMessage(user, partner, 0, Utf8ToGbk("这条消息服务器一直拒绝"));
  chat->ShowNotSent(lost);
  chat->SendMsgMemo->setPlainText(QString::fromUtf8("正在输入的消息"));
  Save(chat, "chat-window.png");

  auto* sysMsg = new TSysMsgForm(&engine);
  TReceiveChatInfo request;
  request.FromId = "10003";
  request.FromNick = Utf8ToGbk("新朋友");
  request.Time = "2026-01-01 12:05:00";
  request.Kind = "21";
  request.Text = Utf8ToGbk("你好，我想加你为好友。");
  sysMsg->AddMessage(request);
  request.Kind = "6";
  request.Text = Utf8ToGbk("您的交费已经成功！");
  sysMsg->AddMessage(request);
  sysMsg->show();
  Save(sysMsg, "system-message-request.png");
  sysMsg->ShowMessageAt(1);
  Save(sysMsg, "system-message-payment.png");

  // Nothing plays: the picker says so first.
  GrabNextModal("picker-listen-along-nothing.png", 300);
  GrabNextModal("picker-listen-along.png", 900);
  PickListenAlong(chat, services);
  // The pickers with rows, as a search leaves them, the first row focused.
  TCommendProgramForm programs(chat, services);
  programs.Tabs->setCurrentIndex(2);
  std::vector<TPickerRow> programRows;
  for (int i = 0; i < 3; ++i) {
    TProgramInfo program;
    // i runs 0, 1, 2, which gives ids 2101 to 2103 and, below, listen counts 12, 24 and 36.
    program.Id = std::to_string(2101 + i);
    program.Name = Utf8ToGbk(i == 0 ? "晨间节目" : i == 1 ? "Afternoon Mix" : "夜间节目");
    program.DJId = "10002";
    program.DJName = partner.NickName;
    program.ListenCount = std::to_string(12 * (i + 1));
    program.KeyWord = Utf8ToGbk("轻松,早晨");
    programRows.push_back(PickerRowOf(program));
  }
  programs.AppointVirtualDrawTree->Fill(programRows);
  programs.AppointVirtualDrawTree->SetFocusedNode(programs.AppointVirtualDrawTree->NodeAtRow(0));
  programs.show();
  Save(&programs, "picker-program.png");
  programs.close();
  TCommendStaForm stations(chat, services);
  stations.Tabs->setCurrentIndex(1);
  TStationInfo station;
  station.Id = "3101";
  station.Name = Utf8ToGbk("韦墨音乐台");
  station.OwnerId = "10002";
  station.OwnerName = partner.NickName;
  station.Number = 42;
  stations.AppointStationVirtualDrawTree->Fill({PickerRowOf(station)});
  stations.show();
  Save(&stations, "picker-station.png");
  stations.close();
  // The song picker's search tab as a search for "夜" leaves it.
  TCommendSongForm songs(chat, services);
  songs.Tabs->setCurrentIndex(2);
  songs.QueryEdit->setText(QString::fromUtf8("夜"));
  std::vector<TSongInfo> found;
  for (const char* name : {"夜航", "夜色", "夜来香"}) {
    TSongInfo song;
    // The size is read before the push, so the ids run 1003, 1004, 1005.
    song.Id = std::to_string(1003 + found.size());
    song.Name = Utf8ToGbk(name);
    song.Singer = Utf8ToGbk("陈默");
    song.Album = Utf8ToGbk("夜的专辑");
    song.Seconds = 185;
    found.push_back(song);
  }
  songs.show();
  songs.SearchSongGrid->Clear();
  songs.SearchSongGrid->AddSongRows(found);
  songs.SearchSongGrid->FillUp();
  songs.SearchSongGrid->SetFocusedNode(songs.SearchSongGrid->NodeAtRow(0));
  // The count in this text is fixed, so it must be changed together with the list of names above.
  songs.SearchResultLabel->setText(QString::fromUtf8("共找到 3 首歌曲"));
  Save(&songs, "picker-song.png");
  songs.close();

  TPageServices quietServices = services;
  // No timer is queued for the two dialogs below, so a message box they ask for must not wait for
  // a person.
  quietServices.Session = quiet;
  TMainRecommendFrom main(quietServices, nullptr);
  main.SetRecommendation(RecommendationText(user.NickName, "2001", ProfileWebHost));
  main.NameSkinEdit->setText(QString::fromUtf8("小明"));
  main.EmailSkinEdit->setText(QStringLiteral("xiaoming@example.invalid"));
  main.AddSkinButtonClick();
  main.show();
  Save(&main, "recommend-main.png");
  TRecommendFrom mail(quietServices, nullptr);
  mail.SetRecommendation(RecommendationText(user.NickName, "2002", ProfileWebHost));
  // Each std::pair deduces two const char* from its literals, so the entries share one type
  // whatever their lengths, as the braced list needs.
  for (const auto& [name, address] :
       {std::pair{"小明", "xiaoming@example.invalid"}, std::pair{"小红", "xiaohong@example.invalid"},
        std::pair{"小刚", "xiaogang@example.invalid"}}) {
    mail.NameSkinEdit->setText(QString::fromUtf8(name));
    mail.EmailSkinEdit->setText(QString::fromLatin1(address));
    mail.AddSkinButtonClick();
  }
  mail.show();
  Save(&mail, "recommend-mail.png");
  sysMsg->close();
  chat->close();
  std::printf("chat-demo: pictures in %s\n", Folder.c_str());
  return 0;
}
