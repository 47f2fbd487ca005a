#pragma once
// Cleaning the text fields of the service's replies (CleanReplyText): UTF-8
// decoded into GBK, then every backslash, apostrophe and double quote
// replaced by "＼", "′" and "〞" on whole characters. A song list carries a
// few thousand fields, so one reply is cleaned in one pass into one buffer:
// ASCII runs are copied as they stand and well-formed UTF-8 characters are
// looked up in a table of the converter's own answers. A field with anything
// else (broken UTF-8, characters beyond U+FFFF) goes through the converter
// whole, so every field comes out byte for byte as the converter makes it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "service/transport/CommTool.h"

namespace yoxa {

// Appends the cleaned text of one reply field to out.
void AppendCleanReplyText(std::string& out, std::string_view text);
// Whether cleaning leaves the text exactly as it is.
bool IsCleanReplyText(std::string_view text);

// The cleaned texts of all fields of one reply, made once; each field is a
// view into the one buffer this object owns.
class TCleanReplyFields {
 public:
  explicit TCleanReplyFields(const TStringList& fields);
  TCleanReplyFields(const TCleanReplyFields&) = delete;
  TCleanReplyFields& operator=(const TCleanReplyFields&) = delete;

  size_t Size() const { return Ends_.size(); }
  // Valid while this object lives; index < Size().
  std::string_view Field(size_t index) const {
    const size_t begin = index == 0 ? 0 : Ends_[index - 1];
    return std::string_view(Text_).substr(begin, Ends_[index] - begin);
  }

 private:
  std::string Text_;
  std::vector<size_t> Ends_;
};

}  // namespace yoxa
