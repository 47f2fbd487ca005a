#pragma once
// The boundary between the kit's event handlers and the owner's events: an
// exception of an owner's handler must not leave a Qt event handler (Qt ends
// the program), so it is caught here and shown in the message box.
#include <functional>
#include <string>

namespace yoxa {

// Runs body; an exception is shown with the caption "系统提示信息" and the
// information picture. Returns false when body threw.
bool GuardEvent(const std::function<void()>& body);
// The text the box shows for an exception's message: GBK as it is, UTF-8
// converted to GBK.
std::string ErrorTextForBox(const std::string& message);

}  // namespace yoxa
