#pragma once
// TBasicForm: the base of the main window's content pages. It gives every page
// one frame (a left column with the place of the user panel at its bottom, the
// content beside it) and the hooks through which the login routines, the
// navigation buttons and the history talk to every page alike. IPageHost is
// what a page uses of the main window; the pages' interfaces to each other are
// in shell/pages/PageInterfaces.h.
#include <QFrame>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/session/LoginSetup.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/OperationQueueUnit.h"
#include "shell/pages/PageInterfaces.h"

namespace yoxa {

class TBasicForm;

class IPageHost {
 public:
  virtual ~IPageHost() = default;
  // Shows the page as its navigation button does when clicked with no sender
  // (no history item) when the page is hidden.
  virtual void BringForward(TBasicForm& page) = 0;
  // Rebuilds the breadcrumb bar; steps[i] (may be null) belongs to captions[i].
  virtual void SetGuideBar(const std::vector<std::string>& captions,
                           std::vector<std::unique_ptr<TOperationStep>> steps) = 0;
  virtual TOperationQueue& History() = 0;
  // The views' before-navigation event: link commands.
  virtual void LinkCommand(const QString& address, bool& cancel) = 0;
  // The page cache's address for a page: its local copy when it has one.
  virtual std::string CachedPageUrl(const std::string& address) = 0;
  // Saves the page just shown (page null: the cache fetches it).
  virtual void StorePage(const std::string& address, const std::string* page) = 0;
};

// The host of a page shown in a window of its own, outside the main window
// (the screenshot tools, the benches, the page tests): bringing the page
// forward shows it, the breadcrumbs it is given are kept for a look, link
// commands go nowhere and pages are not cached.
class TStandalonePageHost : public IPageHost {
 public:
  void BringForward(TBasicForm& page) override;
  void SetGuideBar(const std::vector<std::string>& captions,
                   std::vector<std::unique_ptr<TOperationStep>> steps) override;
  TOperationQueue& History() override { return Queue; }
  void LinkCommand(const QString&, bool&) override {}
  std::string CachedPageUrl(const std::string& address) override { return address; }
  void StorePage(const std::string&, const std::string*) override {}

  int BroughtForward = 0;
  std::vector<std::string> GuideBar;
  std::vector<std::unique_ptr<TOperationStep>> GuideSteps;
  TOperationQueue Queue;
};

class TBasicForm : public QWidget, public virtual IPageInterface {
 public:
  // Laid out for this client size.
  static constexpr int kDesignWidth = 688;
  static constexpr int kDesignHeight = 485;
  static constexpr int kLeftWidth = 189;
  static constexpr int kContainerHeight = 147;

  TBasicForm(IPageHost& host, const QString& caption, QWidget* parent = nullptr);
  ~TBasicForm() override;

  virtual void LoggedIn() {}
  virtual void LoggedOut() {}
  // True when this call did the page's first show.
  virtual bool Activate() { return false; }
  // Another account has logged in: what the page's web views loaded shows the
  // last account's view, so they load again.
  virtual void UserChanged() {}
  // mode 0: replay from Back/Forward (records nothing); 1: breadcrumb click
  // (shows the step and records it).
  virtual void GoToStep(const TStepValues& values, uint8_t mode);

  void SetPanelSizes(int width, int height);

  bool ShownOnce = false;
  bool GuestAllowed = false;

  QFrame* LeftPanel = nullptr;
  QFrame* LeftMainPanel = nullptr;
  QFrame* VDContainer = nullptr;
  QFrame* MainPanel = nullptr;
  QFrame* SpanMarginPanel = nullptr;

 protected:
  // Records a page step (page, values...).
  void RecordPageStep(const TStepValues& data);
  std::unique_ptr<TOperationStep> PageStep(const TStepValues& data);
  IPageHost& Host() { return Host_; }

  // From now until this page goes its LoggedIn and LoggedOut sit in that
  // place of the login hooks in the page directory (shell/pages/LoginHooks.h),
  // so the login routines reach them. The page's constructor calls it.
  void SitInLoginHook(TPageDirectory* pages, ELoginPagePlace place);
  // The friends page answers its hook (with the online-users pace) itself.
  void SitInLoginHook(TPageDirectory* pages, IFriendsPage& self);

 private:
  class TLoginHookBridge;
  IPageHost& Host_;
  std::unique_ptr<TLoginHookBridge> LoginBridge_;
  std::unique_ptr<TLoginPartSeat> LoginSeat_;
};

// The page of a step's first value.
TBasicForm* StepPage(const TStepValues& values);

}  // namespace yoxa
