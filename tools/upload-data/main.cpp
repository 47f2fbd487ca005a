// Writes the upload details dialog's category lists, "bin/data.ini", from the
// four plain lists of the repository (UTF-8, one item a line):
//   yoxa-upload-data <out data.ini> <range.txt> <holiday.txt> <scene.txt> <source.txt>
// Each list becomes the GBK items joined with "@", kept as the client's cipher
// stream in the key "content" of its section.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "service/transport/InfoChangeStream.h"

namespace {

constexpr int32_t kListKey = 20080;

std::string JoinedItems(const char* file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(std::string("cannot read ") + file);
  std::string line, joined;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line.find('@') != std::string::npos) throw std::runtime_error(std::string(file) + ": an item holds \"@\"");
    joined += (joined.empty() ? "" : "@") + yoxa::Utf8ToGbk(line);
  }
  return joined;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <out data.ini> <range> <holiday> <scene> <source>\n", argv[0]);
    return 2;
  }
  try {
    const char* sections[] = {"range", "holiday", "scene", "source"};
    {
      // The ini file is written whole, in one atomic step, from an empty start.
      const std::filesystem::path out = argv[1];
      std::error_code ignored;
      std::filesystem::remove(out, ignored);
      yoxa::TIniFile ini(out);
      for (int i = 0; i < 4; ++i) {
        yoxa::TInfoChangeStream stream;
        if (!stream.Convert(JoinedItems(argv[2 + i]), nullptr, yoxa::TInfoChangeStream::kEncode, kListKey)) {
          throw std::runtime_error(std::string(argv[2 + i]) + ": the list is too long");
        }
        ini.WriteBinary(sections[i], "content", stream.Buffer());
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "yoxa-upload-data: %s\n", error.what());
    return 1;
  }
}
