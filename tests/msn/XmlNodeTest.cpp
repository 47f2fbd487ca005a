/*
 * Parses XML texts into trees of TzXmlNode and checks what lookups on them return. A lookup walks
 * slash-separated steps from the node it is called on, and GetValue can take an attribute when its
 * last step names no child element. Each parent keeps its children in two lists, one in name order
 * and one by id, which have to change together when a child is added, moved or deleted. A parent
 * frees the children it still holds. Further cases cover the limits: text length, nesting depth,
 * document types, and freeing very wide or very deep trees.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msn/core/zXmlNodeU.h"

namespace yoxa {
namespace {

// The two id attributes differ, 7 on NOTIFICATION and 12 on MSG, so a lookup that took the
// attribute from the wrong level would show. The &amp; inside TEXT has to come back as a plain &.
constexpr char16_t kAlert[] =
    u"<NOTIFICATION id=\"7\" siteid=\"45705\">"
    u"<TO pid=\"0x1:0x2\" name=\"a@b.c\"/>"
    u"<MSG pri=\"1\" id=\"12\">"
    u"<ACTION url=\"a.asp\"/>"
    u"<BODY lang=\"2052\"><TEXT>\u65b0\u6d88\u606f &amp; more</TEXT></BODY>"
    u"</MSG></NOTIFICATION>";

TEST(TzXmlNode, AlertDocumentPathsFindTextsAndAttributes) {
  TzXmlNode root;
  root.LoadFromText(kAlert);
  const TzXmlNode* text = root.FindNode(u"/NOTIFICATION/MSG/BODY/TEXT");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(root.GetValue(u"/NOTIFICATION/MSG/BODY/TEXT"), u"\u65b0\u6d88\u606f & more");
  // No id element below MSG: the MSG element's attribute.
  EXPECT_EQ(root.GetValue(u"/NOTIFICATION/MSG/id"), u"12");
  EXPECT_EQ(root.GetValue(u"/NOTIFICATION/TO/name"), u"a@b.c");
  EXPECT_EQ(root.GetValue(u"/NOTIFICATION/NONE/id"), u"");
  // An empty path has no steps, so the lookup ends where it began, at the node itself.
  EXPECT_EQ(root.FindNode(u""), &root);
  // The ".." step goes from TEXT up to its parent, BODY.
  EXPECT_EQ(root.FindNode(u"/NOTIFICATION/MSG/BODY/TEXT/.."), text->Parent());
}

TEST(TzXmlNode, AnIdElementWinsOverTheAttribute) {
  TzXmlNode root;
  root.LoadFromText(u"<NOTIFICATION><MSG id=\"1\"><id>2</id></MSG></NOTIFICATION>");
  EXPECT_EQ(root.GetValue(u"/NOTIFICATION/MSG/id"), u"2");
}

TEST(TzXmlNode, NumberedStepsCountInNameOrder) {
  TzXmlNode root;
  // In name order the children are a, b, b, so :1 is the a holding 2, :2 the first b holding 1 and
  // :3 the second b holding 3.
  root.LoadFromText(u"<r><b>1</b><a>2</a><b>3</b></r>");
  EXPECT_EQ(root.GetValue(u"r/:1"), u"2");
  EXPECT_EQ(root.GetValue(u"r/:2"), u"1");
  EXPECT_EQ(root.GetValue(u"r/:3"), u"3");
  // Positions run from 1 to the number of children. Here 4, 0 and a step that is no number all
  // give null.
  EXPECT_EQ(root.FindNode(u"r/:4"), nullptr);
  EXPECT_EQ(root.FindNode(u"r/:0"), nullptr);
  EXPECT_EQ(root.FindNode(u"r/:x"), nullptr);
  EXPECT_EQ(root.GetValue(u"r/b"), u"1");
}

TEST(TzXmlNode, ManySiblingsOfAlternatingNamesKeepNameOrderAndDocumentOrderAmongEqualNames) {
  // Each "a" sorts before every "b" parsed so far; the ids run in document
  // order. Texts parsed later into the same node put their children after
  // the equal names already there.
  std::string text = "<r>";
  // Even numbers make b elements and odd ones a elements: 500 of each, with the b ids 0 to 998 and
  // the a ids 1 to 999.
  for (int i = 0; i < 1000; ++i) text += (i % 2 == 0 ? "<b id=\"" : "<a id=\"") + std::to_string(i) + "\"/>";
  text += "</r>";
  TzXmlNode root;
  root.Parse(text, false);
  root.FindNode(u"r")->Parse("<a id=\"late\"/>", false);
  root.FindNode(u"r")->Parse("<c id=\"c\"/>", false);
  const TzXmlNode* r = root.FindNode(u"r");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Children().Count(), 1002);
  // The 500 parsed a elements take positions 1 to 500, the late one follows at 501, the b elements
  // fill 502 to 1001, and c comes last at 1002.
  const struct {
    const char16_t* Step;
    const char16_t* Id;
  } cases[] = {
      {u":1", u"1"},      {u":2", u"3"},    {u":500", u"999"}, {u":501", u"late"}, {u":502", u"0"},
      {u":1001", u"998"}, {u":1002", u"c"}, {u"a", u"1"},      {u"b", u"0"},       {u"a[id=late]", u"late"},
  };
  TzXmlNode* mutableR = root.FindNode(u"r");
  for (const auto& c : cases) {
    const TzXmlNode* found = mutableR->FindNode(c.Step);
    ASSERT_NE(found, nullptr) << testing::PrintToString(std::u16string(c.Step));
    EXPECT_EQ(found->Attribute(u"id"), c.Id) << testing::PrintToString(std::u16string(c.Step));
  }
  // The id list is kept in step: sorted by id, each naming its node.
  const TzNodeList& byId = r->ChildrenById();
  ASSERT_EQ(byId.Count(), 1002);
  for (int i = 0; i < byId.Count(); ++i) {
    EXPECT_EQ(Utf16ToUtf8(byId.NodeAt(i)->Attribute(u"id")), byId.KeyAt(i));
    // Ids are ordered as text, so "10" comes before "2". Equal neighbours would be allowed.
    if (i > 0) {
      EXPECT_LE(byId.KeyAt(i - 1), byId.KeyAt(i));
    }
  }
  EXPECT_EQ(byId.NodeAt(byId.IndexOfKey("998")), mutableR->FindNode(u":1001"));
}

TEST(TzXmlNode, DotStepReturnsToTheStartOfTheLookup) {
  TzXmlNode root;
  root.LoadFromText(u"<a><b>inner</b></a><b>outer</b>");
  // Two top-level elements: the parser keeps what it built before the fault.
  ASSERT_NE(root.FindNode(u"a"), nullptr);
  TzXmlNode* a = root.FindNode(u"a");
  EXPECT_EQ(a->GetValue(u"b"), u"inner");
  // The lookup goes down to a, the dot takes it back to root, and a/b then runs from there.
  EXPECT_EQ(root.FindNode(u"a/./a/b"), root.FindNode(u"a/b"));
  EXPECT_EQ(a->FindNode(u"b/."), a);
}

TEST(TzXmlNode, BracketStepsMatchAttributesOrChildTexts) {
  TzXmlNode root;
  // The v element shares id 2 with the second u, so a match has to test the name as well as the
  // condition.
  root.LoadFromText(u"<c><u id=\"1\"><n>x</n></u><u id=\"2\"><n>y</n></u><v id=\"2\"/></c>");
  const TzXmlNode* second = root.FindNode(u"c/u[id=2]");
  ASSERT_NE(second, nullptr);
  // Blanks, the @ and the quotes make no difference: this is the same condition as [id=2].
  EXPECT_EQ(root.FindNode(u"c/u[ @id = \"2\" ]"), second);
  // The u elements have no n attribute, so the condition is met by the text of the child element
  // n.
  EXPECT_EQ(root.FindNode(u"c/ u [n=y]"), second);
  EXPECT_EQ(root.FindNode(u"c/u[id=3]"), nullptr);
  // Element names are compared with their case, both in a bracket step and in a plain one.
  EXPECT_EQ(root.FindNode(u"c/U[id=2]"), nullptr);
  EXPECT_EQ(root.FindNode(u"C/u"), nullptr);
}

TEST(TzXmlNode, StopSwitchEndsAfterTheFirstElement) {
  TzXmlNode root;
  const std::string text = "<a x=\"1\"><b/></a><next>";
  // The result is the length of the text consumed: 9 for the opening tag, 4 for <b/> and 4 for
  // </a>, together 17. The unclosed <next> behind it is not reached.
  EXPECT_EQ(root.Parse(text, true), 17);
  EXPECT_EQ(root.Children().Count(), 1);
  TzXmlNode whole;
  // Without the stop switch the result is -1 even for a well-formed text, so -1 alone does not
  // mean failure.
  EXPECT_EQ(whole.Parse("<a></a>", false), -1);
}

TEST(TzXmlNode, MalformedTextKeepsWhatWasBuilt) {
  TzXmlNode root;
  // When the text ends, b is complete and c is still open. Both have to be in the tree.
  root.LoadFromText(u"<a><b>t</b><c>");
  EXPECT_EQ(root.GetValue(u"a/b"), u"t");
  EXPECT_NE(root.FindNode(u"a/c"), nullptr);
}

TEST(TzXmlNode, ExternalEntitiesAndOversizedTextsAreNotRead) {
  TzXmlNode root;
  root.Parse("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>", false);
  EXPECT_EQ(root.GetValue(u"r"), u"");
  TzXmlNode big;
  // The text alone fills the cap, and the 7 characters of the tags take it over, so nothing is
  // built.
  EXPECT_EQ(big.Parse("<r>" + std::string(TzXmlNode::kMaxXmlTextBytes, 'x') + "</r>", true), -1);
  EXPECT_EQ(big.Children().Count(), 0);
}

TEST(TzXmlNode, ADocumentTypeEndsTheTextAndNoEntityIsExpanded) {
  // Internal entities that would grow to gigabytes, and one that would only
  // be a word: neither is expanded, nothing after the document type is read.
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"" + std::string(64, 'x') + "\">";
  std::string previous = "a";
  // Ten levels, b to k, each refer 16 times to the level before. Expanding &k; would give 64 times
  // 16 to the power of 10 characters.
  for (char name = 'b'; name <= 'k'; ++name) {
    doc += "<!ENTITY " + std::string(1, name) + " \"";
    for (int i = 0; i < 16; ++i) doc += "&" + previous + ";";
    doc += "\">";
    previous = std::string(1, name);
  }
  doc += "<!ENTITY w \"word\">]><r><s>&k;</s><t>&w;</t></r>";
  for (const bool stopAtFirst : {false, true}) {
    TzXmlNode root;
    EXPECT_EQ(root.Parse(doc, stopAtFirst), -1);
    EXPECT_EQ(root.FindNode(u"r"), nullptr);
  }
  TzXmlNode external;
  external.Parse("<!DOCTYPE r SYSTEM \"r.dtd\"><r>late</r>", false);
  EXPECT_EQ(external.FindNode(u"r"), nullptr);
  // Predefined and character references need no document type.
  TzXmlNode plain;
  plain.Parse("<r>a&amp;b&#65;</r>", false);
  EXPECT_EQ(plain.GetValue(u"r"), u"a&bA");
}

TEST(TzXmlNode, ATreeOfManySiblingsIsFreedWholeAndInOrder) {
  // As many siblings as the cap allows (freed child by child from the front
  // of the parent's lists this blocked the UI thread for a minute).
  std::string text = "<r>";
  while (text.size() + 8 < TzXmlNode::kMaxXmlTextBytes) text += "<a/>";
  // The loop stops while there is still room for one more element and this closing tag, so the
  // text stays just under the cap.
  text += "</r>";
  auto parsed = std::make_unique<TzXmlNode>();
  parsed->Parse(text, false);
  TzXmlNode* r = parsed->FindNode(u"r");
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->Children().Count(), 200'000);
  // A grandchild moved elsewhere before its parent goes stays where it went.
  auto* kept = new TzXmlNode(u"kept");
  r->Children().NodeAt(5)->AddChild(kept);
  TzXmlNode holder(u"holder");
  // The move takes kept out of the tree about to be freed. From here on holder owns it and frees
  // it at the end of the test.
  kept->SetParent(&holder);
  parsed.reset();
  ASSERT_EQ(holder.Children().Count(), 1);
  EXPECT_EQ(kept->Parent(), &holder);
}

std::string Nested(int depth, const std::string& inner = "t") {
  std::string text;
  // One level costs 7 characters, 3 for <a> and 4 for </a>.
  text.reserve(static_cast<size_t>(depth) * 7 + inner.size());
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += inner;
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(TzXmlNode, ATextNestedPastTheDepthCapIsRefusedWhole) {
  struct TCase {
    int Depth;
    bool Kept;
  } cases[] = {
      {TzXmlNode::kMaxXmlDepth, true},
      {TzXmlNode::kMaxXmlDepth + 1, false},
      {100'000, false},  // 700 KB of tags, under the length cap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Depth);
    for (const bool stopAtFirst : {false, true}) {
      TzXmlNode root;
      // A child that was there before the parse shows that a refused text leaves the node as it
      // was.
      root.AddChild(new TzXmlNode(u"before"));
      std::string refusal;
      root.Parse(Nested(c.Depth), stopAtFirst, &refusal);
      EXPECT_NE(root.FindNode(u"before"), nullptr);
      if (c.Kept) {
        EXPECT_EQ(refusal, "");
        // The path needs one a for each level, so a depth of 3 gives a/a/a.
        std::u16string path = u"a";
        for (int i = 1; i < c.Depth; ++i) path += u"/a";
        EXPECT_EQ(root.GetValue(path), u"t");
      } else {
        EXPECT_NE(refusal.find("deeper than " + std::to_string(TzXmlNode::kMaxXmlDepth)), std::string::npos) << refusal;
        EXPECT_EQ(root.Children().Count(), 1);
      }
    }
  }
}

TEST(TzXmlNode, ADeepTreeBuiltByHandIsFreedWithoutRecursion) {
  auto root = std::make_unique<TzXmlNode>(u"root");
  TzXmlNode* last = root.get();
  // Each new node becomes the parent of the next, giving a chain of 200,000 levels. Freeing it
  // with one call per level could exhaust the stack.
  for (int i = 0; i < 200'000; ++i) {
    auto* child = new TzXmlNode(u"a");
    last->AppendChild(child);
    last->PlaceChildren();
    last = child;
  }
  auto* sibling = new TzXmlNode(u"b");
  root->AddChild(sibling);
  root.reset();
}

TEST(TzXmlNode, ChildrenMoveBetweenParentsAndAreFreedWithThem) {
  TzXmlNode root(u"root");
  auto* child = new TzXmlNode(u"k");
  // The id is set before the child is added, so that the parent can file it in its id list under
  // "9".
  child->Attributes().Add(u"id=9");
  root.AddChild(child);
  EXPECT_EQ(root.ChildrenById().IndexOfKey("9"), 0);
  auto other = std::make_unique<TzXmlNode>(u"other");
  // Taking a new parent removes the child from both lists of the old one.
  child->SetParent(other.get());
  EXPECT_EQ(root.Children().Count(), 0);
  EXPECT_EQ(root.ChildrenById().Count(), 0);
  EXPECT_EQ(other->FindNode(u"k"), child);
  // Deleting a child takes it out of its parent's list, so the parent does not free it a second
  // time.
  delete child;
  EXPECT_EQ(other->Children().Count(), 0);
}

}  // namespace
}  // namespace yoxa
