#pragma once
// THomePageForm: the client's home page, two of the service's pages beside
// the edition's start picture; and TYoKoForm, the personal-space site.
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageServices.h"

class QLabel;

namespace yoxa {

class TW6ViewerFrame;
class TspSkinGauge;
class TzW6Viewer;

class THomePageForm final : public TBasicForm {
 public:
  THomePageForm(IPageHost& host, const TPageSession& session, QWidget* parent);
  bool Activate() override;
  void UserChanged() override;

  // The edition's still picture ("AP1" of the skin) where its start
  // animation stands; null when the skin has none (the column is left out).
  QLabel* HomePageStillPicture = nullptr;
  TzW6Viewer* RTHomePageWB = nullptr;
  TzW6Viewer* RBHomePageWB = nullptr;
  TW6ViewerFrame* RBHomePageFrame = nullptr;
  // The load gauges of the two views: RTHomePageWB's, then RBHomePageWB's.
  QWidget* WebProgressPanel = nullptr;
  TspSkinGauge* WibProgressGauge = nullptr;
  QWidget* WebProgressPanel1 = nullptr;
  TspSkinGauge* WibProgressGauge1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadViews();
};

class TYoKoForm final : public TBasicForm {
 public:
  TYoKoForm(IPageHost& host, const TPageSession& session, QWidget* parent);
  void UserChanged() override;
  TzW6Viewer* YoKoWebBrowser = nullptr;
  TW6ViewerFrame* FramePanel = nullptr;
  QWidget* WebProgressPanel = nullptr;
  TspSkinGauge* WibProgressGauge = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadStartPage();
};

}  // namespace yoxa
