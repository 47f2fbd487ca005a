// The favourites branch of the page: the station and program nodes, their
// views, the fetch jobs on the page's own job thread and the pictures.
#include <QLabel>
#include <QStackedWidget>

#include "platform/QtText.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/stores/UserLists.h"
#include "shell/collection/mymusic/FavoriteDetails.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

// Shows the user's favourite stations and programs: nodes come from the stored favourite lists,
// and the views are painted from the stored details. Choosing a node paints what is stored at
// once, then queues fetches on PageJobThread, each followed by a show job that reads the stores
// again. Picture requests follow the same pattern, a download job and then a job that puts the
// result on the page. Those follow-up jobs check Alive_ first and find their node or slot again by
// id, because either may have gone or changed in the meantime. PicturesRequested_ and PictureRing
// keep a picture from being asked for twice.
inline namespace mymusic {
namespace {

constexpr int kSlotPictureSide = 120;

// Gives an empty string for a null list, an index past the end or an entry that is not a string,
// so the jobs can read their parameters without checks of their own.
std::string ParamText(const TParams& params, size_t index) {
  if (!params || params->size() <= index) return {};
  const std::string* text = std::get_if<std::string>(&(*params)[index]);
  return text ? *text : std::string();
}

// Entry 0 is the id without its letter prefix and entry 1 the name; the show methods and the fetch
// jobs read them by these positions.
TParams ShowParams(const std::string& id, const std::string& name) {
  TParams params = NewParams();
  params->push_back(id);
  params->push_back(name);
  return params;
}

// The cast matters for GBK text: where char is signed, bytes above 0x7F are negative and would
// count as blank without it. An empty string is blank too, since all_of holds on an empty range.
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

// Walks the whole tree, so the result also holds the id of a branch node that carries the type
// itself.
std::set<std::string> TMyMusicForm::NodeIds(uint8_t nodeType) const {
  std::set<std::string> ids;
  for (TVirtualNode* node = SongSortTree->GetFirst(); node != nullptr; node = SongSortTree->GetNext(node)) {
    if (const THisInfo* info = Info(node); info != nullptr && info->NodeType == nodeType) ids.insert(info->Id);
  }
  return ids;
}

// Adds only the stations the tree does not show yet, so it can run again after the list has
// changed; nodes already there keep their name, picture and fetch state. It removes no node.
void TMyMusicForm::LoadFavoriteStations() {
  TVirtualNode* branch = NodeById(kFavoriteStationsBranchId, kFavoriteStationsNode);
  if (branch == nullptr) return;
  std::set<std::string> shown = NodeIds(kFavoriteStationsNode);
  for (const TFavoriteEntry& entry : ReadFavorites(kFavoriteStationsFile, "s", DataPath())) {
    // The insert is test and record in one: an id that stands twice in the file still makes a
    // single node.
    if (!shown.insert(entry.Id).second) continue;
    THisInfo info;
    info.Id = entry.Id;
    // A favourite stored without a name is shown by its prefixed id until RefreshNodeName finds a
    // better one in the details.
    info.Name = IsBlank(entry.Name) ? entry.Id : entry.Name;
    // Level 3 marks a favourite itself; ShowFavoriteNode and DeleteItemClick pass over other
    // levels, which keeps the branch node out of both.
    info.Level = 3;
    info.NodeType = kFavoriteStationsNode;
    info.NeedsFetch = true;
    AddNode(branch, std::move(info));
  }
  SongSortTree->SetExpanded(branch, true);
}

// Works as LoadFavoriteStations does, with one addition: a program that is already in the tree and
// has the focus is shown again.
void TMyMusicForm::LoadFavoritePrograms() {
  TVirtualNode* branch = NodeById(kFavoriteProgramsBranchId, kFavoriteProgramsNode);
  if (branch == nullptr) return;
  std::set<std::string> shown = NodeIds(kFavoriteProgramsNode);
  for (const TFavoriteEntry& entry : ReadFavorites(kFavoriteProgramsFile, "p", DataPath())) {
    if (!shown.insert(entry.Id).second) {
      // A favourite program on show is shown again with what is stored now.
      TVirtualNode* focused = SongSortTree->FocusedNode();
      const THisInfo* info = Info(focused);
      if (info != nullptr && info->NodeType == kFavoriteProgramsNode && info->Id == entry.Id) {
        // The focus has not moved, so the change handler is called by hand.
        SongSortTreeChange(SongSortTree, focused);
      }
      continue;
    }
    THisInfo info;
    info.Id = entry.Id;
    info.Name = IsBlank(entry.Name) ? entry.Id : entry.Name;
    info.Level = 3;
    info.NodeType = kFavoriteProgramsNode;
    info.NeedsFetch = true;
    AddNode(branch, std::move(info));
  }
  SongSortTree->SetExpanded(branch, true);
}

// The node must have a record, as it is used here without a null test. A branch node only switches
// the tab; a favourite is painted from the stores first, so the view has content while the fetch
// is still waiting.
void TMyMusicForm::ShowFavoriteNode(TVirtualNode* node) {
  THisInfo* info = Info(node);
  const bool program = info->NodeType == kFavoriteProgramsNode;
  DistributPageControl->setCurrentWidget(program ? ProgramTabSheet : StationTabSheet);
  if (info->Level != 3 || info->Id.empty()) return;
  // Drops the prefix letter, "p205" becoming "205", because the stores and the service are asked
  // by the bare id; the show methods put the letter back to compare with the node. The empty test
  // above is needed, since substr(1) throws on an empty string.
  const TParams params = ShowParams(info->Id.substr(1), info->Name);
  if (program) {
    ShowFavoriteProgram(params);
  } else {
    ShowFavoriteStation(params);
  }
  if (info->NeedsFetch) QueueFavoriteFetch(node);
}

// Queues details, show, song or program list, show, in that order, so the texts can appear before
// the longer list has arrived. The fetches hand nothing to the shows directly: they write the
// stores, and each show reads them again.
void TMyMusicForm::QueueFavoriteFetch(TVirtualNode* node) {
  THisInfo* info = Info(node);
  const bool program = info->NodeType == kFavoriteProgramsNode;
  const std::string id = info->Id.substr(1);
  const TParams params = ShowParams(id, info->Name);
  // Taken by value now, so the fetch jobs never touch the page, which may be gone by the time they
  // run.
  const TFavoriteContext context{Agent(), UserId(), DataPath()};
  std::weak_ptr<bool> alive = Alive_;
  // The page may be destroyed while the job waits; the weak pointer and its flag are tested before
  // any member is used.
  const auto show = [this, alive, program](const TParams& shown) {
    if (auto living = alive.lock(); !living || !*living) return;
    if (program) {
      ShowFavoriteProgram(shown);
    } else {
      ShowFavoriteStation(shown);
    }
  };
  const auto fetchDetails = [context, program](const TParams& asked) {
    if (program) {
      FetchFavoriteProgram(context, ParamText(asked, 0));
    } else {
      FetchFavoriteStation(context, ParamText(asked, 0));
    }
  };
  const auto fetchList = [context, program](const TParams& asked) {
    if (program) {
      FetchFavoriteProgramSongs(context, ParamText(asked, 0));
    } else {
      FetchStationPrograms(context, ParamText(asked, 0));
    }
  };
  // The favourite counts as fetched only once all four jobs are in the ring: a
  // full ring drops them, and the next choice of the node asks again.
  const bool queued = PageJobThread->AddJob(params, false, fetchDetails) && PageJobThread->AddJob(params, true, show) &&
                      PageJobThread->AddJob(params, false, fetchList) && PageJobThread->AddJob(params, true, show);
  // The chain of && stops at the first job refused. Jobs accepted before it still run, but
  // NeedsFetch stays set and the next choice queues all four again.
  if (queued) info->NeedsFetch = false;
}

// Takes the prefixed id and touches the focused node only; a name that arrives for another node is
// left for when that node is shown. An unchanged name returns early and saves the repaint.
void TMyMusicForm::RefreshNodeName(const std::string& nodeId, const std::string& name) {
  TVirtualNode* focused = SongSortTree->FocusedNode();
  THisInfo* info = Info(focused);
  if (info == nullptr || info->Id != nodeId) return;
  const std::string shown = IsBlank(name) ? nodeId : name;
  if (info->Name == shown) return;
  info->Name = shown;
  SongSortTree->InvalidateNode(focused);
  // The breadcrumb names the node as the tree does, not as it was when chosen.
  UpdateBreadcrumb();
}

// Also runs from queued jobs, when the user may have moved on, so it does nothing unless the
// program asked for is still the focused node.
void TMyMusicForm::ShowFavoriteProgram(const TParams& params) {
  const std::string id = ParamText(params, 0);
  const std::string nodeId = "p" + id;
  TVirtualNode* focused = SongSortTree->FocusedNode();
  THisInfo* info = Info(focused);
  if (info == nullptr || info->Id != nodeId || info->NodeType != kFavoriteProgramsNode) return;
  // Cleared before the store is read, so nothing of the program shown before remains when this one
  // has no stored details.
  ClearProgramView();
  ProgramIDLable->setText(GbkToQString(id));
  // The tree's name serves until the stored one is read; without stored details it is all the view
  // has besides the id.
  ProgramNameLabel->setText(GbkToQString(ParamText(params, 1)));
  const TFavoriteProgramDetails details = ReadFavoriteProgramDetails(DataPath(), id);
  if (details.Found) {
    RefreshNodeName(nodeId, details.Name);
    ProgramNameLabel->setText(GbkToQString(details.Name));
    IntroduceLabel->setText(GbkToQString(details.Description));
    DJIDLabel->setText(GbkToQString(details.DJId));
    DJNameLabel->setText(GbkToQString(details.DJName));
    KindLabel->setText(GbkToQString(details.Kind));
    BeginDateLabel->setText(GbkToQString(details.BeginDate));
    // Picture has three states: null means none has come yet, an empty picture means the request
    // brought nothing and the default is drawn, and the rest are drawn as they are. Only the null
    // state leads to a request, which ends the cycle when the picture job calls this method again.
    if (info->Picture) {
      DrawPictureInto(ProgramPic, info->Picture->Empty() ? DefaultProgramBitmap : TPictureRef(info->Picture));
    } else if (!details.PicUrl.empty()) {
      QueueFavoritePicture(nodeId, kFavoriteProgramsNode, details.PicUrl, false);
    }
    for (const auto& song : details.Songs) AddSongRow(ProgramSongGrid, *song);
  }
  // Runs without stored details as well, so that a cleared grid still gets its filler rows.
  FillUpSongGrid(ProgramSongGrid);
}

// The station counterpart of ShowFavoriteProgram, with the same focus test and picture states; its
// list goes into the slots of ProgramPanel instead of a grid.
void TMyMusicForm::ShowFavoriteStation(const TParams& params) {
  const std::string id = ParamText(params, 0);
  const std::string nodeId = "s" + id;
  TVirtualNode* focused = SongSortTree->FocusedNode();
  THisInfo* info = Info(focused);
  if (info == nullptr || info->Id != nodeId || info->NodeType != kFavoriteStationsNode) return;
  ClearStationView();
  StationIDLable->setText(GbkToQString(id));
  StationNameLabel->setText(GbkToQString(ParamText(params, 1)));
  const TFavoriteStationDetails details = ReadFavoriteStationDetails(DataPath(), id);
  if (!details.Found) return;
  RefreshNodeName(nodeId, details.Name);
  StationNameLabel->setText(GbkToQString(details.Name));
  StationIntroduceLabel->setText(GbkToQString(details.Description));
  OwnerIDLabel->setText(GbkToQString(details.OwnerId));
  OwnerNickLabel->setText(GbkToQString(details.OwnerName));
  StationBeginDateLabel->setText(GbkToQString(details.BeginDate));
  StationKindLabel->setText(GbkToQString(details.Kind));
  if (info->Picture) {
    DrawPictureInto(CurStationImage, info->Picture->Empty() ? DefaultStationBitmap : TPictureRef(info->Picture));
  } else if (!details.PicUrl.empty()) {
    QueueFavoritePicture(nodeId, kFavoriteStationsNode, details.PicUrl, true);
  }
  for (const auto& program : details.Programs) {
    TProgramInfo record = *program;
    TPictureRef cached;
    // The ring may hold an id whose picture has not come, or never will. Such a slot gets the
    // default picture here, and the one-argument test below keeps it from being queued again.
    if (PictureRing.FindCachedPicture(record.Id, &cached) && cached) {
      // Each slot gets its own copy, so the ring's picture is not shared with the panel.
      record.Picture = ClonePicture(cached);
    } else {
      record.Picture = DefaultProgramBitmap ? ClonePicture(DefaultProgramBitmap) : NewPicture();
      if (!PictureRing.FindCachedPicture(record.Id)) QueueSlotPicture(record.Id, record.PictureUrl);
    }
    if (ProgramPanel) ProgramPanel->PlaceProgram(record);
  }
}

// The first job downloads into a shared holder, the second puts the result on the node and shows
// the favourite again. nodeId carries its prefix here, unlike the ids the show methods take.
void TMyMusicForm::QueueFavoritePicture(const std::string& nodeId, uint8_t nodeType, const std::string& url,
                                        bool station) {
  if (PicturesRequested_.count(nodeId) > 0) return;
  // Both jobs own the holder, so it outlives this call; queue order has the download write it
  // before the second job reads it. It stays null when there is no picture.
  auto arrived = std::make_shared<TPictureRef>();
  TCustomCommAgent* agent = Services_.Session.SessionlessAgent;
  // Widgets belong to the UI thread, so the size is read here and handed to the download as a
  // value.
  const QSize size = (station ? CurStationImage : ProgramPic)->size();
  const TParams params = ShowParams(nodeId.substr(1), std::string());
  std::weak_ptr<bool> alive = Alive_;
  const bool queued = PageJobThread->AddJob(params, false, [arrived, agent, url, size](const TParams&) {
    *arrived = DownloadScaledPicture(agent, url, size.width(), size.height());
  }) && PageJobThread->AddJob(params, true, [this, alive, arrived, nodeId, nodeType, station](const TParams& shown) {
    if (auto living = alive.lock(); !living || !*living) return;
    // Looked up by id because the node may have been deleted while the picture was on its way; a
    // kept pointer would then dangle.
    TVirtualNode* node = NodeById(nodeId, nodeType);
    THisInfo* info = Info(node);
    if (info == nullptr || info->Picture) return;
    // A picture that could not be had stays blank and is not asked for again.
    info->Picture = *arrived ? *arrived : NewPicture();
    SongSortTree->InvalidateNode(node);
    // The name is taken from the node as it is now, since a fetch may have renamed it after this
    // job was queued.
    TParams again = ShowParams(ParamText(shown, 0), info->Name);
    if (station) {
      ShowFavoriteStation(again);
    } else {
      ShowFavoriteProgram(again);
    }
  });
  // Recorded only when both jobs were accepted; after a refusal the next show asks again.
  // DeleteItemClick takes the id out.
  if (queued) PicturesRequested_.insert(nodeId);
}

// Fetches one program's picture for the panel. The result is stored in the ring by program id, so
// it is found again when another station lists the same program.
void TMyMusicForm::QueueSlotPicture(const std::string& programId, const std::string& url) {
  if (url.empty()) {
    PictureRing.Reserve(programId);  // nothing to fetch: the default picture stays
    return;
  }
  auto arrived = std::make_shared<TPictureRef>();
  TCustomCommAgent* agent = Services_.Session.SessionlessAgent;
  std::weak_ptr<bool> alive = Alive_;
  const TParams params = ShowParams(programId, url);
  const bool queued = PageJobThread->AddJob(params, false, [arrived, agent, url](const TParams&) {
    *arrived = DownloadScaledPicture(agent, url, kSlotPictureSide, kSlotPictureSide);
  }) && PageJobThread->AddJob(params, true, [this, alive, arrived, programId](const TParams&) {
    if (auto living = alive.lock(); !living || !*living) return;
    if (PictureRing.Store(programId, *arrived)) ShowSlotPicture(programId, *arrived);
  });
  // The ring, and its test whether it holds an id, are the UI thread's alone.
  if (queued) PictureRing.Reserve(programId);
}

// The panel may show another station by now, so slots are matched by program id: no match draws
// nothing, and a program in two slots is drawn in both.
void TMyMusicForm::ShowSlotPicture(const std::string& programId, const TPictureRef& picture) {
  if (!ProgramPanel || !picture) return;
  for (const auto& slot : ProgramPanel->Items) {
    if (slot->HasProgram && slot->Program.Id == programId) {
      slot->Program.Picture = ClonePicture(picture);
      slot->DrawPicture(ProgramPanel->DefaultPicture);
    }
  }
}

void TMyMusicForm::ClearProgramView() {
  for (QLabel* label :
       {ProgramIDLable, ProgramNameLabel, IntroduceLabel, DJIDLabel, DJNameLabel, KindLabel, BeginDateLabel}) {
    label->clear();
  }
  ClearGrid(ProgramSongGrid);
  DrawPictureInto(ProgramPic, DefaultProgramBitmap);
}

void TMyMusicForm::ClearStationView() {
  for (QLabel* label : {StationIDLable, StationNameLabel, StationIntroduceLabel, OwnerIDLabel, OwnerNickLabel,
                        StationBeginDateLabel, StationKindLabel}) {
    label->clear();
  }
  if (ProgramPanel) ProgramPanel->ClearSlots();
  DrawPictureInto(CurStationImage, DefaultStationBitmap);
}

// Removes the focused favourite from its stored list, then from the tree, then empties its view.
// Other node types and the branches themselves are ignored.
void TMyMusicForm::DeleteItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  THisInfo* info = Info(node);
  if (info == nullptr || info->Level != 3) return;
  // Copied out because DeleteNode frees the record info points to, while the type is still needed
  // afterwards to pick the view to clear.
  const uint8_t nodeType = info->NodeType;
  if (nodeType != kFavoriteStationsNode && nodeType != kFavoriteProgramsNode) return;
  const bool station = nodeType == kFavoriteStationsNode;
  // The details fetched stay in "FPD.dat" / "FSD.dat" for when it comes back.
  RemoveFavorite(station ? kFavoriteStationsFile : kFavoriteProgramsFile, info->Id, DataPath());
  // The picture goes with the node: a favourite added back in this login is a
  // new node without one, and fetches it again.
  PicturesRequested_.erase(info->Id);
  // Held only around the deletion, so the focus change it causes is not taken for a choice by the
  // user; the view is cleared by hand below.
  SuppressTreeChange_ = true;
  SongSortTree->DeleteNode(node);
  SuppressTreeChange_ = false;
  if (station) {
    for (QLabel* label : {StationIDLable, StationNameLabel, StationIntroduceLabel, OwnerIDLabel, OwnerNickLabel,
                          StationBeginDateLabel, StationKindLabel}) {
      label->clear();
    }
    if (ProgramPanel) ProgramPanel->ClearSlots();
  } else {
    ClearGrid(ProgramSongGrid);
    for (QLabel* label : {IntroduceLabel, DJIDLabel, BeginDateLabel, ProgramIDLable, ProgramNameLabel, KindLabel}) {
      label->clear();
    }
  }
}

void TMyMusicForm::ProgramImageDblClick(int32_t order) {
  if (!ProgramPanel) return;
  // The slot is selected first, because CurrentProgram is read right after it. A slot without a
  // program leaves the id empty and nothing is played.
  ProgramPanel->SelectSlot(order);
  if (ProgramPanel->CurrentProgram.Id.empty() || !Services_.Player) return;
  TPlayContent content;
  content.Kind = 1;
  content.Source = 5;
  content.Mode = 2;
  content.Argument = ProgramPanel->CurrentProgram.Id;
  Services_.Player->PlayContent(content);
}

void TMyMusicForm::ProgramNameLabelClick(int32_t order) {
  if (ProgramPanel) ProgramPanel->ShowSlotProgramDetail(order);
}

void TMyMusicForm::ProgramDJLabelClick(int32_t order) {
  if (ProgramPanel) ProgramPanel->ShowSlotDjProfile(order);
}

}  // namespace mymusic
}  // namespace yoxa
