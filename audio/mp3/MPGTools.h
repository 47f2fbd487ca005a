#pragma once
// The MP3 information reader: the bit rate of the first frame (or -1 for a
// VBR file with a Xing header), the ID3v1 tag, the texts of the ID3v2 tags,
// and the title, artist and album the upload guesses from them (each field
// from the ID3v2 tags where they hold it, else from the ID3v1 tag).
#include <cstdint>
#include <functional>
#include <string>

#include "audio/mp3/Id3v2Tag.h"

namespace yoxa {

struct TId3v1Tag {
  bool Present = false;
  std::string Title;
  std::string Artist;
  std::string Album;
};

// What the user chose on the reader's error box.
enum class TReadErrorChoice { Cancel, Retry, Ignore };
// Shows "Error openning file: <name>" with Cancel, Retry and Ignore. The core
// has no window; the caller that reads a file the user chose (the upload)
// installs one. Unset: Ignore.
using TReadErrorPrompt = std::function<TReadErrorChoice(const std::string& text)>;

class TMPEGAudio {
 public:
  TMPEGAudio() = default;
  // Sets the file and reads its information at once.
  void SetFileName(const std::string& fileName);
  const std::string& FileName() const { return FileName_; }
  // Reads from bytes already in memory (the file's whole content).
  bool ReadFromBytes(const std::string& bytes);

  std::string GetGuessedTitle() const;
  std::string GetGuessedArtist() const;
  // The album of the ID3v2 tags, or of the ID3v1 tag when they hold none;
  // empty when neither holds one.
  std::string Album() const;
  const TId3v1Tag& Tag() const { return Tag_; }
  // kbit/s of the first valid frame (of the audio behind an "Info" frame);
  // -1 with a Xing header; 0 while nothing was read.
  int32_t BitRate() const { return BitRate_; }
  bool Valid() const { return Valid_; }

  TReadErrorPrompt OnReadError;

 private:
  void Clear();
  std::string TagText(const std::string TId3v1Tag::*v1, const std::string TId3v2Text::*v2) const;
  std::string FileName_;
  TId3v1Tag Tag_;
  TId3v2Text Id3v2_;
  int32_t BitRate_ = 0;
  bool Valid_ = false;
};

// The ID3v1 tag of the last 128 bytes when they begin with "TAG".
TId3v1Tag ReadId3v1Tag(const std::string& bytes);

}  // namespace yoxa
