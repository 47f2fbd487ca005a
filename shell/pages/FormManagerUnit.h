#pragma once
// TFormManager: the main window's nine content pages, created once and then
// only shown and hidden; it shows one, hides the others, finds a page by its
// class and carries the one user panel into the page shown. A page class
// registers itself in its slot; a slot whose page is not part of the client
// yet holds none, and every lookup of it gives null. Every page it makes
// receives the page services and stands in their page directory until it goes.
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

class TCurUserInfoAndVDForm;

inline constexpr int32_t kPageSlotCount = 9;

// The slots, in creation order.
enum TPageSlot : int32_t {
  kHomePageSlot = 0,
  kMusicGuideSlot,
  kDJZoneSlot,
  kMusicLibSlot,
  kMyMusicSlot,
  kYoXaIMSlot,
  kProgramEditSlot,
  kUploadMusicFileSlot,
  kYoKoSlot,
};

using TPageFactory = std::function<TBasicForm*(IPageHost& host, const TPageServices& services, QWidget* parent)>;

struct TPageClass {
  std::string ClassName;  // "THomePageForm"
  bool GuestAllowed = false;
  TPageFactory Create;       // empty while the page is not built
  const char* Caption = "";  // UTF-8, as the options dialog lists the pages
};

// The class names of the nine slots and who may see them as a guest.
const std::array<TPageClass, kPageSlotCount>& PageClasses();
// Puts a page class into its slot (before the main window is made).
void RegisterPageClass(int32_t slot, TPageFactory create);

class TFormManager {
 public:
  // Creates the user panel, hidden and without parent. The pages receive
  // services with UserPanel set to that panel.
  TFormManager(IPageHost& host, const TPageServices& services);
  ~TFormManager();

  // The slot's page when it exists already, else made on parent; -1 for a
  // slot without page class.
  int32_t AddPage(int32_t slot, QWidget* parent);
  // made, when given, is told of each page once it is made and has its
  // GuestAllowed, before the next page is made.
  void CreatePages(QWidget* mainPanel, const std::function<void(int32_t slot, TBasicForm& page)>& made = {});
  int32_t IndexOfPage(const std::string& className) const;
  TBasicForm* FindPage(const std::string& className) const;
  template <class T>
  T* FindPage() const {
    for (TBasicForm* page : Pages_) {
      if (auto* found = dynamic_cast<T*>(page)) return found;
    }
    return nullptr;
  }
  int32_t PageCount() const { return kPageSlotCount; }
  TBasicForm* PageAt(int32_t index) const;
  // Moves the user panel into the page's container (shown there when the
  // container is), shows the page and hides the others.
  void ShowPage(TBasicForm& page, bool hideOthers = true);
  void FreePages();

  TCurUserInfoAndVDForm* UserPanel() const { return UserPanel_.get(); }
  const TPageServices& Services() const { return Services_; }
  QWidget* MainForm = nullptr;

 private:
  IPageHost& Host_;
  TPageServices Services_;
  std::array<TBasicForm*, kPageSlotCount> Pages_{};
  std::unique_ptr<TCurUserInfoAndVDForm> UserPanel_;
};

}  // namespace yoxa
