/*
 * Performs one HTTP request at a time on a worker thread and reports its progress as events on the
 * main thread. Get closes the current run, if there is one, and Start copies the request's
 * settings and launches the thread. The worker's steps come back through Post, which drops them
 * once their run is closed or replaced. Its last message leads to OnRunClosed, which joins the
 * thread, releases Run_ and starts a Get that had to wait.
 */
#include "msn/net/zWininetHttp.h"

#include <algorithm>
#include <array>

#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"

namespace yoxa {

namespace {

// The largest piece handed to DoReceiveChunk: 25000 bytes arriving at once are delivered as 10240,
// 10240 and 4520.
constexpr size_t kReadBytes = 10240;

// The request flag each option stands for, in the order of the options.
constexpr std::array<uint32_t, 17> kOptionFlags = {
    0x00010000u,  // cache if the net fails
    0x00000400u,  // hyperlink
    0x00001000u,  // ignore an invalid certificate name (changes nothing: TLS is verified)
    0x00002000u,  // ignore an invalid certificate date (changes nothing)
    0x00004000u,  // ignore a redirect to HTTPS
    0x00008000u,  // ignore a redirect to HTTP (changes nothing: redirects stay on http/https)
    0x00400000u,  // keep the connection
    0x00000010u,  // must cache: the need-file flag
    0x00000010u,  // need file
    0x00040000u,  // no authentication
    0x00200000u,  // no automatic redirect
    0x04000000u,  // no cache write
    0x00080000u,  // no cookies
    0x00000200u,  // no user interface
    0x00000100u,  // pragma no-cache
    0x80000000u,  // reload
    0x00000800u,  // resynchronize
};

// Joins the lines with CR LF and strips blanks at both ends, so a list of nothing but blank lines
// comes out empty and Start falls back to its default header.
std::string TrimmedHeaderText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.back())) text.pop_back();
  size_t from = 0;
  while (from < text.size() && isBlank(text[from])) ++from;
  return text.substr(from);
}

std::string RawHeaderText(const std::string& statusLine, const THttpHeaders& headers) {
  std::string raw = statusLine + "\r\n";
  for (const auto& [name, value] : headers) {
    raw += name + ": " + value + "\r\n";
  }
  // The extra CR LF forms the empty line that ends an HTTP header block.
  return raw + "\r\n";
}

}  // namespace

// Held jointly by the component, the worker and the queued messages, so it lives until the last of
// them lets go. Its address also identifies the request: Post and OnRunClosed compare it with
// Run_.
struct TzWininetHttp::TRun {
  std::atomic<bool> Cancel{false};
  std::thread Thread;
};

TzWininetHttp::TzWininetHttp(TWininetHttpSettings settings)
    : Settings_(std::move(settings)), Self_(std::make_shared<TzWininetHttp*>(this)) {}

// Clears the shared self pointer first, so that messages still queued for the main thread find
// null instead of a destroyed object. Then it waits for the worker, which uses this object while
// it runs.
TzWininetHttp::~TzWininetHttp() {
  *Self_ = nullptr;
  if (Run_) {
    Run_->Cancel = true;
    if (Run_->Thread.joinable()) Run_->Thread.join();
  }
}

void TzWininetHttp::SetOpenURLOptions(TOpenURLOptions options) {
  OpenURLOptions_ = options;
  RequestFlags_ = 0;
  for (size_t style = 0; style < kOptionFlags.size(); ++style) {
    // Bit n of the options selects entry n: the value 5 (bits 0 and 2) gives 0x00010000 |
    // 0x00001000 = 0x00011000. Two entries share 0x00000010, so either of them or both give the
    // same result.
    if (options & (1u << style)) RequestFlags_ |= kOptionFlags[style];
  }
}

void TzWininetHttp::Get(const std::string& url) {
  Close();
  Url_ = url;
  if (Url_.empty()) {
    return;
  }
  // The Close above leaves Closing_ set whenever a run still exists, even one whose transfer is
  // complete. Further calls in this state only replace Url_, so the last address wins.
  if (Closing_) {
    RestartPending_ = true;  // begins when the old request's close has finished
  } else {
    Start();
  }
}

// Asks the run to stop and returns without waiting for it. The worker notices Cancel in its
// callbacks, and OnRunClosed finishes the close later.
void TzWininetHttp::Close() {
  Finished_ = true;
  if (Closing_ || !Run_) {
    return;
  }
  Run_->Cancel = true;
  Closing_ = true;
}

template <class TFn>
void TzWininetHttp::Post(const std::shared_ptr<TRun>& run, TFn fn) {
  // The test is made on delivery, not when posting, so a Close in one event handler also silences
  // the steps already queued behind it.
  PostToMainThread([self = Self_, run, fn = std::move(fn)] {
    TzWininetHttp* http = *self;
    // Steps of a request that was closed meanwhile are dropped.
    if (http == nullptr || http->Run_ != run || run->Cancel) return;
    fn(http);
  });
}

void TzWininetHttp::Start() {
  Finished_ = false;
  StatusCode_ = 0;
  ContentLength_ = 0;
  RawHeaders_.clear();
  ErrorText_.clear();
  ClearData();

  THttpRequest request;
  request.Method = HttpMethod == hmPOST   ? yoxa::THttpMethod::Post
                   : HttpMethod == hmHEAD ? yoxa::THttpMethod::Head
                                          : yoxa::THttpMethod::Get;
  request.Url = Url_;
  if (HttpMethod == hmPOST) request.Body = PostData;
  std::string headerText = TrimmedHeaderText(HttpHeaders);
  // Applies to every method, GET and HEAD included, when no header was given.
  if (headerText.empty()) headerText = "Content-Type: application/x-www-form-urlencoded";
  size_t start = 0;
  while (start < headerText.size()) {
    auto end = headerText.find("\r\n", start);
    if (end == std::string::npos) end = headerText.size();
    const std::string line = headerText.substr(start, end - start);
    // Split at the first colon only: "Host: a:80" gives the name Host and the value a:80. A line
    // without a colon is skipped, and a value of blanks becomes empty.
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      request.Headers.emplace_back(line.substr(0, colon), value);
    }
    start = end + 2;
  }
  request.Headers.emplace_back("Accept", AcceptType.empty() ? "*/*" : AcceptType);
  if (!HttpReferrer.empty()) request.Headers.emplace_back("Referer", HttpReferrer);

  auto run = std::make_shared<TRun>();
  Run_ = run;
  // What the worker needs is copied into locals from here on, so that properties changed during
  // the transfer neither race with it nor alter it.
  const bool http10 = HttpVersion == "HTTP/1.0";
  const bool follow = (OpenURLOptions_ & Option(ouNoAutoRedirect)) == 0;
  const bool serverAuth = (OpenURLOptions_ & Option(ouNoAuth)) == 0;
  const std::string agent = UserAgent;
  const std::string proxyUser = ProxyUser_, proxyPassword = ProxyPassword_;
  const TWininetHttpSettings settings = Settings_;

  Post(run, [](TzWininetHttp* http) {
    if (http->OnWininetStatus) http->OnWininetStatus(http, kStatusHandleCreated);
  });
  run->Thread = std::thread([this, run, request, http10, follow, serverAuth, agent, proxyUser, proxyPassword,
                             settings]() mutable {
    const auto postChunks = [this, run](std::string_view bytes) {
      for (size_t at = 0; at < bytes.size(); at += kReadBytes) {
        Post(run,
             [chunk = std::string(bytes.substr(at, kReadBytes))](TzWininetHttp* http) { http->DoReceiveChunk(chunk); });
      }
    };
    try {
      THttpClient client;
      if (!settings.CaFile.empty()) client.SetCaFile(settings.CaFile);
      client.SetHttp10(http10);
      client.SetFollowRedirects(follow);
      client.SetMaxRedirects(settings.MaxRedirects);
      client.SetUserAgent(agent);
      if (serverAuth) client.SetServerCredentials(settings.ServerUser, settings.ServerPassword);
      client.SetProxyCredentials(proxyUser, proxyPassword);
      client.SetProgress([run](const TTransferProgress&) { return !run->Cancel; });
      Post(run, [](TzWininetHttp* http) {
        if (http->OnWininetStatus) http->OnWininetStatus(http, kStatusSendingRequest);
      });
      request.OnResponseStart = [this, run](long status, const THttpHeaders& headers) {
        Post(run, [status, headers](TzWininetHttp* http) {
          http->StatusCode_ = status;
          // A provisional status line with a fixed version; the one from the finished response
          // replaces it once Perform has returned.
          http->RawHeaders_ = RawHeaderText("HTTP/1.1 " + std::to_string(status), headers);
          http->ContentLength_ = 0;
          for (const auto& [name, value] : headers) {
            if (GbkSameText(name, "Content-Length")) {
              try {
                // A negative length counts as 0; text that is no number, or one too large, throws
                // and ends as 0 too.
                http->ContentLength_ = std::max<int64_t>(0, std::stoll(value));
              } catch (const std::exception&) {
                http->ContentLength_ = 0;
              }
            }
          }
          if (http->OnWininetStatus) http->OnWininetStatus(http, kStatusResponseReceived);
          if (status == 407 && http->OnProxyCredentials) {
            std::string user, password;
            // Get closes this run and leaves RestartPending_ set, so the request is repeated with
            // the new credentials once OnRunClosed has run. What remains of the 407 answer is
            // dropped by Post.
            if (http->OnProxyCredentials(http, user, password)) {
              http->ProxyUser_ = user;
              http->ProxyPassword_ = password;
              const std::string url = http->Url_;
              http->Get(url);
            }
          }
        });
        return !run->Cancel;
      };
      request.Sink = [postChunks](std::string_view piece) {
        postChunks(piece);
        return true;
      };
      const THttpResponse response = client.Perform(request);
      // Outside 200 to 299, a body kept in the response is delivered in chunks as well, so that
      // the text of an error page reaches OnReceived like any other data.
      if (response.StatusCode < 200 || response.StatusCode > 299) postChunks(response.Body);
      Post(run, [raw = RawHeaderText(response.StatusLine, response.Headers)](TzWininetHttp* http) {
        http->RawHeaders_ = raw;
        if (http->OnWininetStatus) http->OnWininetStatus(http, kStatusRequestComplete);
        http->DoDocumentCompleted();
      });
    } catch (const EHttpCancelled&) {
      // closed by the component
    } catch (const std::exception& error) {
      // The text is copied because the exception is gone by the time the main thread runs this
      // step.
      Post(run, [text = std::string(error.what())](TzWininetHttp* http) {
        http->ErrorText_ = text;
        http->DoError(kTransferFailed);
      });
    }
    // Posted directly, since Post would drop it for a cancelled run. It has to arrive after
    // success, failure and cancellation alike: without it Closing_ would stay set and a waiting
    // Get would never start.
    PostToMainThread([self = Self_, run] {
      if (TzWininetHttp* http = *self) http->OnRunClosed(run);
    });
  });
}

void TzWininetHttp::OnRunClosed(const std::shared_ptr<TRun>& run) {
  // Hardly waits, as posting this message was the last thing the worker did.
  if (run->Thread.joinable()) run->Thread.join();
  if (run != Run_) {
    return;
  }
  Run_.reset();
  Closing_ = false;
  if (OnWininetStatus) OnWininetStatus(this, kStatusHandleClosing);
  if (RestartPending_) {
    RestartPending_ = false;
    Start();
  } else {
    Finished_ = true;
  }
}

void TzWininetHttp::DoReceiveChunk(const std::string& chunk) {
  // Written before the event, so that the count passed to the handler is taken after this chunk
  // was stored.
  WriteData(chunk);
  if (OnReceived) OnReceived(this, BytesReceived());
}

void TzWininetHttp::DoError(int code) {
  // A Get made in this handler survives the Close below: it has already set Closing_ and
  // RestartPending_, so Close returns early and the new request still starts.
  if (OnError) OnError(this, code);
  Close();
}

void TzWininetHttp::DoDocumentCompleted() {
  // Set before the event, so the handler sees a finished request. Run_ remains until OnRunClosed,
  // which is why a Get made in the handler is held back until then.
  Finished_ = true;
  if (OnDocumentCompleted) OnDocumentCompleted(this);
}

}  // namespace yoxa
