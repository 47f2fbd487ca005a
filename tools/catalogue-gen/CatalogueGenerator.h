#pragma once
// The made-up song catalogue that the benchmarks and the staged install share:
// songs 1, 2, 3, ... whose titles, singers and albums read as a catalogue's do
// (Chinese and English words, singers' names and bands, from the word lists of
// CatalogueWords), of every initial range (digits, Latin letters, Chinese
// characters of every pinyin initial), albums of twelve songs that cycle
// through every region and genre code, and 2,500 songs of one singer
// (kFeaturedSinger) for the pages of 1,000 results. A few words are everywhere
// and most are rare, as in a real catalogue. Every field of a song comes from
// its id alone (and the seed): the same id names the same song on every run
// and machine, and the first N songs of a larger catalogue are the catalogue
// of N.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "service/PublicUnit.h"

namespace yoxa {

inline constexpr int32_t kSongsPerAlbum = 12;
inline constexpr int32_t kFeaturedSingerSongs = 2'500;
// "青山乐队" (GBK): the singer of songs 1 to 2,500.
inline constexpr const char* kFeaturedSinger = "\xC7\xE0\xC9\xBD\xC0\xD6\xB6\xD3";

// Picks 0..n-1 with weight 1 / (rank + 1)^exponent from a draw in [0, 1): a
// few words and singers are everywhere, most are rare.
class TZipf {
 public:
  TZipf(size_t n, double exponent);
  size_t operator()(double draw) const;

 private:
  std::vector<double> Cumulative_;
};

// The word lists the names are made of (GBK), most common first.
struct TCatalogueWords {
  std::vector<std::string> Chinese;     // title words, and the compounds of the morphemes
  std::vector<std::string> English;     // title words
  std::vector<std::string> Surnames;    // singers' family names
  std::vector<std::string> GivenNames;  // characters of singers' given names
  std::vector<std::string> Bands;       // the endings of band names ("乐队")
  std::vector<std::string> FirstNames;  // English singers
  std::vector<std::string> LastNames;   // English singers
  std::vector<std::string> Groups;      // English bands after "The "
  std::vector<std::string> Modifiers;   // before "的" in a title
  std::vector<std::string> Verbs;       // at the start of a title
  std::vector<std::string> Objects;     // after a verb
  std::vector<std::string> Places;      // after a word: "雨中"
  std::vector<std::string> Measures;    // after "一": "一首歌"
};
const TCatalogueWords& CatalogueWords();

class TSongGenerator {
 public:
  explicit TSongGenerator(uint32_t seed = 20061215);
  TSongData Next();
  // The song of that id (1 and up), as Next makes it.
  TSongData Song(int32_t id) const;
  // The album of the song last made, once per album (its first song).
  bool StartedAlbum() const { return StartedAlbum_; }
  TAlbumData CurrentAlbum() const;

 private:
  class TDraws;
  std::string ChineseTitle(TDraws& draws) const;
  std::string EnglishWords(TDraws& draws, int count) const;
  std::string SingerOfPool(size_t index) const;
  std::string AlbumName(int32_t albumId, const std::string& singer) const;
  std::string AlbumSinger(int32_t albumId) const;

  uint32_t Seed_;
  const TCatalogueWords& Words_;
  TZipf PickChinese_, PickEnglish_, PickSurname_, PickGiven_, PickSinger_, PickSmall_, PickName_;
  int32_t LastId_ = 0;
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
