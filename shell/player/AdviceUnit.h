#pragma once
// The song-report dialog: what is wrong with a song's data or sound goes to
// the service (request 203).
#include <array>
#include <string>

#include "shell/player/SongRequestDialog.h"

class QCheckBox;
class QTextEdit;

namespace yoxa {

class TCustomCommAgent;

inline constexpr int kReportReasons = 9;

// The flags ("1" a ticked box, CheckBox1 first) and the text: the ticked
// boxes' captions joined by ",", "\r", "我的建议：" and the memo. GBK.
struct TSongReport {
  std::string Flags;
  std::string Text;
};
TSongReport BuildSongReport(const std::array<bool, kReportReasons>& ticked, const std::string& memo);

class TAdviceForm final : public TSongRequestDialog {
 public:
  // The report goes through agent (null: nowhere) for user (null: a guest
  // without an id).
  TAdviceForm(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent, const TUserInfo* user,
              std::function<void(const std::string& text)> showMessage = nullptr);

  std::array<QCheckBox*, kReportReasons> CheckBoxes{};
  QTextEdit* MsgMemo = nullptr;

  // Submit: an empty memo is refused with its message; else the report is
  // sent (its failures stay silent) and the dialog closes.
  void OKBitBtnClick();
};

void ShowReportDialog(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent, const TUserInfo* user);

}  // namespace yoxa
