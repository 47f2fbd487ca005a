#pragma once
// The texts the fetcher reads from its mirrors, as functions of bytes: the
// mirror list, the update-info file's keys, the choice among the probes and
// the swap of an address's first host label. No sockets, files or clocks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

// Probe times are kept for mirror lines 0 to 100.
inline constexpr size_t kMaxMirrorLines = 101;
inline constexpr const char* kInfoMd5Key = "TIDEUWELL.EXEMD5:";
inline constexpr const char* kInfoUrlKey = "TIDEUWELL.EXEURL:";
// Stands in for a missing digest; equal to no file's MD5, so a copy is fetched.
inline constexpr const char* kUnknownMd5 = "UKOWNMENDWISE.EXEMD5:";

// Lines of a text file: CR LF or LF ends a line, a last line without an end
// counts, an end at the very end adds no empty line.
std::vector<std::string> SplitTextLines(std::string_view bytes);
std::string JoinTextLines(const std::vector<std::string>& lines);

// The mirror list cut to kMaxMirrorLines; cut tells how many lines were dropped.
std::vector<std::string> MirrorListLines(std::string_view bytes, size_t* cut = nullptr);

// The value of key (matched exactly, case and all, at a line's start) among
// lines: walking from the first line when direction is 1, else from the last;
// the last match in walking order wins. Empty when no line has the key.
std::string FindInfoKey(const std::vector<std::string>& lines, std::string_view key, int direction);

// The mirror to use: among the lines whose probe has answered, the smallest
// time; a tie keeps the lower line number. -1 when none has answered yet.
int ChooseMirror(const std::vector<int32_t>& probeTimes, const std::vector<bool>& answered);

// An address with its first host label swapped between "www" and the
// alternative three-letter label (compared without regard to case); any other
// address is returned unchanged.
std::string SwapHostLabel(std::string_view url, std::string_view alternativeLabel);

}  // namespace yoxa
