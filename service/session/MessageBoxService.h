#pragma once
// The way the service layer shows a message box without knowing the UI kit.
// The skinned message box of the shell fills it at start (SetMessageBoxService);
// until then, and in programs without a UI, boxes are written to the log and
// answered as if the user had closed them.
//
// Texts and captions are GBK. Flags and results are those of the client's
// message box: low four bits the buttons (0 OK, 1 OK and Cancel, 3 Yes, No and
// Cancel, 4 Yes and No, 6 Cancel, Retry and Ignore), 0x20 question picture,
// 0x40 information picture; results 1 OK, 2 Cancel, 4 Retry, 5 Ignore, 6 Yes,
// 7 No.
#include <cstdint>
#include <memory>
#include <string>

namespace yoxa {

inline constexpr uint32_t kMessageBoxOkButton = 0x00;
inline constexpr uint32_t kMessageBoxNoPicture = 0x30;
inline constexpr uint32_t kMessageBoxInformation = 0x40;
inline constexpr uint32_t kMessageBoxYesNoQuestion = 0x04 | 0x20;
inline constexpr uint32_t kMessageBoxCancelRetryIgnore = 0x06;
inline constexpr int32_t kMessageBoxResultOk = 1;
inline constexpr int32_t kMessageBoxResultCancel = 2;
inline constexpr int32_t kMessageBoxResultRetry = 4;
inline constexpr int32_t kMessageBoxResultIgnore = 5;
inline constexpr int32_t kMessageBoxResultYes = 6;
inline constexpr int32_t kMessageBoxResultNo = 7;

class IMessageBoxService {
 public:
  virtual ~IMessageBoxService() = default;
  // May be called from any thread; an implementation that shows a window does
  // so on the UI thread and returns the answer to the caller.
  virtual int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                                 std::intptr_t parentWindow) = 0;
};

// Writes every box to standard error (as UTF-8) and answers 1 for boxes with an
// OK button first, 2 (closed) for the others.
class TLoggingMessageBoxService final : public IMessageBoxService {
 public:
  int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                         std::intptr_t parentWindow) override;
};

// The service in use: the one set last, else a TLoggingMessageBoxService. The
// caller's reference keeps it alive while a box is open.
std::shared_ptr<IMessageBoxService> MessageBoxService();
// Replaces the service in use; nullptr goes back to the logging one.
void SetMessageBoxService(std::shared_ptr<IMessageBoxService> service);

// From now on a write that fails on a full disk tells the user once, in a box
// of the service in use (shown on the UI thread, after the write has failed):
// kDiskFullText. The stores keep what they held before.
void InstallDiskFullNotice();
inline constexpr const char* kDiskFullText = "保存失败，磁盘空间已满，刚才的更改没有保存！";

// The caption nearly every box of the client carries: "系统提示信息" (GBK).
const std::string& SystemNoticeCaption();

}  // namespace yoxa
