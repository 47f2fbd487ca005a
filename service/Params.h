#pragma once
// The argument of a background job: a growable array of variants shared by a
// worker job and the job that the UI thread runs after it. Object references
// travel as std::intptr_t.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Errors.h"

namespace yoxa {

using TParamValue = std::variant<std::monostate, bool, int32_t, std::intptr_t, double, std::string>;
using TParams = std::shared_ptr<std::vector<TParamValue>>;

// A new array of count empty values.
inline TParams NewParams(std::size_t count = 0) { return std::make_shared<std::vector<TParamValue>>(count); }

// An object reference as a job parameter: pointer-sized, so a reference on a
// 64-bit system is never cut to 32 bits.
template <class T>
TParamValue ObjectToParam(T* object) {
  return reinterpret_cast<std::intptr_t>(object);
}

// The object a parameter refers to; nullptr for an empty value. Throws
// EConvertError when the value holds something other than a reference.
template <class T>
T* ParamToObject(const TParamValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  const std::intptr_t* reference = std::get_if<std::intptr_t>(&value);
  if (reference == nullptr) throw EConvertError("job parameter holds no object reference");
  return reinterpret_cast<T*>(*reference);
}

}  // namespace yoxa
