/*
 * Checks an address and hands it to a replaceable opener function. OpenUrlInDefaultBrowser lets
 * only http and https addresses with a host through, and answers a refused address, an opener that
 * returns false and one that throws with the same code.
 */
#include "shell/web/OpenUrlInDefaultBrowser.h"

#include <QUrl>
#include <QtGlobal>

#include "platform/Process.h"

namespace yoxa {

namespace {

// Created on first use, so it is ready however early a caller comes.
TDefaultBrowserOpener& Opener() {
  static TDefaultBrowserOpener opener = [](std::string_view url) { return OpenWithDefaultProgram(url); };
  return opener;
}

bool IsPlainWebAddress(const QString& url) {
  for (const QChar c : url) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

}  // namespace

int OpenUrlInDefaultBrowser(const QString& url) {
  if (!IsPlainWebAddress(url)) {
    qWarning("default browser: refused to open %s (only http and https addresses are opened)",
             qPrintable(url.left(200)));
    return kBrowserRefused;
  }
  // The opener gets the percent-encoded form: "歌" in a path arrives as "%E6%AD%8C". The view
  // passed on is valid only during the call.
  const QByteArray text = QUrl(url, QUrl::StrictMode).toEncoded();
  try {
    if (Opener()(std::string_view(text.constData(), static_cast<size_t>(text.size())))) {
      return kBrowserStarted;
    }
  } catch (...) {
    // Opening a page is a convenience; a failure changes nothing in the client.
  }
  qWarning("default browser: could not start the opener for %s", text.constData());
  return kBrowserRefused;
}

TDefaultBrowserOpener SetDefaultBrowserOpener(TDefaultBrowserOpener opener) {
  // A moved-from std::function has an unspecified state, so the new opener is assigned at once.
  TDefaultBrowserOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

}  // namespace yoxa
