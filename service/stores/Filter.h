#pragma once
// Search conditions of the record databases and the text rules they use: the
// character-boundary substring search on GBK text, the initial letters that the
// catalogue's letter buttons browse by, and the title-length classes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/DataInfo.h"

namespace yoxa {

// Match kinds of a condition.
inline constexpr uint8_t kFilterEqualIgnoreCase = 0;
inline constexpr uint8_t kFilterNotLess = 1;     // byte order
inline constexpr uint8_t kFilterNotGreater = 2;  // byte order
inline constexpr uint8_t kFilterContains = 3;    // substring ignoring case
inline constexpr uint8_t kFilterInitialLetter = 4;
inline constexpr uint8_t kFilterLengthClass = 5;

// One search condition: Item.Name is the field to test, Item.Value the wanted value.
struct TFilter {
  TCommonItem Item;
  uint8_t Kind = 0;
};
// All conditions of a list must hold.
using TFilterArray = std::vector<TFilter>;

// 1-based position of the first occurrence of needle in text that starts on a
// character boundary of the GBK text, 0 when there is none; 1 for an empty
// needle. An occurrence that begins on the second byte of a double-byte
// character is no match, whichever occurrence it is.
size_t FindTextGbk(std::string_view needle, std::string_view text);

// The decimal text of min((bytes + 1) / 2, 9): the number of characters of a
// Chinese text, "9" for nine or more.
std::string GetLengthClass(std::string_view text);

// The lower-case first letter when the text begins with a latin letter, else a space.
char GetLatinInitial(std::string_view text);
// '0' for a text that begins with a digit, '1' for one that begins with a latin
// letter, the pinyin initial a to z of a first-level GB2312 character (no i, u
// or v), a space for anything else and for an empty text.
char GetPinyinInitial(std::string_view text);

// Whether one value meets one condition (the kinds above; any other kind never).
bool MatchFilterValue(uint8_t kind, std::string_view wanted, std::string_view value);

// Appends text to out with its single-byte letters upper-cased, leaving both
// bytes of every double-byte character as they are: the form in which the
// substring and equality kinds compare values.
void AppendGbkUpperCase(std::string_view text, std::string& out);

// A condition list prepared for many records: wanted values upper-cased once
// and every condition tied to its header field.
class TCompiledFilters {
 public:
  struct TCondition {
    std::string Name;
    std::string Wanted;
    std::string UpperWanted;
    uint8_t Kind = 0;
    int FieldIndex = -1;  // -1: no such field, nothing matches
  };

  TCompiledFilters() = default;
  TCompiledFilters(const TFilterArray& filters, const TFieldItemArray& fields);

  // values: one per header field, in header order.
  bool Matches(const std::vector<std::string_view>& values) const;
  // A record given by its items (the first item of a field's name counts).
  bool Matches(const TDataInfo& record) const;
  const std::vector<TCondition>& Conditions() const { return Conditions_; }

 private:
  bool Test(const TCondition& condition, std::string_view value) const;

  std::vector<TCondition> Conditions_;
  mutable std::string UpperValue_;  // reused buffer of the substring test
};

}  // namespace yoxa
