/*
 * Checks the string list that is searched by text, name or object, and the chat user list, by
 * changing them and looking entries up again. Deleting moves the later indexes, so lookups
 * afterwards show whether positions and lookup data still agree. The lists are built afresh in the
 * tests and need no connection.
 */
#include <gtest/gtest.h>

#include "msn/core/HashedWideStringList.h"
#include "msn/session/MsnSwitchboardSession.h"
#include "platform/Errors.h"

namespace yoxa {
namespace {

TEST(HashedWideStringList, LooksUpTextsNamesAndObjectsCaseSensitivelyAfterChanges) {
  THashedWideStringList list;
  list.AddObject(u"ann@x=安妮", 7);
  list.Add(u"bob@x=Bob");
  list.Add(u"no separator");
  EXPECT_EQ(list.IndexOf(u"bob@x=Bob"), 1);
  EXPECT_EQ(list.IndexOf(u"BOB@x=Bob"), -1);
  EXPECT_EQ(list.IndexOfName(u"ann@x"), 0);
  EXPECT_EQ(list.IndexOfName(u"no separator"), -1);  // an entry without "=" has no name
  EXPECT_EQ(list.IndexOfObject(7), 0);
  EXPECT_EQ(list.Values(u"ann@x"), u"安妮");
  EXPECT_EQ(list.Utf8At(0), "ann@x=\xE5\xAE\x89\xE5\xA6\xAE");  // held as UTF-8
  list.Delete(0);
  EXPECT_EQ(list.IndexOfName(u"bob@x"), 0);  // the hashes follow the change
  EXPECT_EQ(list.IndexOfName(u"ann@x"), -1);
  list.SetValue(u"bob@x", u"Robert");
  list.SetValue(u"cy@x", u"Cy");
  EXPECT_EQ(list.Strings(0), u"bob@x=Robert");
  EXPECT_EQ(list.Names(2), u"cy@x");
  list.SetValue(u"bob@x", u"");  // an empty value removes the entry
  EXPECT_EQ(list.Count(), 2);
  EXPECT_THROW(list.Delete(5), std::out_of_range);
}

TEST(HashedWideStringList, DuplicatesFollowTheMode) {
  THashedWideStringList list;
  list.Add(u"a=1");
  EXPECT_EQ(list.Add(u"a=1"), 1);  // accepted by default
  list.SetDuplicates(THashedWideStringList::TDuplicates::Ignore);
  // Ignore adds nothing and returns the first equal entry's index, 0, though entry 1 is equal too.
  // Error throws instead; case counts, so "A=1" is new.
  EXPECT_EQ(list.Add(u"a=1"), 0);
  EXPECT_EQ(list.Count(), 2);
  list.SetDuplicates(THashedWideStringList::TDuplicates::Error);
  EXPECT_THROW(list.Add(u"a=1"), EYoxaError);
  EXPECT_EQ(list.Add(u"A=1"), 2);
}

TEST(ChatUsers, LoginsAreLoweredNicksReplacedAndTheLastAloneKept) {
  TChatUsers users;
  EXPECT_EQ(users.Add("Ann@X", "Ann"), 0);
  EXPECT_EQ(users.LastAlone(), "ann@x");
  EXPECT_EQ(users.Add("bob@x", "Bob"), 1);
  EXPECT_EQ(users.Add("ANN@x", "Annie"), 0);
  EXPECT_EQ(users.Count(), 2);
  EXPECT_EQ(users.NickOf("ann@X"), "Annie");
  users.Remove("nobody@x");
  users.Remove("ANN@X");
  EXPECT_EQ(users.Count(), 1);
  EXPECT_EQ(users.LoginAt(0), "bob@x");
  // The list is empty after this, yet LastAlone keeps the login of the user who was last alone.
  users.Remove("bob@x");
  EXPECT_EQ(users.LastAlone(), "bob@x");
  EXPECT_EQ(users.NickOf("bob@x"), "");
}

}  // namespace
}  // namespace yoxa
