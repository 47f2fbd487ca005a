/*
 * Keeps one message box service for the whole process under ServiceLock, with a logging one made
 * on first need as the fallback. Callers fetch a reference and show their box after the lock is
 * released, so an open box does not block a replacement. The disk-full notice uses the same route,
 * from the main thread.
 */
#include "service/session/MessageBoxService.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"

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
  // The mask drops the picture bits: 0x40 leaves 0 and answers 1, 0x24 leaves 4 and answers 2.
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

void InstallDiskFullNotice() {
  static std::atomic<bool> told{false};
  SetDiskFullHandler([](const std::filesystem::path& file) {
    std::fprintf(stderr, "disk full: %s is not saved\n", file.string().c_str());
    // exchange returns the old value, so when several threads meet a full disk together just one
    // of them posts the box.
    if (told.exchange(true)) return;
    // Not from inside the write: the writer may hold a store's lock that the
    // UI thread waits for while the box is open.
    PostToMainThread([] {
      MessageBoxService()->ShowMessageBox(Utf8ToGbk(kDiskFullText), SystemNoticeCaption(), kMessageBoxInformation, 0);
    });
  });
}

const std::string& SystemNoticeCaption() {
  static const std::string caption = Utf8ToGbk("系统提示信息");
  return caption;
}

}  // namespace yoxa
