/*
 * Works out what the player window shows without touching a widget: the layout for each display
 * mode, frame positions on the screen, texts for the lists and labels, and page addresses. The
 * functions keep no state between calls, so a result follows from the arguments alone. Texts of
 * programs and songs come in as GBK: display literals are turned into GBK before they are joined
 * to them, while ids and names are turned into UTF-8 before they are percent-encoded into an
 * address.
 */
#include "shell/player/PlayerDisplay.h"

#include <algorithm>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"

namespace yoxa {

TDisplayModeLayout DisplayModeLayout(uint8_t mode) {
  switch (mode) {
    case kDisplayProgram:
      return {QSize(530, 460), 90, true, false, true, true, false};
    case kDisplaySong:
      return {QSize(530, 460), 90, true, false, false, true, false};
    default:
      // Any value other than the program and song modes lands here, so an unknown mode gives the
      // mini player's bar.
      return {QSize(582, 31), 10, false, true, false, false, true};
  }
}

QRect KeepBottomInWorkArea(const QRect& frame, const QRect& workArea) {
  QRect moved = frame;
  // QRect's bottom is top + height - 1. With a work area ending at 1079, a frame 460 high at top
  // 700 has its bottom at 1159 and moves up to top 620. Only the vertical place changes.
  if (!workArea.isEmpty() && moved.bottom() > workArea.bottom()) moved.moveBottom(workArea.bottom());
  return moved;
}

QRect FrameForNewMode(const QRect& frame, const QSize& newFrameSize, const QRect& workArea) {
  QRect moved(QPoint(), newFrameSize);
  // A 530 x 460 frame at (1000, 500) ends at (1529, 959); a 582 x 31 bar put on that corner starts
  // at (948, 929).
  moved.moveBottomRight(frame.bottomRight());
  if (workArea.isEmpty()) return moved;
  // Right and bottom are corrected before left and top, so a frame larger than the work area still
  // ends with its top left corner in view.
  if (moved.right() > workArea.right()) moved.moveRight(workArea.right());
  if (moved.bottom() > workArea.bottom()) moved.moveBottom(workArea.bottom());
  if (moved.left() < workArea.left()) moved.moveLeft(workArea.left());
  if (moved.top() < workArea.top()) moved.moveTop(workArea.top());
  return moved;
}

QPoint DefaultPlayerPosition(const QRect& workArea, const QSize& frameSize) {
  // QRect's right and bottom are the last pixels inside, hence the + 1: a work area 1920 wide from
  // 0 and a frame 530 wide give x = 1390. The max keeps an oversized frame from starting left of
  // or above the area.
  return QPoint(std::max(workArea.left(), workArea.right() + 1 - frameSize.width()),
                std::max(workArea.top(), workArea.bottom() + 1 - frameSize.height()));
}

std::string ProgramEntryText(const TProgramInfo& program, bool playingThis) {
  return Utf8ToGbk(playingThis ? " 停止   " : " 播放   ") + TruncateText(program.Name, 16, true);
}

std::string DetailPageAddress(uint8_t page, const std::string& id, const std::string& profileHost) {
  // The paths have no leading slash, so profileHost must end with one.
  const char* path = page == kSongDetailPage      ? "song_detail.php?SongId="
                     : page == kProgramDetailPage ? "program_detail.php?ProgramId="
                                                  : "dj_detail.php?UserId=";
  // The id is one query value: a "&" or "#" in it must not start another
  // field or a fragment.
  return "http://" + profileHost + path + URLEncode(GbkToUtf8(id));
}

std::string ProgramCommentAddress(const std::string& baseUrl, const TProgramInfo& program,
                                  const std::string& nickName) {
  auto encoded = [](const std::string& gbk) { return URLEncode(GbkToUtf8(gbk)); };
  return baseUrl + "/q7v/filefolder/comment/postcomment.php?program_id=" + encoded(program.Id) +
         "&program_name=" + encoded(program.Name) + "&program_starter=" + encoded(program.DJName) +
         "&av_rate=" + encoded(program.AvRate) + "&username=" + encoded(nickName);
}

std::vector<TNowPlayingItem> NowPlayingItems(uint8_t stateMirror, const std::optional<TSongInfo>& current,
                                             const std::optional<TSongInfo>& next, const TProgramInfo& program,
                                             const std::string& profileHost) {
  std::vector<TNowPlayingItem> items;
  auto text = [](const char* utf8) { return Utf8ToGbk(utf8); };
  // The number in each item tells what its last text is: 1, 3 and 4 go with the song, program and
  // DJ pages, 2 with the singer's name, 0 with nothing. The list is never empty, as the last
  // branch gives one plain item.
  if (stateMirror == 0 && current) {
    items.push_back(
        {text("当前歌曲：") + current->Name, 1, DetailPageAddress(kSongDetailPage, current->Id, profileHost)});
    items.push_back({text("歌手：") + current->Singer, 2, current->Singer});
    items.push_back({text("专辑：") + current->Album, 0, ""});
    if (next) {
      items.push_back(
          {text("下一首歌曲：") + next->Name, 1, DetailPageAddress(kSongDetailPage, next->Id, profileHost)});
      items.push_back({text("歌手：") + next->Singer, 2, next->Singer});
      items.push_back({text("专辑：") + next->Album, 0, ""});
      if (!program.Id.empty()) {
        items.push_back(
            {text("节目：") + program.Name, 3, DetailPageAddress(kProgramDetailPage, program.Id, profileHost)});
        items.push_back(
            {text("节目DJ：") + program.DJName, 4, DetailPageAddress(kDJDetailPage, program.DJId, profileHost)});
      }
    }
  } else if (stateMirror == 1 && current) {
    items.push_back(
        {current->Name + text("  正在缓冲..."), 1, DetailPageAddress(kSongDetailPage, current->Id, profileHost)});
    items.push_back({text(" 歌手：") + current->Singer, 2, current->Singer});
    items.push_back({text(" 专辑：") + current->Album, 0, ""});
  } else {
    items.push_back({text("当前没有播放歌曲..."), 0, ""});
  }
  return items;
}

std::string PlayListLengthText(int32_t totalSeconds) {
  // Minutes are not split into hours and seconds are not padded: 3725 gives 62 and 5.
  return std::to_string(totalSeconds / 60) + Utf8ToGbk("分") + std::to_string(totalSeconds % 60) + Utf8ToGbk("秒");
}

}  // namespace yoxa
