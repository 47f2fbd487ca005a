/*
 * Splits and joins text lines, finds values and a mirror among them, and rewrites addresses,
 * keeping no state between calls. MirrorListLines builds on SplitTextLines, and FindInfoKey
 * expects lines in that same form, without their ends.
 */
#include "updater/UpdateInfo.h"

#include "platform/TextCodec.h"
#include "updater/MulThreadGetUnit.h"

namespace yoxa {

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> MirrorListLines(std::string_view bytes, size_t* cut) {
  std::vector<std::string> lines = SplitTextLines(bytes);
  // Lines are dropped from the end, so those kept hold their numbers: of 105 lines, 4 go and 0 to
  // 100 stay.
  const size_t dropped = lines.size() > kMaxMirrorLines ? lines.size() - kMaxMirrorLines : 0;
  lines.resize(lines.size() - dropped);
  if (cut != nullptr) *cut = dropped;
  return lines;
}

std::string FindInfoKey(const std::vector<std::string>& lines, std::string_view key, int direction) {
  std::string value;
  // Each match overwrites the one before and the walk never stops early. With the key's values A
  // then B, direction 1 gives B and any other direction gives A.
  const auto look = [&](const std::string& line) {
    if (line.size() >= key.size() && std::string_view(line).substr(0, key.size()) == key) {
      value = line.substr(key.size());
    }
  };
  if (direction == 1) {
    for (const std::string& line : lines) look(line);
  } else {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) look(*it);
  }
  return value;
}

int ChooseMirror(const std::vector<int32_t>& probeTimes, const std::vector<bool>& answered) {
  int32_t best = kNoAnswerTime;
  int chosen = -1;
  for (size_t n = 0; n < probeTimes.size() && n < answered.size(); ++n) {
    // Being strictly smaller keeps the first of equals: answered times 40, 30, 30 choose index 1.
    // A time of kNoAnswerTime or more is never chosen.
    if (probeTimes[n] < best && answered[n]) {
      best = probeTimes[n];
      chosen = static_cast<int>(n);
    }
  }
  return chosen;
}

std::string SwapHostLabel(std::string_view url, std::string_view alternativeLabel) {
  constexpr std::string_view kScheme = "http://";
  if (alternativeLabel.size() != 3 || url.size() < kScheme.size() + 3 ||
      !GbkSameText(url.substr(0, kScheme.size()), kScheme)) {
    return std::string(url);
  }
  const std::string_view label = url.substr(kScheme.size(), 3);
  std::string swapped(url);
  if (GbkSameText(label, "www")) {
    swapped.replace(kScheme.size(), 3, alternativeLabel);
  } else if (GbkSameText(label, alternativeLabel)) {
    // The reverse swap, so a second call leads back to the www address.
    swapped.replace(kScheme.size(), 3, "www");
  }
  return swapped;
}

}  // namespace yoxa
