#pragma once
// TzCustomWebBrowser: the client's layer over the embedded browser engine that
// every web page shown inside the client goes through. It reads the loaded
// document's state after every navigation and scroll, routes the document's
// events to overridable operations, keeps the editing switch and the base
// address, and hands the pages' in-page links (also "yoxa:" links the engine
// cannot read as addresses) to the before-navigation event as their raw text.
// Only its descendants are placed on forms.
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

class QMenu;
class QWebChannel;

namespace yoxa {

class TzCustomWebBrowser;

// The document's state as last read from the page.
struct TDocumentState {
  bool HasBody = false;
  bool Empty = true;  // IsDocumentEmpty's answer
  bool Editable = false;
  int32_t ScrollTop = 0;
  int32_t ScrollLeft = 0;
  int32_t ScrollWidth = 0;
  int32_t ScrollHeight = 0;
};

// One navigation as the before-navigation operations see it.
struct TNavigation {
  // The address as the browser reports it: a link the engine cannot read as an
  // address (the "yoxa:" commands) is its raw text, with the '/' that the
  // browser puts after an address without a path.
  QString Url;
  QString TargetFrameName;
  bool MainFrame = true;
  // Started by the client itself (Navigate, reload, history), not by the page.
  bool FromClient = false;
  // The page it comes from is one of the service's or of the page cache, so
  // the before-navigation event (the pages' link commands) is offered it.
  bool MayCommand = false;
};

// The script's end of the page: the injected script (in its own world, out of
// reach of the page's scripts) calls these over the web channel.
class TzWebBridge final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool CustomWheel READ CustomWheel NOTIFY CustomWheelChanged)

 public:
  explicit TzWebBridge(TzCustomWebBrowser& browser);
  bool CustomWheel() const { return CustomWheel_; }
  void SetCustomWheel(bool value);

  Q_INVOKABLE void LinkClicked(const QString& rawHref, const QString& target, const QString& frameUrl);
  Q_INVOKABLE void DocumentEvent(const QString& kind);
  Q_INVOKABLE void MouseWheel(int wheelDelta);

 signals:
  void CustomWheelChanged();

 private:
  TzCustomWebBrowser& Browser_;
  bool CustomWheel_ = false;
};

// The engine's page behind a browser: its navigation, new-window and script
// message hooks end in the browser's operations.
class TzWebPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit TzWebPage(TzCustomWebBrowser& browser);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceId) override;

 private:
  TzCustomWebBrowser& Browser_;
};

// A page that is never shown: it stands in for a new browser window only to
// learn the address the window would open, and loads nothing.
class TNewWindowCatcher final : public QWebEnginePage {
  Q_OBJECT
 public:
  TNewWindowCatcher(QWebEngineProfile* profile, QObject* parent);
  std::function<void(const QUrl&)> OnAddress;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  bool Reported_ = false;
};

class TzCustomWebBrowser : public QWebEngineView {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TzCustomWebBrowser& sender)>;

  explicit TzCustomWebBrowser(QWidget* owner = nullptr);
  ~TzCustomWebBrowser() override;

  // Published switches and texts.
  bool EnableContextMenu = true;
  bool EnableScriptErrorDialog = false;
  bool EnableCustomUpdateUI = true;
  QFont DefaultFont;  // kept with the control, not applied to pages
  QString InitUrl;
  // The control's own popup menu for right clicks (not owned); none by default.
  QPointer<QMenu> PopupMenu;
  // A view that one of the client's windows hides while the window stays
  // shown (a page of the main window when another page is chosen) lets its
  // page go as far as the engine recommends: frozen, then discarded, which
  // frees the page's frames and its document. Shown again, the engine loads
  // the page it showed last (its address and history are kept), with the
  // click script and the bridge in place. Off by default: a view whose
  // document the client writes itself would lose it.
  bool ReleaseWhenHidden = false;
  // Pages whose links may command the client; unset: IsLinkCommandSource.
  // A window that takes commands only from some of the service's pages
  // narrows it.
  std::function<bool(const QUrl& address)> IsCommandSource;

  // Events for the forms.
  std::function<void(TzCustomWebBrowser& sender, const QString& url)> OnNavigateComplete2;
  std::function<void(TzCustomWebBrowser& sender, const QString& url, bool& cancel)> OnBeforeNavigate2;
  std::function<void(TzCustomWebBrowser& sender, bool& cancel)> OnNewWindow2;
  std::function<int(TzCustomWebBrowser& sender, const QPoint& screenPoint)> OnShowContextMenu;
  std::function<void(TzCustomWebBrowser& sender, int line, int character, int code, const QString& message,
                     const QString& url, bool& continueScript, bool& showDialog)>
      OnScriptError;
  std::function<int(TzCustomWebBrowser& sender)> OnUpdateUI;
  TNotifyEvent OnKeyPress;
  TNotifyEvent OnKeyUp;
  TNotifyEvent OnKeyDown;

  // After the form has set the control up: the first page, InitUrl or "about:blank".
  virtual void Loaded();
  // Shows an address: its local cached copy when the page cache has one, a
  // local file (a cached page) as given, else the address.
  void Navigate(const QString& address);

  // The body's contentEditable attribute, as last read; writing sets it.
  bool Editable() const;
  void SetEditable(bool value);
  QString BaseUrl() const { return BaseUrl_; }
  // Sets href of HTML/HEAD/BASE, creating the missing elements.
  void SetBaseUrl(const QString& url);

  void SetFocus();
  bool Focused() const;
  // Scrolls the page to horizontal 0 and vertical y pixels.
  void ScrollToY(int y);
  // True with no document or no body, for a body with no child elements and
  // no text, and for a body whose one child is a "p" holding "&nbsp;" or
  // nothing; as last read from the page.
  bool IsDocumentEmpty() const;
  // Empties the shown document.
  virtual void ClearDocument();

  bool HasDocument() const { return HasDocument_; }
  const TDocumentState& DocumentState() const { return State_; }
  // Reads the document's state anew (the update-UI round); DocumentStateRead
  // follows. Requests made while one is running are served by one more read.
  void RequestDocumentState();
  // A read is running or one more is due.
  bool ReadingDocumentState() const { return StateRequestRunning_ || StateRequestAgain_; }

  // Runs script in the client's own script world of the page.
  void RunClientScript(const QString& script, const std::function<void(const QVariant&)>& done = {});

 signals:
  // Each time the document's state has been read (after the operations ran).
  void DocumentStateRead();

 protected:
  // Document operations; the defaults are as the layer promises.
  virtual void DocumentChanged();
  virtual bool DocKeyPress();
  virtual void DocKeyUp();
  virtual void DocKeyDown();
  virtual bool DocClick() { return true; }
  virtual bool DocDblClick() { return true; }
  virtual bool DocMouseWheel(int wheelDelta);
  virtual int DoUpdateUI();
  // Called when the document's scroll metrics changed (always with true).
  virtual void ScrollStateChanged(bool changed);
  virtual void DoScriptError(int line, int character, int code, const QString& message, const QString& url,
                             bool& continueScript, bool& showDialog);
  virtual int DoShowContextMenu(int menuId, const QPoint& screenPoint);
  virtual void DoNavigateComplete2(const QString& url);
  virtual void DoBeforeNavigate2(const TNavigation& navigation, bool& cancel);
  virtual void DoNewWindow2(bool& cancel);
  // The address a new window of the page would open, once it is known; the
  // browser's own behaviour is to show it in a browser window of the system.
  virtual void NewWindowAddress(const QUrl& url);

  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

  TzWebBridge& Bridge() { return *Bridge_; }

 private:
  friend class TzWebBridge;
  friend class TzWebPage;

  void LinkFromPage(const QString& rawHref, const QString& target, const QString& frameUrl);
  void DocumentEventFromPage(const QString& kind);
  bool NavigationRequested(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
  QWebEnginePage* CreateNewWindow();
  void ScriptMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message, int line,
                     const QString& sourceId);
  bool CommandSource(const QUrl& address) const;
  void ApplyEditable();
  void ApplyBaseUrl();
  void StateRead(uint64_t generation, const QVariant& result);
  // One step down to the engine's recommended state while the view is released.
  void FollowRecommendedState();

  TzWebPage* Page_ = nullptr;
  QWebChannel* Channel_ = nullptr;
  TzWebBridge* Bridge_ = nullptr;
  bool EditableFlag_ = false;
  QString BaseUrl_;
  bool HasDocument_ = false;
  TDocumentState State_;
  bool StateRequestRunning_ = false;
  bool StateRequestAgain_ = false;
  // Reads asked of a document that a new load replaced may never answer.
  uint64_t StateGeneration_ = 0;
  // Hidden inside a shown window with ReleaseWhenHidden: the page follows the
  // engine's recommendation until the view is shown again.
  bool Released_ = false;
  // The service page whose load the engine refused for coming from a local
  // copy, asked for again from the client once.
  QUrl RefusedReload_;
};

// Raw link text as the browser reports it to the before-navigation event: the
// text unchanged, with the '/' that the browser adds after an address whose
// host part has no path ("http://yoxa:hs:1,2" gives "http://yoxa:hs:1,2/").
QString AddressAsBrowserReportsIt(const QString& rawHref);

}  // namespace yoxa
