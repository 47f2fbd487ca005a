#include "service/session/MessageBoxService.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/TextCodec.h"

namespace yoxa {

namespace {

std::mutex ServiceLock;
std::shared_ptr<IMessageBoxService> CurrentService;

const std::shared_ptr<IMessageBoxService>& LoggingService() {
  static const std::shared_ptr<IMessageBoxService> service = std::make_shared<TLoggingMessageBoxService>();
  return service;
}

}  // namespace

int32_t TLoggingMessageBoxService::ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                                                  std::intptr_t /*parentWindow*/) {
  const std::string line = "[" + GbkToUtf8(caption) + "] " + GbkToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  const uint32_t buttons = flags & 0x0F;
  return buttons == 0 || buttons == 1 ? kMessageBoxResultOk : kMessageBoxResultCancel;
}

std::shared_ptr<IMessageBoxService> MessageBoxService() {
  std::lock_guard<std::mutex> guard(ServiceLock);
  return CurrentService ? CurrentService : LoggingService();
}

void SetMessageBoxService(std::shared_ptr<IMessageBoxService> service) {
  std::lock_guard<std::mutex> guard(ServiceLock);
  CurrentService = std::move(service);
}

const std::string& SystemNoticeCaption() {
  static const std::string caption = Utf8ToGbk("系统提示信息");
  return caption;
}

}  // namespace yoxa
