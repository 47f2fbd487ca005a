#pragma once
// What the download, speed-test, picture-worker and page-cache tests share: an
// in-process stand-in (song servers, the race's servers, pictures and cache
// pages) on 127.0.0.1 in a private folder, without its HTTPS login.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/TestSupport.h"
#include "tools/standin/Standin.h"

namespace yoxa::test {

class TDownloadStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Standin = std::make_unique<standin::TStandin>(standin::TStandinOptions{Temp / "standin", {}, false});
    Standin->Start();
  }
  void TearDown() override {
    // Queued UI calls of the workers run before the stand-in goes.
    ProcessMessages();
    Standin->Stop();
  }
  std::string Url(const std::string& server, const std::string& path) const { return Standin->BaseUrl(server) + path; }

  TTempFolder Temp;
  std::unique_ptr<standin::TStandin> Standin;
};

}  // namespace yoxa::test
