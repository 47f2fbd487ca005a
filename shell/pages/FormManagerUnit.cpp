/*
 * Keeps one table of page classes and, in each manager, an array of page instances under the same
 * slot numbers, so one index serves both. Factories have to be registered before CreatePages walks
 * the slots; a slot without one is passed over. The single user panel moves from page to page by
 * changing its parent, which is why it must be taken out before the pages are deleted.
 */
#include "shell/pages/FormManagerUnit.h"

#include <QLayout>
#include <QVBoxLayout>

#include "shell/pages/CurUserInfoAndVDUnit.h"
#include "shell/pages/PageDirectory.h"

namespace yoxa {

namespace {

// Built at the first call, so a registration that runs during static initialisation already finds
// a complete table.
std::array<TPageClass, kPageSlotCount>& Classes() {
  static std::array<TPageClass, kPageSlotCount> classes = {{
      {"THomePageForm", true, {}, "首页"},
      {"TMusicGuideForm", true, {}, "音乐导航"},
      {"TDJZoneForm", true, {}, "DJ专区"},
      {"TMusicLibForm", true, {}, "音乐搜索"},
      {"TMyMusicForm", false, {}, "我的音乐"},
      {"TYoXaIMForm", false, {}, "交友聊天"},
      {"TProgramEditForm", false, {}, "节目编辑器"},
      {"TUploadMusicFileForm", false, {}, "影音上传"},
      {"TYoKoForm", false, {}, "韦舍空间"},
  }};
  return classes;
}

}  // namespace

const std::array<TPageClass, kPageSlotCount>& PageClasses() { return Classes(); }

void RegisterPageClass(int32_t slot, TPageFactory create) {
  if (slot < 0 || slot >= kPageSlotCount) return;
  // A second registration replaces the factory, but a page already made from the old one stays.
  Classes()[static_cast<std::size_t>(slot)].Create = std::move(create);
}

TFormManager::TFormManager(IPageHost& host, const TPageServices& services)
    : Host_(host), Services_(services), UserPanel_(std::make_unique<TCurUserInfoAndVDForm>(host)) {
  // Set before any page is made, because AddPage hands Services_ to the factories. The pointer
  // only lends the panel; UserPanel_ stays its owner.
  Services_.UserPanel = UserPanel_.get();
  UserPanel_->hide();
  UserPanel_->move(0, 0);
}

TFormManager::~TFormManager() {
  // The panel may sit in a page: take it out before the pages go.
  UserPanel_->setParent(nullptr);
  FreePages();
}

int32_t TFormManager::AddPage(int32_t slot, QWidget* parent) {
  if (slot < 0 || slot >= kPageSlotCount) return -1;
  auto& page = Pages_[static_cast<std::size_t>(slot)];
  // A slot makes its page once; a later call returns the slot and ignores the new parent.
  if (page != nullptr) return slot;
  const TPageClass& pageClass = Classes()[static_cast<std::size_t>(slot)];
  if (!pageClass.Create) return -1;
  page = pageClass.Create(Host_, Services_, parent);
  if (page == nullptr) return -1;
  if (Services_.Pages != nullptr) Services_.Pages->Add(*page);
  page->hide();
  if (parent != nullptr) {
    if (parent->layout() == nullptr) {
      auto* layout = new QVBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    parent->layout()->addWidget(page);
  }
  return slot;
}

void TFormManager::CreatePages(QWidget* mainPanel, const std::function<void(int32_t slot, TBasicForm& page)>& made) {
  for (int32_t slot = 0; slot < kPageSlotCount; ++slot) {
    if (AddPage(slot, mainPanel) >= 0) {
      TBasicForm& page = *Pages_[static_cast<std::size_t>(slot)];
      // Only this path copies the guest flag; AddPage alone leaves it as the page set it.
      page.GuestAllowed = Classes()[static_cast<std::size_t>(slot)].GuestAllowed;
      if (made) made(slot, page);
    }
  }
}

int32_t TFormManager::IndexOfPage(const std::string& className) const {
  for (int32_t slot = 0; slot < kPageSlotCount; ++slot) {
    if (Pages_[static_cast<std::size_t>(slot)] != nullptr &&
        Classes()[static_cast<std::size_t>(slot)].ClassName == className) {
      return slot;
    }
  }
  return -1;
}

// An unknown name or an unmade page gives index -1, which PageAt turns into null.
TBasicForm* TFormManager::FindPage(const std::string& className) const { return PageAt(IndexOfPage(className)); }

TBasicForm* TFormManager::PageAt(int32_t index) const {
  if (index < 0 || index >= kPageSlotCount) return nullptr;
  return Pages_[static_cast<std::size_t>(index)];
}

void TFormManager::ShowPage(TBasicForm& page, bool hideOthers) {
  UserPanel_->setParent(page.VDContainer);
  // The page may still be hidden here, so isVisible would be false; this asks whether the
  // container shows once the page does.
  if (page.VDContainer->isVisibleTo(&page)) {
    page.SetPanelSizes(UserPanel_->width(), UserPanel_->height());
    UserPanel_->move(0, 0);
    UserPanel_->show();
  } else {
    UserPanel_->hide();
  }
  page.show();
  if (!hideOthers) return;
  for (TBasicForm* other : Pages_) {
    if (other != nullptr && other != &page) other->hide();
  }
}

void TFormManager::FreePages() {
  for (TBasicForm*& page : Pages_) {
    if (page == nullptr) continue;
    // The directory must drop the page while the reference is still valid, so this precedes the
    // delete.
    if (Services_.Pages != nullptr) Services_.Pages->Remove(*page);
    delete page;
    page = nullptr;
  }
}

}  // namespace yoxa
