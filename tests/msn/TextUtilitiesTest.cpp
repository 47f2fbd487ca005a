/*
 * Compares the results of small text, address, file and time helpers and of two list classes with
 * literal expected values, edge cases beside plain ones. The helper cases mostly stand alone, but
 * the file case builds on files it writes into a temporary folder, and the time case swaps the TZ
 * variable through scoped objects. In the list cases each step depends on the entries left by the
 * step before, so their order matters. One table of texts feeds a parameterized suite, and a type
 * that counts its own destructions shows when the object list frees what it holds.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "msn/core/IMCommonU.h"
#include "msn/core/zObjList.h"
#include "msn/core/zString.h"
#include "platform/Errors.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

TEST(GetValueBetween, TakesTheTextUpToTheEndMarkerOrTheEnd) {
  EXPECT_EQ(GetValueBetween("DALogin=", ",", "PassportURLs DALogin=host/p,DAReg=x"), "host/p");
  EXPECT_EQ(GetValueBetween("DALogin=", ",", "x DALogin=host/p"), "host/p");
  // The comma alone is no match: without the start marker the result is empty, not the text before
  // the end marker.
  EXPECT_EQ(GetValueBetween("DALogin=", ",", "no marker, here"), "");
  // With one text as both markers, the search for the end must begin behind the first match: in
  // "xaya" the first a opens, the second closes, and y is left.
  EXPECT_EQ(GetValueBetween("a", "a", "xaya"), "y");
}

TEST(NthField, CountsFieldsFromZero) {
  std::string field;
  EXPECT_TRUE(NthField("a,b,c", ",", 2, field));
  EXPECT_EQ(field, "c");
  EXPECT_TRUE(NthField("a,b,c", ",", 0, field));
  EXPECT_EQ(field, "a");
  // Two separators in a row enclose a field that exists and is empty. The return value is what
  // tells this from an index without a field.
  EXPECT_TRUE(NthField("a,,c", ",", 1, field));
  EXPECT_EQ(field, "");
  // Three fields have the indexes 0 to 2, so 3 is already one past the end.
  EXPECT_FALSE(NthField("a,b,c", ",", 3, field));
  EXPECT_FALSE(NthField("a,b,c", ",", -1, field));
}

struct TDecimalCase {
  // Becomes part of the generated test's name, so it has to be unique within the table and made of
  // letters and digits.
  const char* Name;
  const char* Text;
  int64_t Expected;
};

class DecimalOfTest : public testing::TestWithParam<TDecimalCase> {};

TEST_P(DecimalOfTest, ReadsOnlyPlainDigitsWithin32Bits) {
  // 7 is the fallback for a refused text. No accepted row has the value 7, so the fallback cannot
  // pass for a number that was read.
  EXPECT_EQ(DecimalOf(GetParam().Text, 7), GetParam().Expected);
}

// The largest accepted value is 2^32 - 1 = 4294967295, and one more gives the fallback. A sign, a
// leading blank or a trailing letter refuses the whole text, while leading zeros are read through:
// "0012" is 12.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalOfTest,
                         testing::Values(TDecimalCase{"TrailingLetter", "12a", 7}, TDecimalCase{"Empty", "", 7},
                                         TDecimalCase{"LeadingZeros", "0012", 12}, TDecimalCase{"Negative", "-5", 7},
                                         TDecimalCase{"LeadingBlank", " 5", 7},
                                         TDecimalCase{"Largest32Bit", "4294967295", 4294967295LL},
                                         // A length beyond 32 bits must not wrap to a small one.
                                         TDecimalCase{"Beyond32Bits", "4294967296", 7},
                                         TDecimalCase{"Beyond64Bits", "99999999999999999999", 7}),
                         [](const testing::TestParamInfo<TDecimalCase>& info) { return std::string(info.param.Name); });

TEST(TextUtilities, LinesBoolsAndGuids) {
  EXPECT_EQ(FirstLine("VER 1\r\nCVR 2\r\n"), "VER 1");
  EXPECT_EQ(FirstLine("no end"), "no end");
  // The old entry is there to show that a split replaces the list's contents instead of appending
  // to them.
  std::vector<std::string> lines{"old"};
  // The empty piece between two separators is kept, but a separator at the very end opens no
  // further piece: four entries, not five.
  SplitToLines("a;b;;c;", ";", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
  SplitToLines("x\r\ny", "\r\n", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(TextToBool("1"));
  EXPECT_TRUE(TextToBool("TrUe"));
  EXPECT_FALSE(TextToBool("yes"));
  EXPECT_EQ(BoolToText(true), "True");
  EXPECT_EQ(BoolToText(false, true), "false");
  const std::string guid = NewGuidText();
  EXPECT_TRUE(std::regex_match(guid, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
      << guid;
  EXPECT_NE(guid, NewGuidText());
}

TEST(Connectivity, NamesRoundTripAndUnknownNamesAreRefused) {
  // SymmetricNat is left out because its name depends on whether a router can map ports, so it has
  // no fixed round trip.
  for (auto value : {TConnectivity::DirectConnect, TConnectivity::UnknownConnect, TConnectivity::UnknownNat,
                     TConnectivity::IpRestrictNat, TConnectivity::PortRestrictNat}) {
    EXPECT_EQ(StrToConnectivity(ConnectivityName(value)), value);
  }
  EXPECT_EQ(StrToConnectivity("direct-connect"), TConnectivity::DirectConnect);
  // The tests' router setting answers nothing: no port mapping, so the name stays.
  EXPECT_EQ(ConnectivityName(TConnectivity::SymmetricNat), "Symmetric-NAT");
  // The exception is caught by hand because its text is compared too, including the refused name
  // in parentheses.
  try {
    StrToConnectivity("Open-Internet");
    FAIL() << "no error";
  } catch (const EYoxaError& error) {
    EXPECT_STREQ(error.what(), "Unknown Connectivity value(Open-Internet) in StrToConnectivity");
  }
}

TEST(Addresses, NumbersAreInNetworkOrder) {
  // 1.2.3.4 lies in memory as 01 02 03 04: 0x04030201 on this machine.
  EXPECT_EQ(NumberFromIP("1.2.3.4"), "67305985");
  EXPECT_EQ(IPFromNumber("67305985"), "1.2.3.4");
  // Text that is no address gives the zero address rather than an error, and so does an octet
  // above 255 in the other direction.
  EXPECT_EQ(IPFromNumber("x"), "0.0.0.0");
  EXPECT_EQ(NumberFromIP("300.1.1.1"), "0");
  const std::string list = LocalIPList(",");
  EXPECT_EQ(list.find("127."), std::string::npos) << list;
}

TEST(Files, UniqueNameCountsBeforeTheExtensionAndSizeIsMinusOneWhenMissing) {
  test::TTempFolder folder;
  EXPECT_EQ(UniqueFileName(folder / "x.jpg"), folder / "x.jpg");
  WriteFileAtomically(folder / "x.jpg", "1");
  WriteFileAtomically(folder / "x[1].jpg", "22");
  // x.jpg and x[1].jpg both exist by now, so the count goes on to 2.
  EXPECT_EQ(UniqueFileName(folder / "x.jpg"), folder / "x[2].jpg");
  EXPECT_EQ(FileSizeOf(folder / "x[1].jpg"), 2);
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(FileSizeOf(folder / "none"), -1);
}

TEST(UnixTime, UsesTheStandardOffsetWithoutDaylightSaving) {
  // Offsets in a POSIX TZ text count westward, so CST-8 lies eight hours east of UTC and 08:00 on
  // 1 January 1970 there is second 0.
  test::TScopedEnv zone("TZ", "CST-8");
  std::tm local{};
  local.tm_year = 70;
  local.tm_mon = 0;
  local.tm_mday = 1;
  local.tm_hour = 8;
  EXPECT_EQ(UnixTime(local), 0);
  // The second argument adds milliseconds, and 600 of them bring the result to 1, so the fraction
  // is not simply cut off.
  EXPECT_EQ(UnixTime(local, 600), 1);
  // This zone has summer time in July. Applying it would make the result one hour less, 962406000.
  test::TScopedEnv summer("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  local.tm_year = 100;
  local.tm_mon = 6;
  local.tm_hour = 1;
  // 2000-07-01 01:00 local in a zone one hour east: 00:00 UTC by standard time.
  EXPECT_EQ(UnixTime(local), 962409600);
}

TEST(TzWideStringList, SortedCaseInsensitiveListIgnoresDuplicates) {
  TzWideStringList list;
  list.SetSorted(true);
  EXPECT_EQ(list.Add(u"b"), 0);
  // Add returns the index of the entry: A sorts before b and takes index 0, which moves b to 1.
  // The following "a" equals A without regard to case, so the index of the existing entry comes
  // back and the count stays 2.
  EXPECT_EQ(list.Add(u"A"), 0);
  EXPECT_EQ(list.Add(u"a"), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(u"B"), 1);
  list.SetCaseSensitive(true);
  // From here an equal entry is an error instead of being ignored. The text added next matches A
  // exactly, so it is a duplicate even with case respected.
  list.SetDuplicates(TzWideStringList::TDuplicates::Error);
  EXPECT_THROW(list.Add(u"A"), EYoxaError);
}

TEST(TzWideStringList, NameValueEntriesAndText) {
  TzWideStringList list;
  // Both line ends are accepted in one text, and the last line counts without any.
  list.SetText(u"id=3\r\nType=a=b\nlast");
  EXPECT_EQ(list.Count(), 3);
  // The name is matched without regard to case and ends at the first equals sign, so the value may
  // hold another one.
  EXPECT_EQ(list.Values(u"type"), u"a=b");
  // A known name keeps its place in the list and gets the new value, while an unknown one is
  // appended. Text then ends each line with CR LF, the last one included.
  list.SetValue(u"id", u"4");
  list.SetValue(u"new", u"\u4e2d");
  EXPECT_EQ(list.Text(), u"id=4\r\nType=a=b\r\nlast\r\nnew=\u4e2d\r\n");
  // Setting an empty value removes the entry, so its name is no longer found.
  list.SetValue(u"TYPE", u"");
  EXPECT_EQ(list.IndexOfName(u"Type"), -1);
}

// Adds one to a counter outside itself when destroyed, which makes the moment of freeing visible
// to the test.
struct TCounted {
  explicit TCounted(int* frees) : Frees(frees) {}
  ~TCounted() { ++*Frees; }
  int* Frees;
};

TEST(TzObjList, FindsKeysWithoutRegardToCaseAndOwnsItsObjects) {
  // Declared outside the block so that it outlives the list, whose destructor still counts into
  // it.
  int frees = 0;
  {
    TzObjList<TCounted> list;
    list.Add(u"friends", std::make_unique<TCounted>(&frees));
    EXPECT_NE(list.Find(u"FRIENDS"), nullptr);
    // The second entry under an equal key is ignored (and freed).
    list.Add(u"Friends", std::make_unique<TCounted>(&frees));
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(list.Count(), 1);
    list.Add(u"\u540c\u4e8b", std::make_unique<TCounted>(&frees));
    // An index past the end is ignored, leaving both entries in place.
    list.DeleteAt(5);
    EXPECT_EQ(list.Count(), 2);
    list.Remove(u"FRIENDS");
    EXPECT_EQ(frees, 2);
    EXPECT_EQ(list.Find(u"friends"), nullptr);
  }
  // The ignored duplicate, the removed entry and the one freed with the list make three.
  EXPECT_EQ(frees, 3);
}

}  // namespace
}  // namespace yoxa
