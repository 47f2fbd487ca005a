/*
 * Checks how SplitWideAtChar cuts UTF-16 text at the first separator into the part before it and
 * the part after it, the separator itself being dropped. A table covers separators at either end,
 * a missing one and empty text. A separate test passes the input as the output for the rest as
 * well.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace yoxa {
namespace {

struct TSplitCase {
  const char* Name;
  std::u16string Text;
  char16_t Separator;
  std::u16string Before;
  std::u16string After;
};

class SplitWideAtCharTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitWideAtCharTest, SplitsAtTheFirstSeparator) {
  const auto& c = GetParam();
  // Both outputs start with old text, so a call that leaves one untouched is caught, as in the
  // Empty case.
  std::u16string before = u"old";
  std::u16string after = u"old";
  SplitWideAtChar(c.Text, c.Separator, before, after);
  EXPECT_EQ(before, c.Before);
  EXPECT_EQ(after, c.After);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWideAtCharTest,
    testing::Values(TSplitCase{"FirstOfTwo", u"a.b.c", u'.', u"a", u"b.c"},
                    TSplitCase{"AtTheStart", u".abc", u'.', u"", u"abc"},
                    TSplitCase{"NoSeparator", u"abc", u'.', u"abc", u""}, TSplitCase{"Empty", u"", u'.', u"", u""},
                    TSplitCase{"AtTheEnd", u"abc.", u'.', u"abc", u""},
                    TSplitCase{"Chinese", u"\u97f3\u4e50/\u4e13\u8f91", u'/', u"\u97f3\u4e50", u"\u4e13\u8f91"}),
    [](const testing::TestParamInfo<TSplitCase>& info) { return std::string(info.param.Name); });

TEST(SplitWideAtChar, WalksAPathWhenRestIsTheInput) {
  std::u16string path = u"HTML/HEAD/BASE";
  std::u16string name;
  std::vector<std::u16string> names;
  while (!path.empty()) {
    // The rest overwrites the input: "HTML/HEAD/BASE" shrinks to "HEAD/BASE", "BASE" and then "",
    // which ends the loop.
    SplitWideAtChar(path, u'/', name, path);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"HTML", u"HEAD", u"BASE"}));
}

}  // namespace
}  // namespace yoxa
