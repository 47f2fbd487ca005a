// Writes the made-up song catalogue into an install's data folder:
//   yoxa-catalogue-gen DATA_FOLDER [SONG_COUNT]   (20,000 songs by default)
// The songs the stand-in's service knows read there as its replies name them.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "tools/catalogue-gen/CatalogueGenerator.h"
#include "tools/standin/CatalogueSongs.h"

// Parses the folder and an optional count, turns the service's two song tables into GBK records
// and hands the lot to WriteCatalogue. The exit code tells the outcome: 2 for bad arguments, 1 for
// an exception, 0 for success.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER [SONG_COUNT]\n", argv[0]);
    return 2;
  }
  int count = 20'000;
  if (argc == 3) {
    char* end = nullptr;
    const long value = std::strtol(argv[2], &end, 10);
    // An empty argument leaves end at its start, and "12x" leaves it on the x. A number too large
    // for long comes back as LONG_MAX, so the upper bound rejects it too.
    if (end == argv[2] || *end != '\0' || value < 1 || value > 9'999'999) {
      std::fprintf(stderr, "%s: the song count must be a number from 1 to 9999999, not '%s'\n", argv[0], argv[2]);
      return 2;
    }
    count = static_cast<int>(value);
  }
  try {
    std::vector<yoxa::TSongData> known;
    const auto add = [&known](const auto& table) {
      for (const yoxa::standin::TServiceSong& song : table) {
        yoxa::TSongData data;
        // std::stoi throws on an id that does not start with a number; the catch below turns that
        // into exit code 1.
        data.Id = std::stoi(song.Id);
        data.SongName = yoxa::Utf8ToGbk(song.Name);
        data.Singer = yoxa::Utf8ToGbk(song.Singer);
        data.AlbumName = yoxa::Utf8ToGbk(song.Album);
        data.TimeCount = song.Seconds;
        known.push_back(std::move(data));
      }
    };
    add(yoxa::standin::kBuiltinSongs);
    add(yoxa::standin::kPlayerSongs);
    yoxa::WriteCatalogue(argv[1], count, known);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
