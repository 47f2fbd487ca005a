/*
 * Keeps one function-local settings object, built with the defaults on first use; replacing and
 * resetting assign into that same object.
 */
#include "service/BuiltinSettings.h"

namespace yoxa {

namespace {

TBuiltinSettings& Current() {
  static TBuiltinSettings settings;
  return settings;
}

}  // namespace

const TBuiltinSettings& BuiltinSettings() { return Current(); }

void SetBuiltinSettings(const TBuiltinSettings& settings) { Current() = settings; }

void ResetBuiltinSettings() { Current() = TBuiltinSettings(); }

}  // namespace yoxa
