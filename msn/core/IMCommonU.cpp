/*
 * Implements a list of UTF-16 texts and a set of free functions for text, numbers, addresses,
 * files and time. In the list, CompareTexts is the one rule of order and equality: Sort, Find,
 * IndexOf and IndexOfName all go through it, so a change of case rule must re-sort a sorted list
 * before the next binary search. Add places an entry by Find when the list is sorted and appends
 * it otherwise. The free functions share no state and mostly report bad input by a default, an
 * empty text or false; StrToConnectivity throws instead.
 */
#include "msn/core/IMCommonU.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QString>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "msn/net/zFirewall.h"
#include "msn/net/zUPnP.h"
#include "platform/Errors.h"

namespace yoxa {

namespace {

QString ToQ(std::u16string_view text) {
  // QChar is a 16-bit unit like char16_t, so the units are taken over as they are; the size is
  // passed because a view need not end in a null.
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Lines of a list text: CR, LF and CRLF each end a line; a last piece without
// an end is a line when not empty.
template <class TChar>
std::vector<std::basic_string<TChar>> TextLines(std::basic_string_view<TChar> text) {
  std::vector<std::basic_string<TChar>> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == TChar('\r') || text[i] == TChar('\n')) {
      lines.emplace_back(text.substr(start, i - start));
      // A CR directly followed by LF is one line end, so the LF is stepped over. "a\r\n\nb" gives
      // "a", an empty line and "b"; without the step an extra empty line would follow "a".
      if (text[i] == TChar('\r') && i + 1 < text.size() && text[i + 1] == TChar('\n')) {
        ++i;
      }
      start = i + 1;
    }
  }
  if (start < text.size()) {
    lines.emplace_back(text.substr(start));
  }
  return lines;
}

// The position of each name is the numeric value of its TConnectivity member: both conversions
// cast between index and enum, so the two orders must change together.
constexpr std::array<const char*, 6> kConnectivityNames = {"Direct-Connect", "Unknown-Connect", "Symmetric-NAT",
                                                           "Unknown-NAT",    "IP-Restrict-NAT", "Port-Restrict-NAT"};

bool SameAsciiText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, and a char above 0x7F can be
           // negative, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// --- TzWideStringList ---

int TzWideStringList::CompareTexts(std::u16string_view a, std::u16string_view b) const {
  return ToQ(a).compare(ToQ(b), CaseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

void TzWideStringList::Put(int index, std::u16string text) {
  // A new text in place could break the order that Find relies on. SetValue therefore deletes and
  // adds again in a sorted list.
  if (Sorted_) {
    throw EYoxaError("TzWideStringList: an entry of a sorted list cannot be replaced");
  }
  Items_.at(index).Text = std::move(text);
}

// Binary search that needs the items in CompareTexts order. It ends with low at the insertion
// point: for "b" in "a", "c" it looks at "a" and sets low to 1, then at "c" and sets high to 0, so
// index is 1.
bool TzWideStringList::Find(std::u16string_view text, int& index) const {
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = CompareTexts(Items_[middle].Text, text);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates one match is enough: low becomes middle while high is
        // already middle - 1, so the loop ends on this entry. With Accept the search goes on to
        // the left and ends at the first of the equal entries.
        if (Duplicates_ != TDuplicates::Accept) {
          low = middle;
        }
      }
    }
  }
  index = low;
  return found;
}

int TzWideStringList::Add(std::u16string text, std::intptr_t object) {
  // The duplicates setting counts only in a sorted list; an unsorted one appends equal texts
  // whatever it says.
  if (!Sorted_) {
    Items_.push_back({std::move(text), object});
    return Count() - 1;
  }
  int index = 0;
  if (Find(text, index)) {
    if (Duplicates_ == TDuplicates::Ignore) {
      return index;
    }
    if (Duplicates_ == TDuplicates::Error) {
      throw EYoxaError("TzWideStringList: the list does not allow duplicates");
    }
  }
  // When duplicates are accepted, index is the first equal entry, so the new one goes in front of
  // its equals.
  Items_.insert(Items_.begin() + index, TItem{std::move(text), object});
  return index;
}

void TzWideStringList::Insert(int index, std::u16string text, std::intptr_t object) {
  if (Sorted_) {
    throw EYoxaError("TzWideStringList: cannot insert into a sorted list");
  }
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) {
    throw EYoxaError("TzWideStringList: list index out of bounds (" + std::to_string(index) + ")");
  }
  Items_.insert(Items_.begin() + index, TItem{std::move(text), object});
}

void TzWideStringList::Delete(int index) {
  if (index < 0 || index >= Count()) {
    throw EYoxaError("TzWideStringList: list index out of bounds (" + std::to_string(index) + ")");
  }
  Items_.erase(Items_.begin() + index);
}

int TzWideStringList::IndexOf(std::u16string_view text) const {
  // A sorted list is searched by halving, an unsorted one from the front, so there the first equal
  // entry is returned.
  if (Sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareTexts(Items_[i].Text, text) == 0) {
      return i;
    }
  }
  return -1;
}

std::u16string TzWideStringList::Names(int index) const {
  const auto& text = Items_.at(index).Text;
  const auto at = text.find(Separator_);
  return at == std::u16string::npos ? std::u16string() : text.substr(0, at);
}

std::u16string TzWideStringList::ValueFromIndex(int index) const {
  const auto& text = Items_.at(index).Text;
  const auto at = text.find(Separator_);
  return at == std::u16string::npos ? std::u16string() : text.substr(at + 1);
}

int TzWideStringList::IndexOfName(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const auto& text = Items_[i].Text;
    const auto at = text.find(Separator_);
    // Entries without a separator are passed over, so an empty name matches "=x" but not "x". The
    // scan is linear even in a sorted list, since the order is that of whole texts and not of
    // names.
    if (at != std::u16string::npos && CompareTexts(std::u16string_view(text).substr(0, at), name) == 0) {
      return i;
    }
  }
  return -1;
}

std::u16string TzWideStringList::Values(std::u16string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::u16string() : ValueFromIndex(index);
}

void TzWideStringList::SetValue(std::u16string_view name, std::u16string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) {
      Delete(index);
    }
    return;
  }
  std::u16string entry(name);
  entry += Separator_;
  entry += value;
  if (index < 0) {
    Add(std::move(entry));
  } else if (Sorted_) {
    // The new value can move the entry to another place, so it is removed and added again. The
    // object is read first because Delete destroys the item.
    const auto object = Items_[index].Object;
    Delete(index);
    Add(std::move(entry), object);
  } else {
    Items_[index].Text = std::move(entry);
  }
}

std::u16string TzWideStringList::Text() const {
  std::u16string text;
  for (const auto& item : Items_) {
    text += item.Text;
    text += u"\r\n";
  }
  return text;
}

void TzWideStringList::SetText(std::u16string_view text) {
  Items_.clear();
  // Each line goes through Add, so a sorted list puts the lines in order and applies its
  // duplicates setting to them.
  for (auto& line : TextLines<char16_t>(text)) {
    Add(std::move(line));
  }
}

void TzWideStringList::SetSorted(bool sorted) {
  // Only the change from unsorted to sorted costs a sort; switching sorting off leaves the entries
  // in their present order.
  if (sorted && !Sorted_) {
    Sorted_ = true;
    Sort();
  }
  Sorted_ = sorted;
}

void TzWideStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive != CaseSensitive_) {
    CaseSensitive_ = caseSensitive;
    // The order depends on the case rule, and Find would miss entries if the old order stayed.
    if (Sorted_) {
      Sort();
    }
  }
}

void TzWideStringList::Sort() {
  // The stable sort keeps entries that compare equal, such as "A" and "a" without case, in their
  // earlier relative order.
  std::stable_sort(Items_.begin(), Items_.end(),
                   [this](const TItem& a, const TItem& b) { return CompareTexts(a.Text, b.Text) < 0; });
}

// --- connectivity ---

TConnectivity StrToConnectivity(std::string_view name) {
  for (size_t i = 0; i < kConnectivityNames.size(); ++i) {
    if (SameAsciiText(name, kConnectivityNames[i])) {
      return static_cast<TConnectivity>(i);
    }
  }
  throw EYoxaError("Unknown Connectivity value(" + std::string(name) + ") in StrToConnectivity");
}

std::string ConnectivityName(TConnectivity value) {
  // The firewall and UPnP checks are made only for SymmetricNat; other values go straight to the
  // table. StrToConnectivity does not reverse this: the reported name reads back as UnknownNat.
  if (value == TConnectivity::SymmetricNat && (FirewallEnabled() || UPnPAvailable())) {
    return kConnectivityNames[static_cast<size_t>(TConnectivity::UnknownNat)];
  }
  const auto index = static_cast<size_t>(value);
  // A value cast from a number outside the table gives an empty name.
  return index < kConnectivityNames.size() ? kConnectivityNames[index] : std::string();
}

// --- text utilities ---

std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find("\r\n"))); }

void SplitToLines(std::string_view text, std::string_view separator, std::vector<std::string>& list) {
  list.clear();
  std::string joined;
  // An empty separator would match at every position without moving on, so it is treated as CRLF.
  if (separator == "\r\n" || separator.empty()) {
    joined = text;
  } else {
    size_t start = 0;
    for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
      // Separators are rewritten as CRLF so that TextLines does the splitting for every case. With
      // ";" the text "a;b;" becomes "a\r\nb\r\n" and gives two lines.
      joined.append(text.substr(start, at - start)).append("\r\n");
      start = at + separator.size();
    }
    joined.append(text.substr(start));
  }
  list = TextLines<char>(joined);
}

bool NthField(std::string_view text, std::string_view separator, int n, std::string& field) {
  field.clear();
  // An empty separator is refused because it would be found at the start again and again. The
  // field is already cleared, so it is empty whenever false is returned.
  if (n < 0 || separator.empty()) {
    return false;
  }
  size_t start = 0;
  // Skips n separators to reach the field. For "a,b,c" and n = 2, start moves to 2 and then 4, and
  // the missing end separator makes "c" run to the end of the text.
  for (int i = 0; i < n; ++i) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      return false;
    }
    start = at + separator.size();
  }
  const auto end = text.find(separator, start);
  field = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  return true;
}

int64_t DecimalOf(std::string_view text, int64_t defaultValue) {
  if (text.empty()) {
    return defaultValue;
  }
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return defaultValue;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after every digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // the 64-bit sum cannot overflow, however long the text. "4294967295" passes; "4294967296"
    // gives the default.
    if (value > 0xFFFFFFFFull) {
      return defaultValue;
    }
  }
  return static_cast<int64_t>(value);
}

bool TextToBool(std::string_view text) { return text == "1" || SameAsciiText(text, "true"); }

std::string BoolToText(bool value, bool lowerCase) {
  if (lowerCase) {
    return value ? "true" : "false";
  }
  return value ? "True" : "False";
}

std::string NewGuidText() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString(); }

// --- addresses ---

std::string LocalIPList(std::string_view separator) {
  // The host name resolves to 127.0.1.1 on Debian, so the interfaces are asked.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return {};
  }
  std::string joined;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the null test must come before the family
    // is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) {
      continue;
    }
    if (!joined.empty()) {
      joined += separator;
    }
    joined += text;
  }
  // The list belongs to getifaddrs and is released here once; the loop uses continue and not
  // return so that this is reached.
  freeifaddrs(list);
  return joined;
}

std::string IPFromNumber(std::string_view text) {
  const int64_t value = DecimalOf(text, 0);
  in_addr address{};
  // The number is the address as it lies in memory (network order).
  address.s_addr = static_cast<in_addr_t>(value);
  char out[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, out, sizeof out);
  return out;
}

std::string NumberFromIP(std::string_view dotted) {
  in_addr address{};
  // inet_pton needs a null-terminated text, which a view does not promise, so a temporary string
  // is made.
  if (inet_pton(AF_INET, std::string(dotted).c_str(), &address) != 1) {
    return "0";
  }
  return std::to_string(static_cast<uint32_t>(address.s_addr));
}

// --- files and time ---

std::filesystem::path UniqueFileName(const std::filesystem::path& file) {
  std::error_code error;
  // The error code form does not throw; a path whose state cannot be read counts as not existing
  // and is returned.
  if (!std::filesystem::exists(file, error)) {
    return file;
  }
  const auto folder = file.parent_path();
  const auto stem = file.stem().string();
  const auto extension = file.extension().string();
  for (int n = 1;; ++n) {
    // The number goes before the last extension only: "a.tar.gz" becomes "a.tar[1].gz". No file is
    // created, so the name is free only at the moment of the test.
    auto candidate = folder / (stem + "[" + std::to_string(n) + "]" + extension);
    if (!std::filesystem::exists(candidate, error)) {
      return candidate;
    }
  }
}

int64_t FileSizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? -1 : static_cast<int64_t>(size);
}

int64_t UnixTime(const std::tm& localTime, int milliseconds) {
  // Sets the global timezone variable that the sum below reads.
  tzset();
  // timegm normalises the fields it is given, so it works on a copy.
  std::tm fields = localTime;
  // The fields read as UTC, then moved by the standard offset (timezone is
  // seconds west of UTC, daylight saving left out).
  const int64_t asUtc = static_cast<int64_t>(timegm(&fields));
  // For a zone eight hours east of UTC timezone is -28800, so local 08:00 becomes 00:00 UTC. 500
  // milliseconds or more round up by one second.
  return asUtc + (milliseconds >= 500 ? 1 : 0) + static_cast<int64_t>(timezone);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size())).toUtf8().toStdString();
}

std::string Utf8LowerCase(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toLower().toUtf8().toStdString();
}

}  // namespace yoxa
