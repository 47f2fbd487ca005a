// The picture server of the stand-in: generated PNG pictures of any size, the
// default-picture sets, an empty one, a broken one and one held back until a test lets it go.
#include "tools/standin/Pictures.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "tools/standin/Buddies.h"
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

// A PNG of 8-bit RGB rows, each led by its filter byte.
std::string EncodePng(uint32_t width, uint32_t height, const std::string& rows) {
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

// Faces for the user set, covers for the program sets; every one its own.
std::string SetPicture(const TPictureSet& set, uint32_t index) {
  const std::string name = std::string(set.Name[0] == 'u' ? "u" : "c") + set.Name + std::to_string(index);
  return MakeNamedPicture(set.Side, set.Side, name);
}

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
  auto& buddies = standin.State<TBuddiesState>(kBuddiesModule);
  server.Get(R"(/pic/(\d+)x(\d+)/([^/]+))", [&buddies](const httplib::Request& req, httplib::Response& res) {
    const auto width = static_cast<uint32_t>(std::stoul(req.matches[1].str().substr(0, 5)));
    const auto height = static_cast<uint32_t>(std::stoul(req.matches[2].str().substr(0, 5)));
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
      res.status = 404;
      return;
    }
    // A user's face ("u" + id + ".png") as the gender his profile gives.
    const std::string name = req.matches[3].str();
    TFaceGender gender = TFaceGender::Unknown;
    if (name.size() > 5 && name[0] == 'u' && name.ends_with(".png")) {
      std::lock_guard<std::mutex> lock(buddies.Mutex);
      const auto user = buddies.Users.find(name.substr(1, name.size() - 5));
      if (user != buddies.Users.end() && user->second.Gender == "0") gender = TFaceGender::Female;
      if (user != buddies.Users.end() && user->second.Gender == "1") gender = TFaceGender::Male;
    }
    res.set_content(MakeNamedPicture(width, height, name, gender), "image/png");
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

namespace {

struct TRgb {
  double R = 0, G = 0, B = 0;
};

TRgb Hex(uint32_t rgb) {
  return {static_cast<double>((rgb >> 16) & 0xFF), static_cast<double>((rgb >> 8) & 0xFF),
          static_cast<double>(rgb & 0xFF)};
}
TRgb Mix(const TRgb& a, const TRgb& b, double t) {
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}
TRgb Darker(const TRgb& c, double factor) { return {c.R * factor, c.G * factor, c.B * factor}; }
double Distance(double u, double v, double cu, double cv) { return std::hypot(u - cu, v - cv); }

// The same name gives the same picture on every run (no std::hash).
uint32_t NameSeed(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

constexpr uint32_t kCoverColours[][2] = {{0xFF8A3D, 0xE0457B}, {0x3D8BFF, 0x6A3DE0}, {0x2FBF71, 0x1F7FA8},
                                         {0xF2C94C, 0xF2994A}, {0x9B51E0, 0xE056A0}, {0x56CCF2, 0x2F80ED},
                                         {0x27AE60, 0xF2C94C}, {0xEB5757, 0x6A3DE0}};
constexpr uint32_t kSkins[] = {0xF5D0B0, 0xE8B894, 0xD09A70, 0xF0C8A8};
constexpr uint32_t kHairs[] = {0x222222, 0x5A3A22, 0x3A2A1E, 0x8A4A2A, 0x444444};
constexpr uint32_t kBackdrops[] = {0xCFE8FC, 0xFDE2C8, 0xD8F0D8, 0xEADCF8, 0xFCE4EC, 0xFFF4C2};

// A record sleeve: a gradient in the name's colours with one of four motifs
// (a record, a sun over hills, rings, stripes).
TRgb CoverAt(double u, double v, uint32_t seed) {
  const auto& pair = kCoverColours[seed % std::size(kCoverColours)];
  const TRgb first = Hex(pair[0]), second = Hex(pair[1]);
  TRgb colour = Mix(first, second, (u + v) / 2);
  const double shift = static_cast<double>((seed >> 8) % 100) / 100.0;
  switch ((seed >> 4) % 4) {
    case 0: {  // a record half out of its sleeve
      const double d = Distance(u, v, 0.45 + 0.2 * shift, 0.55);
      if (d < 0.38) {
        colour = std::fmod(d * 60, 1.0) < 0.25 ? Hex(0x2C2C2C) : Hex(0x161616);
        if (d < 0.13) colour = Mix(Hex(0xFFFFFF), second, 0.35);
        if (d < 0.02) colour = Hex(0x161616);
      }
      break;
    }
    case 1: {  // a sun over hills
      colour = Mix(second, first, v);
      const double d = Distance(u, v, 0.3 + 0.4 * shift, 0.55);
      if (d < 0.2 && !(v > 0.55 && std::fmod(v * 30, 1.0) < 0.35)) colour = Hex(0xFFF1B0);
      if (v > 0.72 + 0.08 * std::sin(u * 9 + shift * 6)) colour = Darker(first, 0.45);
      break;
    }
    case 2: {  // rings
      for (int i = 0; i < 3; ++i) {
        const double cu = 0.25 + 0.25 * i + 0.1 * std::sin(shift * 6 + i);
        const double cv = 0.35 + 0.3 * std::fmod(shift + 0.37 * i, 1.0);
        const double d = Distance(u, v, cu, cv);
        if (d < 0.22 && d > 0.15) colour = Mix(colour, Hex(0xFFFFFF), 0.55);
      }
      break;
    }
    default: {  // stripes behind a disc
      if (std::fmod((u + v + shift) * 6, 1.0) < 0.5) colour = Mix(colour, second, 0.6);
      const double d = Distance(u, v, 0.5, 0.5);
      if (d < 0.24) colour = Hex(0xFAFAFA);
      if (d < 0.1) colour = Darker(first, 0.6);
      break;
    }
  }
  // The sleeve's edge.
  if (u < 0.02 || v < 0.02 || u > 0.98 || v > 0.98) colour = Darker(colour, 0.8);
  return colour;
}

// A face on a plain backdrop: head, hair, eyes, smile and shoulders, in the
// name's colours; long hair for a woman, short for a man, either for someone
// of no known gender.
TRgb FaceAt(double u, double v, uint32_t seed, TFaceGender gender) {
  const TRgb backdrop = Hex(kBackdrops[seed % std::size(kBackdrops)]);
  const TRgb skin = Hex(kSkins[(seed >> 3) % std::size(kSkins)]);
  const TRgb hair = Hex(kHairs[(seed >> 6) % std::size(kHairs)]);
  const TRgb shirt = Hex(kCoverColours[(seed >> 9) % std::size(kCoverColours)][0]);
  const bool longHair = gender == TFaceGender::Female || (gender == TFaceGender::Unknown && ((seed >> 12) & 1) != 0);
  TRgb colour = backdrop;
  const double head = Distance(u, v, 0.5, 0.45);
  if (longHair && Distance(u, v, 0.5, 0.5) < 0.3 && v < 0.75) colour = hair;
  if (std::pow((u - 0.5) / 0.4, 2) + std::pow((v - 1.02) / 0.3, 2) < 1) colour = shirt;
  if (std::fabs(u - 0.5) < 0.07 && v > 0.6 && v < 0.78) colour = Darker(skin, 0.92);
  if (head < 0.24) {
    colour = skin;
    // The hair line: a cap over the top of the head.
    if (v < 0.36 + 0.03 * std::sin(u * 20 + seed)) colour = hair;
  } else if (head < 0.27 && v < 0.42) {
    colour = hair;
  }
  if (Distance(u, v, 0.41, 0.46) < 0.028 || Distance(u, v, 0.59, 0.46) < 0.028) colour = Hex(0x2A2A2A);
  const double smile = Distance(u, v, 0.5, 0.5);
  if (smile > 0.09 && smile < 0.115 && v > 0.56) colour = Hex(0xB0413E);
  if (Distance(u, v, 0.37, 0.55) < 0.035 || Distance(u, v, 0.63, 0.55) < 0.035)
    colour = Mix(colour, Hex(0xF08080), 0.35);
  return colour;
}

// Each pixel averages four samples, so the shapes have smooth edges.
std::string DrawPicture(uint32_t width, uint32_t height, const std::function<TRgb(double, double)>& shade) {
  std::string rows;
  rows.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back('\0');  // filter: none
    for (uint32_t x = 0; x < width; ++x) {
      TRgb sum;
      for (const double dy : {0.25, 0.75}) {
        for (const double dx : {0.25, 0.75}) {
          const TRgb sample = shade((x + dx) / width, (y + dy) / height);
          sum = {sum.R + sample.R / 4, sum.G + sample.G / 4, sum.B + sample.B / 4};
        }
      }
      for (const double channel : {sum.R, sum.G, sum.B}) {
        rows.push_back(static_cast<char>(std::clamp(static_cast<int>(std::lround(channel)), 0, 255)));
      }
    }
  }
  return EncodePng(width, height, rows);
}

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
  return EncodePng(width, height, rows);
}

std::string MakeNamedPicture(uint32_t width, uint32_t height, const std::string& name, TFaceGender gender) {
  const uint32_t seed = NameSeed(name);
  if (!name.empty() && name[0] == 'u') {
    return DrawPicture(width, height, [seed, gender](double u, double v) { return FaceAt(u, v, seed, gender); });
  }
  return DrawPicture(width, height, [seed](double u, double v) { return CoverAt(u, v, seed); });
}

}  // namespace yoxa::standin
