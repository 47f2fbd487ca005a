#pragma once
// THomePageForm: the client's home page, two of the service's pages beside
// the edition's start view; and TYoKoForm, the personal-space site.
#include "shell/pages/BasicFormUnit.h"

namespace yoxa {

class TzW6Viewer;

class THomePageForm final : public TBasicForm {
 public:
  THomePageForm(IPageHost& host, QWidget* parent);
  bool Activate() override;

  TzW6Viewer* HomePageWebBrowser = nullptr;
  TzW6Viewer* RTHomePageWB = nullptr;
  TzW6Viewer* RBHomePageWB = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

class TYoKoForm final : public TBasicForm {
 public:
  TYoKoForm(IPageHost& host, QWidget* parent);
  TzW6Viewer* YoKoWebBrowser = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace yoxa
