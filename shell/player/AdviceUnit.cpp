/*
 * Builds the song-report dialog and turns its ticks and memo into the two strings the service
 * takes. The constructor lays out one box per caption, a memo and a submit button; a click on the
 * button gathers the ticks, has BuildSongReport encode them and hands the result to the agent.
 * Text is UTF-8 in the source and Unicode in the widgets, but GBK once it goes into a report.
 */
#include "shell/player/AdviceUnit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

namespace {

// The index here is at once the place in Flags, the slot in CheckBoxes and the grid cell, so a
// reordering changes what the service receives.
constexpr const char* kReasonCaptions[kReportReasons] = {"歌曲名称错了", "歌手名称错了",       "歌曲信息忘了",
                                                         "专辑图片错了", "我听歌曲时断时续",   "歌曲质量有问题",
                                                         "歌曲不全了",   "这首歌不是这个专辑", "专辑名称错了"};

}  // namespace

// With boxes 0 and 2 ticked, Flags is "101000000" and Text starts with captions 0 and 2 joined by
// a comma. With no tick, Text starts at the "\r". The memo must already be GBK, as it is appended
// unconverted.
TSongReport BuildSongReport(const std::array<bool, kReportReasons>& ticked, const std::string& memo) {
  TSongReport report;
  std::string reasons;
  for (int i = 0; i < kReportReasons; ++i) {
    report.Flags += ticked[static_cast<size_t>(i)] ? '1' : '0';
    if (!ticked[static_cast<size_t>(i)]) continue;
    if (!reasons.empty()) reasons += ",";
    reasons += Utf8ToGbk(kReasonCaptions[i]);
  }
  report.Text = reasons + "\r" + Utf8ToGbk("我的建议：") + memo;
  return report;
}

TAdviceForm::TAdviceForm(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent, const TUserInfo* user,
                         std::function<void(const std::string& text)> showMessage)
    : TSongRequestDialog("TAdviceForm", song, owner, agent, user, std::move(showMessage)) {
  setWindowTitle(QString::fromUtf8("你对歌曲 < ") + GbkToQString(song.Name) + QString::fromUtf8(" > 的建议："));
  setFont(SkinFont(12));
  auto* grid = new QGridLayout;
  for (int i = 0; i < kReportReasons; ++i) {
    CheckBoxes[static_cast<size_t>(i)] = new QCheckBox(QString::fromUtf8(kReasonCaptions[i]), this);
    // Three boxes to a row: index 5 goes to row 1, column 2.
    grid->addWidget(CheckBoxes[static_cast<size_t>(i)], i / 3, i % 3);
  }
  MsgMemo = new QTextEdit(this);
  auto* submit = new QPushButton(QString::fromUtf8("提　交"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(new QLabel(QString::fromUtf8("我的建议"), this));
  layout->addWidget(MsgMemo);
  layout->addWidget(submit, 0, Qt::AlignRight);
  connect(submit, &QPushButton::clicked, this, [this] { GuardEvent([this] { OKBitBtnClick(); }); });
}

void TAdviceForm::OKBitBtnClick() {
  const QString memo = MsgMemo->toPlainText();
  // Ticks alone are not enough. The trimming serves the test only; the memo is sent with its
  // spaces as typed.
  if (memo.trimmed().isEmpty()) {
    Tell(Utf8ToGbk("请填写举报内容！"));
    return;
  }
  std::array<bool, kReportReasons> ticked{};
  for (int i = 0; i < kReportReasons; ++i)
    ticked[static_cast<size_t>(i)] = CheckBoxes[static_cast<size_t>(i)]->isChecked();
  const TSongReport report = BuildSongReport(ticked, QStringToGbk(memo));
  try {
    // Without an agent nothing is sent, yet the dialog closes just as after a report.
    if (Agent_) Agent_->ReportSong(UserId_, Song_.Id, report.Flags, report.Text);
  } catch (...) {
    // A report that does not arrive is not worth a message to the user.
  }
  accept();
}

void ShowReportDialog(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent, const TUserInfo* user) {
  TAdviceForm form(song, owner, agent, user);
  form.exec();
}

}  // namespace yoxa
