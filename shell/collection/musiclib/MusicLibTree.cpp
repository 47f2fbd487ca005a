/*
 * Decides what the song-list tree holds and permits, as functions of their arguments with no state
 * kept between calls. The caller turns the tree's records into nodes, then passes a node, its path
 * or the shown list's id back in to get a yes or no, a menu, a breadcrumb or a message. A drag is
 * judged while it hovers and its drop is judged again on release, so the two rules have to agree
 * on the fixed ids.
 */
#include "shell/collection/musiclib/MusicLibTree.h"

#include "platform/TextCodec.h"
#include "shell/songlists/SongListRules.h"

namespace yoxa {

inline namespace musiclib {
std::vector<THisInfo> TreeListNodes(const TSongListRecords& records) {
  std::vector<THisInfo> nodes = {{std::string(kSearchRootListId), SearchRootName(), "", kListNode},
                                 {std::string(kCollectionListId), CollectionName(), "", kListNode}};
  for (const TSongListRecord& record : CustomSongLists(records)) {
    nodes.push_back({record.Id, record.Name, record.SongList, kListNode});
  }
  return nodes;
}

bool TreeDragAccepted(int source, bool focusedRowIsSong, const THisInfo* target, const std::string& currentListId) {
  if (source != kDragFromResultGrid && source != kDragFromListGrid) return false;
  if (!focusedRowIsSong || target == nullptr || target->Id == kSearchRootListId) return false;
  // Songs from the result grid may go to the collection. Songs from the list grid come out of the
  // collection already, so dropping them there, or on the list they are shown from, would change
  // nothing.
  return source == kDragFromResultGrid || (target->Id != kCollectionListId && target->Id != currentListId);
}

bool TreeDropAccepted(int source, const std::string& listId, const std::string& currentListId) {
  if (source != kDragFromResultGrid && source != kDragFromListGrid) return false;
  if (listId == kSearchRootListId) return false;
  return !(source == kDragFromListGrid && (listId == kCollectionListId || listId == currentListId));
}

std::string DropOnListText(const std::string& listName, int appended) {
  if (appended > 0) {
    return Utf8ToGbk("您已经成功把") + std::to_string(appended) + Utf8ToGbk("首歌拖动到歌单") + listName;
  }
  return Utf8ToGbk("您所拖动的歌曲已经在歌单") + listName;
}

std::string DropOnCollectionText(int added) {
  if (added > 0) return Utf8ToGbk("您已经成功把") + std::to_string(added) + Utf8ToGbk("首歌拖动到我的歌曲库中");
  return Utf8ToGbk("您所选择的歌曲已经在歌曲库中！");
}

TTreeMenu TreeMenuFor(const THisInfo* node) {
  TTreeMenu menu;
  if (node == nullptr) {
    menu.DeleteList = menu.Import = menu.Export = menu.Rename = menu.PlayList = false;
    return menu;
  }
  if (node->Kind != kListNode || node->Id == kCollectionListId || node->Id == kSearchRootListId) {
    menu.Rename = menu.DeleteList = false;
  }
  if (node->Id == kSearchRootListId) menu.Export = menu.Import = menu.PlayList = false;
  if (node->Id == kCollectionListId) menu.PlayList = false;
  return menu;
}

TBreadcrumbPlan BreadcrumbFor(const std::vector<THisInfo>& path) {
  TBreadcrumbPlan plan;
  plan.Captions.push_back(Utf8ToGbk("搜索"));
  plan.Steps.emplace_back();
  if (path.empty()) return plan;
  const int32_t kind = path.back().Kind;
  // Slots are indexed by Kind. A path of kinds 1, 2, 3 gives four captions, with steps at 1 and 2
  // and none at 0 and 3.
  plan.Captions.resize(static_cast<size_t>(kind) + 1);
  plan.Steps.resize(static_cast<size_t>(kind) + 1);
  for (size_t i = 0; i < path.size(); ++i) {
    const THisInfo& node = path[i];
    if (node.Kind < 1 || node.Kind > kind) continue;
    plan.Captions[static_cast<size_t>(node.Kind)] = node.Name;
    if (i + 1 < path.size()) plan.Steps[static_cast<size_t>(node.Kind)] = node;
  }
  return plan;
}

}  // namespace musiclib
}  // namespace yoxa
