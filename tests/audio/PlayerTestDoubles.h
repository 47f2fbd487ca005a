#pragma once
// Stand-ins for what the play-control thread drives: players whose events
// the test raises and that record the commands they get, and a player window
// that records what it is asked to show (and whether that came on the UI
// thread).
#include <QSize>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/IMusicPlayerUnit.h"
#include "audio/TimeUtils.h"
#include "audio/playlist/IPlayerWindow.h"
#include "audio/playlist/PlayMusicThreadUnit.h"
#include "platform/Thread.h"

namespace yoxa::test {

class TFakePlayer final : public IW6PlayMusic {
 public:
  double GetPosition() override { return 0; }
  double GetLength() override { return Length.load(); }
  int32_t GetPercent() override { return 0; }
  uint8_t GetState() override { return State.load(); }
  void Open(const std::string& name, uint8_t flag) override {
    Record("open " + name + " " + std::to_string(flag));
    std::lock_guard<std::mutex> lock(Lock_);
    if (!FailingName_.empty() && name.size() >= FailingName_.size() &&
        name.compare(name.size() - FailingName_.size(), FailingName_.size(), FailingName_) == 0) {
      throw EPlayException("打开出错！", 4);
    }
  }
  void Play(int32_t start) override { Record("play " + std::to_string(start)); }
  void Pause() override { Record("pause"); }
  void Stop() override { Record("stop"); }
  void Close() override {
    std::function<void()> onClose;
    {
      std::lock_guard<std::mutex> lock(Lock_);
      onClose = OnClose_;
    }
    if (onClose) onClose();
    Record("close");
  }
  void SetOnStateChange(TPlayStateChangeEvent handler) override { OnStateChange_ = std::move(handler); }
  void SetOnProgress(TPlayProgressEvent handler) override { OnProgress_ = std::move(handler); }
  void SetOnPlayEnd(TPlayNotifyEvent handler) override { OnPlayEnd_ = std::move(handler); }
  void SetOnLoaded(TPlayNotifyEvent handler) override { OnLoaded_ = std::move(handler); }

  // What the player found the song's length to be (a time value); 0: none.
  std::atomic<double> Length{0};
  // The state the player tells: only a song heard (playing) fades out at its close.
  std::atomic<uint8_t> State{kPlayStateStopped};
  // Runs at the start of each close, on the closing thread (a fade that takes its time).
  void SetOnClose(std::function<void()> onClose) {
    std::lock_guard<std::mutex> lock(Lock_);
    OnClose_ = std::move(onClose);
  }
  // Opens of names ending so fail; empty: none.
  void FailOpens(const std::string& nameEnd) {
    std::lock_guard<std::mutex> lock(Lock_);
    FailingName_ = nameEnd;
  }
  void RaiseLoaded() {
    if (OnLoaded_) OnLoaded_(this);
  }
  void RaiseEnd() {
    if (OnPlayEnd_) OnPlayEnd_(this);
  }
  void RaiseProgress(int32_t percent, double position) {
    if (OnProgress_) OnProgress_(this, percent, position);
  }
  void RaiseState(uint8_t state) {
    if (OnStateChange_) OnStateChange_(this, state, 0, 0);
  }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return Calls_;
  }
  // Calls that start with the text.
  int Count(const std::string& start) const {
    std::lock_guard<std::mutex> lock(Lock_);
    return static_cast<int>(std::count_if(Calls_.begin(), Calls_.end(), [&](const std::string& call) {
      return call.compare(0, start.size(), start) == 0;
    }));
  }

 private:
  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(Lock_);
    Calls_.push_back(std::move(call));
  }
  mutable std::mutex Lock_;
  std::vector<std::string> Calls_;
  std::string FailingName_;
  std::function<void()> OnClose_;
  TPlayStateChangeEvent OnStateChange_;
  TPlayProgressEvent OnProgress_;
  TPlayNotifyEvent OnPlayEnd_;
  TPlayNotifyEvent OnLoaded_;
};

// The client's end over a thread's two players of the test: the current one
// plays, so its close is a fade, which lasts until Release (or a generous
// limit); the order of the closes and the thread the fade ran on are kept.
class TClosesAtTheEnd {
 public:
  TClosesAtTheEnd(TFakePlayer& current, TFakePlayer& other) {
    current.State = kPlayStatePlaying;
    current.SetOnClose([state = State_] {
      state->Closed("current", IsMainThread());
      std::unique_lock<std::mutex> lock(state->Lock);
      state->Wake.wait_for(lock, std::chrono::seconds(30), [&] { return state->Released; });
    });
    other.SetOnClose([state = State_] { state->Closed("other", IsMainThread()); });
  }
  ~TClosesAtTheEnd() { Release(); }
  TClosesAtTheEnd(const TClosesAtTheEnd&) = delete;
  TClosesAtTheEnd& operator=(const TClosesAtTheEnd&) = delete;

  void Release() {
    {
      std::lock_guard<std::mutex> lock(State_->Lock);
      State_->Released = true;
    }
    State_->Wake.notify_all();
  }
  // "current" and "other", in the order they were closed.
  std::vector<std::string> Order() const {
    std::lock_guard<std::mutex> lock(State_->Lock);
    return State_->Order;
  }
  bool FadeRanOnTheUiThread() const {
    std::lock_guard<std::mutex> lock(State_->Lock);
    return State_->FadeOnUiThread;
  }

 private:
  struct TState {
    void Closed(const char* which, bool onUiThread) {
      std::lock_guard<std::mutex> lock(Lock);
      Order.emplace_back(which);
      if (Order.back() == "current") FadeOnUiThread = onUiThread;
    }
    std::mutex Lock;
    std::condition_variable Wake;
    bool Released = false;
    bool FadeOnUiThread = false;
    std::vector<std::string> Order;
  };
  std::shared_ptr<TState> State_ = std::make_shared<TState>();
};

// The players a thread made, in the order it made them (its players 0 and 1).
class TFakePlayers {
 public:
  TPlayerFactory Factory() {
    return [this] {
      auto player = std::make_shared<TFakePlayer>();
      std::lock_guard<std::mutex> lock(*Lock_);
      Made_.push_back(player);
      return player;
    };
  }
  TFakePlayer* At(size_t index) {
    std::lock_guard<std::mutex> lock(*Lock_);
    return index < Made_.size() ? Made_[index].get() : nullptr;
  }

 private:
  std::shared_ptr<std::mutex> Lock_ = std::make_shared<std::mutex>();
  std::vector<std::shared_ptr<TFakePlayer>> Made_;
};

class TRecordingWindow final : public IPlayerWindow {
 public:
  TPlayingProgram CurrentProgramIds() override {
    std::lock_guard<std::mutex> lock(Lock_);
    return Program;
  }
  void ShowProgress(int32_t percent, const std::string& progressText) override {
    std::lock_guard<std::mutex> lock(Lock_);
    Check();
    Progress_.emplace_back(percent, progressText);
  }
  void ShowPlayState(const TPlayStateDisplay& display) override {
    std::lock_guard<std::mutex> lock(Lock_);
    Check();
    States_.push_back(display);
  }
  void ShowSongPicture(const TPicture& picture) override {
    std::lock_guard<std::mutex> lock(Lock_);
    Check();
    Pictures_.push_back(picture.Image.size());
  }
  void RepaintSongTree() override {
    std::lock_guard<std::mutex> lock(Lock_);
    Check();
    TreeRepaints_ += 1;
  }

  std::vector<std::pair<int32_t, std::string>> Progress() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return Progress_;
  }
  std::vector<TPlayStateDisplay> States() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return States_;
  }
  // The last state shown, if any.
  std::optional<uint8_t> LastState() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return States_.empty() ? std::nullopt : std::optional<uint8_t>(States_.back().State);
  }
  std::vector<QSize> Pictures() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return Pictures_;
  }
  int TreeRepaints() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return TreeRepaints_;
  }
  bool OffUiThread() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return OffUiThread_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Lock_);
    Progress_.clear();
    States_.clear();
    Pictures_.clear();
    TreeRepaints_ = 0;
  }

  TPlayingProgram Program;

 private:
  void Check() {
    if (!IsMainThread()) OffUiThread_ = true;
  }
  mutable std::mutex Lock_;
  std::vector<std::pair<int32_t, std::string>> Progress_;
  std::vector<TPlayStateDisplay> States_;
  std::vector<QSize> Pictures_;
  int TreeRepaints_ = 0;
  bool OffUiThread_ = false;
};

}  // namespace yoxa::test
