#include "shell/community/chat/LinkPickers.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/community/chat/ChatText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/player/PlayerUnit.h"

namespace yoxa {

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

void Tell(const TPageSession& session, QWidget* parent, const char* utf8) {
  ShowPageMessageBox(session, Utf8ToGbk(utf8), Utf8ToGbk("系统提示信息"), kMessageBoxInformation, parent);
}

}  // namespace

TRecommendationText RecommendationTextOf(const TPickedLink& picked, const std::string& partnerNick) {
  struct TForm {
    const char* Body;
    const char* Line;
  };
  static const TForm kForms[] = {
      {"我向你推荐节目：", "推荐节目："},
      {"我向你推荐电台：", "推荐电台："},
      {"我向你推荐我正在收听的节目：", "推荐你正在收听的节目："},
      {"我向你推荐我正在收听的歌曲：", "推荐你正在收听的歌曲："},
  };
  const TForm& form = kForms[picked.Kind];
  return {Utf8ToGbk(form.Body) + picked.Name + Utf8ToGbk("，请点击链接收听！") + picked.Link,
          Utf8ToGbk("你给") + partnerNick + Utf8ToGbk(form.Line) + picked.Name};
}

std::string ProgramSearchFilter(int by, const std::string& gbkQuery) {
  static const char* const kPrefixes[] = {"0|0|", "1|1|", "2|1|", "3|0|"};
  return kPrefixes[std::clamp(by, 0, 3)] + GbkToUtf8(gbkQuery);
}

std::string StationSearchFilter(int by, const std::string& gbkQuery) {
  static const char* const kPrefixes[] = {"3|0|", "2|2|", "4|2|", "5|0|"};
  return kPrefixes[std::clamp(by, 0, 3)] + GbkToUtf8(gbkQuery);
}

int FillerRowCount(int rows, int minimum) { return std::max(0, minimum - rows); }

std::string FavoriteProgramIds(const TCommonInfoNodeManager& favourites) {
  TCommonInfoNode* record = nullptr;
  std::string ids;
  if (!favourites.FindById("p", record) || record == nullptr) return ids;
  for (TCommonInfoNode* child = favourites.GetFirstChild(record); child != nullptr; child = child->GetNextSibling()) {
    const std::string id = child->GetId();
    // Favourite programs are kept as "p" + the program's id.
    if (id.size() > 1 && id[0] == 'p') ids += (ids.empty() ? "" : ",") + id.substr(1);
  }
  return ids;
}

namespace {

// A grid of program or station rows with filler rows up to its minimum.
class TPickerGrid final : public QTreeWidget {
 public:
  TPickerGrid(QWidget* parent, const QStringList& headers, int minimumRows)
      : QTreeWidget(parent), MinimumRows_(minimumRows) {
    setColumnCount(headers.size());
    setHeaderLabels(headers);
    setRootIsDecorated(false);
    setAlternatingRowColors(true);
    setStyleSheet(
        QStringLiteral("QTreeWidget { alternate-background-color: #F6F6F6; background: #FAFAFA; color: #204A81; }"));
    header()->setDefaultSectionSize(70);
    header()->resizeSection(0, 110);
    Fill({});
  }
  struct TRow {
    std::string Id;
    std::string Name;
    QStringList Cells;
  };
  void Fill(const std::vector<TRow>& rows) {
    clear();
    Rows_ = rows;
    for (const TRow& row : rows) new QTreeWidgetItem(this, row.Cells);
    for (int i = 0; i < FillerRowCount(static_cast<int>(rows.size()), MinimumRows_); ++i) new QTreeWidgetItem(this);
  }
  // The focused row unless it is a filler.
  const TRow* Focused() const {
    const int index = indexOfTopLevelItem(currentItem());
    return index >= 0 && index < static_cast<int>(Rows_.size()) ? &Rows_[static_cast<size_t>(index)] : nullptr;
  }
  int RowCount() const { return static_cast<int>(Rows_.size()); }

 private:
  int MinimumRows_;
  std::vector<TRow> Rows_;
};

QStringList ProgramHeaders() {
  return {Text("节目名称"), Text("节目ID"), Text("DJ昵称"), Text("人气"), Text("关键字"), Text(""), Text(""), Text("")};
}

TPickerGrid::TRow ProgramRow(const TProgramInfo& program) {
  return {program.Id,
          program.Name,
          {GbkToQString(program.Name), GbkToQString(program.Id), GbkToQString(program.DJName),
           GbkToQString(program.ListenCount), GbkToQString(program.KeyWord), Text("播放"), Text("评论"), Text("查看")}};
}

// The search row of a picker tab: the query, four kinds and the button.
struct TSearchRow {
  QLineEdit* QueryEdit = nullptr;
  QRadioButton* Kinds[4] = {};
  QPushButton* SearchButton = nullptr;
  int Kind() const {
    for (int i = 0; i < 4; ++i) {
      if (Kinds[i]->isChecked()) return i;
    }
    return 0;
  }
};

TSearchRow AddSearchRow(QWidget* tab, QVBoxLayout* column, const char* const (&kinds)[4]) {
  TSearchRow row;
  auto* line = new QHBoxLayout();
  row.QueryEdit = new QLineEdit(tab);
  row.QueryEdit->setObjectName(QStringLiteral("QueryEdit"));
  row.SearchButton = new QPushButton(Text("查询"), tab);
  row.SearchButton->setAutoDefault(false);
  line->addWidget(row.QueryEdit, 1);
  line->addWidget(row.SearchButton);
  column->addLayout(line);
  auto* options = new QHBoxLayout();
  for (int i = 0; i < 4; ++i) {
    row.Kinds[i] = new QRadioButton(Text(kinds[i]), tab);
    options->addWidget(row.Kinds[i]);
  }
  row.Kinds[0]->setChecked(true);
  options->addStretch(1);
  column->addLayout(options);
  return row;
}

QDialog* NewPicker(QWidget* parent, const char* caption, int width, int height) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setWindowTitle(Text(caption));
  UseDialogLook(*dialog);
  dialog->resize(width, height);
  return dialog;
}

QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok) {
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  ok = new QPushButton(Text("确定"), dialog);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setAutoDefault(false);
  auto* cancel = new QPushButton(Text("取消"), dialog);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

// The OK and cancel row under a picker's tabs, and its modal run: OK takes the
// focused row of the current tab's grid as a link of that kind.
std::optional<TPickedLink> ExecGridPicker(const TPageSession& session, QDialog& dialog, QVBoxLayout& column,
                                          QTabWidget& tabs, TPickedLink::TKind kind, int chatKind) {
  QPushButton* ok = nullptr;
  column.addLayout(OkCancelRow(&dialog, ok));
  std::optional<TPickedLink> picked;
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
    auto* grid = static_cast<TPickerGrid*>(tabs.currentWidget()->findChild<QTreeWidget*>());
    const TPickerGrid::TRow* row = grid != nullptr ? grid->Focused() : nullptr;
    if (row == nullptr) {
      Tell(session, &dialog, "没有选择节目！");
      return;
    }
    picked = TPickedLink{kind, row->Id, row->Name, ChatLinkText(chatKind, row->Id)};
    dialog.accept();
  });
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return picked;
}

}  // namespace

std::optional<TPickedLink> PickListenAlong(QWidget* parent, const TPageServices& services) {
  std::unique_ptr<QDialog> dialog(NewPicker(parent, "同步听歌", 360, 170));
  auto* column = new QVBoxLayout(dialog.get());
  auto* ProgramRadioButton = new QRadioButton(Text("邀请好友和我收听同一节目"), dialog.get());
  auto* SongCheckRadioBox = new QRadioButton(Text("邀请好友和我收听同一歌曲"), dialog.get());
  auto* NameLabel = new QLabel(dialog.get());
  NameLabel->setObjectName(QStringLiteral("NameLabel"));
  column->addWidget(ProgramRadioButton);
  column->addWidget(SongCheckRadioBox);
  column->addWidget(NameLabel);
  QPushButton* ok = nullptr;
  column->addLayout(OkCancelRow(dialog.get(), ok));
  std::optional<TPickedLink> picked;
  const TProgramInfo program = Player != nullptr ? Player->CurrentProgram() : TProgramInfo();
  ProgramRadioButton->setEnabled(!program.Id.empty());
  auto show = [&](const char* option, const std::string& name) {
    NameLabel->setText(Text("我正在收听的") + Text(option) + Text("是：") + GbkToQString(name));
  };
  auto songClick = [&] {
    TSongInfo song;
    if (Player != nullptr) Player->GetCurrentSong(song);
    if (song.Id.empty()) {
      // The earlier link stays.
      Tell(services.Session, dialog.get(), "当前没有播放歌曲！");
      return;
    }
    picked = TPickedLink{TPickedLink::PlayingSong, song.Id, song.Name, ChatLinkText(2, song.Id)};
    show("歌曲", song.Name);
  };
  auto programClick = [&] {
    const TProgramInfo current = Player != nullptr ? Player->CurrentProgram() : TProgramInfo();
    if (current.Id.empty()) {
      Tell(services.Session, dialog.get(), "当前没有播放节目！");
      return;
    }
    picked = TPickedLink{TPickedLink::PlayingProgram, current.Id, current.Name, ChatLinkText(1, current.Id)};
    show("节目", current.Name);
  };
  QObject::connect(SongCheckRadioBox, &QRadioButton::clicked, dialog.get(), [&] { GuardEvent(songClick); });
  QObject::connect(ProgramRadioButton, &QRadioButton::clicked, dialog.get(), [&] { GuardEvent(programClick); });
  SongCheckRadioBox->setChecked(true);
  GuardEvent(songClick);
  QObject::connect(ok, &QPushButton::clicked, dialog.get(), [&] {
    if (picked) {
      dialog->accept();
    } else {
      Tell(services.Session, dialog.get(), "没有选择！");
    }
  });
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return picked;
}

std::optional<TPickedLink> PickProgram(QWidget* parent, const TPageServices& services) {
  std::unique_ptr<QDialog> dialog(NewPicker(parent, "推荐节目", 600, 420));
  auto* column = new QVBoxLayout(dialog.get());
  auto* tabs = new QTabWidget(dialog.get());
  column->addWidget(tabs, 1);

  // "我和好友节目": the user's and the buddies' programs from the buddy stores.
  auto* buddyTab = new QWidget(tabs);
  auto* buddyColumn = new QVBoxLayout(buddyTab);
  auto* BuddyListComboBox = new QComboBox(buddyTab);
  auto* BuddyProgramVDT = new TPickerGrid(buddyTab, ProgramHeaders(), kProgramGridRows);
  buddyColumn->addWidget(BuddyListComboBox);
  buddyColumn->addWidget(BuddyProgramVDT, 1);
  tabs->addTab(buddyTab, Text("我和好友节目"));
  const TUserInfo& user = SessionUser(services.Session);
  TCustomCommAgent* agent = services.Session.Agent;
  std::vector<std::pair<std::string, std::string>> users{{user.Id, user.NickName}};
  BuddyListComboBox->addItem(Text("(自己)") + GbkToQString(user.NickName));
  TCommonInfoNode* groups = nullptr;
  if (BuddyStore && BuddyStore->FindById("0", groups)) {
    for (TCommonInfoNode* buddy = BuddyStore->GetFirstChild(groups); buddy != nullptr;
         buddy = buddy->GetNextSibling()) {
      if (buddy->GetAttr("GroupId") == "-1") continue;
      TCommonInfoNode* status = nullptr;
      const std::string nick = BuddyStatusStore && BuddyStatusStore->FindById(buddy->GetId(), status) && status
                                   ? status->GetAttr("NickName")
                                   : std::string();
      users.emplace_back(buddy->GetId(), nick);
      BuddyListComboBox->addItem(GbkToQString(nick));
    }
  }
  auto fillBuddy = [&](int index) {
    std::vector<TPickerGrid::TRow> rows;
    TCommonInfoNode* list = nullptr;
    if (index >= 0 && index < static_cast<int>(users.size()) && BuddyInfoStore &&
        BuddyInfoStore->FindById(users[static_cast<size_t>(index)].first + ":Program", list) && list) {
      for (TCommonInfoNode* node = BuddyInfoStore->GetFirstChild(list); node != nullptr;
           node = node->GetNextSibling()) {
        TProgramInfo program;
        program.Id = node->GetAttr("PId");
        program.Name = node->GetAttr("Name");
        program.DJId = users[static_cast<size_t>(index)].first;
        program.DJName = users[static_cast<size_t>(index)].second;
        program.ListenCount = node->GetAttr("ListenCount");
        program.KeyWord = node->GetAttr("KeyWord");
        rows.push_back(ProgramRow(program));
      }
    }
    BuddyProgramVDT->Fill(rows);
  };
  QObject::connect(BuddyListComboBox, qOverload<int>(&QComboBox::currentIndexChanged), dialog.get(),
                   [&](int index) { GuardEvent([&] { fillBuddy(index); }); });
  fillBuddy(0);

  // "我收藏的节目": the programs of the favourites file, from request 160.
  auto* favourTab = new QWidget(tabs);
  auto* favourColumn = new QVBoxLayout(favourTab);
  auto* MyFavorProgramVirtualDrawTree = new TPickerGrid(favourTab, ProgramHeaders(), kFavorProgramGridRows);
  favourColumn->addWidget(MyFavorProgramVirtualDrawTree);
  tabs->addTab(favourTab, Text("我收藏的节目"));
  try {
    const std::string dataPath = SessionDataPath(services.Session);
    const std::filesystem::path file = std::filesystem::path(dataPath) / "FPL.dat";
    if (!dataPath.empty() && std::filesystem::exists(file) && agent != nullptr) {
      ShowWaitHint(Utf8ToGbk("获取收藏节目信息..."), false);
      TCommonInfoNodeManager favourites;
      std::vector<TPickerGrid::TRow> rows;
      if (favourites.LoadFromFile(file, true)) {
        const std::string ids = FavoriteProgramIds(favourites);
        if (!ids.empty()) {
          TProgramInfoList programs;
          agent->GetPrograms(user.Id, "", programs, ids, "");
          for (const auto& program : programs) rows.push_back(ProgramRow(*program));
        }
      }
      CloseWaitHint();
      MyFavorProgramVirtualDrawTree->Fill(rows);
    }
  } catch (...) {
    // The favourites tab stays empty; the other tabs still work.
    CloseWaitHint();
  }

  // "指定节目": a search.
  auto* searchTab = new QWidget(tabs);
  auto* searchColumn = new QVBoxLayout(searchTab);
  static const char* const kKinds[4] = {"按节目编号", "按节目名称", "按DJ昵称", "按DJ编号"};
  TSearchRow search = AddSearchRow(searchTab, searchColumn, kKinds);
  auto* AppointVirtualDrawTree = new TPickerGrid(searchTab, ProgramHeaders(), kProgramGridRows);
  searchColumn->addWidget(AppointVirtualDrawTree, 1);
  tabs->addTab(searchTab, Text("指定节目"));
  auto runSearch = [&] {
    const std::string query = TrimText(QStringToGbk(search.QueryEdit->text()));
    if (query.empty()) {
      Tell(services.Session, dialog.get(), "请输入查询条件！");
      return;
    }
    if (agent == nullptr) return;
    TProgramInfoList programs;
    agent->SearchPrograms(user.Id, ProgramSearchFilter(search.Kind(), query), programs);
    std::vector<TPickerGrid::TRow> rows;
    for (const auto& program : programs) rows.push_back(ProgramRow(*program));
    AppointVirtualDrawTree->Fill(rows);
  };
  QObject::connect(search.SearchButton, &QPushButton::clicked, dialog.get(), [&] { GuardEvent(runSearch); });
  QObject::connect(search.QueryEdit, &QLineEdit::returnPressed, dialog.get(), [&] { GuardEvent(runSearch); });

  // The action cells: "查看" the program's page, "播放" plays it.
  for (TPickerGrid* grid : {BuddyProgramVDT, MyFavorProgramVirtualDrawTree, AppointVirtualDrawTree}) {
    QObject::connect(grid, &QTreeWidget::itemClicked, dialog.get(), [&services, grid](QTreeWidgetItem*, int column) {
      GuardEvent([&] {
        const TPickerGrid::TRow* row = grid->Focused();
        if (row == nullptr) return;
        if (column == 7 && services.ShowMiniWeb) {
          services.ShowMiniWeb(DetailPageAddress(kProgramDetailPage, row->Id, ProfileWebHost),
                               Utf8ToGbk("节目详细信息"), 0, 2);
        } else if (column == 5 && services.Player != nullptr) {
          TPlayContent content;
          content.Kind = 1;
          content.Source = 5;
          content.Mode = 1;
          content.Argument = row->Id;
          services.Player->PlayContent(content);
        }
      });
    });
  }

  return ExecGridPicker(services.Session, *dialog, *column, *tabs, TPickedLink::Program, 1);
}

std::optional<TPickedLink> PickStation(QWidget* parent, const TPageServices& services) {
  std::unique_ptr<QDialog> dialog(NewPicker(parent, "推荐电台", 600, 420));
  auto* column = new QVBoxLayout(dialog.get());
  auto* tabs = new QTabWidget(dialog.get());
  column->addWidget(tabs, 1);
  const QStringList headers{Text("电台名称"), Text("电台ID"), Text("电台长昵称"), Text("人气"), Text(""),
                            Text(""),         Text("")};
  auto* favourTab = new QWidget(tabs);
  auto* favourColumn = new QVBoxLayout(favourTab);
  // The favourites tab has no filling of its own.
  favourColumn->addWidget(new TPickerGrid(favourTab, headers, kStationGridRows));
  tabs->addTab(favourTab, Text("我收藏的电台"));
  auto* searchTab = new QWidget(tabs);
  auto* searchColumn = new QVBoxLayout(searchTab);
  static const char* const kKinds[4] = {"按电台编号", "按电台名称", "按电台长昵称", "按电台长编号"};
  TSearchRow search = AddSearchRow(searchTab, searchColumn, kKinds);
  auto* AppointStationVirtualDrawTree = new TPickerGrid(searchTab, headers, kStationGridRows);
  searchColumn->addWidget(AppointStationVirtualDrawTree, 1);
  tabs->addTab(searchTab, Text("指定电台"));
  auto runSearch = [&] {
    const std::string query = TrimText(QStringToGbk(search.QueryEdit->text()));
    if (query.empty()) {
      Tell(services.Session, dialog.get(), "请输入查询条件！");
      return;
    }
    TCustomCommAgent* agent = services.Session.Agent;
    if (agent == nullptr) return;
    TStationInfoList stations;
    agent->GetStations(SessionUser(services.Session).Id, StationSearchFilter(search.Kind(), query), 0, stations, true,
                       20, 0, "0");
    std::vector<TPickerGrid::TRow> rows;
    for (const auto& station : stations) {
      rows.push_back({station->Id,
                      station->Name,
                      {GbkToQString(station->Name), GbkToQString(station->Id), GbkToQString(station->OwnerName),
                       QString::number(station->Number), Text("播放"), Text("评论"), Text("查看")}});
    }
    AppointStationVirtualDrawTree->Fill(rows);
  };
  QObject::connect(search.SearchButton, &QPushButton::clicked, dialog.get(), [&] { GuardEvent(runSearch); });
  QObject::connect(search.QueryEdit, &QLineEdit::returnPressed, dialog.get(), [&] { GuardEvent(runSearch); });
  return ExecGridPicker(services.Session, *dialog, *column, *tabs, TPickedLink::Station, 0);
}

}  // namespace yoxa
