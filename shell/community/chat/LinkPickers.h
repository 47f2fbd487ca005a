#pragma once
// The link pickers of the chat window: what a chat message recommends or
// invites to, each a small modal dialog giving a link in the chat's text
// format and a name: TSynchroForm (listen along), TCommendProgramForm (a
// program), TCommendStaForm (a station) and TCommendSongForm (a song,
// CommendSongFrm.h).
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageServices.h"

class QComboBox;
class QHBoxLayout;
class QVBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QWidget;

namespace yoxa {

class TCommonInfoNodeManager;
struct TProgramInfo;
struct TStationInfo;

struct TPickedLink {
  enum TKind : uint8_t { Program, Station, PlayingProgram, PlayingSong, Song };
  TKind Kind = Program;
  std::string Id;
  std::string Name;
  std::string Link;  // "<song>yoxa:N|id</song>"
};

// What the chat window sends and logs for a pick: the message body (ending
// with the link) and the recommendation line of the log.
struct TRecommendationText {
  std::string Body;
  std::string Line;
};
TRecommendationText RecommendationTextOf(const TPickedLink& picked, const std::string& partnerNick);

// The search filters of the pickers: a prefix by what is searched (0 the
// number, 1 the name, 2 the DJ's or owner's nickname, 3 their number) and
// the query in UTF-8.
std::string ProgramSearchFilter(int by, const std::string& gbkQuery);
std::string StationSearchFilter(int by, const std::string& gbkQuery);
// Filler rows (id "blank") that fill a grid up to its minimum.
inline constexpr const char* kFillerRowId = "blank";
inline constexpr int kProgramGridRows = 11;
inline constexpr int kFavorProgramGridRows = 12;
inline constexpr int kStationGridRows = 14;
int FillerRowCount(int rows, int minimum);
// The program ids of the favourites record "p" (children "p" + id), as
// request 160 takes them: "2001,2003".
std::string FavoriteProgramIds(const TCommonInfoNodeManager& favourites);
// The comment list of a program on the service's blog (the host of the
// blog's address, BLOG_URL), for the user: its key is empty.
std::string ProgramCommentListAddress(const std::string& blogUrl, const std::string& programId,
                                      const std::string& userId);

// One row of a picker grid: a program or a station as the grid shows it.
struct TPickerRow {
  std::string Id;  // kFillerRowId for a filler
  std::string Name;
  std::string OwnerId;  // the DJ's or the station owner's user id
  std::string OwnerName;
  std::string Count;  // listeners
  std::string KeyWord;
  bool IsFiller() const { return Id == kFillerRowId; }
};
TPickerRow PickerRowOf(const TProgramInfo& program);
TPickerRow PickerRowOf(const TStationInfo& station);

// The program and station grids: alternating rows, the owner and action
// columns underlined with a hand pointer and a hint, the skin's scroll bar
// beside them, filler rows up to a minimum. A released mouse button over a
// cell of a filled row is the cell's action.
class TPickerGrid final : public TVirtualTree {
 public:
  enum TKind : uint8_t { Programs, Stations };
  TPickerGrid(QWidget* parent, TKind kind, int minimumRows);

  void Fill(const std::vector<TPickerRow>& rows);
  // The focused row unless it is a filler.
  const TPickerRow* Focused() const;
  const TPickerRow* RowAt(int row) const;
  int RowCount() const { return static_cast<int>(Rows_); }
  TKind Kind() const { return Kind_; }
  // The owner column and the first action column ("播放"; "评论" and "查看"
  // follow).
  static constexpr int kOwnerColumn = 2;
  int PlayColumn() const { return Kind_ == Programs ? 5 : 4; }
  // The hint of a column over a filled row, and its width; empty: none.
  std::pair<QString, int> Hint(int column) const;
  // True where the pointer is the hand: an owner or action cell of a filled
  // row, from 4 pixels inside its sides and 4 to 20 pixels below its top.
  bool IsActionPoint(const QPoint& viewportPoint) const;
  QScrollBar* ScrollBar() const { return ScrollBar_; }

  // A cell of a filled row was clicked.
  std::function<void(const TPickerRow& row, int column)> OnCellAction;

  // The grid and its bar side by side, for a tab's layout.
  QWidget* Box() const { return Box_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void DrawPickerCell(QPainter& painter, const TCellPaintInfo& cell);
  bool IsActionColumn(int column) const;
  TKind Kind_;
  int MinimumRows_;
  size_t Rows_ = 0;
  QScrollBar* ScrollBar_ = nullptr;
  QWidget* Box_ = nullptr;
};

// The search row of a picker tab: the query, four kinds and the button.
struct TPickerSearch {
  QLineEdit* QueryEdit = nullptr;
  QRadioButton* Kinds[4] = {};
  QPushButton* SearchButton = nullptr;
  int Kind() const;
};

// "推荐节目": the user's and his buddies' programs, his favourites and a search.
class TCommendProgramForm final : public QDialog {
 public:
  TCommendProgramForm(QWidget* parent, const TPageServices& services);
  // What the cell of a filled row does: "查看" the program's page with
  // "我要收藏", the DJ's profile, "播放" the program, "评论" its comments.
  void CellAction(const TPickerRow& row, int column);
  void Search();
  void OKButtonClick();
  std::optional<TPickedLink> Picked;

  QTabWidget* Tabs = nullptr;
  QComboBox* BuddyListComboBox = nullptr;
  TPickerGrid* BuddyProgramVDT = nullptr;
  TPickerGrid* MyFavorProgramVirtualDrawTree = nullptr;
  TPickerGrid* AppointVirtualDrawTree = nullptr;
  TPickerSearch SearchRow;

 private:
  void FillBuddyPrograms(int index);
  void FillFavourites();
  TPickerGrid* CurrentGrid() const;
  TPageServices Services_;
  std::vector<std::pair<std::string, std::string>> Users_;  // id, nickname
};

// "推荐电台": the user's favourite stations and a station search.
class TCommendStaForm final : public QDialog {
 public:
  TCommendStaForm(QWidget* parent, const TPageServices& services);
  // The owner's profile; "播放" the station; "评论" and "查看" the pages the
  // service keeps under the station's id.
  void CellAction(const TPickerRow& row, int column);
  void Search();
  void OKButtonClick();
  std::optional<TPickedLink> Picked;

  QTabWidget* Tabs = nullptr;
  TPickerGrid* MyFavorStationVirtualDrawTree = nullptr;
  TPickerGrid* AppointStationVirtualDrawTree = nullptr;
  TPickerSearch SearchRow;

 private:
  void FillFavourites();
  TPickerGrid* CurrentGrid() const;
  TPageServices Services_;
};

// The pickers' dialog kit: caption, look and size; a tab with its column;
// the OK and cancel row (cancel rejects); a message box over the picker.
void SetUpPickerDialog(QDialog& dialog, const char* captionUtf8, int width, int height);
QWidget* AddPickerTab(QTabWidget* tabs, const char* captionUtf8, QVBoxLayout*& column);
QHBoxLayout* AddPickerOkCancelRow(QDialog* dialog, QPushButton*& ok);
void TellPickerMessage(const TPageSession& session, QWidget* parent, const char* utf8);

// Each shows its picker modally over parent; nullopt when it was not left with OK.
std::optional<TPickedLink> PickListenAlong(QWidget* parent, const TPageServices& services);
std::optional<TPickedLink> PickProgram(QWidget* parent, const TPageServices& services);
std::optional<TPickedLink> PickStation(QWidget* parent, const TPageServices& services);

}  // namespace yoxa
