// The picture server of the stand-in: generated PNG pictures of any size, the
// default-picture sets, an empty one, a broken one and one held back until a test lets it go.
#include "tools/standin/Pictures.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/standin/Login.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// A held picture is sent anyway after this long, so the server can always stop.
constexpr auto kMaxGateWait = std::chrono::seconds(30);
constexpr uint32_t kMaxSide = 4096;

void AppendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  AppendBigEndian(out, static_cast<uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

std::string UpperMd5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof(pair), "%02X", digest[i]);
    hex += pair;
  }
  return hex;
}

// The default-picture sets where the client's DEFAULT_PICTURE_URL points (the
// status server): "user" of the profile dialog (118 x 118) and the program
// icons "pbig" (88 x 88) and "psmall" (45 x 45). Each "imglist.xml" lists
// three pictures with their captions and MD5s.
struct TPictureSet {
  const char* Name;
  const char* Prefix;
  uint32_t Side;
};
constexpr TPictureSet kPictureSets[] = {{"user", "u", 118}, {"pbig", "b", 88}, {"psmall", "s", 45}};

std::string SetPicture(const TPictureSet& set, uint32_t index) { return MakeTestPicture(set.Side, set.Side - index); }

void RegisterPictureSets(TStandin& standin) {
  auto& status = standin.Server(kStatusServer);
  for (const TPictureSet& set : kPictureSets) {
    status.Get("/q7v/i/defaultimg/" + std::string(set.Name) + "/imglist.xml", [set](const httplib::Request&,
                                                                                    httplib::Response& res) {
      std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<imglist>\n";
      const char* captions[] = {"\xE9\xBB\x98\xE8\xAE\xA4\xE4\xB8\x80", "\xE9\xBB\x98\xE8\xAE\xA4\xE4\xBA\x8C",
                                "\xE9\xBB\x98\xE8\xAE\xA4\xE4\xB8\x89"};
      for (uint32_t i = 1; i <= 3; ++i) {
        const std::string name = set.Prefix + std::to_string(i) + ".png";
        list += "<img><file>" + name + "</file><caption>" + captions[i - 1] + "</caption><md5>" +
                UpperMd5(SetPicture(set, i)) + "</md5></img>\n";
      }
      res.set_content(list + "</imglist>\n", "text/xml");
    });
    status.Get("/q7v/i/defaultimg/" + std::string(set.Name) + "/" + set.Prefix + R"(([1-3])\.png)",
               [set](const httplib::Request& req, httplib::Response& res) {
                 res.set_content(SetPicture(set, static_cast<uint32_t>(std::stoul(req.matches[1].str()))), "image/png");
               });
  }
}

void RegisterPictures(TStandin& standin) {
  RegisterPictureSets(standin);
  auto& server = standin.Server("pictures");
  server.Get(R"(/pic/(\d+)x(\d+)/[^/]+)", [](const httplib::Request& req, httplib::Response& res) {
    const auto width = static_cast<uint32_t>(std::stoul(req.matches[1].str().substr(0, 5)));
    const auto height = static_cast<uint32_t>(std::stoul(req.matches[2].str().substr(0, 5)));
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
      res.status = 404;
      return;
    }
    res.set_content(MakeTestPicture(width, height), "image/png");
  });
  server.Get("/pic/empty.jpg",
             [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(), "image/jpeg"); });
  server.Get("/pic/broken.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\xFF\xD8\xFF this is no picture", "image/jpeg");
  });
  server.Get(R"(/pic/gate/[^/]+)", [&standin](const httplib::Request&, httplib::Response& res) {
    auto& state = standin.State<TPicturesState>("pictures");
    {
      std::unique_lock<std::mutex> lock(state.Lock);
      state.GateReached += 1;
      state.Changed.notify_all();
      state.Changed.wait_for(lock, kMaxGateWait, [&] { return state.GateReleased; });
    }
    res.set_content(MakeTestPicture(16, 16), "image/png");
  });
}

TModuleRegistrar reg{"pictures", &RegisterPictures};

}  // namespace

std::string MakeTestPicture(uint32_t width, uint32_t height) {
  std::string rows;
  rows.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back('\0');  // filter: none
    for (uint32_t x = 0; x < width; ++x) {
      const bool diagonal = x * height / width == y;
      rows.push_back(static_cast<char>(diagonal ? 0x00 : 0xE0));
      rows.push_back(static_cast<char>(diagonal ? 0xC0 : 0x20));
      rows.push_back(static_cast<char>(0x20));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(packedSize);
  std::string header;
  AppendBigEndian(header, width);
  AppendBigEndian(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", {});
  return png;
}

}  // namespace yoxa::standin
