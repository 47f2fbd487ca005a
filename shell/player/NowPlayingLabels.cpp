/*
 * Puts the state of the play thread and the window's current program on the labels of both panels,
 * on the host's now-playing line and on the messenger. Update builds one list of items and gives
 * it to the three lines, so they agree; each item carries what a click on it opens, which
 * ClickItem reads back and passes to the host. The song's hints double as the store from which the
 * messenger line takes its text.
 */
#include "shell/player/NowPlayingLabels.h"

#include <QLabel>
#include <QProgressBar>

#include "audio/playlist/PlayMusicThreadUnit.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/ScrollLabel.h"
#include "shell/player/PlayerContext.h"
#include "shell/player/PlayerControls.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/player/PlayerUnit.h"

namespace yoxa {

namespace {

// Data holds the kind as int32_t first and the argument as a string second. ClickItem asks for
// exactly these types in this order, so a change here alone would make the items dead to clicks.
void FillScrollLabel(TScrollLabel& label, const std::vector<TNowPlayingItem>& items) {
  TItemDataList list(&label);
  for (const TNowPlayingItem& item : items) {
    auto record = std::make_unique<TScrollLabelItemData>();
    record->Text = item.Text;
    record->Flag = item.Kind != 0 ? 1 : 0;
    record->Data = {TParamValue(static_cast<int32_t>(item.Kind)), TParamValue(item.Argument)};
    list.AddObject(item.Text, std::move(record));
  }
  label.SetItems(list);
}

}  // namespace

// The controls, the thread, the program and the context are kept by reference and must outlive
// this object. The click handlers below capture this, so the object must also stay at its address.
TNowPlayingLabels::TNowPlayingLabels(const TPlayerControls& controls, TPlayMusicThread& thread,
                                     const TProgramInfo& currentProgram, const TPlayerContext& context,
                                     std::function<void()> favoriteProgram)
    : Controls_(controls),
      Thread_(thread),
      Program_(currentProgram),
      Context_(context),
      FavoriteProgram_(std::move(favoriteProgram)),
      MsnDisplayer_(context.Settings().MessengerWindows, BuiltinSettings().MainWebPageUrl) {
  for (TScrollLabel* label : {Controls_.NowPlayingLabel, Controls_.MiniLabel}) {
    label->OnItemClick = [this](TScrollLabel* clicked, int index) { ClickItem(clicked, index); };
  }
  ShowSongLabels("", "", "");
}

void TNowPlayingLabels::Update(uint8_t stateMirror) {
  if (AppClosing) return;
  const std::optional<TSongInfo> current = Thread_.CurrentSong();
  const std::optional<TSongInfo> next = Thread_.SongList().NextSong();
  const std::vector<TNowPlayingItem> items =
      NowPlayingItems(stateMirror, current, next, Program_, Context_.ProfileHost());
  // Playing (0) and buffering (1) are the states shown sequentially; any higher value is not.
  const bool sequential = stateMirror <= 1;
  for (TScrollLabel* label : {Controls_.NowPlayingLabel, Controls_.MiniLabel}) {
    label->SetSequential(sequential);
    FillScrollLabel(*label, items);
    label->SetActive(true);
  }
  // The host gets the same items, so the main window's line cannot differ from the player's.
  if (IPlayerHost* host = Context_.Host()) host->SetMainNowPlayingItems(items);
}

void TNowPlayingLabels::ShowSongLabels(const std::string& song, const std::string& singer, const std::string& album) {
  Controls_.SongLabel->setText(GbkToQString(song));
  Controls_.SingerLabel->setText(GbkToQString(singer));
  Controls_.AlbumLabel->setText(GbkToQString(album));
}

// The hints are more than decoration: ShowMessengerLine reads the song and the singer from them,
// whereas ShowSongLabels leaves them untouched.
void TNowPlayingLabels::ShowLabels(const TPlayStateDisplay::TLabels& labels) {
  ShowSongLabels(labels.Song, labels.Singer, labels.Album);
  Controls_.SongLabel->setToolTip(GbkToQString(labels.SongHint));
  Controls_.SingerLabel->setToolTip(GbkToQString(labels.SingerHint));
  Controls_.AlbumLabel->setToolTip(GbkToQString(labels.AlbumHint));
}

void TNowPlayingLabels::ShowProgress(int32_t percent, const std::string& progressText) {
  Controls_.Progress->setValue(percent);
  Controls_.MiniProgress->setValue(percent);
  Controls_.ProgressLabel->setText(GbkToQString(progressText));
  Controls_.MiniProgressLabel->setText(GbkToQString(progressText));
}

void TNowPlayingLabels::ShowSongPicture(const TPicture& picture) {
  // An empty picture leaves the one already shown in place.
  if (picture.Empty()) return;
  QLabel& image = *Controls_.SpecialImage;
  // The picture is stretched to the label's size without keeping its proportions, so the label has
  // no blank margins.
  image.setPixmap(
      QPixmap::fromImage(picture.Image.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// For a new song this must come after ShowLabels, or the messenger would get the hints of the song
// before.
void TNowPlayingLabels::ShowMessengerLine(bool playing) {
  MsnDisplayer_.ProgramName = Program_.Name;
  MsnDisplayer_.SongTitle = QStringToGbk(Controls_.SongLabel->toolTip());
  MsnDisplayer_.Singer = QStringToGbk(Controls_.SingerLabel->toolTip());
  MsnDisplayer_.ShowNowPlaying(playing);
}

void TNowPlayingLabels::ClickItem(TScrollLabel* label, int itemIndex) {
  GuardEvent([&] {
    // The label may have been refilled with fewer items, so the index is checked against its
    // present count.
    if (!label || itemIndex < 0 || itemIndex >= label->Items().Count()) return;
    TScrollLabelItemData record;
    label->Items().GetItem(itemIndex, record);
    // Items without the two values written by FillScrollLabel open nothing.
    if (!record.HasData || record.Data.size() < 2) return;
    const auto* kind = std::get_if<int32_t>(&record.Data[0]);
    const auto* argument = std::get_if<std::string>(&record.Data[1]);
    IPlayerHost* host = Context_.Host();
    if (!kind || !argument || !host) return;
    switch (*kind) {
      case 1:
        host->ShowMiniWeb(*argument, Utf8ToGbk("歌曲详细信息"), 0, 3);
        break;
      case 2:
        host->SearchMusicLibrary(1, *argument);
        break;
      case 3:
        // The popup's favourite button favours the program that plays.
        if (host->ShowMiniWeb(*argument, Utf8ToGbk("节目详细信息"), 3, 2) == 1) FavoriteProgram_();
        break;
      case 4: {
        // The id is copied before the modal popup opens, since Program_ follows the window's
        // program and may change while the popup is up. The DJ is added only when the popup's
        // action button was pressed and the program has a DJ id.
        const std::string djId = Program_.DJId;
        if (host->ShowMiniWeb(*argument, Utf8ToGbk("DJ档案"), 1, 0) == 1 && !djId.empty()) host->AddBuddy(djId);
        break;
      }
      default:
        break;
    }
  });
}

// Does nothing while the thread has no current song.
void TNowPlayingLabels::ClickSongImage() {
  if (const std::optional<TSongInfo> current = Thread_.CurrentSong()) {
    Context_.ShowDetailPage(DetailPageAddress(kSongDetailPage, current->Id, Context_.ProfileHost()), "歌曲详细信息", 0,
                            3);
  }
}

}  // namespace yoxa
