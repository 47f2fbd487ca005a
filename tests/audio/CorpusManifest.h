#pragma once
// The corpus of songs as other tools write them (build/corpus/, made by
// audio/testtones/corpus/make_corpus.py) and what ffprobe, mpg123 and oggdec
// read of each.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/TextCodec.h"

namespace yoxa::test {

inline std::filesystem::path CorpusFolder() { return std::filesystem::path(YOXA_BINARY_DIR) / "corpus"; }

struct TCorpusSong {
  std::string Name;
  std::string Kind;       // "mp3" or "ogg"
  double Seconds = 0;     // ffprobe's length
  bool Readable = false;  // ffprobe reads it and mpg123 or oggdec decodes it
  int BitRate = 0;        // ffprobe's kbit/s of the audio
  std::string Title;      // ffprobe's title, UTF-8
  std::string Path() const { return (CorpusFolder() / Name).string(); }
  // Hostile files: read, but their lengths are not true.
  bool Crafted() const { return Name.rfind("crafted-", 0) == 0; }
};

inline std::vector<TCorpusSong> CorpusSongs(const std::string& kind) {
  std::vector<TCorpusSong> songs;
  std::ifstream in(CorpusFolder() / "manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TCorpusSong song;
    std::string readable, title;
    fields >> song.Name >> song.Kind >> song.Seconds >> readable >> song.BitRate >> title;
    song.Readable = readable == "1";
    if (title != "-") song.Title = HexToBytes(title).value_or("");
    if (song.Kind == kind) songs.push_back(song);
  }
  return songs;
}

inline TCorpusSong CorpusSong(const std::string& name) {
  for (const auto& kind : {"mp3", "ogg"}) {
    for (const auto& song : CorpusSongs(kind)) {
      if (song.Name == name) return song;
    }
  }
  return {};
}

}  // namespace yoxa::test
