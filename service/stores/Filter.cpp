/*
 * Tests GBK text values against filter conditions: equality without case, byte order, containment,
 * first letter and length class. A filter list is compiled once, which ties each condition to a
 * field position and upper-cases its wanted text; records are then tested one after another. All
 * conditions must hold, so an empty list accepts every row of values. Case folding and searching
 * step over whole characters, because the second byte of a GBK character can equal an ASCII letter
 * or another character's first byte.
 */
#include "service/stores/Filter.h"

#include <array>
#include <utility>

#include "platform/TextCodec.h"

namespace yoxa {
namespace {

bool IsLatinLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Start codes of the pinyin initials over the first level of GB2312, which is
// ordered by pinyin; each range runs to the next start, the last to 0xD7F9.
constexpr std::array<std::pair<uint16_t, char>, 23> kPinyinRanges{{
    {0xB0A1, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'}, {0xB7A2, 'f'},
    {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'}, {0xC0AC, 'l'}, {0xC2E8, 'm'},
    {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'}, {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'},
    {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'},
}};
constexpr uint16_t kLastPinyinCode = 0xD7F9;

// Clearing rather than replacing the string lets a caller that passes the same buffer again reuse
// its storage.
void UpperCaseGbkInto(std::string_view text, std::string& out) {
  out.clear();
  AppendGbkUpperCase(text, out);
}

}  // namespace

// A second byte can look like a letter, so the walk steps over whole characters.
void AppendGbkUpperCase(std::string_view text, std::string& out) {
  // Only the appended part is folded; what out already held stays as it was.
  const size_t start = out.size();
  out.append(text.data(), text.size());
  for (size_t i = start; i < out.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(out[i]))) {
      ++i;
    } else {
      out[i] = AsciiUpper(out[i]);
    }
  }
}

// Returns a 1-based byte position, 0 for no match; an empty needle is found at 1.
size_t FindTextGbk(std::string_view needle, std::string_view text) {
  if (needle.empty()) {
    return 1;
  }
  // boundary: the start of a character at or before the candidate; the walk
  // only moves forward, so checking every candidate costs one pass over text.
  size_t boundary = 0;
  for (size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
    while (boundary < pos) {
      boundary += IsGbkLeadByte(static_cast<unsigned char>(text[boundary])) ? 2 : 1;
    }
    // A hit inside a character is rejected: in the bytes B0 C4 E3 A1, the needle C4 E3 is found at
    // 1, but boundary steps from 0 to 2, so the search goes on.
    if (boundary == pos) {
      return pos + 1;
    }
  }
  return 0;
}

std::string GetLengthClass(std::string_view text) {
  // Two bytes count as one, rounded up: 5 bytes give "3", an empty text "0", and 17 bytes or more
  // "9".
  const size_t length = (text.size() + 1) / 2;
  return std::string(1, static_cast<char>('0' + (length < 9 ? length : 9)));
}

char GetLatinInitial(std::string_view text) {
  if (text.empty() || !IsLatinLetter(static_cast<unsigned char>(text[0]))) {
    return ' ';
  }
  const char c = text[0];
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Digits give '0', Latin letters '1', and anything outside the table's range a space.
char GetPinyinInitial(std::string_view text) {
  if (text.empty()) {
    return ' ';
  }
  const auto first = static_cast<unsigned char>(text[0]);
  if (first >= '0' && first <= '9') {
    return '0';
  }
  if (IsLatinLetter(first)) {
    return '1';
  }
  if (text.size() < 2) {
    return ' ';
  }
  const uint16_t code = static_cast<uint16_t>(first * 256 + static_cast<unsigned char>(text[1]));
  if (code < kPinyinRanges.front().first || code > kLastPinyinCode) {
    return ' ';
  }
  char letter = ' ';
  // The last start not above the code wins: 0xB0C4 is still 'a', 0xB0C5 is 'b'.
  for (const auto& [start, initial] : kPinyinRanges) {
    if (code < start) {
      break;
    }
    letter = initial;
  }
  return letter;
}

bool MatchFilterValue(uint8_t kind, std::string_view wanted, std::string_view value) {
  switch (kind) {
    case kFilterEqualIgnoreCase:
      return GbkSameText(value, wanted);
    case kFilterNotLess:
      // Plain byte order, not numeric: "9" counts as not less than "10", so numbers compare
      // properly only at equal width.
      return value.compare(wanted) >= 0;
    case kFilterNotGreater:
      return value.compare(wanted) <= 0;
    case kFilterContains: {
      if (wanted.empty()) {
        return true;
      }
      std::string upperValue;
      std::string upperWanted;
      UpperCaseGbkInto(value, upperValue);
      UpperCaseGbkInto(wanted, upperWanted);
      return FindTextGbk(upperWanted, upperValue) != 0;
    }
    case kFilterInitialLetter:
      // Both initials are lower case, so "b" finds "Bob" as well as Chinese text filed under 'b',
      // while "B" finds neither.
      return wanted.size() == 1 && (GetPinyinInitial(value) == wanted[0] || GetLatinInitial(value) == wanted[0]);
    case kFilterLengthClass:
      return GetLengthClass(value) == wanted;
    default:
      return false;
  }
}

TCompiledFilters::TCompiledFilters(const TFilterArray& filters, const TFieldItemArray& fields) {
  Conditions_.reserve(filters.size());
  for (const TFilter& filter : filters) {
    TCondition condition;
    condition.Name = filter.Item.Name;
    condition.Wanted = filter.Item.Value;
    UpperCaseGbkInto(filter.Item.Value, condition.UpperWanted);
    condition.Kind = filter.Kind;
    for (size_t i = 0; i < fields.size(); ++i) {
      // With duplicate field names the first one is used.
      if (fields[i].Name == filter.Item.Name) {
        condition.FieldIndex = static_cast<int>(i);
        break;
      }
    }
    Conditions_.push_back(std::move(condition));
  }
}

// Gives MatchFilterValue's result, but for containment folds only the value, into a shared buffer.
// That buffer changes even in this const method, so one object must not test on two threads at
// once.
bool TCompiledFilters::Test(const TCondition& condition, std::string_view value) const {
  if (condition.Kind != kFilterContains) {
    return MatchFilterValue(condition.Kind, condition.Wanted, value);
  }
  if (condition.UpperWanted.empty()) {
    return true;
  }
  UpperCaseGbkInto(value, UpperValue_);
  return FindTextGbk(condition.UpperWanted, UpperValue_) != 0;
}

// The values must stand in the order of the fields given to the constructor. A condition without a
// field, or beyond the end of a short row, rejects the row.
bool TCompiledFilters::Matches(const std::vector<std::string_view>& values) const {
  for (const TCondition& condition : Conditions_) {
    if (condition.FieldIndex < 0 || static_cast<size_t>(condition.FieldIndex) >= values.size() ||
        !Test(condition, values[static_cast<size_t>(condition.FieldIndex)])) {
      return false;
    }
  }
  return true;
}

// Looks items up by name, so field positions play no part; the first item of a name counts, and a
// missing one rejects the record. An Id below 1 fails even without conditions.
bool TCompiledFilters::Matches(const TDataInfo& record) const {
  if (record.Id < 1) {
    return false;
  }
  for (const TCondition& condition : Conditions_) {
    const TCommonItem* item = nullptr;
    for (const TCommonItem& candidate : record.Items) {
      if (candidate.Name == condition.Name) {
        item = &candidate;
        break;
      }
    }
    if (item == nullptr || !Test(condition, item->Value)) {
      return false;
    }
  }
  return true;
}

}  // namespace yoxa
