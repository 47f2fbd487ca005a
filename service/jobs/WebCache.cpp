#include "service/jobs/WebCache.h"

#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "service/SharedUtils.h"

namespace yoxa {

std::unique_ptr<TWebCache> WebCache;

namespace {

namespace fs = std::filesystem;

// Compared in lower case at a '.' of the page, in this order.
constexpr const char* kDownloadExtensions[] = {".jpg", ".gif", ".css", ".js", ".swf"};
constexpr const char* kLinkExtensions[] = {".php", ".slist", ".htm", ".html"};

bool MatchesAt(const std::string& text, size_t position, const char* extension) {
  for (size_t i = 0; extension[i] != '\0'; ++i) {
    if (position + i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[position + i])) != extension[i]) return false;
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) { return MatchesAt(text, 0, prefix); }

// A reference is a piece of an attribute or a script string: one that runs
// across markup or line breaks is page text, not an address.
bool LooksLikeAddress(const std::string& reference) {
  return std::none_of(reference.begin(), reference.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || c == '<' || c == '>';
  });
}

// The resource folder's name as a relative address in the saved page.
std::string EncodeRelative(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// "scheme://host[:port]" of an address, empty when it names none.
std::string OriginOf(const std::string& address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string::npos) return {};
  const size_t path = address.find_first_of("/?#", scheme + 3);
  return path == std::string::npos ? address : address.substr(0, path);
}

// Removes the "." and ".." segments of a path that starts with '/'; a ".."
// at the root stays at the root.
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t from = 1;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string segment = path.substr(from, slash - from);
    const bool last = slash == path.size();
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (segment == ".") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    from = slash + 1;
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out.empty() ? "/" : out;
}

void RenameQuietly(const std::string& from, const std::string& to) {
  std::error_code ignored;
  fs::rename(from, to, ignored);
}

// Beside each page copy: the account it was saved for and a check of the
// page's bytes, so that a later run hands a copy only to its own account, and
// a copy that a kill left torn from its record to nobody.
constexpr const char* kPageAccountSuffix = ".account";

std::string PageCheck(const std::string& page) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : page) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string PageAccountRecord(const std::string& account, const std::string& page) {
  return account + "\n" + PageCheck(page) + "\n";
}

bool PageSavedFor(const std::string& pageFile, const std::string& account) {
  const std::optional<std::string> record = TryReadWholeFile(pageFile + kPageAccountSuffix);
  if (!record || record->size() > 4096) return false;
  const std::optional<std::string> page = TryReadWholeFile(pageFile);
  return page && *record == PageAccountRecord(account, *page);
}

// A tag of its own for each save's resource files: a new version of a page
// never writes over the files the copy on disk names, so a kill before the
// page is replaced leaves the old copy whole with its own pictures.
std::string NewSaveTag() {
  static std::atomic<uint64_t> last{0};
  const auto now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  uint64_t previous = last.load();
  uint64_t tag = 0;
  do {
    tag = std::max(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, tag));
  return std::to_string(tag);
}

}  // namespace

std::string ResolvePageReference(const std::string& baseUrl, const std::string& reference) {
  if (StartsWithNoCase(reference, "http://") || StartsWithNoCase(reference, "https://")) return reference;
  const std::string origin = OriginOf(baseUrl);
  // Without a host (a page shown from a file) only the plain rule applies.
  if (origin.empty()) return baseUrl + reference;
  if (reference.rfind("//", 0) == 0) return baseUrl.substr(0, baseUrl.find("://") + 1) + reference;
  if (reference.rfind('/', 0) == 0) return origin + RemoveDotSegments(reference);
  if (reference.rfind("./", 0) == 0 || reference.rfind("../", 0) == 0) {
    std::string folder = baseUrl.substr(origin.size());
    if (folder.empty() || folder.front() != '/') folder.insert(folder.begin(), '/');
    return origin + RemoveDotSegments(folder + reference);
  }
  return baseUrl + reference;
}

// ---- TImageDownload ------------------------------------------------------------

TImageDownload::TImageDownload(std::vector<THttpImage>& resources, std::function<void()> onDone,
                               TGetFileSettings settings)
    : TThread(true), Resources_(resources), OnDone_(std::move(onDone)), Settings_(settings) {
  Start();
}

TImageDownload::~TImageDownload() {
  Terminate();
  WaitFor();
}

void TImageDownload::Execute() {
  try {
    for (auto& resource : Resources_) {
      if (Terminated()) break;
      if (!resource.NeedsDownload) continue;
      TGetFileThread fetch(resource.AbsoluteUrl, true, Settings_);
      fetch.Start();
      while (!fetch.WaitFor(100)) {
        if (Terminated()) fetch.Terminate();
      }
      // An empty body is no picture: the page keeps the absolute address.
      resource.Downloaded = fetch.Result() == TGetFileThread::kResultOk && !fetch.Stream().empty();
      if (resource.Downloaded) WriteFileAtomically(resource.TempFile, fetch.Stream());
    }
  } catch (...) {
    // A resource that cannot be written ends the downloads; the page is still written.
  }
  if (!Terminated() && OnDone_)
    Synchronize([this] {
      if (!Terminated()) OnDone_();
    });
}

// ---- TBrowserSaver -------------------------------------------------------------

TBrowserSaver::TBrowserSaver(TGetFileSettings settings) : Settings_(settings) {
  Settings_.MaxBodyBytes = std::min(Settings_.MaxBodyBytes, kMaxCachedResourceBytes);
}

TBrowserSaver::~TBrowserSaver() {
  Destroying_ = true;
  Downloader_.reset();
  PageThread_.reset();
}

void TBrowserSaver::SetPageUrl(const std::string& address) {
  PageUrl_ = address;
  const size_t slash = address.rfind('/');
  BaseUrl_ = slash == std::string::npos ? std::string() : address.substr(0, slash + 1);
  PageText_.clear();
}

void TBrowserSaver::SetBaseUrl(const std::string& address) {
  BaseUrl_ = address;
  if (BaseUrl_.empty() || BaseUrl_.back() != '/') BaseUrl_ += '/';
}

bool TBrowserSaver::LoadHtml(const std::string& stream) {
  if (stream.size() > kMaxCachedPageBytes) {
    PageText_.clear();
    if (OnError) OnError(*this);
    return false;
  }
  PageText_ = stream;
  return true;
}

void TBrowserSaver::SaveTo(const std::string& file) {
  TargetFile_ = file;
  const fs::path target(file);
  const std::string name = target.filename().string();
  // The name's stem up to its extension: the stems of the cache's names carry
  // the address's hash, so two pages never share a resource folder.
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string folder = WithTrailingSlash(target.parent_path().string());
  ResourceFolder_ = folder + stem + "/";
  TempFolder_ = ResourceFolder_ + "temp/";
  RelativePrefix_ = EncodeRelative(stem) + "/";
  ForceDirectories(ResourceFolder_);
  ForceDirectories(TempFolder_);
  SaveTag_ = NewSaveTag();

  ResourceCount_ = 0;
  Resources_.clear();
  if (PageText_.empty() && PageUrl_.empty()) throw EYoxaError("Can't save, here nothing");

  Busy_ = true;
  if (!PageText_.empty()) {
    ParsePage();
    return;
  }
  PageThread_ = std::make_unique<TGetFileThread>(PageUrl_, true, Settings_);
  PageThread_->OnDone = [this](TGetFileThread& thread) { PageFetched(thread); };
  PageThread_->Start();
}

void TBrowserSaver::PageFetched(TGetFileThread& thread) {
  if (Destroying_) return;
  // A page that cannot be fetched leaves the old copy in place.
  if (thread.Result() != TGetFileThread::kResultOk || !LoadHtml(thread.Stream()) || PageText_.empty()) {
    Busy_ = false;
    return;
  }
  ParsePage();
}

void TBrowserSaver::ParsePage() {
  for (size_t d = PageText_.find('.'); d != std::string::npos; d = PageText_.find('.', d + 1)) {
    if (Resources_.size() >= kMaxPageResources) break;
    for (size_t j = 0; j < std::size(kDownloadExtensions); ++j) {
      if (MatchesAt(PageText_, d, kDownloadExtensions[j])) {
        AddReference(d, j, true);
        break;
      }
    }
    for (size_t j = 0; j < std::size(kLinkExtensions); ++j) {
      if (MatchesAt(PageText_, d, kLinkExtensions[j])) {
        AddReference(d, j, false);
        break;
      }
    }
  }
  if (ResourceCount_ > 0) {
    Downloader_ = std::make_unique<TImageDownload>(
        Resources_,
        [this] {
          if (!Destroying_) WritePage();
        },
        Settings_);
  } else {
    WritePage();
  }
}

void TBrowserSaver::AddReference(size_t dot, size_t extensionIndex, bool download) {
  if (dot == 0) return;
  const size_t quote = PageText_.find_last_of("'\"", dot - 1);
  if (quote == std::string::npos) return;
  const char* extension = download ? kDownloadExtensions[extensionIndex] : kLinkExtensions[extensionIndex];
  const size_t end = dot + std::char_traits<char>::length(extension);
  // A reference inside the one before it (two extensions in one string) would
  // rewrite the same bytes twice.
  if (!Resources_.empty()) {
    const THttpImage& last = Resources_.back();
    if (quote + 1 < static_cast<size_t>(last.Position) + static_cast<size_t>(last.Length)) return;
  }
  THttpImage image;
  image.Position = static_cast<int32_t>(quote + 1);
  image.Length = static_cast<int32_t>(end - quote - 1);
  image.Reference = PageText_.substr(quote + 1, end - quote - 1);
  if (!LooksLikeAddress(image.Reference)) return;
  image.AbsoluteUrl = ResolvePageReference(BaseUrl_, image.Reference);
  if (!download) {
    image.Replacement = image.AbsoluteUrl;
    image.NeedsDownload = false;
    Resources_.push_back(std::move(image));
    return;
  }
  for (const auto& earlier : Resources_) {
    if (earlier.NeedsDownload && earlier.Reference == image.Reference) {
      image.LocalFile = earlier.LocalFile;
      image.Replacement = earlier.Replacement;
      image.NeedsDownload = false;
      Resources_.push_back(std::move(image));
      return;
    }
  }
  // Numbers kept apart, so that two references never get one name.
  char localName[64];
  std::snprintf(localName, sizeof localName, "%s-%zu-%zu-%zu%s", SaveTag_.c_str(), dot, extensionIndex, quote,
                extension);
  image.LocalFile = ResourceFolder_ + localName;
  image.TempFile = TempFolder_ + localName;
  image.Replacement = RelativePrefix_ + localName;
  image.NeedsDownload = true;
  ResourceCount_ += 1;
  Resources_.push_back(std::move(image));
}

void TBrowserSaver::WritePage() {
  std::string page;
  page.reserve(PageText_.size());
  size_t from = 0;
  // A later reference to a downloaded picture follows that picture's fate.
  auto downloadedFile = [this](const THttpImage& image) {
    for (const auto& earlier : Resources_) {
      if (earlier.NeedsDownload && earlier.LocalFile == image.LocalFile) return earlier.Downloaded;
    }
    return false;
  };
  for (auto& image : Resources_) {
    page.append(PageText_, from, static_cast<size_t>(image.Position) - from);
    if (image.NeedsDownload && image.Downloaded) {
      RenameQuietly(image.TempFile, image.LocalFile);
      page += image.Replacement;
    } else if (image.NeedsDownload) {
      page += image.AbsoluteUrl;
    } else if (!image.LocalFile.empty() && !downloadedFile(image)) {
      page += image.AbsoluteUrl;
    } else {
      page += image.Replacement;
    }
    from = static_cast<size_t>(image.Position) + static_cast<size_t>(image.Length);
  }
  page.append(PageText_, from, std::string::npos);
  try {
    WriteFileAtomically(TargetFile_, page);
    WriteFileAtomically(TargetFile_ + kPageAccountSuffix, PageAccountRecord(SavedFor_, page));
    if (OnSaved) OnSaved(*this);
  } catch (...) {
    Busy_ = false;
    throw;
  }
  Busy_ = false;
}

// ---- TWebCache -------------------------------------------------------------------

TWebCache::TWebCache()
    : SweepTimer_(std::make_unique<QTimer>()), Clock_([] { return std::chrono::system_clock::now(); }) {
  QObject::connect(SweepTimer_.get(), &QTimer::timeout, [this] {
    try {
      Sweep();
    } catch (...) {
      // The sweep's refreshes fail on their own; the timer goes on.
    }
  });
  SweepTimer_->start(kSweepIntervalMs);
}

TWebCache::~TWebCache() {
  SweepTimer_->stop();
  Entries_.clear();
}

void TWebCache::SetCacheFolder(const std::string& folder) {
  CacheFolder_ = WithTrailingSlash(folder);
  if (!CacheFolder_.empty()) ForceDirectories(CacheFolder_);
}

std::string TWebCache::LocalPageFile(const std::string& address) const {
  return CacheFolder_ + AddressFileName("", address);
}

void TWebCache::GetPageUrl(const std::string& address, std::string& result) {
  const std::string file = LocalPageFile(address);
  std::error_code error;
  if (CacheFolder_.empty() || !fs::is_regular_file(file, error)) {
    result = address;
    return;
  }
  // Another account's copy (of this run or an earlier one), or one nothing
  // says whose it is: the view shows the page itself, and keeps what it shows
  // as this account's copy.
  if (!PageSavedFor(file, Account_)) {
    result = address;
    return;
  }
  result = file;
  try {
    Store(address, nullptr);
  } catch (...) {
    // The caller always gets an address.
  }
}

std::string TWebCache::CachedPageFile(const std::string& address) {
  std::string result;
  GetPageUrl(address, result);
  return result == address ? std::string() : result;
}

TCacheInfo* TWebCache::FindEntry(const std::string& address) {
  for (auto& entry : Entries_) {
    if (entry->Url == address) return entry.get();
  }
  return nullptr;
}

void TWebCache::Store(const std::string& address, const std::string* page) {
  // A view that shows nothing (a page still loading, or one closed while its
  // text was read) has nothing to keep: the copy already stored stays.
  if (page && page->empty()) return;
  const auto now = Clock_();
  TCacheInfo* entry = FindEntry(address);
  if (!entry) {
    TCacheInfo info;
    info.Url = address;
    info.Time = now;
    info.Account = Account_;
    info.Saver = std::make_unique<TBrowserSaver>(FileSettings_);
    entry = &Entries_.Add(std::move(info));
  } else {
    if (entry->Account == Account_ && now - entry->Time < std::chrono::seconds(MaxAge)) return;
    if (entry->Saver && entry->Saver->Busy()) return;
    entry->Time = now;
    entry->Account = Account_;
    if (!entry->Saver) entry->Saver = std::make_unique<TBrowserSaver>(FileSettings_);
  }
  TBrowserSaver& saver = *entry->Saver;
  saver.SetSavedFor(Account_);
  if (page) {
    saver.SetPageUrl(std::string());
    saver.SetBaseUrl(UrlFolder(address));
    if (!saver.LoadHtml(*page)) return;
  } else {
    saver.SetPageUrl(address);
  }
  saver.SaveTo(LocalPageFile(address));
}

std::string UserWebCacheFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty()) return {};
  return WithTrailingSlash(cache.toStdString()) + "YoxaMusicNetwork/MiniWebCache/";
}

namespace {

std::string StemOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Removes from one page's resource folder what the saved page no longer names
// (the pictures of earlier saves, leftovers of a transfer that was cut off).
void RemoveUnreferencedResources(const fs::path& folder, const fs::path& pageFile) {
  std::string page;
  try {
    page = ReadWholeFile(pageFile.string());
  } catch (...) {
    return;
  }
  const std::string prefix = EncodeRelative(folder.filename().string()) + "/";
  std::error_code error;
  std::vector<fs::path> unused;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (page.find(prefix + EncodeRelative(name)) == std::string::npos) unused.push_back(it->path());
  }
  for (const auto& path : unused) RemoveQuietly(path);
}

}  // namespace

void TWebCache::RemoveUnreferencedFiles() {
  if (CacheFolder_.empty()) return;
  const auto now = Clock_();
  // The page files of this run's addresses, and the folders of saves still running.
  std::set<std::string> current;
  std::set<std::string> busy;
  for (const auto& entry : Entries_) {
    const std::string name = fs::path(LocalPageFile(entry->Url)).filename().string();
    current.insert(name);
    current.insert(name + kPageAccountSuffix);
    if (entry->Saver && entry->Saver->Busy()) busy.insert(StemOf(name));
  }
  std::error_code error;
  std::vector<fs::path> pages;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(CacheFolder_, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    if (fs::is_directory(status)) {
      folders.push_back(it->path());
    } else {
      pages.push_back(it->path());
    }
  }
  std::set<std::string> kept;
  for (const auto& page : pages) {
    const std::string name = page.filename().string();
    std::error_code timeError;
    const auto written = fs::last_write_time(page, timeError);
    // A copy that no address of this run names is kept while it is young
    // (the next start shows it at once); an old one would be fetched anew anyway.
    const bool old = timeError || now - std::chrono::file_clock::to_sys(written) >= std::chrono::seconds(MaxAge);
    if (current.count(name) == 0 && (old || !fs::is_regular_file(fs::symlink_status(page, timeError)))) {
      RemoveQuietly(page);
    } else {
      kept.insert(StemOf(name));
    }
  }
  for (const auto& folder : folders) {
    const std::string stem = folder.filename().string();
    if (busy.count(stem) != 0) continue;
    if (kept.count(stem) == 0) {
      RemoveQuietly(folder);
      continue;
    }
    for (const auto& page : pages) {
      if (StemOf(page.filename().string()) == stem) {
        RemoveUnreferencedResources(folder, page);
        break;
      }
    }
  }
}

void TWebCache::Sweep() {
  const auto now = Clock_();
  // Store may append nothing here (every address has its entry), so indexes hold.
  for (size_t i = 0; i < Entries_.size(); ++i) {
    TCacheInfo& entry = *Entries_[i];
    try {
      if (entry.Saver && !entry.Saver->Busy()) entry.Saver.reset();
    } catch (...) {
      // A saver that fails as it ends leaves a copy the next load of the cache checks again.
    }
    if (now - entry.Time >= std::chrono::seconds(MaxAge)) {
      try {
        Store(entry.Url, nullptr);
      } catch (...) {
        // An entry that cannot be dropped now is swept again the next time.
      }
    }
  }
  try {
    RemoveUnreferencedFiles();
  } catch (...) {
    // What cannot be removed now is tried again at the next sweep.
  }
}

}  // namespace yoxa
