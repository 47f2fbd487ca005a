// The buddy list made alone over a tree of records: what its rows show and
// what a user's drag of a buddy to another group asks of the page.
#include "shell/community/friends/BuddyListSheet.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "platform/TextCodec.h"
#include "shell/controls/VirtualTree.h"
#include "tests/shell/community/friends/FriendsTestSupport.h"

namespace yoxa {
namespace {

// Holds the sheet over a real tree and stores, with a page callback that only notes what was
// dropped where. Buddy 102 is in the default group "0" and 103 in group "5", so a drag has both an
// own and a foreign group to aim at.
class BuddyListSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Buddies.Group("5", "同学");
    Buddies.Buddy("102", "0", "小明", "0", "1|0");
    Buddies.Buddy("103", "5", "小红", "1", "1|0");
    BuildBuddyTree(Tree, Buddies.Stores(), "10001", "");
    RefreshBuddyStates(Tree, Buddies.Stores(), true);
    TBuddyListActions actions;
    // List is read when the drop happens, not when the lambda is made, so it may still be null
    // here.
    actions.DropBuddy = [this](TVirtualNode* dragged, TVirtualNode* target) {
      const TCommonNodeData* from = List->NodeOf(dragged);
      const TCommonNodeData* to = List->NodeOf(target);
      Drops.push_back((from ? from->Id : "?") + " to " + (to ? to->Id : "?"));
      return true;
    };
    List = std::make_unique<TBuddyListSheet>(
        Tree, [this] { return Buddies.Stores(); }, std::move(actions));
    // The mouse test aims at row positions, so the sheet needs a size and must be shown.
    List->resize(200, 300);
    List->show();
    List->ShowTree(0xff, "");
  }

  // The point is in viewport coordinates, as the mouse events need. The row must exist, since
  // RowOf gives null for an unknown id.
  QPoint CentreOf(uint8_t kind, const std::string& id) const {
    TVirtualTree* tree = List->BuddyVirtualStringTree;
    return tree->visualRect(tree->Model()->IndexOf(List->RowOf(kind, id))).center();
  }

  // A move event names no button of its own; the held left button goes in the button state.
  // sendEvent returns after delivery, so the cursor can be checked at once.
  void MoveHeld(const QPoint& at) {
    QWidget* viewport = List->BuddyVirtualStringTree->viewport();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
  }

  test::TTestBuddyStores Buddies;
  TBuddyTree Tree;
  std::vector<std::string> Drops;
  // Declared last so that it is destroyed first, while the stores and tree its callbacks use still
  // exist.
  std::unique_ptr<TBuddyListSheet> List;
};

TEST_F(BuddyListSheetTest, TheRowsShowTheTreesGroupsAndBuddies) {
  TVirtualTree* tree = List->BuddyVirtualStringTree;
  // These stop the test early, because the rows are dereferenced below.
  ASSERT_NE(List->RowOf(kBuddyNode, "102"), nullptr);
  ASSERT_NE(List->RowOf(kBuddyNode, "103"), nullptr);
  // A buddy's row: his name and what he is doing.
  EXPECT_EQ(tree->OnGetText(List->RowOf(kBuddyNode, "103"), 0).toStdString(), "小红(在线)");
  EXPECT_EQ(List->NodeOf(List->RowOf(kBuddyNode, "103"))->Id, "103");
  EXPECT_EQ(List->RowOf(kBuddyNode, "999"), nullptr);
  // The focus follows the record when the rows are made again.
  List->ShowTree(kBuddyNode, "103");
  EXPECT_EQ(List->NodeOf(tree->FocusedNode())->Id, "103");
}

TEST_F(BuddyListSheetTest, ABuddyDraggedOntoAnotherGroupIsDroppedThereAndOntoHisOwnIsNot) {
  QWidget* viewport = List->BuddyVirtualStringTree->viewport();
  const QPoint from = CentreOf(kBuddyNode, "102");
  const QPoint own = CentreOf(kBuddyGroupNode, "0");
  const QPoint other = CentreOf(kBuddyGroupNode, "5");
  EXPECT_FALSE(List->CanDropBuddy(List->RowOf(kBuddyNode, "102"), List->RowOf(kBuddyGroupNode, "0")));
  EXPECT_TRUE(List->CanDropBuddy(List->RowOf(kBuddyNode, "102"), List->RowOf(kBuddyGroupNode, "5")));

  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
  MoveHeld(own);
  EXPECT_EQ(viewport->cursor().shape(), Qt::ForbiddenCursor);
  MoveHeld(other);
  EXPECT_EQ(viewport->cursor().shape(), Qt::DragMoveCursor);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, other);
  // One entry proves that passing over his own group dropped nothing.
  EXPECT_EQ(Drops, std::vector<std::string>{"102 to 5"});
  EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace yoxa
