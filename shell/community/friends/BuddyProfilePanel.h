#pragma once
// The friends page's profile panel: the focused buddy's (or the user's own)
// picture and profile labels, the grid of his programs and the grid of their
// comments, and what a click on a program's or a comment's link does. It
// shows what the info store holds; fetching profiles is the page's.
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "shell/community/friends/BuddyDetail.h"
#include "shell/pages/PageServices.h"

class QLabel;
class QScrollBar;

namespace yoxa {

class TVirtualTree;

// Where the panel's links go outside the client.
struct TBuddyProfileLinks {
  // Opens a web address outside the client; null: the default browser.
  std::function<void(const std::string& address)> OpenUrl;
  // The comment pages' host (no trailing '/'); empty: the built-in update host.
  std::string CommentHostUrl;
};

class TBuddyProfilePanel final : public QWidget {
 public:
  TBuddyProfilePanel(const TPageServices& services, TBuddyProfileLinks links, QWidget* parent = nullptr);

  // The node's profile as the stores hold it (a buddy, or the own profile
  // entry with the user's own picture), after clearing the panel.
  void ShowBuddy(const TCommonNodeData& node, const TBuddyStores& stores, const TUserInfo& ownUser);
  void ShowDetailView(const TBuddyDetailView& view);
  // Empty labels, filler rows and the default picture; the update note hidden.
  void Clear();
  void ShowPicture(const QImage& picture);
  void ShowComments(std::vector<TProgramComment> rows);
  // Filler comment rows to the grid's height (again after a resize).
  void PadCommentRows();
  // The note that the shown profile is being fetched again.
  void ShowUpdating(bool updating);
  void ProgramCellClicked(int row, int column);
  void CommentCellClicked(int row, int column);

  QLabel* BuddyImage = nullptr;
  QLabel* UpdateHintLabel = nullptr;
  QLabel* IDLabel = nullptr;
  QLabel* NickNameLabel = nullptr;
  QLabel* GenderLabel = nullptr;
  QLabel* CityLabel = nullptr;
  QLabel* EMailLabel = nullptr;
  QLabel* BirthdayLabel = nullptr;
  QLabel* StatureLabel = nullptr;
  QLabel* AvoirdupoisLabel = nullptr;
  QLabel* BloodTypeLabel = nullptr;
  QLabel* FavorMusicLabel = nullptr;
  QLabel* FavorActorLabel = nullptr;
  QLabel* IntroLabel = nullptr;
  TVirtualTree* BuddyProgramVDT = nullptr;
  QScrollBar* BuddyProgramSkinScrollBar = nullptr;
  TVirtualTree* ProgramCommentVDT = nullptr;
  QScrollBar* CommentTreeBar = nullptr;

 private:
  QWidget* BuildLabels();
  void BuildProgramGrid();
  void BuildCommentGrid();
  void OpenOutside(const std::string& address);

  TPageServices Services_;
  TBuddyProfileLinks Links_;
  std::vector<TProgramComment> CommentRows_;
  std::vector<TBuddyProgramRow> ProgramRows_;
};

}  // namespace yoxa
