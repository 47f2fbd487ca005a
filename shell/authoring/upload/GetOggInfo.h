#pragma once
// The title, artist, album and length of an Ogg Vorbis file, for the upload's
// details dialog. Comment values in valid UTF-8 (what Vorbis comments are
// meant to hold) become the client's GBK; other bytes are kept as they are.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

struct TOggInfo {
  std::string Title = "UnKnow Title";
  std::string Artist = "UnKnow Singer";
  std::string Album = "[notag]";
};

// One comment "KEY=value": TITLE, ARTIST and ALBUM (any case) set their
// field; a comment without "=" sets nothing.
void ApplyOggComment(std::string_view comment, TOggInfo& info);

// A play time in seconds as the song's record holds it: rounded, 0 for a
// length that is not a positive number below kMaxPlaySeconds.
inline constexpr int32_t kMaxPlaySeconds = std::numeric_limits<int32_t>::max();
int32_t PlaySeconds(double total);

// The play time in whole seconds (rounded) and the tags of an Ogg Vorbis
// file; nothing when the file cannot be opened or is no Ogg Vorbis (Opus or
// FLAC in Ogg, another format under an ".ogg" name). Never throws.
std::optional<int32_t> ReadOggVorbisInfo(const std::string& file, TOggInfo& info);

// The play time in whole seconds (rounded), and the tags through the out
// parameters; an unreadable file keeps the defaults and gives 0. Never throws.
int32_t ReadOggInfo(const std::string& file, std::string& title, std::string& artist, std::string& album);

}  // namespace yoxa
