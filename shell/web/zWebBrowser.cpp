#include "shell/web/zWebBrowser.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QHideEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QVariantMap>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtGlobal>

#include "platform/TextCodec.h"
#include "shell/controls/EventGuard.h"
#include "shell/web/OpenUrlInDefaultBrowser.h"
#include "shell/web/WebViewProfile.h"

namespace yoxa {

namespace {

// The client's own script world: the page's scripts cannot see or change what
// runs here, nor call the bridge.
constexpr auto kClientWorld = QWebEngineScript::ApplicationWorld;

// Runs in every frame at document creation. Clicks on links that the engine
// cannot read as an address (the "yoxa:" commands) would otherwise end on a
// blocked page; they are stopped and their raw text handed to the client,
// unless the page's own handler cancelled the click. The frame's address (for
// a frame: its origin) goes with it for the check of the page's host. Key, click and wheel
// events of the top document are reported as document events, and the state
// function is what the client reads after every update.
constexpr const char* kPageScript = R"JS(
(function () {
  if (window.__yoxaClient) return;
  window.__yoxaClient = true;
  var bridge = null;
  var pending = [];
  function send(call) { if (bridge) call(bridge); else pending.push(call); }
  if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.yoxaBridge;
      var waiting = pending; pending = [];
      waiting.forEach(function (call) { call(bridge); });
    });
  }
  function readable(raw) {
    try { new URL(raw, document.baseURI); return true; } catch (error) { return false; }
  }
  window.addEventListener('click', function (event) {
    var start = event.target;
    if (!start || !start.closest) return;
    var anchor = start.closest('a[href]');
    if (!anchor) return;
    var raw = anchor.getAttribute('href');
    if (readable(raw)) return;
    var target = anchor.getAttribute('target') || '';
    var frameUrl = location.href;
    anchor.addEventListener('click', function (late) {
      if (late !== event) return;
      var cancelledByPage = late.defaultPrevented;
      late.preventDefault();
      if (cancelledByPage) return;
      if (window === window.top) {
        send(function (b) { b.LinkClicked(raw, target, frameUrl); });
      } else {
        // The channel reaches the top document only; a frame hands its link
        // up, and the browser-set origin of the message names the frame.
        window.top.postMessage({ yoxaClientLink: { raw: raw, target: target } }, '*');
      }
    }, { once: true });
  }, true);
  if (window !== window.top) return;
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!event.isTrusted || !data || typeof data !== 'object' || !data.yoxaClientLink) return;
    if (!event.source || event.source === window || event.source.top !== window) return;
    var link = data.yoxaClientLink;
    var origin = String(event.origin);
    send(function (b) { b.LinkClicked(String(link.raw), String(link.target || ''), origin + '/'); });
  }, true);
  ['keypress', 'keyup', 'keydown', 'click', 'dblclick'].forEach(function (kind) {
    window.addEventListener(kind, function () { send(function (b) { b.DocumentEvent(kind); }); }, true);
  });
  window.addEventListener('wheel', function (event) {
    if (bridge && bridge.CustomWheel) event.preventDefault();
    var delta = (typeof event.wheelDelta === 'number') ? event.wheelDelta : Math.round(-event.deltaY);
    send(function (b) { b.MouseWheel(delta); });
  }, { capture: true, passive: false });
  function isEmpty(body) {
    if (body.children.length === 0) return body.textContent === '';
    if (body.children.length === 1 && body.children[0].tagName === 'P' && body.childElementCount === 1) {
      var inner = body.children[0].innerHTML;
      return inner === '&nbsp;' || inner === '';
    }
    return false;
  }
  window.__yoxaState = function () {
    var body = document.body;
    if (!body) return { hasBody: false };
    var scroller = document.scrollingElement || body;
    return {
      hasBody: true,
      empty: isEmpty(body),
      editable: String(body.getAttribute('contentEditable') || '').toLowerCase() === 'true',
      top: Math.round(scroller.scrollTop), left: Math.round(scroller.scrollLeft),
      width: Math.round(scroller.scrollWidth), height: Math.round(scroller.scrollHeight)
    };
  };
  // Walks names below the HTML element, creating what is missing when asked,
  // and sets the attribute at the end of the path.
  window.__yoxaSetPathAttribute = function (names, attribute, value, create) {
    var html = null;
    for (var child = document.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 1 && child.nodeName.toLowerCase() === 'html') { html = child; break; }
    }
    if (!html) return false;
    var node = html;
    for (var i = 0; i < names.length; ++i) {
      var found = null;
      for (var c = node.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 1 && c.nodeName.toLowerCase() === names[i].toLowerCase()) { found = c; break; }
      }
      if (!found) {
        if (!create) return false;
        found = document.createElement(names[i]);
        node.appendChild(found);
      }
      node = found;
    }
    node.setAttribute(attribute, value);
    return true;
  };
})();
)JS";

QString ChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString JsString(const QString& text) {
  // A JSON array of one string is a safe script literal of any text.
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

int32_t IntOf(const QVariantMap& map, const char* key) {
  return static_cast<int32_t>(map.value(QLatin1String(key)).toDouble());
}

}  // namespace

QString AddressAsBrowserReportsIt(const QString& rawHref) {
  const qsizetype schemeEnd = rawHref.indexOf(QLatin1String("://"));
  if (schemeEnd < 0) return rawHref;
  if (rawHref.indexOf(QLatin1Char('/'), schemeEnd + 3) >= 0) return rawHref;
  return rawHref + QLatin1Char('/');
}

// ---- TzWebBridge --------------------------------------------------------------

TzWebBridge::TzWebBridge(TzCustomWebBrowser& browser) : QObject(&browser), Browser_(browser) {}

void TzWebBridge::SetCustomWheel(bool value) {
  if (CustomWheel_ == value) return;
  CustomWheel_ = value;
  emit CustomWheelChanged();
}

void TzWebBridge::LinkClicked(const QString& rawHref, const QString& target, const QString& frameUrl) {
  GuardEvent([&] { Browser_.LinkFromPage(rawHref, target, frameUrl); });
}

void TzWebBridge::DocumentEvent(const QString& kind) {
  // A document event handler's failure ends the event, not the page.
  GuardEvent([&] { Browser_.DocumentEventFromPage(kind); });
}

void TzWebBridge::MouseWheel(int wheelDelta) {
  GuardEvent([&] { Browser_.DocMouseWheel(wheelDelta); });
}

// ---- TzWebPage ----------------------------------------------------------------

TzWebPage::TzWebPage(TzCustomWebBrowser& browser) : QWebEnginePage(WebViewProfile(), &browser), Browser_(browser) {}

bool TzWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // A navigation whose handler failed does not take place.
  bool accepted = false;
  GuardEvent([&] { accepted = Browser_.NavigationRequested(url, type, isMainFrame); });
  return accepted;
}

QWebEnginePage* TzWebPage::createWindow(WebWindowType) {
  QWebEnginePage* page = nullptr;
  GuardEvent([&] { page = Browser_.CreateNewWindow(); });
  return page;
}

void TzWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                         const QString& sourceId) {
  GuardEvent([&] { Browser_.ScriptMessage(level, message, lineNumber, sourceId); });
}

// ---- TNewWindowCatcher -----------------------------------------------------------

TNewWindowCatcher::TNewWindowCatcher(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool TNewWindowCatcher::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  if (isMainFrame && !Reported_) {
    Reported_ = true;
    if (OnAddress) GuardEvent([&] { OnAddress(url); });
    deleteLater();
  }
  return false;
}

// ---- TzCustomWebBrowser ---------------------------------------------------------

TzCustomWebBrowser::TzCustomWebBrowser(QWidget* owner) : QWebEngineView(owner) {
  DefaultFont.setPointSize(3);
  Page_ = new TzWebPage(*this);
  Bridge_ = new TzWebBridge(*this);
  Channel_ = new QWebChannel(Page_);
  Channel_->registerObject(QStringLiteral("yoxaBridge"), Bridge_);
  Page_->setWebChannel(Channel_, kClientWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("yoxa-client"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(kClientWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(ChannelLibrary() + QLatin1Char('\n') + QLatin1String(kPageScript));
  Page_->scripts().insert(script);
  setPage(Page_);

  connect(Page_, &QWebEnginePage::loadFinished, this,
          [this](bool) { GuardEvent([this] { DoNavigateComplete2(Page_->url().toString()); }); });
  connect(Page_, &QWebEnginePage::loadStarted, this, [this] {
    ++StateGeneration_;
    StateRequestRunning_ = false;
    StateRequestAgain_ = false;
  });
  // A service page that a local copy's own navigation leads to, or that the
  // engine loads again for a page it had let go (after a new login, say),
  // counts as asked for by that local page, which may reach no remote page:
  // the engine refuses it ("ERR_NETWORK_ACCESS_DENIED"). The client asks for
  // it itself instead, once, as a click would.
  connect(Page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) RefusedReload_.clear();
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    constexpr int kNetworkAccessDenied = -138;
    if (info.errorDomain() != QWebEngineLoadingInfo::ConnectionErrorDomain || info.errorCode() != kNetworkAccessDenied)
      return;
    const QUrl url = info.url();
    if (url == RefusedReload_ || !IsServiceAddress(url)) return;
    RefusedReload_ = url;
    QMetaObject::invokeMethod(
        this, [this, url] { GuardEvent([&] { Page_->load(url); }); }, Qt::QueuedConnection);
  });
  connect(Page_, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF&) { RequestDocumentState(); });
  connect(Page_, &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF&) { RequestDocumentState(); });
  // The engine recommends freezing a hidden page once it has loaded, and
  // discarding it once frozen; the recommendation comes from inside a state
  // change, so the next step waits for the event loop.
  connect(
      Page_, &QWebEnginePage::recommendedStateChanged, this,
      [this](QWebEnginePage::LifecycleState) { GuardEvent([this] { FollowRecommendedState(); }); },
      Qt::QueuedConnection);
}

TzCustomWebBrowser::~TzCustomWebBrowser() {
  // The page goes first so that no late script answer reaches a half-destroyed control.
  // Deleting it still answers the reads it has pending; what they would signal
  // must not reach the receivers of a derived control already destroyed.
  blockSignals(true);
  setPage(nullptr);
  delete Page_;
  Page_ = nullptr;
}

void TzCustomWebBrowser::showEvent(QShowEvent* event) {
  QWebEngineView::showEvent(event);
  Released_ = false;
  // The engine wakes a page when its view shows; a page still frozen or
  // discarded here (shown before the engine saw the view) is woken now.
  GuardEvent([this] {
    if (Page_->lifecycleState() != QWebEnginePage::LifecycleState::Active)
      Page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
  });
}

void TzCustomWebBrowser::hideEvent(QHideEvent* event) {
  QWebEngineView::hideEvent(event);
  // Only a view hidden inside its shown window: a window that is minimised or
  // hidden whole shows the same page, untouched, when it comes back.
  if (!ReleaseWhenHidden || event->spontaneous() || window() == this || !window()->isVisible()) return;
  Released_ = true;
  GuardEvent([this] { FollowRecommendedState(); });
}

void TzCustomWebBrowser::FollowRecommendedState() {
  if (!Released_ || isVisible() || Page_->isVisible()) return;
  const QWebEnginePage::LifecycleState recommended = Page_->recommendedState();
  // Active, Frozen and Discarded hold ever less; never a step back up here.
  if (static_cast<int>(recommended) > static_cast<int>(Page_->lifecycleState())) Page_->setLifecycleState(recommended);
}

void TzCustomWebBrowser::Loaded() {
  if (HasDocument_) return;
  Navigate(InitUrl.isEmpty() ? QStringLiteral("about:blank") : InitUrl);
}

void TzCustomWebBrowser::Navigate(const QString& address) {
  QString target = address;
  const auto& cached = WebViewSettings().CachedPageFile;
  if (cached) {
    const std::string file = cached(address.toStdString());
    if (!file.empty()) target = QString::fromStdString(file);
  }
  if (target.startsWith(QLatin1Char('/'))) {
    Page_->load(QUrl::fromLocalFile(target));
  } else {
    Page_->load(QUrl(target));
  }
}

bool TzCustomWebBrowser::Editable() const { return HasDocument_ && State_.HasBody && State_.Editable; }

void TzCustomWebBrowser::SetEditable(bool value) {
  EditableFlag_ = value;
  ApplyEditable();
}

void TzCustomWebBrowser::ApplyEditable() {
  if (!HasDocument_) return;
  RunClientScript(QStringLiteral("if (document.body) document.body.setAttribute('contentEditable', '%1');")
                      .arg(EditableFlag_ ? QStringLiteral("true") : QStringLiteral("false")));
  RequestDocumentState();
}

void TzCustomWebBrowser::SetBaseUrl(const QString& url) {
  BaseUrl_ = url;
  ApplyBaseUrl();
}

void TzCustomWebBrowser::ApplyBaseUrl() {
  if (!HasDocument_ || BaseUrl_.isEmpty()) return;
  // Element path below the HTML element, split as the client splits every path.
  std::u16string path = u"HTML/HEAD/BASE";
  std::u16string name;
  QJsonArray names;
  bool first = true;
  while (!path.empty()) {
    SplitWideAtChar(path, u'/', name, path);
    const QString text = QString::fromStdU16String(name);
    if (first && text.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0) {
      first = false;
      continue;  // the walk starts at the HTML element itself
    }
    first = false;
    names.append(text);
  }
  const QString list = QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact));
  RunClientScript(
      QStringLiteral("window.__yoxaSetPathAttribute && window.__yoxaSetPathAttribute(%1, 'href', %2, true);")
          .arg(list, JsString(BaseUrl_)));
}

void TzCustomWebBrowser::SetFocus() {
  GuardEvent([this] {
    if (HasDocument_) RunClientScript(QStringLiteral("window.focus();"));
    if (isVisible() && focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
  });
}

bool TzCustomWebBrowser::Focused() const {
  const QWidget* proxy = focusProxy();
  return hasFocus() || (proxy != nullptr && proxy->hasFocus());
}

void TzCustomWebBrowser::ScrollToY(int y) {
  if (!HasDocument_) return;
  RunClientScript(QStringLiteral("window.scrollTo(0, %1);").arg(y));
}

bool TzCustomWebBrowser::IsDocumentEmpty() const { return !HasDocument_ || !State_.HasBody || State_.Empty; }

void TzCustomWebBrowser::ClearDocument() {
  if (!HasDocument_) return;
  RunClientScript(QStringLiteral("document.open(); document.write(''); document.close();"));
  RequestDocumentState();
}

void TzCustomWebBrowser::RunClientScript(const QString& script, const std::function<void(const QVariant&)>& done) {
  // A page let go while hidden has no document to run in; the engine would
  // answer the same empty result, with a warning on every read of the
  // scroll state. Shown again, the page loads anew and is read then.
  if (Page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) {
    if (done) done(QVariant());
    return;
  }
  if (done) {
    Page_->runJavaScript(script, kClientWorld, done);
  } else {
    Page_->runJavaScript(script, kClientWorld);
  }
}

void TzCustomWebBrowser::RequestDocumentState() {
  if (StateRequestRunning_) {
    StateRequestAgain_ = true;
    return;
  }
  StateRequestRunning_ = true;
  QPointer<TzCustomWebBrowser> self(this);
  const uint64_t generation = StateGeneration_;
  if (generation == 0) {
    // No load has started: the page holds only the engine's initial empty
    // document, whose read gives no state. The read is answered so here, as
    // the engine would answer it, because reading would have the engine set
    // the page up in a renderer now, which the many views made hidden at the
    // start (read as their bars are placed) would do while the shown pages load.
    QMetaObject::invokeMethod(
        this,
        [self, generation] {
          if (self) self->StateRead(generation, QVariant());
        },
        Qt::QueuedConnection);
    return;
  }
  RunClientScript(QStringLiteral("window.__yoxaState ? window.__yoxaState() : null"),
                  [self, generation](const QVariant& result) {
                    if (self) self->StateRead(generation, result);
                  });
}

void TzCustomWebBrowser::StateRead(uint64_t generation, const QVariant& result) {
  if (generation != StateGeneration_) return;
  StateRequestRunning_ = false;
  const QVariantMap map = result.toMap();
  TDocumentState state;
  state.HasBody = map.value(QStringLiteral("hasBody")).toBool();
  if (state.HasBody) {
    state.Empty = map.value(QStringLiteral("empty")).toBool();
    state.Editable = map.value(QStringLiteral("editable")).toBool();
    state.ScrollTop = IntOf(map, "top");
    state.ScrollLeft = IntOf(map, "left");
    state.ScrollWidth = IntOf(map, "width");
    state.ScrollHeight = IntOf(map, "height");
  }
  const bool changed = state.ScrollTop != State_.ScrollTop || state.ScrollLeft != State_.ScrollLeft ||
                       state.ScrollWidth != State_.ScrollWidth || state.ScrollHeight != State_.ScrollHeight;
  const bool hadBody = State_.HasBody;
  State_ = state;
  // Inside the update round an error ends the round; the page goes on.
  GuardEvent([&] {
    if (HasDocument_ && state.HasBody && EnableCustomUpdateUI && (changed || !hadBody)) ScrollStateChanged(true);
    DoUpdateUI();
  });
  emit DocumentStateRead();
  if (StateRequestAgain_) {
    StateRequestAgain_ = false;
    RequestDocumentState();
  }
}

int TzCustomWebBrowser::DoUpdateUI() {
  if (OnUpdateUI) return OnUpdateUI(*this);
  return 1;  // S_FALSE: the browser's own update goes on
}

void TzCustomWebBrowser::ScrollStateChanged(bool) {}

void TzCustomWebBrowser::DocumentChanged() {
  HasDocument_ = true;
  ApplyEditable();
  ApplyBaseUrl();
  RequestDocumentState();
}

bool TzCustomWebBrowser::DocKeyPress() {
  if (OnKeyPress) OnKeyPress(*this);
  return true;
}

void TzCustomWebBrowser::DocKeyUp() {
  if (OnKeyUp) OnKeyUp(*this);
}

void TzCustomWebBrowser::DocKeyDown() {
  if (OnKeyDown) OnKeyDown(*this);
}

bool TzCustomWebBrowser::DocMouseWheel(int) { return true; }

void TzCustomWebBrowser::DocumentEventFromPage(const QString& kind) {
  if (kind == QLatin1String("keypress")) {
    DocKeyPress();
  } else if (kind == QLatin1String("keyup")) {
    DocKeyUp();
  } else if (kind == QLatin1String("keydown")) {
    DocKeyDown();
  } else if (kind == QLatin1String("click")) {
    DocClick();
  } else if (kind == QLatin1String("dblclick")) {
    DocDblClick();
  }
}

void TzCustomWebBrowser::DoScriptError(int line, int character, int code, const QString& message, const QString& url,
                                       bool& continueScript, bool& showDialog) {
  showDialog = EnableScriptErrorDialog;
  if (OnScriptError) OnScriptError(*this, line, character, code, message, url, continueScript, showDialog);
}

void TzCustomWebBrowser::ScriptMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message,
                                       int line, const QString& sourceId) {
  // The engine reports an uncaught script error as an error message starting
  // "Uncaught"; the page's own console output is not an error of the page.
  if (level != QWebEnginePage::ErrorMessageLevel || !message.startsWith(QLatin1String("Uncaught"))) return;
  bool continueScript = true;
  bool showDialog = false;
  DoScriptError(line, 0, 0, message, sourceId, continueScript, showDialog);
  if (showDialog) {
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                tr("Line %1: %2\n%3").arg(line).arg(message, sourceId), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
}

int TzCustomWebBrowser::DoShowContextMenu(int, const QPoint& screenPoint) {
  if (!EnableContextMenu) return 0;
  if (PopupMenu) {
    PopupMenu->popup(screenPoint);
    return 0;
  }
  if (OnShowContextMenu) return OnShowContextMenu(*this, screenPoint);
  return 0;
}

void TzCustomWebBrowser::contextMenuEvent(QContextMenuEvent* event) {
  // The engine's own context menu is never shown.
  event->accept();
  GuardEvent([&] { DoShowContextMenu(0, event->globalPos()); });
}

void TzCustomWebBrowser::DoNavigateComplete2(const QString& url) {
  DocumentChanged();
  if (OnNavigateComplete2) OnNavigateComplete2(*this, url);
}

void TzCustomWebBrowser::DoBeforeNavigate2(const TNavigation& navigation, bool& cancel) {
  if (navigation.MayCommand && OnBeforeNavigate2) OnBeforeNavigate2(*this, navigation.Url, cancel);
}

void TzCustomWebBrowser::DoNewWindow2(bool& cancel) {
  if (OnNewWindow2) OnNewWindow2(*this, cancel);
}

void TzCustomWebBrowser::NewWindowAddress(const QUrl& url) { OpenUrlInDefaultBrowser(url.toString()); }

void TzCustomWebBrowser::LinkFromPage(const QString& rawHref, const QString& target, const QString& frameUrl) {
  // Link commands count only from the service's own pages and the page cache:
  // both the frame that holds the link and the page around it must be one.
  const QUrl frame(frameUrl);
  if (!CommandSource(frame) || !CommandSource(Page_->url())) {
    qWarning("web view: link %s from %s ignored: not a page of the service", qPrintable(rawHref.left(200)),
             qPrintable(frameUrl.left(200)));
    return;
  }
  TNavigation navigation;
  navigation.Url = AddressAsBrowserReportsIt(rawHref);
  navigation.TargetFrameName = target;
  navigation.MainFrame = frame.matches(Page_->url(), QUrl::None);
  navigation.MayCommand = true;
  bool cancel = false;
  DoBeforeNavigate2(navigation, cancel);
}

bool TzCustomWebBrowser::CommandSource(const QUrl& address) const {
  return IsCommandSource ? IsCommandSource(address) : IsLinkCommandSource(address);
}

bool TzCustomWebBrowser::NavigationRequested(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
  if (!isMainFrame) return true;  // frames of a page load as the page says
  TNavigation navigation;
  navigation.Url = url.toString();
  navigation.MainFrame = true;
  const bool byClient = type == QWebEnginePage::NavigationTypeTyped || type == QWebEnginePage::NavigationTypeReload ||
                        type == QWebEnginePage::NavigationTypeBackForward;
  // A server's redirect continues a navigation already allowed.
  navigation.FromClient = byClient || type == QWebEnginePage::NavigationTypeRedirect;
  navigation.MayCommand = byClient || !HasDocument_ || CommandSource(Page_->url());
  bool cancel = false;
  DoBeforeNavigate2(navigation, cancel);
  return !cancel;
}

QWebEnginePage* TzCustomWebBrowser::CreateNewWindow() {
  bool cancel = false;
  DoNewWindow2(cancel);
  if (cancel) return nullptr;
  auto* catcher = new TNewWindowCatcher(Page_->profile(), this);
  QPointer<TzCustomWebBrowser> self(this);
  catcher->OnAddress = [self](const QUrl& url) {
    if (self) self->NewWindowAddress(url);
  };
  return catcher;
}

}  // namespace yoxa
