/*
 * Works on plain values and keeps no state, so the results depend on the arguments alone. For a
 * new song, NewUploadSongId picks the id from the rows, and UploadServerPath joins it with
 * UploadDirOf's folder and an extension such as UploadExtension returns. For the quota, the sum of
 * UsedUploadSpaceKB goes through FreeUploadSpaceKB into UploadQuotaAnswer, which takes the file in
 * bytes but the free space in KB. FindProgramUsingSong reads the song lists through a callback, so
 * it needs no server access of its own.
 */
#include "shell/authoring/upload/UploadSongRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/TextCodec.h"

namespace yoxa {

namespace {

// A whole text as a signed 32-bit number; nothing for any other text.
std::optional<int32_t> ToInt32(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks and takes no plus sign, and next must reach the end, so " 12" and
  // "12a" give nothing, nor does 2147483648, which overflows.
  if (error != std::errc() || next != end || text.empty()) return std::nullopt;
  return value;
}

std::string AtLeastTwoDigits(int32_t value) {
  std::string text = std::to_string(value);
  return text.size() == 1 ? "0" + text : text;
}

std::string Megabytes(int64_t kb) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(kb) / 1024.0);
  return text;
}

}  // namespace

bool IsFillerRow(const TSongInfo& row) { return row.Id.empty() || row.Name == kFillerRowName; }

std::string NewUploadSongId(const std::string& userId, const std::vector<TSongInfo>& rows) {
  // The numbers held, each once: a row listed twice must not make the walk
  // below hand out the number of the row after it, whose file a later upload
  // would overwrite on the media server.
  std::vector<int32_t> used;
  for (const TSongInfo& row : rows) {
    if (row.Id.empty()) continue;
    // Characters 10 to 13 of an id are its number: "00000000420007" holds 7. A shorter id or one
    // without a number there ends the search with an empty result, because a number that might be
    // taken must not be handed out.
    const std::optional<int32_t> number = ToInt32(row.Id.size() >= 14 ? std::string_view(row.Id).substr(10, 4) : "");
    if (!number) return {};
    used.push_back(*number);
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  // The first number from 0 that no row holds.
  int32_t number = static_cast<int32_t>(used.size());
  // In the sorted list without duplicates, a value that differs from its position marks a gap:
  // with 0, 1 and 3 held, position 2 holds 3, so 2 is free. Without a gap the count itself is
  // next, 3 after 0, 1 and 2.
  for (std::size_t p = 0; p < used.size(); ++p) {
    if (used[p] != static_cast<int32_t>(p)) {
      number = static_cast<int32_t>(p);
      break;
    }
  }
  if (number >= kMaxUploadNumbers) return {};
  std::string padded = userId;
  // The padding puts the number at position 10, where the scan above looks for it: user "42" and
  // number 7 give "00000000420007".
  if (padded.size() < 10) padded.insert(0, 10 - padded.size(), '0');
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return padded + digits;
}

std::string UploadDirOf(const std::string& id) {
  // Id "1234567890" gives "12/34/". An id above 2147483647 does not fit and counts as 0, which
  // gives "00/00/".
  const int32_t n = ToInt32(id).value_or(0);
  const std::string aa = AtLeastTwoDigits(n / 100'000'000).substr(0, 2);
  const std::string bb = AtLeastTwoDigits((n % 100'000'000) / 1'000'000);
  return aa + "/" + bb + "/";
}

std::string UploadServerPath(const std::string& id, const std::string& extension) {
  return kUploadMediaFolder + UploadDirOf(id) + id + extension;
}

std::string UploadExtension(const std::string& file) {
  std::string name = file;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a folder name, so "a.b/song" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return GbkLowerCase(name.substr(dot));
}

int64_t UsedUploadSpaceKB(const std::vector<TSongInfo>& rows) {
  int64_t used = 0;
  for (const TSongInfo& row : rows) {
    // Only the name is tested here, unlike in IsFillerRow: a row with an empty id but another name
    // still counts.
    if (row.Name != kFillerRowName) used += row.FileSize;
  }
  return used;
}

int64_t FreeUploadSpaceKB(int64_t serviceSpaceKB, int64_t usedKB) { return serviceSpaceKB - usedKB; }

std::string UploadSpaceInfoText(int64_t usedKB, int64_t freeKB) {
  return Utf8ToGbk("（您已经使用了" + Megabytes(usedKB) + "M上传空间，还有" + Megabytes(std::max<int64_t>(freeKB, 0)) +
                   "M上传空间可以使用）");
}

std::string UploadSpaceLabelText(int64_t usedKB, int64_t freeKB) {
  return Megabytes(usedKB) + "/" + Megabytes(std::max<int64_t>(freeKB, 0)) + "M";
}

TQuotaAnswer UploadQuotaAnswer(int64_t fileBytes, int64_t freeKB, int32_t editionKind, uint8_t serviceState) {
  // The division drops the remainder, so a file of 2047 bytes counts as 1 KB and fits into 1 KB of
  // free space.
  if (freeKB >= 0 && fileBytes / 1024 <= freeKB) return TQuotaAnswer::Proceed;
  // The edition is tested before the service state, so an edition without payment never leads to
  // AskPayment.
  if (editionKind == 0) return TQuotaAnswer::SayNoSpace;
  if (serviceState == 1) return TQuotaAnswer::AskPayment;
  if (serviceState == 2) return TQuotaAnswer::SayNoSpace;
  return TQuotaAnswer::SayNothing;
}

std::string UploadDurationText(int32_t seconds) {
  return std::to_string(seconds / 60) + ":" + std::to_string(seconds % 60);
}

std::string UploadSizeText(int32_t fileSizeKB) {
  char text[48];
  std::snprintf(text, sizeof text, "%4.2f", static_cast<double>(fileSizeKB) / 1024.0);
  std::string trimmed = text;
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  return trimmed + " M";
}

std::string FindProgramUsingSong(const std::vector<TUploadProgramRef>& programs, const std::string& songId,
                                 const std::function<std::string(const std::string& programId)>& songListOf) {
  for (const TUploadProgramRef& program : programs) {
    if (program.Enable != "1") continue;
    // The commas around both the list and the id make only whole ids match: "12" is not found in
    // "112,5".
    const std::string list = "," + songListOf(program.Id) + ",";
    if (list.find("," + songId + ",") == std::string::npos) continue;
    const std::string& name = program.Flag > 1 ? program.NewName : program.Name;
    return name.empty() ? Utf8ToGbk(kUnnamedProgramText) : name;
  }
  return {};
}

}  // namespace yoxa
