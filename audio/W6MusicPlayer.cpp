/*
 * Sends each command to the player that fits the current song and passes the players' events on
 * with the facade as the sender. Open stores the name, picks a player by the extension and sets
 * CurrentPlayer_, which the other commands and the getters then use; until an Open has picked one,
 * they do nothing or return defaults. The constructor binds the relays once, and the destructor
 * unbinds them before the players are released. CurrentPlayer_ has no lock, so commands belong on
 * one thread; AbortWaits does not use it.
 */
#include "audio/W6MusicPlayer.h"

#include <algorithm>
#include <cctype>

namespace yoxa {

namespace {
constexpr char kCreateOggPlayerError[] = "Create OggPlayer Error";
}

// Compares the upper-cased text from the last full stop on, so the extension must end the name:
// "a.Mp3" gives 0, "a.mp3?x=1" gives 2, and "C:\v1.0\song" gives 2 because a backslash follows the
// stop.
uint8_t FileKindOf(const std::string& name) {
  const auto dot = name.rfind('.');
  std::string extension;
  // A backslash or a colon after the full stop: the stop is not in the last part.
  if (dot != std::string::npos && name.find_first_of("\\:", dot) == std::string::npos) {
    extension = name.substr(dot);
  }
  // toupper is undefined for negative values, hence the unsigned char for bytes above 0x7F.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension == ".MP3") return 0;
  if (extension == ".OGG") return 1;
  return 2;
}

TW6MusicPlayer::TW6MusicPlayer(TMp3PlayerSettings mp3Settings, TOggPlayerSettings oggSettings) {
  bool oggOk = false;
  OggPlayer_ = std::make_shared<TOggPlayer>(oggOk, std::move(oggSettings));
  Mp3Player_ = std::make_shared<TMp3Player>(std::move(mp3Settings));
  // Tested only after both players are created, so an exception from the MP3 player's creation
  // comes first.
  if (!oggOk) throw EYoxaError(kCreateOggPlayerError);
  Relay(*OggPlayer_);
  Relay(*Mp3Player_);
}

TW6MusicPlayer::~TW6MusicPlayer() {
  try {
    switch (FileKind()) {
      case 0:
        Mp3Player_->Close();
        break;
      case 1:
        OggPlayer_->Close();
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing may leave a destructor; each player closes itself as it goes below.
  }
  // The players' events must not reach a facade that is going.
  for (auto* player : {Mp3Player_.get(), OggPlayer_.get()}) {
    player->SetOnPlayEnd(nullptr);
    player->SetOnLoaded(nullptr);
    player->SetOnStateChange(nullptr);
    player->SetOnProgress(nullptr);
  }
}

// The lambdas look up the On... members at each event, so a handler bound later works without a
// new relay.
void TW6MusicPlayer::Relay(IW6PlayMusic& player) {
  player.SetOnPlayEnd([this](IW6PlayMusic*) {
    if (OnPlayEnd) OnPlayEnd(this);
  });
  player.SetOnLoaded([this](IW6PlayMusic*) {
    if (OnLoaded) OnLoaded(this);
  });
  player.SetOnStateChange([this](IW6PlayMusic*, uint8_t state, double position, int32_t percent) {
    if (OnStateChange) OnStateChange(this, state, position, percent);
  });
  player.SetOnProgress([this](IW6PlayMusic*, int32_t percent, double position) {
    if (OnProgress) OnProgress(this, percent, position);
  });
}

std::string TW6MusicPlayer::FileName() const {
  std::lock_guard<std::mutex> lock(NameLock_);
  return FileName_;
}

uint8_t TW6MusicPlayer::FileKind() const { return FileKindOf(FileName()); }

void TW6MusicPlayer::Open(const std::string& name, uint8_t flag) {
  {
    std::lock_guard<std::mutex> lock(NameLock_);
    FileName_ = name;
  }
  switch (FileKindOf(name)) {
    // The other player was closed when it stopped being the current one, so
    // only a switch closes it.
    case 0:
      // The old player closes before the pointer moves. When the kind stays the same nothing is
      // closed here, and the player's own Open deals with the previous song according to flag.
      if (CurrentPlayer_ == OggPlayer_.get()) OggPlayer_->Close();
      CurrentPlayer_ = Mp3Player_.get();
      break;
    case 1:
      if (CurrentPlayer_ == Mp3Player_.get()) Mp3Player_->Close();
      CurrentPlayer_ = OggPlayer_.get();
      break;
    default:
      return;  // neither kind: nothing is opened
  }
  CurrentPlayer_->Open(name, flag);
}

void TW6MusicPlayer::Play(int32_t start) {
  if (CurrentPlayer_) CurrentPlayer_->Play(start);
}
void TW6MusicPlayer::Pause() {
  if (CurrentPlayer_) CurrentPlayer_->Pause();
}
void TW6MusicPlayer::Stop() {
  if (CurrentPlayer_) CurrentPlayer_->Stop();
}
void TW6MusicPlayer::Close() {
  if (CurrentPlayer_) CurrentPlayer_->Close();
}
void TW6MusicPlayer::CloseAtOnce() {
  if (CurrentPlayer_) CurrentPlayer_->CloseAtOnce();
}
void TW6MusicPlayer::AbortWaits() {
  // Either player may be the one opening.
  Mp3Player_->AbortWaits();
  OggPlayer_->AbortWaits();
}

double TW6MusicPlayer::GetPosition() { return CurrentPlayer_ ? CurrentPlayer_->GetPosition() : 0; }
double TW6MusicPlayer::GetLength() { return CurrentPlayer_ ? CurrentPlayer_->GetLength() : 0; }
int32_t TW6MusicPlayer::GetPercent() { return CurrentPlayer_ ? CurrentPlayer_->GetPercent() : 0; }
uint8_t TW6MusicPlayer::GetState() {
  // 0 would mean playing, so having no player needs the explicit closed code.
  return CurrentPlayer_ ? CurrentPlayer_->GetState() : static_cast<uint8_t>(kPlayStateClosed);
}

void TW6MusicPlayer::SetOnStateChange(TPlayStateChangeEvent handler) {
  // An empty handler must stay empty: wrapped in a lambda it would pass Relay's test and throw
  // std::bad_function_call when called.
  OnStateChange = handler
                      ? TW6StateChangeEvent([handler](TW6MusicPlayer* sender, uint8_t state, double position,
                                                      int32_t percent) { handler(sender, state, position, percent); })
                      : nullptr;
}
void TW6MusicPlayer::SetOnProgress(TPlayProgressEvent handler) {
  OnProgress = handler ? TW6ProgressEvent([handler](TW6MusicPlayer* sender, int32_t percent, double position) {
    handler(sender, percent, position);
  })
                       : nullptr;
}
void TW6MusicPlayer::SetOnPlayEnd(TPlayNotifyEvent handler) {
  OnPlayEnd = handler ? TW6NotifyEvent([handler](TW6MusicPlayer* sender) { handler(sender); }) : nullptr;
}
void TW6MusicPlayer::SetOnLoaded(TPlayNotifyEvent handler) {
  OnLoaded = handler ? TW6NotifyEvent([handler](TW6MusicPlayer* sender) { handler(sender); }) : nullptr;
}

}  // namespace yoxa
