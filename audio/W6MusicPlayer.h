#pragma once
// TW6MusicPlayer is the one player object the play-control thread uses: it
// owns an MP3 player and an Ogg Vorbis player, picks the one that fits a
// song by its extension, forwards the commands to it and relays its events
// with itself as the sender. It is itself a player (IW6PlayMusic), so the
// play-control thread can be given other players in tests.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/IMusicPlayerUnit.h"
#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/ogg/OggPlayUnit.h"

namespace yoxa {

class TW6MusicPlayer;
using TW6StateChangeEvent =
    std::function<void(TW6MusicPlayer* sender, uint8_t state, double position, int32_t percent)>;
using TW6ProgressEvent = std::function<void(TW6MusicPlayer* sender, int32_t percent, double position)>;
using TW6NotifyEvent = std::function<void(TW6MusicPlayer* sender)>;

// 0 MP3, 1 Ogg Vorbis, 2 anything else, from the extension of a name.
uint8_t FileKindOf(const std::string& name);

class TW6MusicPlayer final : public IW6PlayMusic {
 public:
  // Throws what the MP3 player's creation throws, or EYoxaError "Create
  // OggPlayer Error" when the Ogg player's event queue cannot be set up.
  explicit TW6MusicPlayer(TMp3PlayerSettings mp3Settings = {}, TOggPlayerSettings oggSettings = {});
  TW6MusicPlayer(const TW6MusicPlayer&) = delete;
  TW6MusicPlayer& operator=(const TW6MusicPlayer&) = delete;
  // Closes the current song's player, then releases both players.
  ~TW6MusicPlayer() override;

  uint8_t FileKind() const;
  void Open(const std::string& name, uint8_t flag) override;
  void Play(int32_t start) override;
  void Pause() override;
  void Stop() override;
  void Close() override;
  void CloseAtOnce() override;
  void AbortWaits() override;
  // The current song's player's; 0 (state closed) before the first song.
  double GetPosition() override;
  double GetLength() override;
  int32_t GetPercent() override;
  uint8_t GetState() override;
  // Bind the On... events below with the facade as the sender.
  void SetOnStateChange(TPlayStateChangeEvent handler) override;
  void SetOnProgress(TPlayProgressEvent handler) override;
  void SetOnPlayEnd(TPlayNotifyEvent handler) override;
  void SetOnLoaded(TPlayNotifyEvent handler) override;

  std::string FileName() const;
  IW6PlayMusic* CurrentPlayer() const { return CurrentPlayer_; }
  IW6PlayMusic* Mp3Player() const { return Mp3Player_.get(); }
  IW6PlayMusic* OggPlayer() const { return OggPlayer_.get(); }

  // Set by the owner before the first command.
  TW6StateChangeEvent OnStateChange;
  TW6ProgressEvent OnProgress;
  TW6NotifyEvent OnPlayEnd;
  TW6NotifyEvent OnLoaded;

 private:
  void Relay(IW6PlayMusic& player);

  std::shared_ptr<IW6PlayMusic> OggPlayer_;
  std::shared_ptr<IW6PlayMusic> Mp3Player_;
  IW6PlayMusic* CurrentPlayer_ = nullptr;
  mutable std::mutex NameLock_;
  std::string FileName_;
};

}  // namespace yoxa
