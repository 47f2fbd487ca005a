#pragma once
// Types and small text helpers that the messaging library shares with the rest
// of the client: the wide-string list, presences, the client interface, the
// connectivity names of the peer-to-peer negotiation, and text, number,
// address and file utilities. The wide-text split SplitWideAtChar, which the
// web views use too, is one of the platform's text routines (platform/TextCodec.h).
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCodec.h"

namespace yoxa {

// A list of UTF-16 texts with an attached number each, as the library's
// Unicode string list: unsorted and case-insensitive unless asked otherwise,
// "name=value" entries, Text with one CRLF after every entry. Case-insensitive
// comparison uses Qt's case folding.
class TzWideStringList {
 public:
  enum class TDuplicates { Accept, Ignore, Error };

  int Count() const { return static_cast<int>(Items_.size()); }
  const std::u16string& operator[](int index) const { return Items_.at(index).Text; }
  void Put(int index, std::u16string text);
  std::intptr_t Objects(int index) const { return Items_.at(index).Object; }
  void PutObject(int index, std::intptr_t object) { Items_.at(index).Object = object; }

  // The position of the new entry; in a sorted list with duplicates ignored,
  // the position of the equal one (nothing added). Throws EYoxaError for a
  // duplicate when duplicates are errors, and for Insert into a sorted list.
  int Add(std::u16string text, std::intptr_t object = 0);
  void Insert(int index, std::u16string text, std::intptr_t object = 0);
  void Delete(int index);
  void Clear() { Items_.clear(); }

  int IndexOf(std::u16string_view text) const;
  // Sorted lists only: true and the position when present, else false and the
  // position where it would go.
  bool Find(std::u16string_view text, int& index) const;

  // "name=value" entries (the separator is settable).
  std::u16string Names(int index) const;
  std::u16string ValueFromIndex(int index) const;
  int IndexOfName(std::u16string_view name) const;
  std::u16string Values(std::u16string_view name) const;
  // Sets the first entry of that name, adds one when absent, removes it for
  // an empty value.
  void SetValue(std::u16string_view name, std::u16string_view value);

  std::u16string Text() const;
  // Replaces the entries with the lines of text (CR, LF or CRLF end a line).
  void SetText(std::u16string_view text);

  bool Sorted() const { return Sorted_; }
  void SetSorted(bool sorted);
  bool CaseSensitive() const { return CaseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);
  TDuplicates Duplicates() const { return Duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { Duplicates_ = duplicates; }
  char16_t NameValueSeparator() const { return Separator_; }
  void SetNameValueSeparator(char16_t separator) { Separator_ = separator; }

  // Negative, zero or positive, as the list compares two texts.
  int CompareTexts(std::u16string_view a, std::u16string_view b) const;

 private:
  struct TItem {
    std::u16string Text;
    std::intptr_t Object = 0;
  };
  void Sort();

  std::vector<TItem> Items_;
  bool Sorted_ = false;
  bool CaseSensitive_ = false;
  TDuplicates Duplicates_ = TDuplicates::Ignore;
  char16_t Separator_ = u'=';
};

enum TMSNStatus { msOffline, msOnline, msHidden, msBusy, msBeRightBack, msOnThePhone, msOutToLunch, msAway, msIdle };

// What other parts of the client ask of a messaging client
// ({A9FB5A22-91EB-4AA7-B55A-CECE1B0E7DFA}).
class IW6Im {
 public:
  virtual ~IW6Im() = default;
  virtual int GetClientKind() = 0;  // the MSN client answers 3
  virtual std::u16string GetLoginID() = 0;
  virtual bool GetLoggedIn() = 0;
};

// A font as the messaging texts carry it ("X-MMS-IM-Format").
struct TFont {
  std::string Name;    // face name, ANSI (GBK) bytes, at most 31
  int Charset = 0;     // the Windows character set number
  int Pitch = 0;       // pitch and family byte
  uint32_t Color = 0;  // Windows colour value, blue in the high byte
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

enum class TConnectivity { DirectConnect, UnknownConnect, SymmetricNat, UnknownNat, IpRestrictNat, PortRestrictNat };

// The value whose name equals name without regard to case; throws EYoxaError
// "Unknown Connectivity value(<name>) in StrToConnectivity" for any other name
// (names come from peers).
TConnectivity StrToConnectivity(std::string_view name);
// The value's name; "Symmetric-NAT" is reported as "Unknown-NAT" when the
// router can map ports or the firewall test says so.
std::string ConnectivityName(TConnectivity value);

// The library's wide texts travel as UTF-8; these convert at the edges
// (invalid UTF-8 becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Lower-cased as Unicode text (logins).
std::string Utf8LowerCase(std::string_view utf8);

// The text before the first CRLF, or the whole text.
std::string FirstLine(std::string_view text);
// The pieces of text between separators, as list lines (CR and LF also end a
// piece; a trailing empty piece gives no line).
void SplitToLines(std::string_view text, std::string_view separator, std::vector<std::string>& list);
// The n-th field (from 0) between separators; false for n < 0 or when fewer
// than n separators exist.
bool NthField(std::string_view text, std::string_view separator, int n, std::string& field);
// The value of a text made only of the digits 0 to 9; the default for an
// empty text, any other character, or a value beyond 32 bits (a length read
// from a peer never wraps to a small number).
int64_t DecimalOf(std::string_view text, int64_t defaultValue);
// True for "1" and for "true" in any case.
bool TextToBool(std::string_view text);
std::string BoolToText(bool value, bool lowerCase = false);
// A new GUID: braces, upper-case hex digits, 8-4-4-4-12.
std::string NewGuidText();

// The non-loopback IPv4 addresses of this machine's interfaces, dotted, joined
// with separator; empty when there is none.
std::string LocalIPList(std::string_view separator);
// The decimal text read as a 32-bit address in network order (0 when
// unreadable), dotted.
std::string IPFromNumber(std::string_view text);
// The dotted address as a 32-bit number in network order, "%u" (0 when
// unreadable).
std::string NumberFromIP(std::string_view dotted);

// The name itself when no such file exists, else the first free of
// name + "[1]" + extension, name + "[2]" + extension ...
std::filesystem::path UniqueFileName(const std::filesystem::path& file);
// The file's size; -1 when it is not found.
int64_t FileSizeOf(const std::filesystem::path& file);
// Seconds since 1970 of a local date and time, converted to UTC with the time
// zone's standard offset (no daylight saving), to the nearest second.
int64_t UnixTime(const std::tm& localTime, int milliseconds = 0);

}  // namespace yoxa
