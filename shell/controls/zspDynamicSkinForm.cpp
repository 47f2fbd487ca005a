#include "shell/controls/zspDynamicSkinForm.h"

#include <QMetaObject>

namespace yoxa {

TzspDynamicSkinForm::TzspDynamicSkinForm(QWidget* form, const TSkinData* skin) : TspDynamicSkinForm(form, skin) {}

TzspDynamicSkinForm::~TzspDynamicSkinForm() = default;

void TzspDynamicSkinForm::ChangeWindowState(Qt::WindowState state) {
  QWidget* form = Form();
  if (form != nullptr && state == Qt::WindowMinimized && !IsMainForm()) {
    // Posted, as a system minimise command would be, so the caption button's
    // click has finished before the window goes away.
    QMetaObject::invokeMethod(form, &QWidget::showMinimized, Qt::QueuedConnection);
    return;
  }
  TspDynamicSkinForm::ChangeWindowState(state);
}

}  // namespace yoxa
