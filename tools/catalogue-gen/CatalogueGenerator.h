#pragma once
// The made-up song catalogue that the benchmarks and the staged install share:
// songs 1, 2, 3, ... with GBK names and singers of every initial range
// (digits, Latin letters, Chinese characters of every pinyin initial), albums
// of twelve songs that cycle through every region and genre code, and 2,500
// songs of one singer (kFeaturedSinger) for the pages of 1,000 results. The
// same seed gives the same catalogue; the first N songs of a larger catalogue
// are the catalogue of N.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "service/PublicUnit.h"

namespace yoxa {

inline constexpr int32_t kSongsPerAlbum = 12;
inline constexpr int32_t kFeaturedSingerSongs = 2'500;
// "青山乐队" (GBK): the singer of songs 1 to 2,500.
inline constexpr const char* kFeaturedSinger = "\xC7\xE0\xC9\xBD\xC0\xD6\xB6\xD3";

// Picks 0..n-1 with weight 1 / (rank + 1)^exponent: a few characters, words
// and singers are everywhere, most are rare, as in a real catalogue.
class TZipf {
 public:
  TZipf(size_t n, double exponent);
  size_t operator()(std::mt19937& random) const;

 private:
  std::vector<double> Cumulative_;
};

class TSongGenerator {
 public:
  explicit TSongGenerator(uint32_t seed = 20061215);
  TSongData Next();
  // The album of the song last made, once per album (its first song).
  bool StartedAlbum() const { return StartedAlbum_; }
  TAlbumData CurrentAlbum() const;

 private:
  std::string Word();

  std::mt19937 Random_;
  std::vector<std::string> Words_, Latin_, Singers_;
  std::unique_ptr<TZipf> PickWord_, PickLatin_, PickSinger_;
  int32_t LastId_ = 0;
  std::string AlbumName_, AlbumSinger_;
  bool StartedAlbum_ = false;
  TSongData Last_;
};

// Writes a catalogue of songCount songs as the song database "SongData" and
// the album database "AlbumData" in dataFolder (the install's "Data/"),
// replacing the databases there. Throws what the databases throw.
// Songs whose ids are among known ones take their name, singer, album name
// and length (GBK), as the service names them.
void WriteCatalogue(const std::filesystem::path& dataFolder, int32_t songCount,
                    const std::vector<TSongData>& known = {});

}  // namespace yoxa
