// The screen compositor: the dirty list and its merging, the paint pass and
// its Blt calls, element rendering into caches and compositing with alpha,
// clipping, culling, snapshots and the frosted background; the frame
// buffer's screen save.
#include "gui/render/Compositor.h"

#include "gfx/SkCanvas.h"
#include "gui/core/Widget.h"
#include "tests/gfx/GfxTest.h"
#include "tests/gui/RenderFixture.h"

namespace {

using guitest::RenderTest;

class CompositorTest : public RenderTest {
protected:
  /// The used part of the dirty list.
  std::vector<SkRect> Dirty() const {
    return std::vector<SkRect>(Compositor->dirty, Compositor->dirty + Compositor->dirtyCount);
  }

  /// The screen's pixels, row by row.
  static std::vector<UINT32> ScreenPixels() {
    std::vector<UINT32> Pixels;
    for (INT32 Y = 0; Y < kHeight; ++Y) {
      for (INT32 X = 0; X < kWidth; ++X) {
        Pixels.push_back(Screen(X, Y));
      }
    }
    return Pixels;
  }

  /// The pixels of Shown unlike the whole tree's caches composited over black with nothing
  /// left out (an empty Shown: the screen as it is).
  INT32 PixelsUnlikeTheWholeTree(std::vector<UINT32> Shown = {}) {
    if (Shown.empty()) {
      Shown = ScreenPixels();
    }
    SkBitmap Expected;
    Expected.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight);
    if (!Expected.allocPixels()) {
      return -1;
    }
    Expected.eraseColor(SK_ColorBLACK);
    SkCanvas Canvas(Expected);
    SkRect Whole = Compositor->screenRect;
    Root->Composite(&Canvas, 1, &Whole, Compositor->screenRect, 0, 0);
    INT32 Wrong = 0;
    for (INT32 Y = 0; Y < kHeight; ++Y) {
      for (INT32 X = 0; X < kWidth; ++X) {
        Wrong += Shown[(size_t)(Y * kWidth + X)] != (*Expected.getAddr32(X, Y) & 0xFFFFFFu) ? 1 : 0;
      }
    }
    return Wrong;
  }
};

::testing::AssertionResult SameRect(const SkRect &A, float L, float T, float R, float B) {
  if (A.fLeft == L && A.fTop == T && A.fRight == R && A.fBottom == B) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "{" << A.fLeft << "," << A.fTop << "," << A.fRight << "," << A.fBottom << "} is not {"
         << L << "," << T << "," << R << "," << B << "}";
}

TEST_F(CompositorTest, DirtyRectanglesMergeWhereTheyOverlap) {
  CElement *A = Box(Root, 10, 10, 20, 20, 0);
  CElement *B = Box(Root, 25, 25, 20, 20, 0);
  CElement *Far = Box(Root, 100, 10, 10, 10, 0);
  CElement *Touching = Box(Root, 30, 50, 10, 10, 0); // meets A's column only at an edge
  Compositor->dirtyCount = 0;
  Compositor->AddDirtyRect(A);
  Compositor->AddDirtyRect(B);
  ASSERT_EQ(Compositor->dirtyCount, 1);
  EXPECT_TRUE(SameRect(Compositor->dirty[0], 10, 10, 45, 45));
  Compositor->AddDirtyRect(Far);
  Compositor->AddDirtyRect(Touching);
  ASSERT_EQ(Compositor->dirtyCount, 3);
  EXPECT_TRUE(SameRect(Compositor->dirty[1], 100, 10, 110, 20));
  EXPECT_TRUE(SameRect(Compositor->dirty[2], 30, 50, 40, 60));
  // Touching edges do not overlap: a box right of the merged one stays apart.
  CElement *Edge = Box(Root, 45, 10, 5, 5, 0);
  Compositor->AddDirtyRect(Edge);
  EXPECT_EQ(Compositor->dirtyCount, 4);
}

TEST_F(CompositorTest, ABridgeJoinsThreeIntoTheFirstAndEmptiesTheSecond) {
  CElement *Left = Box(Root, 0, 0, 10, 10, 0);
  CElement *Right = Box(Root, 50, 0, 10, 10, 0);
  CElement *Bridge = Box(Root, 5, 2, 50, 4, 0);
  Compositor->dirtyCount = 0;
  Compositor->AddDirtyRect(Left);
  Compositor->AddDirtyRect(Right);
  Compositor->AddDirtyRect(Bridge);
  ASSERT_EQ(Compositor->dirtyCount, 2) << "emptied entries stay in the list";
  EXPECT_TRUE(SameRect(Compositor->dirty[0], 0, 0, 60, 10));
  EXPECT_TRUE(SameRect(Compositor->dirty[1], 0, 0, 0, 0));
}

TEST_F(CompositorTest, TheFortyFirstDisjointRectangleMeansTheWholeScreen) {
  Compositor->dirtyCount = 0;
  for (INT32 Index = 0; Index < 40; ++Index) {
    Compositor->AddDirtyRect(Box(Root, (Index % 10) * 15, (Index / 10) * 15, 5, 5, 0));
  }
  ASSERT_EQ(Compositor->dirtyCount, 40);
  Compositor->AddDirtyRect(Box(Root, 150, 100, 5, 5, 0));
  ASSERT_EQ(Compositor->dirtyCount, 1);
  EXPECT_TRUE(SameRect(Compositor->dirty[0], 0, 0, kWidth, kHeight));
}

TEST_F(CompositorTest, AnAreaOffTheScreenAddsNothingAndRaisesNoPaint) {
  CElement *Off = Box(Root, -50, 10, 50, 10, 0); // ends exactly at the left edge
  CElement *Below = Box(Root, 10, kHeight, 10, 10, 0);
  Compositor->dirtyCount = 0;
  Compositor->paintPending = FALSE;
  App->raisePaint = FALSE;
  Compositor->AddDirtyRect(Off);
  Compositor->AddDirtyRect(Below);
  EXPECT_EQ(Compositor->dirtyCount, 0);
  EXPECT_FALSE(App->raisePaint);
  EXPECT_FALSE(Compositor->paintPending);
  CElement *Partly = Box(Root, -5, 110, 20, 20, 0);
  Compositor->AddDirtyRect(Partly);
  ASSERT_EQ(Compositor->dirtyCount, 1);
  EXPECT_TRUE(SameRect(Compositor->dirty[0], 0, 110, 15, kHeight)) << "clipped to the screen";
  EXPECT_TRUE(App->raisePaint);
}

TEST_F(CompositorTest, GlowAndRotationWidenTheDirtyArea) {
  CElement *Glowing = Box(Root, 40, 40, 20, 10, 0);
  Glowing->SetGlowSize(3);
  Glowing->SetGlow(TRUE);
  Compositor->dirtyCount = 0;
  Compositor->AddDirtyRect(Glowing);
  EXPECT_TRUE(SameRect(Compositor->dirty[0], 37, 37, 63, 53));

  CElement *Turned = Box(Root, 40, 40, 20, 10, 0);
  Turned->SetPivotX(10);
  Turned->SetPivotY(5);
  Turned->SetRotation(90);
  Compositor->dirtyCount = 0;
  Compositor->AddDirtyRect(Turned);
  // A quarter turn about (50, 45) stands the box up: 45..55 x 35..55, then
  // one pixel more on every side, joined with the box itself.
  ASSERT_EQ(Compositor->dirtyCount, 1);
  EXPECT_TRUE(SameRect(Compositor->dirty[0], 40, 34, 60, 56));
}

TEST_F(CompositorTest, EachMergedRectangleIsOneBltOfTheBackBuffer) {
  Box(Root, 10, 10, 20, 20, 0xFFFF0000);
  Box(Root, 20, 20, 20, 20, 0xFF00FF00);
  Box(Root, 100, 80, 30, 10, 0xFF0000FF);
  Pass();
  std::vector<SkRect> Expected = {SkRect::MakeLTRB(10, 10, 40, 40),
                                  SkRect::MakeLTRB(100, 80, 130, 90)};
  const auto &Log = sim::BltLog();
  ASSERT_EQ(Log.size(), Expected.size());
  for (size_t Index = 0; Index < Log.size(); ++Index) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Log[Index].Operation, EfiBltBufferToVideo);
    EXPECT_EQ(Log[Index].SourceX, (UINTN)Expected[Index].fLeft);
    EXPECT_EQ(Log[Index].SourceY, (UINTN)Expected[Index].fTop);
    EXPECT_EQ(Log[Index].DestinationX, Log[Index].SourceX);
    EXPECT_EQ(Log[Index].DestinationY, Log[Index].SourceY);
    EXPECT_EQ(Log[Index].Width, (UINTN)Expected[Index].width());
    EXPECT_EQ(Log[Index].Height, (UINTN)Expected[Index].height());
    EXPECT_EQ(Log[Index].Delta, (UINTN)kWidth * 4);
  }
  EXPECT_EQ(Screen(15, 15), 0xFF0000u);
  EXPECT_EQ(Screen(35, 35), 0x00FF00u) << "the later sibling is on top";
  EXPECT_EQ(Screen(110, 85), 0x0000FFu);
  EXPECT_EQ(Compositor->dirtyCount, 0);
  EXPECT_FALSE(Compositor->paintPending);
  EXPECT_FALSE(Compositor->layoutPending);
}

TEST_F(CompositorTest, AlphaMultipliesDownTheTree) {
  CElement *Parent = Box(Root, 10, 10, 40, 40, 0);
  Parent->SetAlpha(128);
  CElement *Child = Box(Parent, 0, 0, 20, 20, 0xFFFFFFFF);
  Child->SetAlpha(128);
  EXPECT_EQ(Child->GetEffectiveAlpha(), 64);
  Pass();
  UINT32 P = Screen(15, 15);
  EXPECT_NEAR((int)(P & 0xFF), 64, 1);
  EXPECT_NEAR((int)((P >> 16) & 0xFF), 64, 1);
}

TEST_F(CompositorTest, ATranslucentElementRepaintedStaysAsTranslucent) {
  CElement *Glass = Box(Root, 10, 10, 30, 30, 0x80FFFFFF);
  Pass();
  UINT32 First = Screen(20, 20);
  for (int Repaint = 0; Repaint < 3; ++Repaint) {
    Glass->Invalidate();
    Pass();
  }
  EXPECT_EQ(Screen(20, 20), First) << "the dirty area is cleared before each composite";
  EXPECT_NEAR((int)(First & 0xFF), 128, 2);
}

TEST_F(CompositorTest, AnOpaquePageUnderGlassNeedsNoClearButWhatItLeavesOpenIsCleared) {
  // A page marked opaque under the whole screen with glass on it, and a red
  // box beside the page that then hides: repaints over the page must not
  // pile up the glass, and where the page does not reach the old frame goes black.
  struct {
    const char *Name;
    INT32 PageWidth;
    UINT8 PageAlpha;
  } const Cases[] = {
      {"whole page", kWidth, 255},
      {"page half across", kWidth / 2, 255},
      {"translucent page", kWidth, 128},
  };
  for (const auto &C : Cases) {
    CElement *Page = Box(Root, 0, 0, C.PageWidth, kHeight, 0xFF204060);
    Page->SetOpaque(TRUE);
    Page->SetAlpha(C.PageAlpha);
    CElement *Glass = Box(Page, 10, 10, 30, 30, 0x80FFFFFF);
    CElement *Red = Box(Root, kWidth - 20, 100, 10, 10, 0xFFFF0000);
    Pass();
    UINT32 Under = Screen(20, 20);
    UINT32 Page0 = Screen(50, 50);
    EXPECT_EQ(Screen(kWidth - 15, 105), 0xFF0000u) << C.Name;
    for (int Repaint = 0; Repaint < 3; ++Repaint) {
      Glass->Invalidate();
      Pass();
    }
    EXPECT_EQ(Screen(20, 20), Under) << C.Name;
    Red->SetVisible(FALSE);
    Root->AddOwnDirtyRect();
    Pass();
    EXPECT_EQ(Screen(20, 20), Under) << C.Name;
    EXPECT_EQ(Screen(50, 50), Page0) << C.Name;
    UINT32 Open = C.PageWidth == kWidth ? Page0 : 0u;
    EXPECT_EQ(Screen(kWidth - 15, 105), Open) << C.Name << ": the hidden box is gone";
    Page->SetVisible(FALSE); // out of the next case's way
    Root->AddOwnDirtyRect();
    Pass();
  }
}

TEST_F(CompositorTest, CullingFreesTheCacheAndAPartlyVisibleElementIsDrawn) {
  CElement *Partly = Box(Root, -10, 10, 30, 10, 0xFFFF0000);
  CElement *Gone = Box(Root, 10, 40, 30, 10, 0xFF00FF00);
  Pass();
  ASSERT_NE(Gone->GetRenderCache(), nullptr);
  EXPECT_EQ(gRenderCacheBytes, (UINT64)(30 * 10 + 30 * 10) * 4);
  EXPECT_EQ(Screen(5, 15), 0xFF0000u);
  EXPECT_FALSE(Partly->IsCulled());
  Gone->SetX(-31);
  Root->Invalidate(); // culling is done by the layout pass
  Pass();
  EXPECT_EQ(Gone->GetRenderCache(), nullptr);
  EXPECT_TRUE(Gone->IsDirty()) << "drawn again when it comes back";
  EXPECT_EQ(gRenderCacheBytes, (UINT64)30 * 10 * 4);
  EXPECT_EQ(Screen(15, 45), 0u) << "its old place is cleared";
  Gone->SetX(10);
  Pass();
  EXPECT_EQ(Screen(15, 45), 0x00FF00u);
}

TEST_F(CompositorTest, ResizingFreesTheCacheAndTheNextRenderMakesItAtTheNewSize) {
  CElement *Box1 = Box(Root, 0, 0, 20, 10, 0xFFFFFFFF);
  Pass();
  EXPECT_EQ(gRenderCacheBytes, 20u * 10 * 4);
  Box1->SetWidth(40);
  EXPECT_EQ(Box1->GetRenderCache(), nullptr);
  EXPECT_EQ(gRenderCacheBytes, 0u);
  Pass();
  ASSERT_NE(Box1->GetRenderCache(), nullptr);
  EXPECT_EQ(Box1->GetRenderCache()->Width, 40);
  EXPECT_EQ(gRenderCacheBytes, 40u * 10 * 4);
  EXPECT_EQ(Screen(35, 5), 0xFFFFFFu);
}

TEST_F(CompositorTest, AnInvisibleParentHidesItsSubtreeInBothPasses) {
  CElement *Parent = Box(Root, 0, 0, 50, 50, 0);
  CElement *Child = Box(Parent, 5, 5, 10, 10, 0xFFFFFFFF);
  Parent->SetVisible(FALSE);
  Pass();
  EXPECT_EQ(Child->GetRenderCache(), nullptr) << "not rendered";
  EXPECT_EQ(Screen(8, 8), 0u);
  // A cache made while visible is not composited once the parent hides.
  Parent->SetVisible(TRUE);
  Pass();
  EXPECT_EQ(Screen(8, 8), 0xFFFFFFu);
  Parent->SetVisible(FALSE);
  Parent->AddOwnDirtyRect();
  Pass();
  EXPECT_EQ(Screen(8, 8), 0u);
}

TEST_F(CompositorTest, ASubtreeAtNoOpacityLeavesTheScreenAsItWasButFrostInsideStillBlurs) {
  Box(Root, 0, 0, kWidth / 2, kHeight, 0xFFFFFFFF);
  Box(Root, 20, 20, 30, 30, 0x80FF0000);
  Pass();
  std::vector<UINT32> Before;
  for (int Y = 0; Y < kHeight; ++Y) {
    for (int X = 0; X < kWidth; ++X) {
      Before.push_back(Screen(X, Y));
    }
  }
  CElement *Hidden = Box(Root, 0, 0, kWidth, kHeight, 0xFF00FF00);
  Hidden->SetAlpha(0);
  CElement *Child = Box(Hidden, 10, 10, 60, 60, 0xFFFFFFFF);
  Child->SetAlpha(255);
  Hidden->AddOwnDirtyRect();
  Pass();
  int Changed = 0;
  for (int Y = 0; Y < kHeight; ++Y) {
    for (int X = 0; X < kWidth; ++X) {
      Changed += Screen(X, Y) != Before[(size_t)Y * kWidth + X] ? 1 : 0;
    }
  }
  EXPECT_EQ(Changed, 0) << "pixels changed under a subtree at alpha 0";
  // A frosted element inside still blurs what lies behind it.
  Child->SetFrosted(TRUE);
  Hidden->AddOwnDirtyRect();
  Pass();
  UINT32 Edge = Screen(kWidth / 2, 100);
  EXPECT_GT(Edge & 0xFF, 0x30u) << "the frosted child of an element at alpha 0 blurs";
  EXPECT_LT(Edge & 0xFF, 0xD0u);
}

TEST_F(CompositorTest, ADirtyRectangleOfZeroWidthDrawsNothing) {
  CElement *White = Box(Root, 0, 0, 20, 20, 0xFFFFFFFF);
  Pass();
  SkBitmap Target;
  Target.setConfig(SkBitmap::kARGB_8888_Config, kWidth, kHeight);
  ASSERT_TRUE(Target.allocPixels());
  Target.eraseColor(0);
  SkCanvas Canvas(Target);
  SkRect Rects[2] = {SkRect::MakeLTRB(5, 0, 5, 20), SkRect::MakeLTRB(10, 0, 12, 20)};
  White->Composite(&Canvas, 2, Rects, Compositor->screenRect, 0, 0);
  EXPECT_EQ(*Target.getAddr32(5, 5), 0u);
  EXPECT_EQ(*Target.getAddr32(4, 5), 0u);
  EXPECT_EQ(*Target.getAddr32(10, 5), 0xFFFFFFFFu);
  EXPECT_EQ(*Target.getAddr32(12, 5), 0u);
}

TEST_F(CompositorTest, ClipChildrenCutsChildrenAtTheParent) {
  CElement *Window = Box(Root, 10, 10, 20, 20, 0);
  Window->SetClipChildren(TRUE);
  Box(Window, 10, 10, 30, 30, 0xFFFFFFFF);
  Pass();
  EXPECT_EQ(Screen(25, 25), 0xFFFFFFu);
  EXPECT_EQ(Screen(35, 35), 0u);
}

TEST_F(CompositorTest, TheColourMatrixFiltersTheCache) {
  CElement *Red = Box(Root, 0, 0, 10, 10, 0xFFFF0000);
  // Red and blue swap places.
  const float Swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  Red->SetColourMatrix(Swap);
  Red->SetColourMatrixEnabled(TRUE);
  Pass();
  EXPECT_EQ(Screen(5, 5), 0x0000FFu);
}

TEST_F(CompositorTest, ASnapshotFlattensTheSubtreeUntilSomethingInsideChanges) {
  CElement *Group = Box(Root, 20, 20, 40, 40, 0xFF202020);
  Group->SetSnapshot(TRUE);
  CElement *Inner = Box(Group, 10, 10, 10, 10, 0xFFFF0000);
  Pass();
  EXPECT_EQ(Screen(25, 25), 0x202020u);
  EXPECT_EQ(Screen(35, 35), 0xFF0000u);
  Inner->SetBackgroundColour(0xFF00FF00);
  Pass();
  EXPECT_EQ(Screen(35, 35), 0x00FF00u) << "the re-render dropped the group's snapshot";
  Group->SetAlpha(128);
  Pass();
  EXPECT_NEAR((int)((Screen(35, 35) >> 8) & 0xFF), 128, 2);
}

TEST_F(CompositorTest, AFrostedElementBlursEverythingBehindItOverTheWholeScreen) {
  // A sharp white half behind a frosted panel in the middle of the screen.
  Box(Root, 0, 0, kWidth / 2, kHeight, 0xFFFFFFFF);
  CElement *Panel = Box(Root, 60, 40, 40, 40, 0x40000080);
  Panel->SetFrosted(TRUE);
  Pass();
  UINT32 Edge = Screen(kWidth / 2, 10);
  EXPECT_GT(Edge & 0xFF, 0x30u) << "the edge is blurred";
  EXPECT_LT(Edge & 0xFF, 0xD0u);
  const UINT32 Settled = Screen(kWidth / 2 + 3, 10);
  // A small change repaints the whole screen, and what lies behind is
  // blurred once, not once more on every pass.
  CElement *Dot = Box(Root, 150, 110, 2, 2, 0);
  sim::ClearBltLog();
  Dot->AddOwnDirtyRect();
  Pass();
  ASSERT_FALSE(sim::BltLog().empty());
  EXPECT_EQ(sim::BltLog()[0].Width, (UINTN)kWidth);
  EXPECT_EQ(sim::BltLog()[0].Height, (UINTN)kHeight);
  EXPECT_EQ(Screen(kWidth / 2 + 3, 10), Settled);
}

TEST_F(CompositorTest, SavedScreenComesBackAndStaysSaved) {
  Box(Root, 0, 0, 20, 20, 0xFF00FF00);
  Pass();
  Frame->SaveScreen();
  ASSERT_NE(Frame->savedScreen, nullptr);
  sim::FramePixels()[5 * kWidth + 5] = 0x123456;
  Frame->RestoreScreen();
  EXPECT_EQ(Screen(5, 5), 0x00FF00u);
  EXPECT_NE(Frame->savedScreen, nullptr);
  // A failed allocation leaves nothing saved and the restore does nothing.
  sim::FailAllocation(1);
  Frame->SaveScreen();
  EXPECT_EQ(Frame->savedScreen, nullptr);
  sim::FramePixels()[5 * kWidth + 5] = 0x123456;
  Frame->RestoreScreen();
  EXPECT_EQ(Screen(5, 5), 0x123456u);
}

TEST_F(CompositorTest, ARestoreAfterAModeChangeBlitsTheSavedSize) {
  // The same board with a second, larger mode.
  sim::ShutdownGraphicsOutput();
  sim::GopOptions Options;
  Options.Modes = {{(uint32_t)kWidth, (uint32_t)kHeight}, {2 * kWidth, 2 * kHeight}};
  Options.StartMode = 0;
  Options.Native = {0, 0};
  ASSERT_EQ(sim::InstallGraphicsOutput(Options), EFI_SUCCESS);
  Frame->gop = sim::GopProtocol();
  sim::FramePixels()[5 * kWidth + 5] = 0x00FF00;
  Frame->SaveScreen();
  ASSERT_NE(Frame->savedScreen, nullptr);
  ASSERT_EQ(Frame->gop->SetMode(Frame->gop, 1), EFI_SUCCESS);
  sim::ClearBltLog();
  Frame->RestoreScreen();
  ASSERT_EQ(sim::BltLog().size(), 1u);
  EXPECT_EQ(sim::BltLog()[0].Width, (UINTN)kWidth);
  EXPECT_EQ(sim::BltLog()[0].Height, (UINTN)kHeight);
  EXPECT_EQ(sim::FramePixel(5, 5), 0x00FF00u);
  // Back in the small mode a picture saved in the large one is clipped to it.
  sim::FramePixels()[7 * 2 * kWidth + 7] = 0x0000FF;
  Frame->SaveScreen();
  ASSERT_EQ(Frame->gop->SetMode(Frame->gop, 0), EFI_SUCCESS);
  sim::ClearBltLog();
  Frame->RestoreScreen();
  ASSERT_EQ(sim::BltLog().size(), 1u);
  EXPECT_EQ(sim::BltLog()[0].Width, (UINTN)kWidth);
  EXPECT_EQ(sim::FramePixel(7, 7), 0x0000FFu);
}

TEST_F(CompositorTest, BackgroundsImagesAndChildrenMatchTheGolden) {
  CElement *Panel = Box(Root, 8, 8, 144, 104, 0xFF203048);
  // A 4 x 4 checker image stretched over a 64 x 48 element.
  SkBitmap Image;
  Image.setConfig(SkBitmap::kARGB_8888_Config, 4, 4);
  ASSERT_TRUE(Image.allocPixels());
  for (int Y = 0; Y < 4; ++Y) {
    for (int X = 0; X < 4; ++X) {
      *Image.getAddr32(X, Y) = ((X + Y) & 1) != 0 ? 0xFFE0A020u : 0xFF2080E0u;
    }
  }
  CElement *Picture = Box(Panel, 8, 8, 64, 48, 0);
  Picture->SetImageBitmap(&Image);
  Picture->SetShowImage(TRUE);
  CElement *Half = Box(Panel, 48, 40, 80, 48, 0xFFFFFFFF);
  Half->SetAlpha(128);
  CElement *Turned = Box(Panel, 100, 10, 30, 12, 0xFF40C040);
  Turned->SetPivotX(15);
  Turned->SetPivotY(6);
  Turned->SetRotation(30);
  Pass();
  SkBitmap Shot;
  ScreenBitmap(&Shot);
  EXPECT_TRUE(gfxtest::MatchesGoldenFile(Shot, GoldenPath("compositor-scene.png"), 8));
}

} // namespace

namespace {

/// How the page over the lower layers is set up in a case.
struct COVER_CASE {
  const char *Name;
  UINT32 Colour;
  INT32 Width;
  UINT8 Alpha;
  BOOLEAN MarkedOpaque;
  BOOLEAN ColourMatrix;
  INT32 Rotation;
  BOOLEAN ClippedToHalf;
  BOOLEAN Snapshot;
};

} // namespace

TEST_F(CompositorTest, WhatAnOpaqueCacheHidesIsLeftOutAndTheScreenIsAsIfAllWereDrawn) {
  // Lower layers (a bright box, glass), then the page, then glass and a box on
  // it. The back buffer first holds a white frame, so a clear left out where
  // it could show, or a layer left out that shows, leaves a mark; the screen
  // must equal the whole tree composited over black with nothing left out.
  const float Swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  const COVER_CASE Cases[] = {
      {"opaque page", 0xFF204060, kWidth, 255, FALSE, FALSE, 0, FALSE, FALSE},
      {"page marked opaque", 0xFF204060, kWidth, 255, TRUE, FALSE, 0, FALSE, FALSE},
      {"page half across", 0xFF204060, kWidth / 2, 255, FALSE, FALSE, 0, FALSE, FALSE},
      {"page colour at alpha 254", 0xFE204060, kWidth, 255, FALSE, FALSE, 0, FALSE, FALSE},
      {"page at alpha 254", 0xFF204060, kWidth, 254, FALSE, FALSE, 0, FALSE, FALSE},
      {"glass marked opaque", 0x80204060, kWidth, 255, TRUE, FALSE, 0, FALSE, FALSE},
      {"page through a colour matrix", 0xFF204060, kWidth, 255, FALSE, TRUE, 0, FALSE, FALSE},
      {"rotated page", 0xFF204060, kWidth, 255, FALSE, FALSE, 10, FALSE, FALSE},
      {"page clipped to half", 0xFF204060, kWidth, 255, FALSE, FALSE, 0, TRUE, FALSE},
      {"page in a snapshot", 0xFF204060, kWidth, 255, FALSE, FALSE, 0, FALSE, TRUE},
  };
  for (const COVER_CASE &C : Cases) {
    CElement *White = Box(Root, 0, 0, kWidth, kHeight, 0xFFFFFFFF);
    Pass();
    White->SetVisible(FALSE);
    CElement *Layer = Box(Root, 0, 0, kWidth, kHeight, 0);
    Box(Layer, 20, 20, 60, 60, 0xFFFF8000);
    Box(Layer, 40, 40, 80, 50, 0x8000FF00);
    CElement *Holder = Box(Layer, 0, 0, kWidth, kHeight, 0);
    Holder->SetClipChildren(C.ClippedToHalf);
    Holder->SetWidth(C.ClippedToHalf ? kWidth / 2 : kWidth);
    Holder->SetSnapshot(C.Snapshot);
    CElement *Page = Box(Holder, 0, 0, C.Width, kHeight, C.Colour);
    Page->SetAlpha(C.Alpha);
    Page->SetOpaque(C.MarkedOpaque);
    Page->SetColourMatrix(Swap);
    Page->SetColourMatrixEnabled(C.ColourMatrix);
    Page->SetRotation(C.Rotation);
    Box(Page, 30, 30, 40, 40, 0x60FFFFFF);
    Box(Layer, 100, 60, 30, 30, 0xFF0000FF);
    Root->AddOwnDirtyRect();
    Pass();
    EXPECT_EQ(PixelsUnlikeTheWholeTree(), 0) << C.Name;
    Layer->SetVisible(FALSE);
  }
}

TEST_F(CompositorTest, ACacheIsOpaqueOnlyWhileEveryPixelIs) {
  CElement *Page = Box(Root, 0, 0, 40, 30, 0xFF204060);
  Pass();
  RENDER_CACHE *Cache = Page->GetRenderCache();
  ASSERT_NE(Cache, nullptr);
  EXPECT_TRUE(RenderCacheIsOpaque(Cache));
  // One pixel that lets the background through, at the last place the scan looks.
  Cache->Pixels[40 * 30 - 1] = 0x80102030;
  EXPECT_TRUE(RenderCacheIsOpaque(Cache)) << "the answer is kept until the next render";
  Cache->Opacity = RENDER_CACHE_OPACITY_UNKNOWN;
  EXPECT_FALSE(RenderCacheIsOpaque(Cache));
  Page->SetBackgroundColour(0xFF204060);
  Page->Invalidate();
  Pass();
  EXPECT_TRUE(RenderCacheIsOpaque(Page->GetRenderCache())) << "the render filled every pixel";
  Page->SetBackgroundColour(0xF0204060);
  Pass();
  EXPECT_FALSE(RenderCacheIsOpaque(Page->GetRenderCache())) << "the answer follows the render";
  EXPECT_FALSE(RenderCacheIsOpaque(nullptr));
}

namespace {

/// Punches a transparent hole into its element's opaque background.
class CHoleWidget : public CWidget {
public:
  ORN_GUI_POOL_DELETE
  void Paint(SkCanvas *Canvas) override {
    SkPaint Clear;
    Clear.setXfermodeMode(SkXfermode::kClear_Mode);
    Canvas->drawRect(SkRect::MakeXYWH(25, 25, 10, 10), Clear);
  }
};

struct UNCOVER_CASE {
  const char *Name;
  void (*Uncover)(CElement *Front, CElement *Behind);
};

} // namespace

struct SOLID_CASE {
  const char *Name;
  /// Makes the element's first render, then what changes before the second.
  void (*First)(CElement *Panel);
  void (*Then)(CElement *Panel);
  BOOLEAN Solid;
};

TEST_F(CompositorTest, ACacheTakenForOneColourHoldsThatColourInEveryPixel) {
  // A cache taken for one colour is composited as a fill and its pixels are
  // never read: every pixel must be that colour, and the screen as if they were.
  const SOLID_CASE Cases[] = {
      {"translucent background", [](CElement *) {},
       [](CElement *P) { P->SetBackgroundColour(0x80FF0000); }, TRUE},
      {"opaque background over the last render", [](CElement *) {},
       [](CElement *P) { P->SetBackgroundColour(0xFF10A040); }, TRUE},
      {"scaled", [](CElement *P) { P->SetScale(0.5f); },
       [](CElement *P) { P->SetBackgroundColour(0x40FFFFFF); }, TRUE},
      {"kept content under an opaque background", [](CElement *P) { P->SetKeepContent(TRUE); },
       [](CElement *P) { P->SetBackgroundColour(0xFF0000FF); }, TRUE},
      {"image", [](CElement *) {}, [](CElement *P) { P->SetShowImage(TRUE); }, FALSE},
      {"kept content of an image under glass",
       [](CElement *P) {
         P->SetKeepContent(TRUE);
         P->SetShowImage(TRUE);
       },
       [](CElement *P) {
         P->SetShowImage(FALSE);
         P->SetBackgroundColour(0x80FF0000);
       },
       FALSE},
      {"widget", [](CElement *) {},
       [](CElement *P) {
         CHoleWidget *Hole = PoolNew<CHoleWidget>();
         P->SetWidget(Hole);
         Hole->Release();
         P->Invalidate();
       },
       FALSE},
  };
  for (const SOLID_CASE &C : Cases) {
    SCOPED_TRACE(C.Name);
    SkBitmap Image;
    Image.setConfig(SkBitmap::kARGB_8888_Config, 4, 4);
    ASSERT_TRUE(Image.allocPixels());
    for (INT32 I = 0; I < 16; ++I) {
      *Image.getAddr32(I % 4, I / 4) = 0xFF000000u | (UINT32)(I * 0x0F0B07);
    }
    CElement *Back = Box(Root, 0, 0, kWidth, kHeight, 0xFF204060);
    CElement *Panel = Box(Root, 20, 10, 60, 50, 0xC0302010);
    Panel->SetImageBitmap(&Image);
    C.First(Panel);
    Pass();
    C.Then(Panel);
    Panel->SetAlpha(200);
    Pass();
    RENDER_CACHE *Cache = Panel->GetRenderCache();
    ASSERT_NE(Cache, nullptr);
    EXPECT_EQ(Cache->Solid, C.Solid);
    if (Cache->Solid) {
      INT32 Unlike = 0;
      for (INT32 I = 0; I < Cache->Width * Cache->Height; ++I) {
        Unlike += Cache->Pixels[I] != Cache->SolidColour ? 1 : 0;
      }
      EXPECT_EQ(Unlike, 0);
    }
    // The element drawn from its pixels as they are: what must show.
    SkBitmap Expected;
    Expected.setConfig(SkBitmap::kARGB_8888_Config, 60, 50);
    ASSERT_TRUE(Expected.allocPixels());
    SkCanvas Canvas(Expected);
    Canvas.drawBitmap(Back->GetRenderCache()->Bitmap, -20, -10);
    SkPaint Paint;
    Paint.setAlpha(200);
    Canvas.drawBitmap(Cache->Bitmap, 0, 0, &Paint);
    INT32 Wrong = 0;
    for (INT32 Y = 0; Y < 50; ++Y) {
      for (INT32 X = 0; X < 60; ++X) {
        Wrong += Screen(20 + X, 10 + Y) != (*Expected.getAddr32(X, Y) & 0xFFFFFFu) ? 1 : 0;
      }
    }
    EXPECT_EQ(Wrong, 0);
    Panel->SetImageBitmap(nullptr);
    Back->SetVisible(FALSE);
    Panel->SetVisible(FALSE);
    Pass();
  }
}

TEST_F(CompositorTest, WhatAnOpaqueElementHidesIsRenderedOnlyOnceSomethingUncoversIt) {
  // A stack of pages as setup keeps them: only the front one is drawn until
  // another shows; the screen must be as if every page had been rendered.
  const UNCOVER_CASE Cases[] = {
      {"front hidden", [](CElement *Front, CElement *) { Front->SetVisible(FALSE); }},
      {"front moved away (no render asked)",
       [](CElement *Front, CElement *) { Front->SetX(kWidth - 20); }},
      {"front made translucent", [](CElement *Front, CElement *) { Front->SetAlpha(128); }},
      {"page behind brought forward", [](CElement *, CElement *Behind) { Behind->BringToFront(); }},
  };
  for (const UNCOVER_CASE &C : Cases) {
    SCOPED_TRACE(C.Name);
    CElement *Stack = Box(Root, 0, 0, kWidth, kHeight, 0);
    CElement *Behind = Box(Stack, 10, 10, 100, 80, 0xFFFF0000);
    CElement *Inside = Box(Behind, 5, 5, 20, 20, 0xFF00FF00);
    CElement *Front = Box(Stack, 0, 0, kWidth, kHeight, 0xFF0000FF);
    Pass();
    EXPECT_EQ(Behind->GetRenderCache(), nullptr) << "a page nobody sees was rendered";
    EXPECT_EQ(Inside->GetRenderCache(), nullptr);
    EXPECT_TRUE(Behind->IsDirty());
    EXPECT_EQ(Screen(50, 50), 0x0000FFu);

    C.Uncover(Front, Behind);
    // Only a repaint is asked for: the pass itself must find what now shows.
    Root->AddOwnDirtyRect();
    Pass();
    EXPECT_NE(Behind->GetRenderCache(), nullptr);
    std::vector<UINT32> Shown = ScreenPixels();
    // Every element rendered now, then the whole tree composited: what must show.
    Root->RenderToCache();
    EXPECT_EQ(PixelsUnlikeTheWholeTree(Shown), 0);
    EXPECT_NE(Screen(20, 20), 0x0000FFu) << "the page behind shows";
    Stack->SetVisible(FALSE);
    Pass();
  }
}

TEST_F(CompositorTest, AnElementTakenForOpaqueThatDrawsAHoleHidesNothing) {
  CElement *Behind = Box(Root, 0, 0, kWidth, kHeight, 0xFFFF0000);
  CElement *Front = Box(Root, 0, 0, kWidth, kHeight, 0xFF0000FF);
  CHoleWidget *Hole = PoolNew<CHoleWidget>();
  Front->SetWidget(Hole);
  Hole->Release();
  Front->Invalidate();
  Pass();
  EXPECT_NE(Behind->GetRenderCache(), nullptr);
  EXPECT_EQ(Screen(30, 30), 0xFF0000u) << "the page behind shows through the hole";
  EXPECT_EQ(Screen(10, 10), 0x0000FFu);
  EXPECT_FALSE(Compositor->coveredLeft);
}

TEST_F(CompositorTest, AnElementLeftUnderACoverStillAsksOnceForItsAreaAsARenderWould) {
  // Whoever invalidates an element counts on its area being drawn again: a
  // page root hidden by its own opaque background child is left unrendered,
  // yet its area comes once per invalidation, not at every later pass.
  CElement *Page = Box(Root, 0, 0, kWidth, kHeight, 0);
  Page->SetHasContent(TRUE);
  Box(Page, 0, 0, kWidth, kHeight, 0xFF00FF00);
  Pass();
  Compositor->dirtyCount = 0;
  Page->Invalidate();
  Compositor->OnEvent(GUI_EVENT_LAYOUT, 0);
  EXPECT_TRUE(Page->IsDirty()) << "left unrendered";
  ASSERT_EQ(Dirty().size(), 1u);
  EXPECT_TRUE(SameRect(Dirty()[0], 0, 0, kWidth, kHeight));
  Compositor->dirtyCount = 0;
  Compositor->OnEvent(GUI_EVENT_LAYOUT, 0);
  EXPECT_EQ(Compositor->dirtyCount, 0) << "asked again without a new invalidation";
  Page->Invalidate();
  Compositor->OnEvent(GUI_EVENT_LAYOUT, 0);
  EXPECT_EQ(Compositor->dirtyCount, 1);
}

namespace {

struct HIDE_CASE {
  const char *Name;
  /// Builds what is drawn on Backdrop and gives the element to hide.
  CElement *(*Build)(CElement *Backdrop);
  /// A spot only the hidden subtree drew on.
  INT32 X, Y;
};

} // namespace

TEST_F(CompositorTest, AHiddenElementLeavesNothingOfItsDrawingOnTheScreen) {
  // Hiding asks only for a render: nothing else repaints the area the element
  // was shown in, nor, for a subtree, the parts drawn past the hidden box.
  const HIDE_CASE Cases[] = {
      {"element hidden", [](CElement *B) { return Box(B, 30, 30, 40, 12, 0xFFFFFFFF); }, 50, 36},
      {"parent hidden, its child drawn past the parent's box",
       [](CElement *B) {
         CElement *Parent = Box(B, 30, 30, 20, 12, 0xFF808080);
         Box(Parent, 14, 4, 50, 14, 0xFFFFFFFF);
         return Parent;
       },
       80, 40},
      {"rotated element hidden",
       [](CElement *B) {
         CElement *Turned = Box(B, 40, 40, 50, 10, 0xFFFFFFFF);
         Turned->SetRotation(30);
         return Turned;
       },
       59, 57},
      {"element in a flattened group hidden",
       [](CElement *B) {
         CElement *Group = Box(B, 20, 20, 80, 40, 0x00000000);
         Group->SetSnapshot(TRUE);
         Box(Group, 4, 4, 20, 20, 0xFF00FF00);
         return Box(Group, 30, 10, 40, 12, 0xFFFFFFFF);
       },
       70, 36},
  };
  for (const HIDE_CASE &C : Cases) {
    SCOPED_TRACE(C.Name);
    CElement *Backdrop = Box(Root, 0, 0, kWidth, kHeight, 0xFF203040);
    CElement *Hidden = C.Build(Backdrop);
    Pass();
    ASSERT_EQ(PixelsUnlikeTheWholeTree(), 0);
    ASSERT_EQ(Screen(C.X, C.Y), 0xFFFFFFu);
    Hidden->SetVisible(FALSE);
    Pass();
    EXPECT_EQ(Screen(C.X, C.Y), 0x203040u);
    EXPECT_EQ(PixelsUnlikeTheWholeTree(), 0);
    Backdrop->SetVisible(FALSE);
    Pass();
    EXPECT_EQ(PixelsUnlikeTheWholeTree(), 0) << "the backdrop hidden";
  }
}
