// What the containers look like: a vertical list holding a tree with titled
// nodes, one focused and one hovered, scrolled so that the thumb stands
// part-way down. The screen is compared with its golden image;
// ORN_UPDATE_GOLDEN=1 writes it anew.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "gui/containers/ScrollPanel.h"
#include "gui/containers/TreeNodeContainer.h"
#include "gui/controls/ValueFormat.h"
#include "gui/text/FontTable.h"
#include "tests/gfx/GfxTest.h"
#include "tests/gui/ContainerFixture.h"
#include "tests/support/Files.h"

namespace {

using guitest::PropertyList;

// Draws a vertical list that holds one expandable tree node with six leaf nodes and compares the
// screen with a stored image. The fixture registers a font under kFont, and each node's property
// list names that GUID, so the font has to be in the table before the first node is built. The
// test then expands the parent, focuses one leaf, hovers another and lets the virtual clock run
// before it reads the pixels.
constexpr int kTolerance = 24;
constexpr EFI_GUID kFont = {0x6A1E0F02, 0x33AA, 0x4B2C, {1, 2, 3, 4, 5, 6, 7, 9}};

class ContainerGalleryTest : public guitest::ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    std::vector<uint8_t> Font =
        support::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(Font.empty());
    // The vector ends with SetUp, so the font table is given a pool block that lives on.
    auto *Block = static_cast<UINT8 *>(MemAlloc(Font.size()));
    std::memcpy(Block, Font.data(), Font.size());
    ASSERT_EQ(FontTableAdd(&kFont, Block, Font.size()), EFI_SUCCESS);
    Root->SetBackgroundColour(0xff3a4a5a);
  }

  CTreeNodeContainer *Node(CElement *Parent, const char16_t *Title, bool Expandable) {
    CTreeNodeContainer *N = Make<CTreeNodeContainer>(Parent);
    Lists.emplace_back();
    Lists.back().U32(303, 140).Flag(330).Guid(309, kFont).U32(310, 13).Flag(335);
    Lists.back().Flag(348, Expandable ? 1 : 0).U16(600, 0x4080).U16(599, 0x20C0);
    Lists.back().U16(602, 0x80F0).U16(603, 0xF080);
    N->ApplyProperties(Lists.back().Head());
    N->SetValueKind(VALUE_KIND_TEXT);
    // The size includes the terminator, at two bytes a unit: "NVMe" takes (4 + 1) * 2 = 10 bytes.
    size_t Bytes = (std::char_traits<char16_t>::length(Title) + 1) * 2;
    VOID *Copy = MemAlloc(Bytes);
    std::memcpy(Copy, Title, Bytes);
    N->SetValue(Copy, 0);
    N->SetState(CONTROL_STATE_NORMAL);
    N->JoinFocusChains();
    return N;
  }

  // Adding to the end of a deque leaves its earlier elements in place, so each node's list stays
  // at its address until the fixture goes.
  std::deque<PropertyList> Lists;
};

TEST_F(ContainerGalleryTest, ListWithATree) {
  CVerticalListContainer *List = Make<CVerticalListContainer>(Root);
  PropertyList Geometry;
  Geometry.U32(301, 10).U32(302, 10).U32(303, 140).U32(304, 100);
  List->ApplyProperties(Geometry.Head());
  CTreeNodeContainer *Top = Node(List->GetChildHost(), u"Devices", true);
  std::vector<CTreeNodeContainer *> Leaves;
  for (const char16_t *Title : {u"SATA 1", u"SATA 2", u"NVMe", u"USB", u"Network", u"Audio"}) {
    Leaves.push_back(Node(Top->GetChildHost(), Title, false));
  }
  Top->Expand();
  Pass(0);
  // Leaf 4 is "Network", far enough down that focusing it must scroll the list; leaf 1, "SATA 2",
  // gets the hovered look by a direct call.
  App->FocusElement(Leaves[4]->GetElement());
  Leaves[1]->OnPointerEnter(130, 12, 0, nullptr);
  Pass(100);
  Pass();
  // A negative Y means the content moved up; without that the thumb would stand at the top and the
  // image comparison would mean little.
  ASSERT_LT(List->GetContent()->GetY(), 0) << "the focused row scrolled the list";
  SkBitmap Bitmap;
  ScreenBitmap(&Bitmap);
  EXPECT_TRUE(
      gfxtest::MatchesGoldenFile(Bitmap, GoldenPath("containers-list-tree.png"), kTolerance));
}

} // namespace
