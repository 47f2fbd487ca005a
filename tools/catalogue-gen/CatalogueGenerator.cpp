#include "tools/catalogue-gen/CatalogueGenerator.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "service/CodeTables.h"
#include "service/stores/AlbumDataBaseManager.h"
#include "service/stores/SongDataBaseManager.h"

namespace yoxa {

TZipf::TZipf(size_t n, double exponent) {
  double sum = 0;
  Cumulative_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    sum += 1.0 / std::pow(static_cast<double>(i + 1), exponent);
    Cumulative_.push_back(sum);
  }
}

size_t TZipf::operator()(std::mt19937& random) const {
  const double x = std::uniform_real_distribution<double>(0, Cumulative_.back())(random);
  return std::min(
      Cumulative_.size() - 1,
      static_cast<size_t>(std::upper_bound(Cumulative_.begin(), Cumulative_.end(), x) - Cumulative_.begin()));
}

TSongGenerator::TSongGenerator(uint32_t seed) : Random_(seed) {
  std::vector<std::string> hanzi;  // the 3,755 characters of GB2312's first level
  for (int lead = 0xB0; lead <= 0xD7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE && !(lead == 0xD7 && trail > 0xF9); ++trail) {
      hanzi.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  std::shuffle(hanzi.begin(), hanzi.end(), Random_);
  const TZipf pickHanzi(hanzi.size(), 1.0);
  const int lengths[] = {1, 2, 2, 2, 2, 3, 3, 4};
  for (int i = 0; i < 30'000; ++i) {
    std::string word;
    for (int c = lengths[Random_() % 8]; c > 0; --c) {
      word += hanzi[pickHanzi(Random_)];
    }
    Words_.push_back(word);
  }
  const char* onsets[] = {"b", "c", "d", "f", "g", "h", "j", "k",  "l",  "m",  "n",  "p",
                          "r", "s", "t", "v", "w", "y", "z", "ch", "sh", "th", "qu", "x"};
  const char* vowels[] = {"a", "e", "i", "o", "u", "y", "ai", "ee", "ou", "ia"};
  for (int i = 0; i < 4'000; ++i) {
    std::string word;
    for (int s = 1 + static_cast<int>(Random_() % 3); s > 0; --s) {
      // "q" and "x" open few words, so a single letter can be rare too.
      word += onsets[Random_() % 500 == 0 ? 22 + Random_() % 2 : Random_() % 22];
      word += vowels[Random_() % 10];
    }
    if (Random_() % 3 == 0) {
      word += onsets[Random_() % 19];
    }
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    Latin_.push_back(word);
  }
  const TZipf pickLatin(Latin_.size(), 1.0);
  for (int i = 0; i < 20'000; ++i) {
    if (i % 50 == 49) {  // names that begin with a digit
      Singers_.push_back(std::to_string(1 + Random_() % 999) + " " + Latin_[pickLatin(Random_)]);
    } else if (i % 10 < 3) {
      Singers_.push_back(Latin_[pickLatin(Random_)] + " " + Latin_[pickLatin(Random_)]);
    } else {
      std::string name = hanzi[pickHanzi(Random_)] + hanzi[pickHanzi(Random_)];
      for (int more = i % 2 + (i % 7 == 0 ? 1 : 0); more > 0; --more) {  // some names of three or four
        name += hanzi[pickHanzi(Random_)];
      }
      Singers_.push_back(name);
    }
  }
  PickWord_ = std::make_unique<TZipf>(Words_.size(), 0.9);
  PickLatin_ = std::make_unique<TZipf>(Latin_.size(), 1.0);
  PickSinger_ = std::make_unique<TZipf>(Singers_.size(), 0.8);
}

TSongData TSongGenerator::Next() {
  TSongData song;
  song.Id = ++LastId_;
  song.AlbumId = (song.Id - 1) / kSongsPerAlbum + 1;
  StartedAlbum_ = (song.Id - 1) % kSongsPerAlbum == 0;
  if (StartedAlbum_) {
    AlbumName_ = Word() + (Random_() % 2 ? Word() : "");
    AlbumSinger_ = Singers_[(*PickSinger_)(Random_)];
  }
  song.AlbumName = AlbumName_;
  // Every region and genre code, one per album in turn.
  const auto& regions = SongRegions();
  const auto& genres = SongGenres();
  song.AlbumKind = regions[static_cast<size_t>(song.AlbumId) % regions.size()].Code;
  song.AlbumSubkind = genres[static_cast<size_t>(song.AlbumId) % genres.size()].Code;
  song.AlbumTime = "2006-" + std::to_string(1 + song.Id % 12);
  song.Singer = Random_() % 4 == 0 ? Singers_[(*PickSinger_)(Random_)] : AlbumSinger_;
  if (song.Id <= kFeaturedSingerSongs) song.Singer = kFeaturedSinger;
  const unsigned kind = Random_() % 100;
  if (kind < 4) {  // an English title
    song.SongName = Latin_[(*PickLatin_)(Random_)] + " " + Latin_[(*PickLatin_)(Random_)];
  } else {
    if (kind < 12) {
      song.SongName = Latin_[(*PickLatin_)(Random_)] + " ";
    } else if (kind < 14) {  // a title that begins with a number
      song.SongName = std::to_string(1 + Random_() % 2000) + " ";
    }
    for (int w = 1 + static_cast<int>(Random_() % 3); w > 0; --w) {
      song.SongName += Word();
    }
  }
  song.TimeCount = 120 + static_cast<int32_t>(Random_() % 300);
  Last_ = song;
  return song;
}

std::string TSongGenerator::Word() { return Words_[(*PickWord_)(Random_)]; }

TAlbumData TSongGenerator::CurrentAlbum() const {
  TAlbumData album;
  album.Id = Last_.AlbumId;
  album.Name = Last_.AlbumName;
  album.Kind = Last_.AlbumKind;
  album.Subkind = Last_.AlbumSubkind;
  album.Time = Last_.AlbumTime;
  album.Singer = Last_.Id <= kFeaturedSingerSongs ? std::string(kFeaturedSinger) : AlbumSinger_;
  return album;
}

void WriteCatalogue(const std::filesystem::path& dataFolder, int32_t songCount, const std::vector<TSongData>& known) {
  std::filesystem::create_directories(dataFolder);
  const std::string songBase = (dataFolder / "SongData").string();
  const std::string albumBase = (dataFolder / "AlbumData").string();
  std::error_code ignored;
  for (const std::string& file : TSongDataBaseManager::SongDataBaseFileNames(songBase)) {
    std::filesystem::remove(file, ignored);
  }
  for (const std::string& file : TLocalDataManager::FileNames(albumBase, 1)) std::filesystem::remove(file, ignored);
  TSongDataBaseManager songs(songBase, 1);
  TAlbumDataBaseManager albums(albumBase, 1);
  TSongGenerator generator;
  for (int32_t i = 0; i < songCount; ++i) {
    TSongData song = generator.Next();
    for (const TSongData& given : known) {
      if (given.Id != song.Id) continue;
      song.SongName = given.SongName;
      song.Singer = given.Singer;
      song.AlbumName = given.AlbumName;
      song.TimeCount = given.TimeCount;
    }
    songs.AddSong(song);
    if (generator.StartedAlbum()) albums.AddRecord(RecordFromAlbum(generator.CurrentAlbum()));
  }
}

}  // namespace yoxa
