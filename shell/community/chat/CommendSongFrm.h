#pragma once
// "推荐歌曲": the song a chat message recommends. Three tabs: the user's
// collection and his song lists ("我的收藏"), the songs of his own programs
// ("我的节目") and a search of the whole catalogue ("查看推荐歌单"). Each
// grid plays a song, adds it to the player or to the collection; OK picks
// the focused song of the tab shown as a song link.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "shell/community/chat/LinkPickers.h"
#include "shell/pages/PageServices.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace yoxa {

class TSongGrid;
class TspSkinButton;

class TCommendSongForm final : public QDialog {
 public:
  TCommendSongForm(QWidget* parent, const TPageServices& services);

  // The choice of the first tab: 0 the whole collection, then the lists.
  void FillFavorList(int index);
  // The songs of the chosen own program (its song list, asked once a login).
  void FillProgramSongs(int index);
  // The catalogue songs whose name, singer or album (by the kind chosen)
  // hold the query: at most a page of 1,000.
  void Search();
  // "播放", "加入播放器" and "收藏" of the grid's focused song.
  void IconClick(TSongGrid* grid, int column);
  void OKButtonClick();
  std::optional<TPickedLink> Picked;

  QTabWidget* Tabs = nullptr;
  QComboBox* MyFavorListComboBox = nullptr;
  TSongGrid* MyFavorSongGrid = nullptr;
  TspSkinButton* LookButton = nullptr;
  QComboBox* MyProgramComboBox = nullptr;
  TSongGrid* MyProgramSongGrid = nullptr;
  QLineEdit* QueryEdit = nullptr;
  QRadioButton* SearchKinds[3] = {};
  QPushButton* SearchButton = nullptr;
  TSongGrid* SearchSongGrid = nullptr;
  // Under the search grid: "没有找到符合条件的歌曲" or the number found.
  QLabel* SearchResultLabel = nullptr;

  // Id and name of each entry of the two choices, in their order.
  const std::vector<std::pair<std::string, std::string>>& FavorLists() const { return FavorLists_; }
  const std::vector<std::pair<std::string, std::string>>& OwnPrograms() const { return OwnPrograms_; }

 private:
  TSongGrid* CurrentGrid() const;
  TSongGrid* MakeGrid(QWidget* tab, QVBoxLayout* column);
  void FillGrid(TSongGrid* grid, std::vector<TSongInfo> songs);
  TPageServices Services_;
  std::vector<std::pair<std::string, std::string>> FavorLists_;
  std::vector<std::pair<std::string, std::string>> OwnPrograms_;
};

// Shows the song picker modally over parent; nullopt when it was not left with OK.
std::optional<TPickedLink> PickSong(QWidget* parent, const TPageServices& services);

}  // namespace yoxa
