/*
 * Checks URLEncode byte by byte against a table of inputs. Letters, digits and nine marks pass
 * unchanged, while the other bytes in the table become a percent sign and two uppercase hex
 * digits, so a three-byte UTF-8 character gives three escapes.
 */
#include <gtest/gtest.h>

#include "shell/controls/WebUtil.h"

namespace yoxa {
namespace {

struct TEncodeCase {
  const char* Name;
  std::string Input;
  std::string Expected;
};

class URLEncodeTest : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(URLEncodeTest, EncodesAsTheServicePagesExpect) { EXPECT_EQ(URLEncode(GetParam().Input), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, URLEncodeTest,
    ::testing::Values(TEncodeCase{"Empty", "", ""}, TEncodeCase{"BlankBecomesPercent20", "a b", "a%20b"},
                      TEncodeCase{"NineMarksStay", "~_.-!'()*", "~_.-!'()*"},
                      TEncodeCase{"LettersAndDigitsStay", "AZaz09", "AZaz09"},
                      TEncodeCase{"Utf8OfYin", "\xE9\x9F\xB3", "%E9%9F%B3"}, TEncodeCase{"Delete7F", "\x7F", "%7F"},
                      TEncodeCase{"PercentItself", "%", "%25"},
                      TEncodeCase{"ReservedMarks", "a+b&c=d/e?", "a%2Bb%26c%3Dd%2Fe%3F"},
                      TEncodeCase{"NulAndHighByte", std::string("\0\xFF", 2), "%00%FF"}),
    [](const ::testing::TestParamInfo<TEncodeCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace yoxa
