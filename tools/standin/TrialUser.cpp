#include "tools/standin/TrialUser.h"

#include <string>
#include <system_error>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "tools/standin/PlayerCatalogue.h"

namespace yoxa::standin {

namespace {

namespace fs = std::filesystem;

// A node store document as the client writes it (GBK text inside).
std::string Store(const std::string& records) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\">" +
         Utf8ToGbk(records) + "</AllCommonInfomation>\n";
}

// The client keeps its favourites scrambled: every byte complemented.
std::string Scrambled(std::string bytes) {
  for (char& byte : bytes) byte = static_cast<char>(~static_cast<unsigned char>(byte));
  return bytes;
}

void WriteUnlessPresent(const fs::path& file, const std::string& bytes) {
  std::error_code ignored;
  if (fs::exists(file, ignored)) return;
  WriteFileAtomically(file, bytes);
}

}  // namespace

void WriteTrialUserData(const fs::path& installDir) {
  const fs::path folder = installDir / "Data" / "10001";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return;
  WriteUnlessPresent(folder / "FPL.dat",
                     Scrambled(Store("<CommonInfo Id=\"p\" ParentId=\"0\">"
                                     "<CommonInfo Id=\"p2101\" ParentId=\"p\" Name=\"\"/>"
                                     "<CommonInfo Id=\"p2002\" ParentId=\"p\" Name=\"Evening Mix\"/></CommonInfo>")));
  WriteUnlessPresent(folder / "FSL.dat",
                     Scrambled(Store(std::string("<CommonInfo Id=\"s\" ParentId=\"0\">"
                                                 "<CommonInfo Id=\"s") +
                                     kSlotStationId +
                                     "\" ParentId=\"s\" Name=\"九档电台\"/>"
                                     "<CommonInfo Id=\"s3001\" ParentId=\"s\" Name=\"\"/></CommonInfo>")));
  WriteUnlessPresent(
      folder / "SongStructInfo.xml",
      Store("<CommonInfo Id=\"2\" ParentId=\"0\" Name=\"测试用户自定义歌单1\" SongList=\"1001,1002,1003\"/>"
            "<CommonInfo Id=\"3\" ParentId=\"0\" Name=\"开车听的歌\" SongList=\"1004,1005,1006\"/>"));
}

}  // namespace yoxa::standin
