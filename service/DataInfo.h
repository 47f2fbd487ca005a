#pragma once
// The records of the record databases (the song and album catalogues and the
// user's collection): field names of a database header and one stored record.
#include <cstdint>
#include <string>
#include <vector>

#include "service/PublicUnit.h"

namespace yoxa {

// Valid record ids of every record database.
inline constexpr int32_t kMinRecordId = 1;
inline constexpr int32_t kMaxRecordId = 9'999'999;

inline bool IsValidRecordId(int64_t id) { return id >= kMinRecordId && id <= kMaxRecordId; }

// One field name of a database header.
struct TFieldItem {
  std::string Name;
};
using TFieldItemArray = std::vector<TFieldItem>;

// One record: its id and its field values. Records read from a database carry
// one item per header field, in header order, each named by its field.
struct TDataInfo {
  int32_t Id = 0;
  TCommonItemArray Items;
};
using TdataInfoArray = std::vector<TDataInfo>;

}  // namespace yoxa
