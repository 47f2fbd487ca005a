#pragma once
// The skin-form component of forms that must minimise like ordinary windows
// (the detail-page popup, the friend-request dialog): a secondary form is
// minimised by the window system instead of being rolled up to its caption.
#include "shell/controls/SkinForm.h"

namespace yoxa {

class TzspDynamicSkinForm : public TspDynamicSkinForm {
 public:
  explicit TzspDynamicSkinForm(QWidget* form, const TSkinData* skin = nullptr);
  ~TzspDynamicSkinForm() override;

  void ChangeWindowState(Qt::WindowState state) override;
};

}  // namespace yoxa
