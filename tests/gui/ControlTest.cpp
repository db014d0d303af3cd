// The panel and control base: the property table, the state looks, pointer,
// focus and key handling, the events passed up the tree, the image and
// descriptor ownership, the drag modes and the frame's pixels.
#include <gtest/gtest.h>

#include <functional>

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/input/PointerSprite.h"
#include "sim/core/SimCore.h"
#include "tests/gui/ControlFixture.h"

namespace {

using guitest::CEventSink;
using guitest::PropertyList;

// Drives panels and controls by direct calls and reads back their fields, their elements, the
// pool's block count and the drawn pixels. Events are observed one level up: ControlInSink puts a
// recording widget on a parent element and makes the control under it. Sink is null until that
// helper has run, and its codes pile up until a test clears them, so expected lists cover
// everything since the last clear. Tests that count pool blocks compare against a count taken
// inside the same test, not against zero.
class ControlBaseTest : public guitest::ControlTest {
protected:
  /// A container stand-in (a widget on a plain element) under the root, and a control in it.
  CControl *ControlInSink() {
    // The sink's element has to be the control's parent, since events go to the nearest ancestor
    // that has a widget. After the Release the tree alone keeps the sink alive, so the raw Sink
    // pointer is good only as long as the host element is.
    CElement *Host = PoolNew<CElement>(Root);
    Sink = PoolNew<CEventSink>();
    Host->SetWidget(Sink);
    Sink->Release();
    return Make<CControl>(Host);
  }
  CEventSink *Sink = nullptr;
};

// Serves as a second image package, and elsewhere simply as a GUID value for the font and image
// file properties.
constexpr EFI_GUID kOtherPackage = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST_F(ControlBaseTest, ConstructionDefaults) {
  CControl *C = Make<CControl>();
  CElement *E = C->GetElement();
  // Make has already dropped the creator's reference, so the one left is the reference the element
  // tree holds.
  EXPECT_EQ(C->GetRefCount(), 1u);
  EXPECT_FALSE(E->GetFill());
  EXPECT_FALSE(E->GetFrame());
  EXPECT_FALSE(E->GetShadow());
  EXPECT_TRUE(E->GetAcceptsPointer());
  EXPECT_EQ(C->frameInset, 3);
  EXPECT_EQ(C->insetX, 0);
  EXPECT_EQ(C->textColours[LOOK_NORMAL], 0xff404040u);
  EXPECT_EQ(C->frameColours[LOOK_FOCUSED], 0xfff2b700u);
  EXPECT_EQ(C->fillColours[LOOK_DISABLED], 0x0cffffffu);
  EXPECT_EQ(C->layoutParameters[0], -1);
  // Every image slot starts with a package, so an image id alone is enough to show a picture. The
  // contents are compared, not the pointers.
  for (EFI_GUID *Package : C->imagePackages) {
    ASSERT_NE(Package, nullptr);
    EXPECT_EQ(std::memcmp(Package, &gVelkImagePackageGuid, 16), 0);
  }
  EXPECT_EQ(C->GetInner()->GetParent(), E);
  EXPECT_TRUE(C->GetInner()->GetClipChildren());
}

// Each row writes one property and reads it back where it should land. An id has two rows when it
// reaches two places: 305 sets both the element's foreground and the normal text colour. Row 340
// writes 0, which still proves something because the default is -1.
TEST_F(ControlBaseTest, ApplyPropertiesCoversTheIdTable) {
  struct Case {
    UINT32 Id;
    UINT32 Value;
    std::function<UINT32(CControl *)> Read;
  } Cases[] = {
      {301, 12, [](CControl *C) { return (UINT32)C->GetElement()->GetX(); }},
      {302, 13, [](CControl *C) { return (UINT32)C->GetElement()->GetY(); }},
      {303, 90, [](CControl *C) { return (UINT32)C->GetInner()->GetWidth(); }},
      {304, 40, [](CControl *C) { return (UINT32)C->GetElement()->GetHeight(); }},
      {305, 0xff102030, [](CControl *C) { return C->GetElement()->GetForegroundColour(); }},
      {305, 0xff102030, [](CControl *C) { return C->textColours[LOOK_NORMAL]; }},
      {306, 0xff405060, [](CControl *C) { return C->GetElement()->GetBackgroundColour(); }},
      {310, 22, [](CControl *C) { return (UINT32)C->fontSize; }},
      {312, 2, [](CControl *C) { return (UINT32)C->textVAlign; }},
      {314, 1, [](CControl *C) { return C->textColours[LOOK_FOCUSED]; }},
      {315, 2, [](CControl *C) { return C->textColours[LOOK_DISABLED]; }},
      {316, 3, [](CControl *C) { return C->textColours[LOOK_HOVERED]; }},
      {317, 4, [](CControl *C) { return C->textColours[LOOK_HOVERED_FOCUSED]; }},
      {322, 7, [](CControl *C) { return (UINT32)C->GetInner()->GetX(); }},
      {322, 7, [](CControl *C) { return (UINT32)C->GetElement()->GetMarginX(); }},
      {323, 8, [](CControl *C) { return (UINT32)C->GetInner()->GetMarginY(); }},
      {329, 128, [](CControl *C) { return (UINT32)C->GetElement()->GetAlpha(); }},
      {330, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetSizeHeightToContent(); }},
      {331, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetSizeWidthToContent(); }},
      {332, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetSizeToContent(); }},
      {335, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetFocusable(); }},
      {336, 5, [](CControl *C) { return C->backgroundColours[LOOK_FOCUSED]; }},
      {337, 6, [](CControl *C) { return C->backgroundColours[LOOK_HOVERED]; }},
      {338, 7, [](CControl *C) { return C->backgroundColours[LOOK_HOVERED_FOCUSED]; }},
      {339, 8, [](CControl *C) { return C->backgroundColours[LOOK_DISABLED]; }},
      {340, 0, [](CControl *C) { return (UINT32)C->layoutParameters[0]; }},
      {347, 9, [](CControl *C) { return (UINT32)C->layoutParameters[7]; }},
      {382, 600, [](CControl *C) { return (UINT32)C->imageIds[IMAGE_EXTRA_1]; }},
      {386, 601, [](CControl *C) { return (UINT32)C->imageIds[IMAGE_EXTRA_1 + 4]; }},
      {393, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetFill(); }},
      {394, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetFrame(); }},
      {395, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetShadow(); }},
      {409, 1, [](CControl *C) { return (UINT32)C->GetElement()->GetPassKeysOn(); }},
      {1000, 0xff0000ff, [](CControl *C) { return C->frameColours[LOOK_NORMAL]; }},
      {1004, 0xff0000fe, [](CControl *C) { return C->frameColours[LOOK_HOVERED_FOCUSED]; }},
      {1005, 0xff00ff00, [](CControl *C) { return C->fillColours[LOOK_NORMAL]; }},
      {1009, 0xff00fe00, [](CControl *C) { return C->fillColours[LOOK_HOVERED_FOCUSED]; }},
      {1024, 0xabcdef, [](CControl *C) { return C->extraColour; }},
  };
  // A new control for each row keeps a value set by one property from satisfying the check of
  // another.
  for (const Case &Row : Cases) {
    CControl *C = Make<CControl>();
    PropertyList List;
    List.U32(Row.Id, Row.Value);
    C->ApplyProperties(List.Head());
    EXPECT_EQ(Row.Read(C), Row.Value) << "property " << Row.Id;
  }
  // A later record of the same id wins; unknown ids are skipped; a short
  // value is read zero-extended, never past its bytes.
  CControl *C = Make<CControl>();
  PropertyList List;
  // X takes 9, the later of the two 301 records, and 999 is passed over without stopping the walk.
  // The width of 200 has the top bit of a byte set, so a sign-extended byte would come out as -56.
  List.U32(301, 5).U32(999, 7).U32(301, 9).Flag(303, 200);
  C->ApplyProperties(List.Head());
  EXPECT_EQ(C->GetElement()->GetX(), 9);
  EXPECT_EQ(C->GetElement()->GetWidth(), 200);
}

TEST_F(ControlBaseTest, StateLooksPickFrameAndFill) {
  CControl *C = Make<CControl>();
  // A recognisable colour is planted first, so that a kept frame can be told from one that was
  // written.
  C->frameColour = 0xff123456;
  C->SetState(CONTROL_STATE_DISABLED);
  C->UpdateStateVisuals();
  // The disabled frame colour is 0: the frame stays as it was.
  EXPECT_EQ(C->frameColour, 0xff123456u);
  EXPECT_EQ(C->fillColour, 0x0cffffffu);
  struct Case {
    UINT32 State, Hovered, Focused, Frame, Fill;
  } Cases[] = {
      {0, 0, 0, 0xffffffff, 0x33ffffff}, {0, 1, 0, 0xfff2b700, 0x33ffffff},
      {0, 0, 1, 0xfff2b700, 0x33ffffff}, {2, 0, 0, 0xffffffff, 0x33ffffff},
      {0, 1, 1, 0xffffffff, 0x33ffffff}, // the hovered-and-focused pair is 0: kept
  };
  // Both colours are reset for every row because a look whose colour is 0 leaves the old one
  // standing. Without the reset, the fourth row would still show 0xfff2b700 from the third and
  // fail against 0xffffffff.
  for (const Case &Row : Cases) {
    C->frameColour = 0xffffffff;
    C->fillColour = 0x33ffffff;
    C->SetState(Row.State);
    C->hovered = Row.Hovered;
    C->focused = (UINT8)Row.Focused;
    C->UpdateStateVisuals();
    EXPECT_EQ(C->frameColour, Row.Frame) << Row.State << Row.Hovered << Row.Focused;
    EXPECT_EQ(C->fillColour, Row.Fill) << Row.State << Row.Hovered << Row.Focused;
  }
}

// State 2 hides and disables, 1 shows but disables, and 0 shows and enables. Going from 2 down to
// 0 proves that each flag is switched back on, not just cleared.
TEST_F(ControlBaseTest, SetStateShowsAndEnables) {
  CControl *C = Make<CControl>();
  struct Case {
    UINT32 State;
    BOOLEAN Visible, Enabled;
  } Cases[] = {{2, FALSE, FALSE}, {1, TRUE, FALSE}, {0, TRUE, TRUE}};
  for (const Case &Row : Cases) {
    C->SetState(Row.State);
    EXPECT_EQ(C->GetState(), Row.State);
    EXPECT_EQ(C->GetElement()->GetVisible(), Row.Visible) << Row.State;
    EXPECT_EQ(C->GetElement()->GetEnabled(), Row.Enabled) << Row.State;
  }
}

TEST_F(ControlBaseTest, PointerEntryRunsOnceAndTheSpriteFollowsRealCallbacks) {
  // The sprite's element goes under the root, so the tree keeps it after the Release below.
  CWidget *Sprite = InitPointerSprite(Root);
  ASSERT_NE(Sprite, nullptr);
  Sprite->Release();
  Compositor->cursor = Sprite->GetElement();
  CControl *C = ControlInSink();
  C->OnPointerEnter(0, 0, 0, nullptr);
  C->OnPointerEnter(0, 0, 0, nullptr);
  // The second entry finds the control already hovered and raises nothing, so one code is recorded
  // for two calls.
  EXPECT_EQ(Sink->Codes, std::vector<UINT32>({CONTROL_EVENT_POINTER_ENTERED}));
  C->OnPointerLeave(0, 0, 0, nullptr);
  C->OnPointerLeave(0, 0, 0, nullptr);
  EXPECT_EQ(C->hovered, 0u);
  // One code from the entries and two more from the leave calls make three.
  EXPECT_EQ(Sink->Codes.size(), 3u);
  // Without a real callback, or not focusable, the sprite never changes.
  EXPECT_EQ(PointerSpriteImage(), kSpriteArrowImage);
  C->GetElement()->SetFocusable(TRUE);
  // Bind sets the callback with context 0x1234, then the context is replaced by null or by all
  // ones. Either value counts as having no real callback, so even a focusable control leaves the
  // arrow in place.
  for (VOID *Context : {(VOID *)nullptr, (VOID *)~(UINTN)0}) {
    Bind(C);
    C->SetContext(Context);
    C->OnPointerEnter(0, 0, 0, nullptr);
    EXPECT_EQ(PointerSpriteImage(), kSpriteArrowImage);
    C->OnPointerLeave(0, 0, 0, nullptr);
  }
  // Binding again restores a real context; together with the focusable flag set above, that is
  // what brings up the hand.
  Bind(C);
  C->OnPointerEnter(0, 0, 0, nullptr);
  EXPECT_EQ(PointerSpriteImage(), kSpriteHandImage);
  C->OnPointerLeave(0, 0, 0, nullptr);
  EXPECT_EQ(PointerSpriteImage(), kSpriteArrowImage);
  // The cursor is detached before TearDown releases the tree that holds the sprite's element.
  Compositor->cursor = nullptr;
}

TEST_F(ControlBaseTest, KeysFocusAndEventsGoToTheNearestAncestor) {
  CControl *C = ControlInSink();
  // Each pair is a key code and the one event the control passes up for it.
  const UINT32 Keys[][2] = {{1, 0x9006}, {2, 0x9007}, {3, 0x9008},  {4, 0x9009}, {5, 0x9010},
                            {6, 0x9011}, {7, 0x900D}, {18, 0x9012}, {19, 0x9013}};
  for (const UINT32 *Key : Keys) {
    Sink->Codes.clear();
    EXPECT_TRUE(C->OnKey(Key[0]));
    EXPECT_EQ(Sink->Codes, std::vector<UINT32>({Key[1]})) << Key[0];
  }
  Sink->Codes.clear();
  // The select key is left to others: the plain control returns FALSE and sends nothing up.
  EXPECT_FALSE(C->OnKey(UI_KEY_SELECT));
  EXPECT_TRUE(Sink->Codes.empty());
  App->keyRecord.ScanCode = 0x17;
  App->keyRecord.UnicodeChar = u'q';
  EXPECT_EQ(C->GetLastKeyScanCode(), 0x17);
  EXPECT_EQ(C->GetLastKeyChar(), u'q');
  // Record 0 is the application's own key record, not a copy, so its content changes with the next
  // key.
  EXPECT_EQ(C->GetLastKeyRecord(0), &App->keyRecord);
  // Without the key-code protocol there is no shift state to report.
  EXPECT_EQ(C->GetLastKeyRecord(1), nullptr);
  C->OnFocusGained();
  EXPECT_EQ(C->focused, 1);
  EXPECT_EQ(App->lastFocused, C->GetElement());
  C->OnFocusLost();
  EXPECT_EQ(C->focused, 0);
  // The codes follow those of the focus calls, which gave 0x10001 and 0x10002. Of these five only
  // 0x900C, 0x10001 and 0x10002 travel on; 0x9006 and 0x10003 stop here, although OnKey itself
  // raises 0x9006.
  for (UINT32 Code : {0x900Cu, 0x10001u, 0x10002u, 0x9006u, 0x10003u}) {
    C->OnEvent(Code);
  }
  EXPECT_EQ(Sink->Codes, std::vector<UINT32>({0x10001, 0x10002, 0x900C, 0x10001, 0x10002}));
  // With no ancestor widget the events are dropped.
  CControl *Alone = Make<CControl>();
  Alone->OnEvent(0x900C);
  // The key still counts as handled when nobody receives its event, so the result says nothing
  // about delivery.
  EXPECT_TRUE(Alone->OnKey(UI_KEY_DOWN));
}

// The image appears without a state update or a pass. Id 0x0205 gives the pixel 0x050200: the low
// byte goes to red and the high byte stays in green.
TEST_F(ControlBaseTest, PackageImagesShowAsSoonAsTheirIdIsApplied) {
  CControl *C = Make<CControl>();
  PropertyList First;
  First.U16(373, 0x0205);
  C->ApplyProperties(First.Head());
  EXPECT_EQ(ImagePixel(C->GetElement()), GeneratedPixel(0x0205));
  // This package draws id + 1, so the same id looks different in each package: 0x0205 now gives
  // 0x060200.
  sim::AddImagePackage(kOtherPackage, [](uint16_t Id, uint32_t Type, int32_t Index) {
    return sim::GeneratedImage(static_cast<uint16_t>(Id + 1), Type, Index);
  });
  PropertyList Both;
  // The id stands before its package in the list, yet the picture comes from the new package, so
  // the order of the two records must not matter.
  Both.U16(373, 0x0205).Guid(368, kOtherPackage);
  C->ApplyProperties(Both.Head());
  EXPECT_EQ(ImagePixel(C->GetElement()), GeneratedPixel(0x0206));
  EXPECT_EQ(std::memcmp(C->imagePackages[IMAGE_FOCUSED], &kOtherPackage, 16), 0);
  // A GUID alone with id 0 shows nothing.
  CControl *D = Make<CControl>();
  PropertyList GuidOnly;
  GuidOnly.Guid(367, kOtherPackage);
  D->ApplyProperties(GuidOnly.Head());
  EXPECT_EQ(D->GetElement()->GetImage(), nullptr);
}

TEST_F(ControlBaseTest, AnEmptyListReleasesOnlyTheCopies) {
  CControl *C = Make<CControl>();
  PropertyList List;
  // The three GUIDs are each copied into a pool block; the image id is stored as a plain number
  // and takes none.
  List.Guid(309, kOtherPackage).Guid(313, kOtherPackage).Guid(326, kOtherPackage).U16(372, 9);
  C->ApplyProperties(List.Head());
  ASSERT_NE(C->font, nullptr);
  ASSERT_NE(C->imageFiles[IMAGE_NORMAL], nullptr);
  ASSERT_NE(C->imageFiles[IMAGE_HOVER], nullptr);
  // Counted after the first list was applied, so the difference of 3 is exactly the font copy and
  // the two image file copies.
  size_t Before = sim::Pool().Blocks;
  C->ApplyProperties(nullptr);
  EXPECT_EQ(sim::Pool().Blocks, Before - 3);
  EXPECT_EQ(C->font, nullptr);
  EXPECT_EQ(C->imageFiles[IMAGE_NORMAL], nullptr);
  // An empty list does not restore defaults: the id and the package pointer stay as they were.
  EXPECT_EQ(C->imageIds[IMAGE_NORMAL], 9);
  EXPECT_NE(C->imagePackages[IMAGE_NORMAL], nullptr);
}

TEST_F(ControlBaseTest, DescriptorsAndValuesAreReleasedByEditKind) {
  CControl *C = Make<CControl>();
  auto Blocks = [] { return sim::Pool().Blocks; };
  // Taken after the control exists, so that its own blocks do not enter the counts.
  size_t Start = Blocks();
  // An option list: the option array, then the block.
  C->SetEditKind(EDIT_KIND_OPTION_LIST);
  auto *List =
      static_cast<OPTION_LIST_DESCRIPTOR *>(MemAllocZeroed(sizeof(OPTION_LIST_DESCRIPTOR)));
  List->Count = 2;
  List->Options = MemAllocZeroed(64);
  C->SetDescriptor(List);
  EXPECT_EQ(Blocks(), Start + 2);
  // The old descriptor is released by the edit kind in force when the new one arrives, so the kind
  // is changed only after SetDescriptor. In the first round the kind is still the option list: one
  // block comes and two go, from Start + 2 to Start + 1. In the second round one comes and one
  // goes.
  for (UINT32 Kind : {EDIT_KIND_TEXT_LIMITS, EDIT_KIND_RANGE_16}) {
    VOID *Block = MemAllocZeroed(16);
    C->SetDescriptor(Block);
    EXPECT_EQ(Blocks(), Start + 1) << Kind;
    C->SetEditKind(Kind);
  }
  C->SetDescriptor(nullptr);
  EXPECT_EQ(Blocks(), Start);
  // Every numeric range (204-211, and 111's 2-byte range) is the control's too.
  for (UINT32 Kind : {204u, 207u, 210u, 211u, 111u}) {
    C->SetEditKind(Kind);
    C->SetDescriptor(MemAllocZeroed(24));
    C->SetDescriptor(nullptr);
    EXPECT_EQ(Blocks(), Start) << Kind;
  }
  // Other kinds are owned elsewhere: the control frees nothing.
  C->SetEditKind(212);
  // The local pointer is kept because the control will not free a block of this kind; the test
  // frees it itself after the count.
  VOID *Range = MemAllocZeroed(24);
  C->SetDescriptor(Range);
  C->SetDescriptor(nullptr);
  EXPECT_EQ(Blocks(), Start + 1);
  FreeAndNull(&Range);
  C->SetValue(MemAllocZeroed(8), 0);
  // The second value releases the first, so two allocations leave one block.
  C->SetValue(MemAllocZeroed(8), 0);
  EXPECT_EQ(Blocks(), Start + 1);
  // The destructor takes the last value and descriptor with it.
  C->SetEditKind(EDIT_KIND_TEXT_LIMITS);
  C->SetDescriptor(MemAllocZeroed(8));
}

TEST_F(ControlBaseTest, ScrollIntoViewLinesUpTheReference) {
  CControl *C = Make<CControl>();
  // The view is 50 high at Y 20, the target is 300 high inside it, and the item lies at 120 to 140
  // in the target, well below the visible part.
  CElement *View = Box(Root, 0, 20, 100, 50, 0);
  CElement *Target = Box(View, 0, 0, 100, 300, 0);
  CElement *Item = Box(Target, 0, 120, 100, 20, 0);
  C->ScrollIntoView(Target, Item, View, 0, 0, 2);
  // This variant moves by animation, so the virtual clock has to advance before the end position
  // can be read.
  Pass(50);
  Pass(100);
  // The item's bottom meets the view's bottom: 120 + 20 - 50 = 90 up.
  EXPECT_EQ(Target->GetY(), -90);
  C->ScrollIntoViewNow(Target, Item, View, 5, 1);
  // The immediate variant needs no pass. With mode 1 the item's top goes 5 below the view's top:
  // the target ends at -115, since 20 - 115 + 120 = 25. The move's starting point, -90, is kept in
  // moveFromY.
  EXPECT_EQ(Item->GetScreenY(), View->GetScreenY() + 5);
  EXPECT_EQ(C->moveFromY, -90);
  INT32 Y = Target->GetY();
  // The item already lies inside the view, at 5 to 25 of its 50 rows, and mode 3 leaves the target
  // where it is.
  C->ScrollIntoViewNow(Target, Item, View, 5, 3);
  EXPECT_EQ(Target->GetY(), Y);
}

TEST_F(ControlBaseTest, APlainControlInADraggablePanelDragsIt) {
  CPanel *Panel = PoolNew<CPanel>(Root);
  Panel->Release();
  Panel->GetElement()->SetX(10);
  Panel->GetElement()->SetY(10);
  Panel->GetElement()->SetWidth(100);
  Panel->GetElement()->SetHeight(80);
  Panel->dragToMove = 1;
  // Made after the panel, this box is the root's last child until the press brings the panel to
  // the end of the list.
  CElement *Other = Box(Root, 0, 0, 10, 10, 0);
  // The control sits in the panel's inner element and has no drag setting of its own; the press
  // has to find the panel above it.
  CControl *C = Make<CControl>(Panel->GetInner());
  App->pointerX = 50;
  App->pointerY = 50;
  C->OnLeftDown(50, 50, 1, C->GetElement());
  EXPECT_EQ(Root->GetLastChild(), Panel->GetElement());
  EXPECT_NE(Other, Root->GetLastChild());
  // From the press at (50, 50) the pointer moved by (+10, -5), and the panel goes from (10, 10) to
  // (20, 5).
  Panel->dragTracker.TrackDrag(60, 45);
  EXPECT_EQ(Panel->GetElement()->GetX(), 20);
  EXPECT_EQ(Panel->GetElement()->GetY(), 5);
  C->OnLeftUp(60, 45, 0, C->GetElement());
  EXPECT_EQ(Panel->dragTracker.active, 0);
  // The tracker is copied out after the release: the drag is no longer active, but the target is
  // still recorded.
  CDragTracker Copy;
  Panel->GetDragTracker(&Copy);
  EXPECT_EQ(Copy.target, Panel->GetElement());
}

TEST_F(ControlBaseTest, FramePixels) {
  // A panel frame: red outline, opaque blue fill, square corners, margin 4.
  CPanel *Square = PoolNew<CPanel>(Root);
  Square->Release();
  CElement *E = Square->GetElement();
  E->SetWidth(40);
  E->SetHeight(30);
  E->SetX(10);
  E->SetY(10);
  Square->cornerRadius = 0;
  Square->frameInset = 4;
  Square->frameColour = 0xffff0000;
  Square->fillColour = 0xff0000ff;
  E->SetFill(FALSE);
  // The inset and colours were written straight into the fields, so the redraw is requested by
  // hand.
  E->Invalidate();
  Pass();
  // The anti-aliased 1-pixel outline on x = 4 covers half of columns 3 and 4.
  for (INT32 X : {10 + 3, 10 + 4, 10 + 35, 10 + 36}) {
    // The line runs from 3.5 to 4.5, so each column gets about half of the red, near 0x80, and
    // 0x70 leaves room for rounding. On the right the line is centred on 40 - 4 = 36, hence
    // columns 35 and 36. Green and blue must stay 0.
    EXPECT_GE(Screen(X, 10 + 15) >> 16, 0x70u) << X;
    EXPECT_EQ(Screen(X, 10 + 15) & 0xffff, 0u) << X;
  }
  EXPECT_EQ(Screen(10 + 20, 10 + 15), 0u); // no fill
  EXPECT_EQ(Screen(10 + 2, 10 + 15), 0u);  // outside the frame
  // No Invalidate follows here: changing the flag is enough to have the next pass redraw the
  // element.
  E->SetFill(TRUE);
  Pass();
  EXPECT_EQ(Screen(10 + 20, 10 + 15), 0x0000ffu);
  // A margin of 1 gives a blur radius of -1: the shadow draws nothing.
  E->SetFill(FALSE);
  E->SetFrame(FALSE);
  E->SetShadow(TRUE);
  Square->frameInset = 1;
  E->Invalidate();
  Pass();
  // The panel covers columns 10 to 49, and the scan goes a little past both sides. It also shows
  // that the earlier outline and fill were wiped.
  for (INT32 X = 8; X < 54; ++X) {
    EXPECT_EQ(Screen(X, 10 + 15), 0u) << X;
  }
  // With a margin of 6 the outer blur darkens the band outside the frame.
  Root->SetBackgroundColour(0xffffffff);
  // On the black background used so far a shadow could not be seen, hence the white one. Column 5
  // lies just outside the frame at 6 and must darken, while the middle at column 20 stays pure
  // white because the shadow is not drawn inside the frame.
  Square->frameInset = 6;
  E->Invalidate();
  Pass();
  EXPECT_LT(Screen(10 + 5, 10 + 15) & 0xff, 0xffu);
  EXPECT_EQ(Screen(10 + 20, 10 + 15), 0xffffffu);
}

} // namespace
