/*
 * Reads an Ogg Vorbis file's length and tags with libvorbisfile, over a stdio stream that four
 * callbacks drive. ReadOggInfo wraps ReadOggVorbisInfo, which opens the stream, rounds its length
 * in PlaySeconds and hands each comment to ApplyOggComment. Tags not found leave the defaults of
 * TOggInfo standing.
 */
#include "shell/authoring/upload/GetOggInfo.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/mp3/Id3v2Tag.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

// Control characters in a comment never reach a name.
std::string CommentValue(std::string_view value) {
  return WithoutControlBytes(IsValidUtf8(value) ? Utf8ToGbk(value) : std::string(value));
}

size_t ReadCallback(void* buffer, size_t size, size_t count, void* source) {
  if (size == 0 || count == 0) return 0;
  return std::fread(buffer, size, count, static_cast<std::FILE*>(source));
}

int SeekCallback(void* source, ogg_int64_t offset, int origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  return fseeko(static_cast<std::FILE*>(source), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int CloseCallback(void* source) { return std::fclose(static_cast<std::FILE*>(source)) == 0 ? 0 : -1; }

long TellCallback(void* source) { return static_cast<long>(ftello(static_cast<std::FILE*>(source))); }

}  // namespace

int32_t PlaySeconds(double total) {
  // A length the stream claims beyond what the song's record holds is no
  // length (a crafted last page can claim millions of years).
  if (!std::isfinite(total) || total <= 0 || total >= static_cast<double>(kMaxPlaySeconds)) return 0;
  // The range check comes first because the cast needs a value that fits: 215.5 gives 216, and 0.4
  // gives 0.
  return static_cast<int32_t>(std::llround(total));
}

void ApplyOggComment(std::string_view comment, TOggInfo& info) {
  // The first "=" splits, so "TITLE=a=b" gives the title "a=b". When a key comes twice, the later
  // comment wins.
  const std::size_t equals = comment.find('=');
  if (equals == std::string_view::npos) return;
  const std::string key = GbkUpperCase(comment.substr(0, equals));
  const std::string_view value = comment.substr(equals + 1);
  if (key == "TITLE") {
    info.Title = CommentValue(value);
  } else if (key == "ARTIST") {
    info.Artist = CommentValue(value);
  } else if (key == "ALBUM") {
    info.Album = CommentValue(value);
  }
}

std::optional<int32_t> ReadOggVorbisInfo(const std::string& file, TOggInfo& info) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) return std::nullopt;
  OggVorbis_File vorbis;
  const ov_callbacks callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
  if (ov_open_callbacks(stream, &vorbis, nullptr, 0, callbacks) != 0) {
    // A failed open leaves the stream with the caller; after a successful one ov_clear closes it
    // through CloseCallback.
    std::fclose(stream);
    return std::nullopt;
  }
  // With -1 the time covers the whole stream; the library's error codes are negative, so
  // PlaySeconds turns them into 0.
  const int32_t seconds = PlaySeconds(ov_time_total(&vorbis, -1));
  if (const vorbis_comment* comments = ov_comment(&vorbis, 0)) {
    for (int i = 0; i < comments->comments; ++i) {
      // A negative length would become a huge size in the cast below.
      if (comments->user_comments[i] == nullptr || comments->comment_lengths[i] < 0) continue;
      ApplyOggComment(
          std::string_view(comments->user_comments[i], static_cast<std::size_t>(comments->comment_lengths[i])), info);
    }
  }
  // This frees the comments too, so they must be read before it.
  ov_clear(&vorbis);
  return seconds;
}

int32_t ReadOggInfo(const std::string& file, std::string& title, std::string& artist, std::string& album) {
  TOggInfo info;
  const int32_t seconds = ReadOggVorbisInfo(file, info).value_or(0);
  title = info.Title;
  artist = info.Artist;
  album = info.Album;
  return seconds;
}

}  // namespace yoxa
