#pragma once
// The song picker's program list and history, apart from its widgets: the
// versions of the list since the picker opened with the song count and the
// 100-song limit, the names of the song-list files of earlier versions, the
// dates they show and the recent songs taken from the newest versions.
// Texts are GBK.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

inline constexpr int32_t kMaxPickerSongs = 100;
inline constexpr std::size_t kMaxRecentSongs = 50;

// ListVersions with SongCount: the first version is the list the editor
// handed over, the last the current one. Each operation gives the message
// to show (empty for none) and appends a version when the list changed.
class TProgramSongList {
 public:
  TProgramSongList(std::string firstVersion, int32_t songCount);

  const std::vector<std::string>& Versions() const { return ListVersions_; }
  const std::string& Current() const { return ListVersions_.back(); }
  int32_t SongCount() const { return SongCount_; }
  bool Has(std::string_view id) const;

  // A click on a song's first column.
  std::string Toggle(const std::string& id);
  // The selected songs in grid order (empty: none, or the first selected row
  // is a filler row).
  std::string AddSelected(const std::vector<std::string>& ids);
  std::string RemoveSelected(const std::vector<std::string>& ids);
  // Every song of the active grid in grid order.
  std::string AddAll(const std::vector<std::string>& ids);
  std::string RemoveAll(const std::vector<std::string>& ids);
  std::string Undo();

 private:
  // Appends ids until the limit; true when the limit stopped it.
  bool AppendUpToLimit(std::string& list, const std::vector<std::string>& ids);
  // The steps the selected-rows and whole-grid operations share; the message
  // (UTF-8) is told when the list did not change.
  std::string AddIds(const std::vector<std::string>& ids, const char* noneAdded);
  std::string RemoveIds(const std::vector<std::string>& ids, const char* noneRemoved);
  void PushIfChanged(const std::string& list, bool& changed);
  std::vector<std::string> ListVersions_;
  int32_t SongCount_ = 0;
};

// ---- The collection tab ---------------------------------------------------------

// The singer list of an index letter of the collection tab, from the singers
// of the collection's songs: first those whose pinyin initial is the key,
// then those whose latin initial is, each group once per name and sorted,
// the names trimmed.
std::vector<std::string> CollectionSingerNames(const std::vector<std::string>& singers, char key);

// The picker's song grids have the selection state in column 0, so the
// song-grid kit's columns (SongGrid.h) are one to the right of it.
inline constexpr int PickerColumn(int kitColumn) { return kitColumn + 1; }

// ---- History ---------------------------------------------------------------------

// A song-list file name of request 122 as the picker uses it: only a bare
// "<program id>@<stamp>.slist" of one of the user's programs (no separator,
// no "..", nothing the safe-name rule changes); nothing for any other name.
struct TSongListVersionName {
  std::string ProgramId;
  std::string Stamp;
  std::string FileName;
};
std::optional<TSongListVersionName> ParseSongListVersionName(const std::string& name,
                                                             const std::vector<std::string>& ownProgramIds);
// "06年12月03日" for a stamp longer than 13 characters, else the stamp.
std::string HistoryStampText(const std::string& stamp);

// One version with its ids known.
struct TKnownVersion {
  std::string Stamp;
  std::vector<std::string> SongIds;
};
// At most 50 distinct ids, from the greatest stamp (as text) to the smallest,
// each version's ids in order; ids that becomesRow refuses (the catalogue or
// the upload grid lacks them) add nothing and do not count.
std::vector<std::string> RecentSongIds(const std::vector<TKnownVersion>& versions,
                                       const std::function<bool(const std::string& id)>& becomesRow);

}  // namespace yoxa
