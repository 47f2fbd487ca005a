/*
 * Mirrors the play thread's song list in the tree and turns clicks on rows into requests to that
 * thread. ListChanged copies songs into rows of their own, so painting and clicks work without the
 * list's lock. Clicks name songs by id when they queue work, and the rows change when the list
 * reports back, not in the click handler. Row numbers and list positions are taken as equal when
 * the current song is looked for.
 */
#include "shell/player/PlayListView.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <any>

#include "audio/playlist/PlayMusicThreadUnit.h"
#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/player/PlayerContext.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/player/PlayerSongActions.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"

namespace yoxa {

TPlayListView::TPlayListView(QWidget& window, TPlayerSongTree& tree, TspSkinScrollBar& scrollBar, QLabel& lengthLabel,
                             TPlayMusicThread& thread, TPlayerSongActions& songActions, const TPlayerContext& context,
                             std::function<bool()> playingOrBuffering)
    : Window_(window),
      Tree_(tree),
      ScrollBar_(scrollBar),
      LengthLabel_(lengthLabel),
      Thread_(thread),
      SongActions_(songActions),
      Context_(context),
      PlayingOrBuffering_(std::move(playingOrBuffering)) {
  // PlayingOrBuffering_ must be asked before Thread_ is touched: the tree can still paint when the
  // thread is gone, and it then answers false.
  Tree_.IsCurrentPlayingRow = [this](int row) {
    return PlayingOrBuffering_() && row == Thread_.SongList().CurrentIndex();
  };
  Tree_.OnZoneClick = [this](int row, int zone) { GuardEvent([&] { ClickRow(row, zone); }); };
  Tree_.OnRowDoubleClick = [this](int row) { GuardEvent([&] { DoubleClickRow(row); }); };
}

void TPlayListView::ListChanged(TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id) {
  if (AppClosing) return;
  TSongListManager& list = sender ? *sender : Thread_.SongList();
  if (kind == kSongListAdded) {
    std::vector<std::any> rows;
    list.ReadSongs([&](const TSongInfoList& songs) {
      // Songs from index to the end of the list are appended: if two join a list of five, index 5
      // brings in songs 5 and 6. A negative index counts as 0. The copies are taken inside
      // ReadSongs, the tree is changed after it.
      for (size_t i = static_cast<size_t>(std::max(index, 0)); i < songs.size(); ++i) {
        if (songs[i]) rows.emplace_back(TSongInfo(*songs[i]));
      }
    });
    Tree_.Model()->AddChildren(Tree_.Model()->Root(), std::move(rows));
  } else if (kind == kSongListReset) {
    Tree_.Clear();
    std::vector<std::any> rows;
    list.ReadSongs([&](const TSongInfoList& songs) {
      for (const auto& song : songs) {
        if (song) rows.emplace_back(TSongInfo(*song));
      }
    });
    Tree_.Model()->AddChildren(Tree_.Model()->Root(), std::move(rows));
  } else if (kind == kSongListRemoved) {
    // For a removal the index only selects what the thread has to do: 0 closes what is open, 1
    // drops the preload state. The row itself is found by id.
    if (index == 0) {
      Thread_.QueueClose(false, -1);
    } else if (index == 1) {
      Thread_.SetPreloadState(kPreloadNone);
    }
    const auto& rows = Tree_.Model()->Root()->Children;
    for (const auto& row : rows) {
      if (const TSongInfo* song = GetNodeData<TSongInfo>(row.get()); song && song->Id == id) {
        Tree_.DeleteNode(row.get());
        // The loop must end here, as deleting the node changes the very container it walks.
        break;
      }
    }
  }
  // The scroll bar and the length depend on the whole list, so they are renewed after each kind of
  // notice.
  ResetTreeScrollBar(&Tree_, &ScrollBar_);
  LengthLabel_.setText(GbkToQString(PlayListLengthText(Thread_.SongList().TotalSeconds())));
  Repaint();
}

void TPlayListView::ScrollToCurrentSong() {
  if (!PlayingOrBuffering_()) return;
  const int row = Thread_.SongList().CurrentIndex();
  // The list may be ahead of the tree while a notice is under way, so the list's index is checked
  // against the rows that exist.
  if (row < 0 || row >= Tree_.RootNodeCount()) return;
  TVirtualNode* node = Tree_.Model()->Root()->Children[static_cast<size_t>(row)].get();
  const QRect rect = Tree_.visualRect(Tree_.Model()->IndexOf(node, 0));
  // A row that is fully visible is left where it is, so the view does not jump at each new song.
  // Otherwise the row goes to the top; with a row height of 20, row 12 gives an offset of 240.
  if (rect.top() < 0 || rect.bottom() > Tree_.viewport()->height()) {
    Tree_.SetOffsetY(row * Tree_.DefaultNodeHeight());
  }
}

void TPlayListView::ClickRow(int row, int zone) {
  const TSongInfo* rowSong = Tree_.RowSong(row);
  if (!rowSong) return;
  const TSongInfo song = *rowSong;  // the row may go while the handler runs
  TVirtualNode* node = Tree_.Model()->Root()->Children[static_cast<size_t>(row)].get();
  switch (zone) {
    case kSongZonePlay:
      // On the current row the play zone works as a stop button. Elsewhere the song is opened
      // first and played second, in the order the thread is to carry them out.
      if (PlayingOrBuffering_() && row == Thread_.SongList().CurrentIndex()) {
        Thread_.QueueStop();
      } else {
        Thread_.QueueOpenSongById(song.Id);
        Thread_.QueuePlay(kPreloadNone, -1);
      }
      break;
    case kSongZoneDelete:
      Thread_.SongList().RemoveSong(song.Id);
      break;
    case kSongZoneAddToLibrary:
      SongActions_.AddToLibrary(song);
      break;
    case kSongZoneRingTone:
      // The search opened from the menu receives the tree but no row, so the clicked row must have
      // the focus before the menu appears.
      Tree_.SetFocusedNode(node);
      ShowRingToneMenu();
      break;
    case kSongZoneBlacklist:
      SongActions_.AddToBlacklist(song);
      // A jingle is passed to the blacklist action like other songs, but keeps its place in the
      // list.
      if (!IsJingle(song.Id)) Thread_.SongList().RemoveSong(song.Id);
      break;
    case kSongZoneLyrics:
      Tree_.SetFocusedNode(node);
      // OpenSongContentPage works from the tree's selection, so focus alone would not be enough.
      Tree_.SetSelected(node, true);
      OpenSongContentPage(&Tree_, Context_.Settings().Agent, Context_.Settings().OpenInSmallBrowser);
      break;
    default:
      break;
  }
}

void TPlayListView::ShowRingToneMenu() {
  QMenu menu(&Window_);
  const std::pair<const char*, int32_t> items[] = {
      {"IVR点歌(&I)", 1}, {"彩铃(&C)", 4}, {"铃声(&L)", 2}, {"和弦(&H)", 3}};
  for (const auto& [caption, type] : items) {
    // A plain copy for the lambda below, since a structured binding cannot be captured before
    // C++20.
    const int32_t searchType = type;
    menu.addAction(QString::fromUtf8(caption), &Window_,
                   [this, searchType] { GuardEvent([&] { OpenMobileMusicSearch(&Window_, &Tree_, searchType); }); });
  }
  menu.exec(QCursor::pos());
}

void TPlayListView::DoubleClickRow(int row) {
  const TSongInfo* song = Tree_.RowSong(row);
  if (!song) return;
  // Unlike the play zone, a double click on the song already playing changes nothing.
  if (PlayingOrBuffering_() && row == Thread_.SongList().CurrentIndex()) return;
  Thread_.QueueOpenSongById(song->Id);
  Thread_.QueuePlay(kPreloadNone, -1);
}

void TPlayListView::Repaint() { Tree_.viewport()->update(); }

}  // namespace yoxa
