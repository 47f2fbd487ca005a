#include "audio/playlist/SongListManagerUnit.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/stores/UserLists.h"

namespace yoxa {

TSongListManager* SongListManager = nullptr;

namespace {

// Takes the user's blacklisted songs out of a list. An unreadable blacklist
// blocks nothing; a filter that fails half way may leave emptied entries
// behind (the slots its survivors were moved out of), and those go, so that
// no reader of the list meets an entry without a song.
void FilterBlacklisted(const TBlacklistFilter& blacklist, TSongInfoList& songs) {
  try {
    blacklist(songs);
  } catch (...) {
    // An unreadable blacklist blocks nothing (above); the emptied entries go below.
  }
  std::erase(songs, nullptr);
}

}  // namespace

// The receiver of the change notices, shared with the notices on their way to
// the UI thread: the list's destructor takes Owner away under Lock, so a
// notice that arrives later finds no list and is dropped.
struct TSongListManager::TNotifier {
  std::recursive_mutex Lock;
  TSongListManager* Owner = nullptr;
  TSongListChangeEvent OnChange;
  // Notices handed to the UI thread and not yet delivered: while there are
  // any, a notice raised on the UI thread queues behind them, so the tree
  // sees the changes in the order they were made.
  std::atomic<int32_t> OnTheirWay{0};
};

TSongListManager::TSongListManager(TBlacklistFilter blacklist)
    : Blacklist_(std::move(blacklist)), Notifier_(std::make_shared<TNotifier>()) {
  if (!Blacklist_) {
    Blacklist_ = [](TSongInfoList& songs) { RemoveBlacklistedSongs(songs); };
  }
  Notifier_->Owner = this;
}

TSongListManager::~TSongListManager() {
  std::lock_guard<std::recursive_mutex> lock(Notifier_->Lock);
  Notifier_->Owner = nullptr;
  Notifier_->OnChange = nullptr;
}

void TSongListManager::SetOnChange(TSongListChangeEvent handler) {
  std::lock_guard<std::recursive_mutex> lock(Notifier_->Lock);
  Notifier_->OnChange = std::move(handler);
}

void TSongListManager::Deliver(std::vector<TNotice> notices) {
  if (notices.empty()) return;
  auto deliver = [notifier = Notifier_, notices = std::move(notices)] {
    std::lock_guard<std::recursive_mutex> lock(notifier->Lock);
    for (const TNotice& notice : notices) {
      if (notifier->Owner == nullptr || !notifier->OnChange) return;
      // The handler may change the list again: copy it so that a new
      // SetOnChange inside it does not free the running one.
      const TSongListChangeEvent handler = notifier->OnChange;
      try {
        handler(notice.WithSender ? notifier->Owner : nullptr, notice.Kind, notice.Index, notice.Id);
      } catch (...) {
        // The song tree's failure is its own; the list has changed and the
        // other notices still go out.
      }
    }
  };
  if (IsMainThread() && Notifier_->OnTheirWay.load() == 0) {
    deliver();
  } else {
    Notifier_->OnTheirWay += 1;
    PostToMainThread([notifier = Notifier_, deliver = std::move(deliver)] {
      notifier->OnTheirWay -= 1;
      deliver();
    });
  }
}

// ---- Reading --------------------------------------------------------------------

int32_t TSongListManager::Count() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return static_cast<int32_t>(Songs_.size());
}

std::optional<TSongInfo> TSongListManager::CurrentSongLocked() const {
  if (CurrentIndex_ < 0 || CurrentIndex_ >= static_cast<int32_t>(Songs_.size())) return std::nullopt;
  return *Songs_[static_cast<size_t>(CurrentIndex_)];
}

std::optional<TSongInfo> TSongListManager::CurrentSong() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return CurrentSongLocked();
}

std::optional<TSongInfo> TSongListManager::NextSong() const {
  std::lock_guard<std::mutex> lock(Lock_);
  if (NextIndex_ < 0 || NextIndex_ >= static_cast<int32_t>(Songs_.size())) return std::nullopt;
  return *Songs_[static_cast<size_t>(NextIndex_)];
}

int32_t TSongListManager::CurrentIndex() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return CurrentIndex_;
}

int32_t TSongListManager::NextIndex() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return NextIndex_;
}

void TSongListManager::SetNextIndex(int32_t index) {
  std::lock_guard<std::mutex> lock(Lock_);
  NextIndex_ = index;
}

uint8_t TSongListManager::ListKind() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return ListKind_;
}

bool TSongListManager::ContainsLocked(const std::string& id) const {
  return std::any_of(Songs_.begin(), Songs_.end(), [&id](const auto& song) { return song->Id == id; });
}

bool TSongListManager::Contains(const std::string& id) const {
  std::lock_guard<std::mutex> lock(Lock_);
  return ContainsLocked(id);
}

int32_t TSongListManager::IndexOfIdLocked(const std::string& id) const {
  for (size_t i = 0; i < Songs_.size(); ++i) {
    if (GbkSameText(Songs_[i]->Id, id)) return static_cast<int32_t>(i) + 1;
  }
  return -1;
}

int32_t TSongListManager::IndexOfId(const std::string& id) const {
  std::lock_guard<std::mutex> lock(Lock_);
  return IndexOfIdLocked(id);
}

int32_t TSongListManager::TotalSeconds() const {
  if (AppClosing.load()) return 0;
  std::lock_guard<std::mutex> lock(Lock_);
  int64_t total = 0;
  for (const auto& song : Songs_) total += song->Seconds;
  return static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

void TSongListManager::ReadSongs(const std::function<void(const TSongInfoList& songs)>& fn) const {
  std::lock_guard<std::mutex> lock(Lock_);
  fn(Songs_);
}

bool TSongListManager::SetSongPicture(const std::string& id, const TPicture& picture) {
  std::lock_guard<std::mutex> lock(Lock_);
  bool found = false;
  for (auto& song : Songs_) {
    if (song->Id != id) continue;
    // The copy gets a picture of its own, never the worker's.
    song->Picture = std::make_shared<TPicture>(picture);
    found = true;
  }
  return found;
}

// ---- Filling --------------------------------------------------------------------

void TSongListManager::AppendCopy(const TSongInfo& song) {
  auto copy = std::make_unique<TSongInfo>(song);
  // Always a picture of its own: a copy of the source's, or an empty one.
  copy->Picture = song.Picture ? std::make_shared<TPicture>(*song.Picture) : NewPicture();
  Songs_.push_back(std::move(copy));
}

void TSongListManager::ClearLocked(std::vector<TNotice>& notices) {
  Songs_.clear();
  CurrentIndex_ = -1;
  NextIndex_ = -1;
  notices.push_back({true, kSongListReset, 0, {}});
}

void TSongListManager::StartAfterFillLocked(uint8_t listKind, std::vector<TNotice>& notices) {
  if (Songs_.empty()) {
    CurrentIndex_ = -1;
    NextIndex_ = -1;
    return;
  }
  CurrentIndex_ = 0;
  ListKind_ = listKind;
  notices.push_back({true, kSongListReset, 0, {}});
  NextIndex_ = Songs_.size() == 1 ? 0 : 1;
}

bool TSongListManager::RemoveBlacklistedLocked() {
  const auto count = static_cast<int32_t>(Songs_.size());
  if (count == 0) return false;
  auto inList = [count](int32_t index) { return index >= 0 && index < count; };
  const bool hasCurrent = inList(CurrentIndex_);
  std::vector<const TSongInfo*> order;
  order.reserve(Songs_.size());
  for (const auto& song : Songs_) order.push_back(song.get());
  // The song that plays now stays until it has played, even when the user
  // blacklisted it while listening to it: the play-control thread reports it
  // and moves on from it when it ends, and with no current song it would
  // stop there. A later fill or add takes it out.
  std::unique_ptr<TSongInfo> playing;
  if (hasCurrent) {
    playing = std::move(Songs_[static_cast<size_t>(CurrentIndex_)]);
    Songs_.erase(Songs_.begin() + CurrentIndex_);
  }
  FilterBlacklisted(Blacklist_, Songs_);
  std::unordered_set<const TSongInfo*> kept;
  for (const auto& song : Songs_) kept.insert(song.get());
  if (hasCurrent) kept.insert(playing.get());
  const int32_t newCount = static_cast<int32_t>(Songs_.size()) + (hasCurrent ? 1 : 0);
  // A kept song's new position is the number of kept songs before it; a
  // position whose song went moves on to the first kept song after it.
  auto keptBefore = [&order, &kept](int32_t index) {
    return static_cast<int32_t>(std::count_if(order.begin(), order.begin() + index,
                                              [&kept](const TSongInfo* song) { return kept.count(song) > 0; }));
  };
  const int32_t current = hasCurrent ? keptBefore(CurrentIndex_) : CurrentIndex_;
  int32_t next = NextIndex_;
  if (inList(NextIndex_)) {
    next = keptBefore(NextIndex_);
    if (next == newCount) next = newCount == 0 ? -1 : 0;
  }
  if (hasCurrent) Songs_.insert(Songs_.begin() + current, std::move(playing));
  CurrentIndex_ = current;
  NextIndex_ = next;
  return static_cast<int32_t>(Songs_.size()) != count;
}

void TSongListManager::AddSongs(const TSongInfoList& songs) {
  std::vector<TNotice> notices;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    // Songs of the list that the blacklist took: the tree is told to show
    // the whole list again instead of only the new entries.
    const bool filtered = RemoveBlacklistedLocked();
    const auto countBefore = static_cast<int32_t>(Songs_.size());
    for (const auto& song : songs) {
      if (!song || ContainsLocked(song->Id)) continue;
      AppendCopy(*song);
    }
    if (filtered) {
      notices.push_back({true, kSongListReset, 0, {}});
    } else {
      notices.push_back({true, kSongListAdded, countBefore, {}});
    }
  }
  Deliver(std::move(notices));
}

void TSongListManager::ReplaceSongs(const TSongInfoList& songs, uint8_t listKind) {
  std::vector<TNotice> notices;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    try {
      ClearLocked(notices);
      for (const auto& song : songs) {
        if (!song || ContainsLocked(song->Id)) continue;
        AppendCopy(*song);
      }
      FilterBlacklisted(Blacklist_, Songs_);
      StartAfterFillLocked(listKind, notices);
    } catch (...) {
      // The list stays as far as it got.
    }
  }
  Deliver(std::move(notices));
}

void TSongListManager::LoadWithLoader(const TGetSongParamList& params, uint8_t listKind,
                                      const TSongListLoader& loader) {
  if (!loader) return;
  TSongInfoList fetched;
  try {
    loader(params, fetched);
  } catch (...) {
    return;  // the list and its positions stay as they were
  }
  FilterBlacklisted(Blacklist_, fetched);
  std::vector<TNotice> notices;
  TSongInfoList old;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    old.swap(Songs_);
    Songs_.swap(fetched);
    for (auto& song : Songs_) {
      // Entries of the list always carry a picture of their own.
      if (!song->Picture) song->Picture = NewPicture();
    }
    StartAfterFillLocked(listKind, notices);
    // An emptied list still tells the tree, which would otherwise show the
    // songs that are gone.
    if (Songs_.empty()) notices.push_back({true, kSongListReset, 0, {}});
  }
  old.clear();  // the old entries go outside the lock
  Deliver(std::move(notices));
}

void TSongListManager::Clear() {
  std::vector<TNotice> notices;
  TSongInfoList old;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    old.swap(Songs_);
    ClearLocked(notices);
  }
  Deliver(std::move(notices));
}

// ---- Moving ---------------------------------------------------------------------

void TSongListManager::Advance() {
  std::lock_guard<std::mutex> lock(Lock_);
  if (Songs_.empty()) return;
  CurrentIndex_ = NextIndex_;
  NextIndex_ = CurrentIndex_ + 1;
  if (NextIndex_ == static_cast<int32_t>(Songs_.size())) NextIndex_ = 0;
}

void TSongListManager::SetCurrentLocked(int32_t index) {
  const auto count = static_cast<int32_t>(Songs_.size());
  CurrentIndex_ = index < 0 || index >= count ? -1 : index;
  NextIndex_ = CurrentIndex_ + 1 == count ? 0 : CurrentIndex_ + 1;
}

void TSongListManager::SetCurrent(int32_t index) {
  std::lock_guard<std::mutex> lock(Lock_);
  SetCurrentLocked(index);
}

std::optional<TSongInfo> TSongListManager::MakeCurrent(int32_t position) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (position > 0) SetCurrentLocked(position - 1);
  return CurrentSongLocked();
}

std::optional<TSongInfo> TSongListManager::MakeCurrentById(const std::string& id) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (const int32_t position = IndexOfIdLocked(id); position > 0) SetCurrentLocked(position - 1);
  return CurrentSongLocked();
}

void TSongListManager::RemoveSong(const std::string& id) {
  std::vector<TNotice> notices;
  std::unique_ptr<TSongInfo> removed;
  {
    std::lock_guard<std::mutex> lock(Lock_);
    const auto count = static_cast<int32_t>(Songs_.size());
    auto lastMatch = [&]() -> int32_t {
      for (int32_t i = count - 1; i >= 0; --i) {
        if (Songs_[static_cast<size_t>(i)]->Id == id) return i;
      }
      return -1;
    };
    auto erase = [&](int32_t at) {
      removed = std::move(Songs_[static_cast<size_t>(at)]);
      Songs_.erase(Songs_.begin() + at);
    };
    const bool inList = [&] { return CurrentIndex_ >= 0 && CurrentIndex_ < count; }();
    if (CurrentIndex_ == -1 || NextIndex_ == -1 || !inList) {
      if (const int32_t at = lastMatch(); at >= 0) {
        erase(at);
        notices.push_back({false, kSongListRemoved, -1, id});
      }
    } else if (Songs_[static_cast<size_t>(CurrentIndex_)]->Id == id) {
      notices.push_back({false, kSongListRemoved, 0, id});
      erase(CurrentIndex_);
      CurrentIndex_ = -1;
      NextIndex_ = -1;
    } else if (NextIndex_ < count && Songs_[static_cast<size_t>(NextIndex_)]->Id == id) {
      notices.push_back({false, kSongListRemoved, 1, id});
      erase(NextIndex_);
      if (NextIndex_ == 0) CurrentIndex_ -= 1;  // the list had wrapped
      // The last entry of an unwrapped list: the first song comes next, as
      // after every other last song.
      if (NextIndex_ == static_cast<int32_t>(Songs_.size())) NextIndex_ = 0;
    } else if (const int32_t at = lastMatch(); at >= 0) {
      erase(at);
      notices.push_back({false, kSongListRemoved, -1, id});
      if (at < CurrentIndex_) {
        CurrentIndex_ -= 1;
        NextIndex_ = std::max(NextIndex_ - 1, 0);
      }
    }
  }
  removed.reset();
  Deliver(std::move(notices));
}

}  // namespace yoxa
