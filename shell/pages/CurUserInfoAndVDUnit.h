#pragma once
// TCurUserInfoAndVDForm: the small panel every page with a user-panel place
// shows: the user's nickname and counters, alternating with the service's
// advertisement pages (the ten newest, each for its own time, the user tab
// for 10 s between them while the next one loads).
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "service/session/LoginSetup.h"

namespace yoxa {

class IPageHost;
class TzW6Viewer;

// The advertisements the news brings.
struct TAdvertisement {
  std::string Url;  // at most kMaxUrlBytes
  int32_t ShowTimeMs = 0;
};

class TAdvertisementRing {
 public:
  static constexpr std::size_t kCapacity = 10;
  static constexpr std::size_t kMaxUrlBytes = 255;
  static constexpr int32_t kMinShowTimeMs = 10000;

  // False for a blank URL (nothing kept).
  bool Add(TAdvertisement ad);
  std::size_t Count() const { return Ads_.size(); }
  const TAdvertisement& At(std::size_t index) const { return Ads_.at(index); }
  int32_t WritePos() const { return WritePos_; }

 private:
  std::vector<TAdvertisement> Ads_;
  int32_t WritePos_ = 0;
};

class TCurUserInfoAndVDForm final : public QWidget, public IUserPanel {
 public:
  static constexpr int kClientWidth = 186;
  static constexpr int kClientHeight = 153;
  static constexpr int kUserTabMs = 10000;

  explicit TCurUserInfoAndVDForm(IPageHost& host);
  ~TCurUserInfoAndVDForm() override;

  void ShowUserInfo(const TUserInfo& user) override;
  void ClearUserInfo() override;
  void AddAdvertisement(const TAdvertisement& ad);
  void SetAdMode(uint8_t mode);
  // The rotation timer's tick (stands still unless the panel sits in a shown
  // page's container).
  void RotationTick();
  void AfterShowTick();
  void RefreshButtonClick();

  uint8_t AdMode() const { return AdMode_; }
  int32_t AdIndex() const { return AdIndex_; }
  const TAdvertisementRing& Ads() const { return Ads_; }
  const QTimer& Timer1() const { return Timer1_; }
  // Where the advertisement view is sent (tests watch it).
  std::function<void(const std::string& address)> OnAdNavigate;
  // The profile dialog behind the edit button (the login routines fill it).
  std::function<void()> OnEditSelfInfo;

  QStackedWidget* PageControl = nullptr;
  QWidget* UserInfoTabSheet = nullptr;
  QWidget* VDTabSheet = nullptr;
  QLabel* NickNameLabel = nullptr;
  QLabel* EPLabel = nullptr;
  QLabel* UserProNoLabel = nullptr;
  QLabel* AllProNoLabel = nullptr;
  QLabel* SpaceLabel = nullptr;
  TzW6Viewer* ADBrowser = nullptr;
  QPushButton* RefreshButton = nullptr;
  QPushButton* ShowBuddyInfoButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void NavigateAd();
  void DocumentLoaded();

  IPageHost& Host_;
  TAdvertisementRing Ads_;
  int32_t AdIndex_ = -1;
  uint8_t AdMode_ = 0;
  bool ShowAdOnLoad_ = true;
  // Shown on the screen: its page is shown and the main window is neither
  // minimised nor in the tray (a minimised window still counts as visible).
  bool OnScreen_ = false;
  QTimer Timer1_;
  QTimer Timer2_;
};

}  // namespace yoxa
