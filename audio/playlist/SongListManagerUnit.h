#pragma once
// TSongListManager is the player's play list: the songs it plays in order,
// the song that plays now and the one that comes next, where the list came
// from, and the change notices that keep the player window's song tree in
// step. The player window fills it, the play-control thread moves through it
// and loads program song lists into it, the window's buttons and tree read
// and change it: every operation runs under the list's one lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/PublicUnit.h"

namespace yoxa {

class TSongListManager;

// Kinds of a change notice.
enum : uint8_t {
  kSongListAdded = 0,    // entries from Index to the end are new
  kSongListReset = 1,    // the whole list changed
  kSongListRemoved = 2,  // the song Id went (Index 0 current, 1 next, -1 another)
};

// Kinds of a list.
enum : uint8_t {
  kSongListOfSongs = 4,    // songs handed to the player as records or ids
  kSongListOfProgram = 5,  // the songs of a program
};

// sender: the list (a notice about its songs) or null (a removal). Delivered
// on the UI thread; the receiver reads the list through the sender.
using TSongListChangeEvent =
    std::function<void(TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id)>;

// Fills the list it is given (emptying it first) from the parameter record.
using TSongListLoader = std::function<void(const TGetSongParamList& params, TSongInfoList& songs)>;

// Removes the user's blacklisted songs from a list (RemoveBlacklistedSongs).
using TBlacklistFilter = std::function<void(TSongInfoList& songs)>;

class TSongListManager {
 public:
  // blacklist: null for the user's "DSL.dat" (RemoveBlacklistedSongs).
  explicit TSongListManager(TBlacklistFilter blacklist = nullptr);
  TSongListManager(const TSongListManager&) = delete;
  TSongListManager& operator=(const TSongListManager&) = delete;
  // A notice still on its way to the UI thread is not delivered after this.
  ~TSongListManager();

  int32_t Count() const;
  // Copies of the entries at CurrentIndex and NextIndex; none outside the list.
  std::optional<TSongInfo> CurrentSong() const;
  std::optional<TSongInfo> NextSong() const;
  int32_t CurrentIndex() const;
  int32_t NextIndex() const;
  // Sets NextIndex as it is (the window's add-after-wrap step).
  void SetNextIndex(int32_t index);
  uint8_t ListKind() const;
  // Exactly this id (case-sensitive).
  bool Contains(const std::string& id) const;
  // Position from 1 of the first entry with this id ignoring case; -1 when none.
  int32_t IndexOfId(const std::string& id) const;
  // The song an open of the play list plays, chosen under one hold of the
  // lock: the entry at position (from 1) becomes current first (SetCurrent
  // with position - 1), 0 or less keeps the current song. A copy of the
  // current entry; none when the list has no current song.
  std::optional<TSongInfo> MakeCurrent(int32_t position);
  // The same for the first entry with this id ignoring case (IndexOfId); an
  // id that is not in the list keeps the current song.
  std::optional<TSongInfo> MakeCurrentById(const std::string& id);

  // Takes the blacklisted songs out of the list first (the playing song stays
  // until another song plays; the positions stay on their songs), then
  // appends copies of the songs whose ids are not in the list yet. Notice:
  // added from the count before the copies, or a reset when songs went.
  void AddSongs(const TSongInfoList& songs);
  void ReplaceSongs(const TSongInfoList& songs, uint8_t listKind);
  // The loader fills a list of its own outside the lock, so readers of the
  // play list never wait for its server reply; the result then replaces the
  // list. A loader that raises leaves the list as it was.
  void LoadWithLoader(const TGetSongParamList& params, uint8_t listKind, const TSongListLoader& loader);
  void Clear();
  void Advance();
  void SetCurrent(int32_t index);
  void RemoveSong(const std::string& id);
  // 0 while the client closes.
  int32_t TotalSeconds() const;

  // Gives every entry with this id a copy of the picture (the song picture
  // worker's result); false when no entry has the id.
  bool SetSongPicture(const std::string& id, const TPicture& picture);

  // Runs fn with the entries under the lock (the song tree reads rows).
  void ReadSongs(const std::function<void(const TSongInfoList& songs)>& fn) const;

  // Set by the player window when it is created.
  void SetOnChange(TSongListChangeEvent handler);

 private:
  struct TNotifier;
  struct TNotice {
    bool WithSender = false;
    uint8_t Kind = 0;
    int32_t Index = 0;
    std::string Id;
  };

  // Callers hold Lock_.
  bool ContainsLocked(const std::string& id) const;
  int32_t IndexOfIdLocked(const std::string& id) const;
  std::optional<TSongInfo> CurrentSongLocked() const;
  void SetCurrentLocked(int32_t index);
  void AppendCopy(const TSongInfo& song);
  void ClearLocked(std::vector<TNotice>& notices);
  // Takes the blacklisted songs out of the list, keeping the positions on
  // their songs; true when a song went.
  bool RemoveBlacklistedLocked();
  void StartAfterFillLocked(uint8_t listKind, std::vector<TNotice>& notices);
  // Delivers after the lock is released: at once on the UI thread, else handed to it.
  void Deliver(std::vector<TNotice> notices);

  mutable std::mutex Lock_;
  TSongInfoList Songs_;
  int32_t CurrentIndex_ = -1;
  int32_t NextIndex_ = -1;
  uint8_t ListKind_ = 0;
  TBlacklistFilter Blacklist_;
  std::shared_ptr<TNotifier> Notifier_;
};

// The play list of the player: created and freed by the play-control thread.
extern TSongListManager* SongListManager;

}  // namespace yoxa
