#pragma once
// TMsnDisplayer shows the song that plays as the user's now-playing line in
// the messenger: it builds the messenger's copy-data record from the song's
// title, singer and program and sends it to every messenger window, or sends
// it with the playing flag off to clear the line.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yoxa {

// The copy-data message the messenger takes: a tag, a size and the bytes.
struct TCopyDataRecord {
  uint32_t Tag = 0;
  uint32_t Size = 0;
  const void* Data = nullptr;
};

// The messenger's windows of a class and the send to one of them. There is
// no such messenger on this system: the default finds no window.
class IMessengerWindows {
 public:
  virtual ~IMessengerWindows() = default;
  // The top-level windows of that class, in the system's order.
  virtual std::vector<intptr_t> FindWindows(const std::string& className) = 0;
  // Sends the record and waits for the window to handle it.
  virtual void SendCopyData(intptr_t window, const TCopyDataRecord& record) = 0;
};

class TNoMessengerWindows final : public IMessengerWindows {
 public:
  std::vector<intptr_t> FindWindows(const std::string&) override { return {}; }
  void SendCopyData(intptr_t, const TCopyDataRecord&) override {}
};

inline constexpr uint32_t kNowPlayingTag = 0x547;
inline constexpr size_t kNowPlayingUnits = 128;
inline constexpr char kMessengerWindowClass[] = "MsnMsgrUIManager";

class TMsnDisplayer {
 public:
  // webHostUrl: the service's web host, whose "/service/index.html" the line links to.
  explicit TMsnDisplayer(std::shared_ptr<IMessengerWindows> windows = std::make_shared<TNoMessengerWindows>(),
                         std::string webHostUrl = "");

  // Builds the record from the fields and sends it to every messenger window.
  void ShowNowPlaying(bool playing);
  // The text of the line in the client's GBK, as ShowNowPlaying builds it.
  std::string NowPlayingText(bool playing) const;

  // GBK texts, set by the player window before each call.
  std::string SongTitle;
  std::string Singer;
  std::string ProgramName;
  std::string WebHostUrl;
  // 128 UTF-16 units, rebuilt at every call.
  std::array<char16_t, kNowPlayingUnits> Record{};

 private:
  std::shared_ptr<IMessengerWindows> Windows_;
};

}  // namespace yoxa
