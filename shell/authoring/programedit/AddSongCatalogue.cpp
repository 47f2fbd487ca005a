// Tabs 0 "从所有歌曲" and 1 "从音乐收藏" of the song picker: songs found in
// the catalogue (by name, singer or album, or the service's hot songs) and
// in the user's collection and song lists.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/Filter.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/programedit/AddSongUnit.h"
#include "shell/authoring/programedit/ProgramEditRules.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"

namespace yoxa {
namespace {

constexpr int32_t kCataloguePageSize = 1001;
constexpr std::size_t kCatalogueShown = 1000;
constexpr int32_t kCollectionPageSize = 100000;
constexpr const char* kFieldOfKind[] = {"SongName", "Singer", "AlbumName"};

// A node of the collection's tree: a song list with its ids ("1" the collection).
struct TSongListNode {
  std::string ListId;
  std::string Name;
  std::string SongIds;
};

int SortColumnOfKind(int kind) { return kind == 1 ? 2 : kind == 2 ? 3 : 1; }

}  // namespace

void TAddSongForm::AllSongSearchButtonClick() {
  SearchHintLabel->hide();
  const int kind = std::clamp(AllSongKindComboBox->currentIndex(), 0, 2);
  const std::string text = QStringToGbk(AllSongContentEdit->text());
  if (text.empty()) {
    Ask(Utf8ToGbk("请输入查询条件"), 48);
    AllSongContentEdit->setFocus();
    return;
  }
  HotSongRadioBox->setChecked(false);
  yoxa::ShowWaitHint(Utf8ToGbk("正在搜索歌曲信息，请稍候..."), true);
  std::vector<TSongInfo> songs;
  if (const auto catalogue = SongDataBase.Get()) {
    TSongDataArray found;
    catalogue->QuerySongs({TFilter{{kFieldOfKind[kind], text}, kFilterContains}}, kCataloguePageSize, found);
    for (const TSongData& data : found) {
      if (songs.size() >= kCatalogueShown) break;
      songs.push_back(SongInfoFromSongData(data));
    }
  }
  FillSongGrid(AllSongLibGrid, std::move(songs));
  SortSongGrid(AllSongLibGrid, SortColumnOfKind(kind), true);
  yoxa::CloseWaitHint();
}

void TAddSongForm::HotSongRadioBoxClick() {
  SearchHintLabel->hide();
  AllSongLibGrid->Clear();
  if (HotSongIds.empty()) {
    yoxa::ShowWaitHint(Utf8ToGbk("正在载入热门歌曲信息，请稍候..."), true);
    std::string status;
    try {
      Agent().GetHotSongs(HotSongIds, status);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "hot songs: %s\n", error.what());
    }
    yoxa::CloseWaitHint();
  }
  std::vector<TSongInfo> songs;
  for (const std::string& id : SplitSongIds(HotSongIds)) {
    if (ClassifySongId(id) != TSongIdKind::Catalogue) continue;
    if (std::optional<TSongInfo> song = SongForId(id)) songs.push_back(std::move(*song));
  }
  FillSongGrid(AllSongLibGrid, std::move(songs));
}

void TAddSongForm::MySongSearchButtonClick() {
  const int kind = std::clamp(MySongKindComboBox->currentIndex(), 0, 2);
  const std::string text = QStringToGbk(MySongContentEdit->text());
  if (text.empty()) {
    Ask(Utf8ToGbk("请输入查询条件"), 48);
    MySongContentEdit->setFocus();
    return;
  }
  std::vector<TSongInfo> songs;
  if (const auto collection = MySongDataBase.Get()) {
    TSongDataArray found;
    collection->QuerySongs({TFilter{{kFieldOfKind[kind], text}, kFilterContains}}, kCollectionPageSize, found);
    for (const TSongData& data : found) songs.push_back(SongInfoFromSongData(data));
  }
  FillSongGrid(MySongLibGrid, std::move(songs));
  SortSongGrid(MySongLibGrid, SortColumnOfKind(kind), true);
}

void TAddSongForm::ShowCollectionList() {
  if (SongSortTree->RootNodeCount() == 0) {
    // The collection and the user's top-level song lists.
    SongSortTree->OnGetText = [](TVirtualNode* node, int) {
      const auto* data = GetNodeData<TSongListNode>(node);
      return data ? GbkToQString(data->Name) : QString();
    };
    std::vector<TSongListNode> lists{{"1", Utf8ToGbk("我的音乐收藏"), std::string()}};
    {
      std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
      if (const auto store = SongStructInfoManager.Get()) {
        for (TCommonInfoNode* node = store->GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
          const std::string id = node->GetId();
          if (node->GetAttr("Name").empty() || ClassifySongId(id) != TSongIdKind::Catalogue || std::stoi(id) <= 1) {
            continue;
          }
          lists.push_back({id, node->GetAttr("Name"), node->GetAttr("SongList")});
        }
      }
    }
    const QSignalBlocker block(SongSortTree);
    for (TSongListNode& list : lists) SongSortTree->AddChild(nullptr, std::move(list));
    TVirtualNode* first = SongSortTree->GetFirst();
    auto handler = SongSortTree->OnFocusChanged;
    SongSortTree->OnFocusChanged = nullptr;
    SongSortTree->SetFocusedNode(first);
    SongSortTree->SetSelected(first, true);
    SongSortTree->OnFocusChanged = handler;
  }
  const auto* list = GetNodeData<TSongListNode>(SongSortTree->FocusedNode());
  std::vector<TSongInfo> songs;
  const auto collection = MySongDataBase.Get();
  if (list != nullptr && collection) {
    if (list->ListId == "1") {
      TSongDataArray found;
      collection->QuerySongs({}, kCollectionPageSize, found);
      for (const TSongData& data : found) songs.push_back(SongInfoFromSongData(data));
    } else {
      for (const std::string& id : SplitSongIds(list->SongIds)) {
        TSongData data;
        if (ClassifySongId(id) == TSongIdKind::Catalogue && collection->GetSong(std::stoi(id), data, true) >= 0) {
          songs.push_back(SongInfoFromSongData(data));
        }
      }
    }
  }
  FillSongGrid(MySongLibGrid, std::move(songs));
  SortSongGrid(MySongLibGrid, 1, true);
}

}  // namespace yoxa
