#pragma once
// The local copies of the service's embedded web pages (home page, music guide,
// DJ pages, user panel): TWebCache tells a web view which address to open for a
// page, the local copy when there is one, and refreshes copies an hour old.
// TBrowserSaver writes one copy: the page's HTML with its pictures, style
// sheets, scripts and flash files in a folder beside it, the page rewritten to
// refer to them; TImageDownload fetches those files one after the other.
// Everything but the transfers runs on the UI thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "service/jobs/DownLoad.h"

class QTimer;

namespace yoxa {

// A page or resource larger than this is not kept.
inline constexpr size_t kMaxCachedPageBytes = 8u << 20;
inline constexpr size_t kMaxCachedResourceBytes = 16u << 20;
// References of one page beyond this are left as the page writes them.
inline constexpr size_t kMaxPageResources = 2000;

// The address a page's reference names: absolute ones as written, one that
// starts with '/' (or "//") against the page's host, one that starts with "./"
// or "../" with its dot segments resolved against the page's folder, any other
// appended to baseUrl (the page's folder, with a trailing '/').
std::string ResolvePageReference(const std::string& baseUrl, const std::string& reference);

// One reference found in a page.
struct THttpImage {
  int32_t Position = 0;  // index in the page text of its first character
  int32_t Length = 0;
  std::string AbsoluteUrl;
  std::string Reference;  // as the page writes it
  std::string LocalFile;
  std::string TempFile;
  std::string Replacement;  // written into the saved page in its place
  bool NeedsDownload = false;
  bool Downloaded = false;
};

// Fetches the resources of a page one after the other, then runs the owner's
// callback on the UI thread (not when it was told to end).
class TImageDownload final : public TThread {
 public:
  TImageDownload(std::vector<THttpImage>& resources, std::function<void()> onDone, TGetFileSettings settings);
  ~TImageDownload() override;

 protected:
  void Execute() override;

 private:
  std::vector<THttpImage>& Resources_;
  std::function<void()> OnDone_;
  TGetFileSettings Settings_;
};

// Saves one page with its resources.
class TBrowserSaver {
 public:
  explicit TBrowserSaver(TGetFileSettings settings = {});
  // Ends a running download (no page is written afterwards).
  ~TBrowserSaver();
  TBrowserSaver(const TBrowserSaver&) = delete;
  TBrowserSaver& operator=(const TBrowserSaver&) = delete;

  // The page is to be fetched from address; any earlier page text is dropped.
  void SetPageUrl(const std::string& address);
  // The base of relative references, with a trailing '/'.
  void SetBaseUrl(const std::string& address);
  // The account the page is saved for, recorded beside the copy.
  void SetSavedFor(const std::string& account) { SavedFor_ = account; }
  // The page text; raises OnError (and keeps no text) for a page too large.
  bool LoadHtml(const std::string& stream);
  // Throws EYoxaError "Can't save, here nothing" without page text or address.
  void SaveTo(const std::string& file);

  bool Busy() const { return Busy_; }
  const std::string& TargetFile() const { return TargetFile_; }
  const std::string& PageText() const { return PageText_; }
  const std::vector<THttpImage>& Resources() const { return Resources_; }
  int32_t ResourceCount() const { return ResourceCount_; }
  const std::string& ResourceFolder() const { return ResourceFolder_; }
  const std::string& TempFolder() const { return TempFolder_; }
  const std::string& RelativePrefix() const { return RelativePrefix_; }
  const std::string& BaseUrl() const { return BaseUrl_; }
  const std::string& PageUrl() const { return PageUrl_; }

  std::function<void(TBrowserSaver& sender)> OnError;
  std::function<void(TBrowserSaver& sender)> OnSaved;

 private:
  void PageFetched(TGetFileThread& thread);
  void ParsePage();
  void AddReference(size_t dot, size_t extensionIndex, bool download);
  void WritePage();

  std::string TargetFile_;
  std::string PageText_;
  std::vector<THttpImage> Resources_;
  int32_t ResourceCount_ = 0;
  std::string ResourceFolder_;
  std::string TempFolder_;
  std::string RelativePrefix_;
  std::string SaveTag_;
  std::string SavedFor_;
  std::string BaseUrl_;
  bool Busy_ = false;
  std::string PageUrl_;
  std::unique_ptr<TImageDownload> Downloader_;
  std::unique_ptr<TGetFileThread> PageThread_;
  TGetFileSettings Settings_;
  bool Destroying_ = false;
};

// One cached address.
struct TCacheInfo {
  std::string Url;                             // as the callers pass it
  std::chrono::system_clock::time_point Time;  // of the last save started
  std::string Account;                         // whose view that save holds
  std::unique_ptr<TBrowserSaver> Saver;
};

class TWebCache {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr int kSweepIntervalMs = 300000;

  // The sweep timer runs from creation (create on the UI thread).
  TWebCache();
  ~TWebCache();
  TWebCache(const TWebCache&) = delete;
  TWebCache& operator=(const TWebCache&) = delete;

  // Sets the folder (a trailing '/' added) and creates it when missing.
  void SetCacheFolder(const std::string& folder);
  const std::string& CacheFolder() const { return CacheFolder_; }
  // The account the pages are shown for (the logged-in user's id). The
  // service's pages differ by who is logged in, so a copy saved for another
  // account (of this run or an earlier one: the account is kept beside the
  // copy) is neither handed out nor kept from being saved anew.
  void SetAccount(const std::string& account) { Account_ = account; }
  const std::string& Account() const { return Account_; }
  // The local copy's path when there is one saved for this account (and a
  // refresh is started when it is due, errors dropped), else the address
  // itself (also for a copy saved for another account, or for one whose
  // account nothing on disk tells).
  void GetPageUrl(const std::string& address, std::string& result);
  // For the web views' cached-page hook: the local copy's path, or empty.
  std::string CachedPageFile(const std::string& address);
  // Saves the page (page: the HTML just shown, or null to fetch it) unless its
  // entry is younger than MaxAge seconds and holds this account's view, or its
  // saver is still busy.
  void Store(const std::string& address, const std::string* page);
  TCacheInfo* FindEntry(const std::string& address);
  // Frees the idle savers, refreshes the entries that are due and removes the
  // files no page refers to (RemoveUnreferencedFiles).
  void Sweep();
  // Removes from the cache folder the page files that no address of this run
  // names and that are at least MaxAge seconds old, the resource folders
  // without their page, and the files of a page's folder that its page does
  // not name; a save still running keeps its folder.
  void RemoveUnreferencedFiles();
  // The local page file of an address (a safe name inside the cache folder;
  // two addresses never share one).
  std::string LocalPageFile(const std::string& address) const;

  const TOwnedList<TCacheInfo>& Entries() const { return Entries_; }
  int32_t MaxAge = 3600;
  // Tests.
  void SetClock(TClock clock) { Clock_ = std::move(clock); }
  void SetFileSettings(const TGetFileSettings& settings) { FileSettings_ = settings; }

 private:
  std::string CacheFolder_;
  std::unique_ptr<QTimer> SweepTimer_;
  TOwnedList<TCacheInfo> Entries_;
  TClock Clock_;
  TGetFileSettings FileSettings_;
  std::string Account_;
};

// The user's page cache: "YoxaMusicNetwork/MiniWebCache/" in the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache); empty when there is none.
std::string UserWebCacheFolder();

// Created at the start on UserWebCacheFolder(), freed when the client ends.
extern std::unique_ptr<TWebCache> WebCache;

}  // namespace yoxa
