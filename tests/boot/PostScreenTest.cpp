// The POST screen on the hosted Graphics Output device: the mode choice per
// mode list and EDID, blt placement and clipping, the quiet-boot scaling,
// the progress bar, the BMP capture, the boot graphics table in the board's
// ACPI tables, and the whole logo screen from the board's firmware volume.
#include "boot/post/PostScreen.h"

#include <cstring>
#include <string>
#include <vector>

#include "boot/post/PostHotkeys.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostUiOverride.h"
#include "engine/EngineEntry.h"
#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/EdidActive.h"
#include "platform/uefi/Protocol/OemBadging.h"
#include "sim/board/Acpi.h"
#include "sim/board/Board.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/support/Bmp.h"
#include "tests/support/PlatformFixture.h"

namespace {

// QuietBoot stores its settings variable under this GUID. A UEFI variable is found by name and
// GUID together, so both have to match what the code under test looks up.
const EFI_GUID kEngineSettingsGuid = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};

/// A 24-bit BMP whose pixel (x, y) is Colour(x, y) (0x00RRGGBB).
template <typename F> std::vector<uint8_t> MakeBmp(uint32_t W, uint32_t H, F Colour) {
  return support::PixelBmp((int32_t)W, (int32_t)H, 24, {},
                           [&Colour](int X, int Y) { return Colour((uint32_t)X, (uint32_t)Y); });
}

// One flat colour makes a single sampled pixel enough to tell whether the image reached a spot,
// whatever scaling was applied on the way.
std::vector<uint8_t> Solid(uint32_t W, uint32_t H, uint32_t Colour) {
  return MakeBmp(W, H, [Colour](uint32_t, uint32_t) { return Colour; });
}

class PostScreenTest : public support::PlatformTest {
protected:
  // The base fixture comes up without HII. PostLogoScreenTest, whose prompt needs the HII font,
  // installs it in its own SetUp.
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }
  // Undoes what a test may have left in the globals while the platform is still up, so the base
  // class goes last. Many tests never publish a table or allocate a bar, so these calls also have
  // to cope with nothing being there. gGop is cleared after the consoles are shut down because it
  // points at their protocol.
  void TearDown() override {
    BgrtRemove();
    PostStopKeyPoll();
    FreeAndNull(&gProgressBar);
    sim::ShutdownConsoles();
    gGop = nullptr;
    PlatformTest::TearDown();
  }

  // Brings up a graphics console with the given mode list. StartMode is an index into Modes, and
  // Native is the size the display reports through its EDID, with {0, 0} standing for no EDID.
  // gGop is set by hand because the drawing code works through that global. A failed ASSERT here
  // leaves just this helper, not the calling test.
  void Screen(std::vector<sim::GopModeSize> Modes, uint32_t StartMode,
              sim::GopModeSize Native = {1920, 1080}) {
    sim::ConsoleOptions Options;
    Options.Pointer = false;
    Options.Gop.Modes = std::move(Modes);
    Options.Gop.StartMode = StartMode;
    Options.Gop.Native = Native;
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    gGop = sim::GopProtocol();
  }

  // Index 3 of the default list is 1920 x 1080, the size that the expected coordinates of the
  // tests using this helper are worked out from.
  void FullHd() { Screen(sim::DefaultGopModes(), 3); }

  // Writes the whole settings block with every byte zero except the quiet-boot one. A later call
  // replaces the block, so a test can switch the setting midway.
  static void QuietBoot(bool Quiet) {
    std::vector<uint8_t> Settings(POST_ENGINE_SETTINGS_SIZE, 0);
    Settings[POST_QUIET_BOOT_BYTE] = Quiet ? POST_QUIET_BOOT_LOGO : 0;
    ASSERT_EQ(sim::PutVariable(u"ORNHLXSetup", kEngineSettingsGuid, 7, Settings), EFI_SUCCESS);
  }

  // The prompt is controlled by a separate variable from quiet boot, so a test has to set both to
  // choose the full combination.
  static void Prompt(bool Shown) {
    std::vector<uint8_t> Control(POST_BOARD_ITEM_CONTROL_SIZE, 0);
    Control[POST_PROMPT_ENABLE_BYTE] = Shown ? 1 : 0;
    ASSERT_EQ(sim::PutVariable(u"SIBoardItemControl", gOrnBoardItemControlGuid, 7, Control),
              EFI_SUCCESS);
  }

  // An empty log fails the test but still returns a zeroed call, because back() on an empty vector
  // is undefined behaviour.
  static sim::BltCall LastBlt() {
    EXPECT_FALSE(sim::BltLog().empty());
    return sim::BltLog().empty() ? sim::BltCall{} : sim::BltLog().back();
  }

  static uint32_t Mode() { return sim::GopProtocol()->Mode->Mode; }
};

// Expected is an index into Modes, which is also the mode number the device reports.
struct NearestCase {
  const char *What;
  std::vector<sim::GopModeSize> Modes;
  UINTN Width, Height;
  uint32_t Expected;
};

TEST_F(PostScreenTest, NearestModeByModeList) {
  // The distance is the sum of the width and height differences. For 1152 x 864 against 1024 x 768
  // that is 128 + 96 = 224. In the tie, 1000 x 700 and 1100 x 800 are both 50 + 50 = 100 away from
  // 1050 x 750, and index 1 wins. For 320 x 200, 800 x 600 is 880 away and 1024 x 768 is 1272
  // away.
  const NearestCase Cases[] = {
      // Distances 616, 224, 288.
      {"closest wins", {{800, 600}, {1024, 768}, {1280, 1024}}, 1152, 864, 1},
      {"the later of equal distances", {{1000, 700}, {1100, 800}, {640, 480}}, 1050, 750, 1},
      {"an exact size", {{800, 600}, {1024, 768}, {1920, 1080}}, 1920, 1080, 2},
      {"smaller than every mode", {{1024, 768}, {800, 600}}, 320, 200, 1},
  };
  for (const NearestCase &C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case needs a new device, since the mode list is fixed when the consoles are installed.
    // The start mode is 0 and no case expects 0, so a call that changed nothing would fail.
    sim::ShutdownConsoles();
    Screen(C.Modes, 0);
    EXPECT_EQ(GfxSetNearestMode(C.Width, C.Height), EFI_SUCCESS);
    EXPECT_EQ(Mode(), C.Expected);
  }
  gGop = nullptr;
  EXPECT_EQ(GfxSetNearestMode(800, 600), EFI_UNSUPPORTED);
}

TEST_F(PostScreenTest, QuietBootModeFollowsTheDisplaysNativeSize) {
  struct Case {
    const char *What;
    std::vector<sim::GopModeSize> Modes;
    sim::GopModeSize Native;
    uint32_t Expected;
  };
  // The order matters: 1280 x 720 stands after the larger 1920 x 1080, so expecting index 5 shows
  // that the last match of the aspect ratio wins, not the biggest. 1366 x 1000 has a ratio of
  // 1.366, which none of these modes shares, so that case falls through to 1024 x 768.
  const std::vector<sim::GopModeSize> Modes = {{800, 600},  {1024, 768},  {1280, 1024},
                                               {1600, 900}, {1920, 1080}, {1280, 720}};
  const Case Cases[] = {
      {"the native mode", Modes, {1280, 1024}, 2},
      // 1600 x 900, 1920 x 1080 and 1280 x 720 are all 16:9: the last one wins.
      {"same aspect ratio", Modes, {2560, 1440}, 5},
      {"neither: 1024 x 768", Modes, {1366, 1000}, 1},
      {"no EDID: 1024 x 768", Modes, {0, 0}, 1},
  };
  QuietBoot(true);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    sim::ShutdownConsoles();
    Screen(C.Modes, 0, C.Native);
    EXPECT_EQ(PostSetQuietBootMode(), EFI_SUCCESS);
    EXPECT_EQ(Mode(), C.Expected);
  }
}

// Starts in mode 0 with 1920 x 1080 both native and available as mode 2. Staying at 0 therefore
// means the setting was honoured, and landing on 1 means the native size was passed over for the
// 1024 x 768 fallback.
TEST_F(PostScreenTest, QuietBootModeWithoutTheNativeBitOrQuietBoot) {
  Screen({{800, 600}, {1024, 768}, {1920, 1080}}, 0, {1920, 1080});
  QuietBoot(false);
  EXPECT_EQ(PostSetQuietBootMode(), EFI_SUCCESS);
  EXPECT_EQ(Mode(), 0u) << "no quiet boot: the mode stays";
  QuietBoot(true);
  EFI_EDID_ACTIVE_PROTOCOL *Edid = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(sim::GopHandle(), &gEfiEdidActiveProtocolGuid,
                               reinterpret_cast<VOID **>(&Edid)),
            EFI_SUCCESS);
  // Byte 0x18 of an EDID block holds the feature flags, and bit 1 says that the preferred timing
  // is the native format. The EDID is edited in place through the protocol's pointer, so the next
  // call reads the changed byte.
  Edid->Edid[0x18] &= static_cast<UINT8>(~0x02);
  EXPECT_EQ(PostSetQuietBootMode(), EFI_SUCCESS);
  EXPECT_EQ(Mode(), 1u) << "the preferred timing is not the native format";
}

// X and Y are the offsets passed in, signed because a blt may start off the screen. Left and Top
// are where the blt must land.
struct PlaceCase {
  UINTN Placement;
  INTN X, Y;
  UINTN Left, Top;
};

// 100 x 50 on 1920 x 1080, offsets 10 and 20.
TEST_F(PostScreenTest, BltPlacement) {
  FullHd();
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(100 * 50);
  // Offsets count inwards from the edge a placement names: right is 1920 - 100 - 10 = 1810 and
  // bottom is 1080 - 50 - 20 = 1010. A centred axis ignores its offset, giving (1920 - 100) / 2 =
  // 910 and (1080 - 50) / 2 = 515. The unknown placement 42 uses the offsets as plain coordinates,
  // as the custom one does.
  const PlaceCase Cases[] = {
      {POST_PLACE_LEFT_TOP, 10, 20, 10, 20},
      {POST_PLACE_CENTER_TOP, 10, 20, 910, 20},
      {POST_PLACE_RIGHT_TOP, 10, 20, 1810, 20},
      {POST_PLACE_CENTER_RIGHT, 10, 20, 1810, 515},
      {POST_PLACE_RIGHT_BOTTOM, 10, 20, 1810, 1010},
      {POST_PLACE_CENTER_BOTTOM, 10, 20, 910, 1010},
      {POST_PLACE_LEFT_BOTTOM, 10, 20, 10, 1010},
      {POST_PLACE_CENTER_LEFT, 10, 20, 10, 515},
      // Small: at 38.2 % of the height, 412 - 25.
      {POST_PLACE_CENTER, 10, 20, 910, 387},
      {POST_PLACE_CUSTOM, 10, 20, 10, 20},
      {42, 30, 40, 30, 40},
  };
  for (const PlaceCase &C : Cases) {
    SCOPED_TRACE(C.Placement);
    EXPECT_EQ(GfxDrawBlt(Pixels.data(), C.Placement, 100, 50, C.X, C.Y, 100), EFI_SUCCESS);
    sim::BltCall Call = LastBlt();
    EXPECT_EQ(Call.Operation, EfiBltBufferToVideo);
    EXPECT_EQ(Call.DestinationX, C.Left);
    EXPECT_EQ(Call.DestinationY, C.Top);
    EXPECT_EQ(Call.Width, 100u);
    EXPECT_EQ(Call.Height, 50u);
    // Delta is the length of a source row in bytes: 100 pixels of 4 bytes each.
    EXPECT_EQ(Call.Delta, 400u);
  }
  // A large image is centred in the middle.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Large(1000 * 500);
  // Here the top is (1080 - 500) / 2 = 290. The 38.2 % rule for small images would have given 412
  // - 250 = 162, so the result tells the two rules apart.
  EXPECT_EQ(GfxDrawBlt(Large.data(), POST_PLACE_CENTER, 1000, 500, 0, 0, 1000), EFI_SUCCESS);
  EXPECT_EQ(LastBlt().DestinationX, 460u);
  EXPECT_EQ(LastBlt().DestinationY, 290u);
}

TEST_F(PostScreenTest, BltClipsAtEveryEdgeAndGrowsTheDirtyRectangle) {
  Screen({{800, 600}}, 0);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(100 * 50);
  // Mode 1 asks for a new dirty rectangle. The first draw sets the rectangle and moves the mode to
  // 2, after which further draws extend it.
  gDirtyRectMode = 1;
  // Right and bottom: only what fits is drawn.
  EXPECT_EQ(GfxDrawBlt(Pixels.data(), POST_PLACE_LEFT_TOP, 100, 50, 750, 580, 100), EFI_SUCCESS);
  sim::BltCall Call = LastBlt();
  // From (750, 580) on an 800 x 600 screen there is room for 800 - 750 = 50 columns and 600 - 580
  // = 20 rows.
  EXPECT_EQ(Call.Width, 50u);
  EXPECT_EQ(Call.Height, 20u);
  EXPECT_EQ(gDirtyRect.Left, 750u);
  EXPECT_EQ(gDirtyRect.Bottom, 600u);
  EXPECT_EQ(gDirtyRectMode, 2);
  // Left and top: the source is entered by the same amount.
  EXPECT_EQ(GfxDrawBlt(Pixels.data(), POST_PLACE_LEFT_TOP, 100, 50, -30, -10, 100), EFI_SUCCESS);
  Call = LastBlt();
  // A start of (-30, -10) skips 30 source columns and 10 rows, which leaves 70 x 40 to draw at the
  // origin.
  EXPECT_EQ(Call.SourceX, 30u);
  EXPECT_EQ(Call.SourceY, 10u);
  EXPECT_EQ(Call.DestinationX, 0u);
  EXPECT_EQ(Call.DestinationY, 0u);
  EXPECT_EQ(Call.Width, 70u);
  EXPECT_EQ(Call.Height, 40u);
  // The rectangle is the union of both clipped draws: (750, 580) to (800, 600) joined with (0, 0)
  // to (70, 40) spans the whole screen, although most of it was not drawn on.
  EXPECT_EQ(gDirtyRect.Left, 0u);
  EXPECT_EQ(gDirtyRect.Top, 0u);
  EXPECT_EQ(gDirtyRect.Right, 800u);
  EXPECT_EQ(gDirtyRect.Bottom, 600u);
  // Entirely off the screen: nothing is drawn.
  size_t Calls = sim::BltLog().size();
  EXPECT_EQ(GfxDrawBlt(Pixels.data(), POST_PLACE_LEFT_TOP, 100, 50, 900, 0, 100), EFI_SUCCESS);
  // A draw that is clipped away completely still counts as a success, so the log size is what
  // shows that no blt was issued.
  EXPECT_EQ(sim::BltLog().size(), Calls);
  gDirtyRectMode = 0;
  gGop = nullptr;
  EXPECT_EQ(GfxDrawBlt(Pixels.data(), 0, 100, 50, 0, 0, 100), EFI_UNSUPPORTED);
}

// 200 x 100 on 1920 x 1080: the box is 768 x 432; 200 x 432 is not below
// 100 x 768, so the height is 1920 x 100 x 4 / 10 / 200 = 384 and the width
// 768, at the top 1080 x 382 / 1000 - 192 = 220.
TEST_F(PostScreenTest, QuietBootLogoIsScaledToTouchTheBox) {
  FullHd();
  std::vector<uint8_t> Logo = Solid(200, 100, 0x3366CC);
  gQuietBootMode = TRUE;
  gDirtyRectMode = 1;
  UINTN W = 0, H = 0;
  EXPECT_EQ(GfxDrawImage(Logo.data(), Logo.size(), POST_PLACE_CENTER_TOP, 0, 0, TRUE, &W, &H),
            EFI_SUCCESS);
  // The sizes handed back are those of the decoded image, not the 768 x 384 that is drawn.
  EXPECT_EQ(W, 200u);
  EXPECT_EQ(H, 100u);
  sim::BltCall Call = LastBlt();
  EXPECT_EQ(Call.Width, 768u);
  EXPECT_EQ(Call.Height, 384u);
  // The scaled width is what gets centred: (1920 - 768) / 2 = 576.
  EXPECT_EQ(Call.DestinationX, 576u);
  EXPECT_EQ(Call.DestinationY, 220u);
  EXPECT_EQ(sim::FramePixel(576 + 384, 220 + 192), 0x3366CCu);
  EXPECT_EQ(gPostScreenWidth, 1920u);
  EXPECT_EQ(gPostScreenHeight, 1080u);
  // Both globals outlive the test and the fixture's TearDown does not reset them, so they are put
  // back here.
  gDirtyRectMode = 0;
  gQuietBootMode = FALSE;
}

// The sixth argument permits a mode change. Without it an image that does not fit is skipped and
// the call still succeeds. With it, the sums of differences to 1000 x 700 are 300, 92 and 604, so
// mode 1 (1024 x 768) is taken and the image then fits.
TEST_F(PostScreenTest, ImageLargerThanTheScreen) {
  Screen({{800, 600}, {1024, 768}, {1280, 1024}}, 0);
  std::vector<uint8_t> Big = Solid(1000, 700, 0x00FF00);
  size_t Calls = sim::BltLog().size();
  EXPECT_EQ(GfxDrawImage(Big.data(), Big.size(), POST_PLACE_CENTER, 0, 0, FALSE, nullptr, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(sim::BltLog().size(), Calls) << "not drawn without a mode change";
  EXPECT_EQ(Mode(), 0u);
  EXPECT_EQ(GfxDrawImage(Big.data(), Big.size(), POST_PLACE_CENTER, 0, 0, TRUE, nullptr, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Mode(), 1u) << "the nearest mode to 1000 x 700";
  EXPECT_EQ(sim::FramePixel(512, 384), 0x00FF00u);
  const UINT8 NotAnImage[] = {'G', 'I', 'F', '8'};
  EXPECT_EQ(GfxDrawImage(NotAnImage, sizeof(NotAnImage), 0, 0, 0, FALSE, nullptr, nullptr),
            EFI_UNSUPPORTED);
  // Has the BMP signature but is far too short for a BMP header, whereas the bytes before it fail
  // on the signature itself.
  const UINT8 BadBmp[] = {'B', 'M', 0, 0};
  EXPECT_EQ(GfxDrawImage(BadBmp, sizeof(BadBmp), 0, 0, 0, FALSE, nullptr, nullptr),
            EFI_UNSUPPORTED);
}

// The bound comes from the largest mode, not the current one: twice its width
// and height. An image past it is refused before anything is allocated; one
// at it still decodes, and the quiet-boot scaling draws it into its box.
TEST_F(PostScreenTest, ImagesPastTwiceTheLargestModeAreRefusedBeforeDecoding) {
  // Asked before any console exists, while gGop is still null.
  EXPECT_EQ(GfxImagePixelLimit(), 0u) << "no screen, nothing to draw on";
  Screen({{64, 48}, {160, 120}}, 0);
  // The current mode is 64 x 48, yet the limit comes from 160 x 120: twice each side gives 320 x
  // 240 = 76800 pixels. One more column makes 77040, which is over it.
  EXPECT_EQ(GfxImagePixelLimit(), 320u * 240);
  std::vector<uint8_t> AtTheBound = Solid(320, 240, 0x0000FF);
  std::vector<uint8_t> PastIt = Solid(321, 240, 0x0000FF);
  // Arms an allocation failure around the refused call. Getting EFI_UNSUPPORTED all the same shows
  // that the size was checked before memory was asked for. It has to be disarmed again before the
  // next image, which does need memory.
  sim::FailAllocation(1);
  EXPECT_EQ(
      GfxDrawImage(PastIt.data(), PastIt.size(), POST_PLACE_CENTER, 0, 0, TRUE, nullptr, nullptr),
      EFI_UNSUPPORTED);
  sim::FailAllocation(0);
  EXPECT_EQ(Mode(), 0u) << "refused before any mode change";
  // With quiet boot on, the image is shrunk to four tenths of the screen, about 25 x 19 here. That
  // is why it can be drawn in the 64 x 48 mode although mode changes are not permitted in this
  // call.
  gQuietBootMode = TRUE;
  gDirtyRectMode = 1;
  UINTN W = 0, H = 0;
  EXPECT_EQ(
      GfxDrawImage(AtTheBound.data(), AtTheBound.size(), POST_PLACE_CENTER, 0, 0, FALSE, &W, &H),
      EFI_SUCCESS);
  EXPECT_EQ(W, 320u);
  EXPECT_EQ(sim::FramePixel(32, 24), 0x0000FFu) << "scaled into the box";
  gDirtyRectMode = 0;
  gQuietBootMode = FALSE;
}

TEST_F(PostScreenTest, BilinearScaleOfTwoPixels) {
  // Black and white side by side, scaled to 4 x 1: steps of 128 / 256.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Source[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Out[4] = {};
  Out[3].Reserved = 0x5A;
  // The sample positions are 0, 128, 256 and 384 in units of 1/256 pixel. At 128 the two pixels
  // mix half and half, and 127.5 is cut to 127. At 256 the second pixel is met exactly. At 384
  // there is no right neighbour, so the second pixel is used for both sides.
  GfxScaleBitmap(Source, 2, 1, Out, 4, 1);
  EXPECT_EQ(Out[0].Blue, 0);
  EXPECT_EQ(Out[1].Blue, 127);
  EXPECT_EQ(Out[2].Blue, 255);
  EXPECT_EQ(Out[3].Blue, 255) << "the last column repeats";
  EXPECT_EQ(Out[3].Reserved, 0x5A) << "the fourth byte is not written";
}

TEST_F(PostScreenTest, ProgressBarStepsUntilFull) {
  Screen({{800, 600}}, 0);
  // The bar keeps pointers to these three colours and is freed in TearDown, after the test body
  // has returned, so they are static rather than locals.
  static EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background = {0x10, 0x10, 0x10, 0};
  static EFI_GRAPHICS_OUTPUT_BLT_PIXEL Frame = {0xC0, 0xC0, 0xC0, 0};
  static EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fill = {0xFF, 0x00, 0x00, 0};
  // Taken from the pool because TearDown releases it with FreeAndNull.
  gProgressBar = static_cast<POST_PROGRESS_BAR *>(MemAllocZeroed(sizeof(POST_PROGRESS_BAR)));
  ASSERT_NE(gProgressBar, nullptr);
  *gProgressBar = {100, 200, 100, 10, &Background, &Frame, &Fill, 25, 0, 0, 1};
  gLogoShown = TRUE;

  GfxDrawProgressBar();
  EXPECT_EQ(gProgressBar->Position, 25u) << "the position moves while not drawable";
  EXPECT_EQ(sim::FramePixel(150, 205), 0u) << "nothing drawn before the logo";
  gProgressBar->Drawable = 1;
  // The call above already moved the position to 25, so it is reset for the loop to count from
  // zero.
  gProgressBar->Position = 0;
  // Blt pixels are stored blue first while FramePixel returns 0x00RRGGBB, so the fill {0xFF, 0x00,
  // 0x00} reads back as 0x0000FF.
  const uint32_t FillRgb = 0x0000FF, BackgroundRgb = 0x101010, FrameRgb = 0xC0C0C0;
  for (UINTN Step = 1; Step <= 4; Step++) {
    SCOPED_TRACE(Step);
    GfxDrawProgressBar();
    EXPECT_EQ(gProgressBar->Position, Step * 25);
    // After step 1 the fill ends at 125, so 122 must be filled and 126 must still be background.
    // Sampling 3 pixels inside the end keeps clear of the frame at 199 on the last step, where the
    // sample is at 197.
    EXPECT_EQ(sim::FramePixel(100 + Step * 25 - 3, 205), FillRgb);
    // At step 4 the sample would fall at 201, which is outside the bar.
    if (Step < 4) {
      EXPECT_EQ(sim::FramePixel(100 + Step * 25 + 1, 205), BackgroundRgb);
    }
    EXPECT_EQ(sim::FramePixel(150, 200), FrameRgb);
    EXPECT_EQ(sim::FramePixel(150, 209), FrameRgb);
    EXPECT_EQ(sim::FramePixel(100, 205), FrameRgb);
    EXPECT_EQ(sim::FramePixel(199, 205), FrameRgb);
    EXPECT_EQ(sim::FramePixel(200, 205), 0u) << "nothing right of the bar";
  }
  // The fifth step takes the position to 125, past the width of 100. The position keeps counting,
  // but no blt may follow.
  size_t Calls = sim::BltLog().size();
  GfxDrawProgressBar();
  EXPECT_EQ(gProgressBar->Position, 125u);
  EXPECT_EQ(sim::BltLog().size(), Calls) << "past the width: not drawn";
  gLogoShown = FALSE;
  gProgressBar->Position = 0;
  GfxDrawProgressBar();
  EXPECT_EQ(sim::BltLog().size(), Calls) << "no fills without the logo";
}

// Copies the bytes instead of casting the pointer, because BMP fields lie at offsets such as 2
// that are not aligned for a 32-bit read. The value comes out right on a little-endian host.
uint32_t Le32(const uint8_t *P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}

TEST_F(PostScreenTest, CaptureIsABottomUpTwentyFourBitBmp) {
  Screen({{800, 600}}, 0);
  std::vector<uint8_t> Pattern =
      MakeBmp(5, 3, [](uint32_t X, uint32_t Y) { return (X * 40) << 16 | (Y * 80) << 8 | 7; });
  // The capture covers the dirty rectangle, so tracking is switched on for just this one draw and
  // off afterwards. The rectangle is then exactly the 5 x 3 pattern at (30, 40).
  gDirtyRectMode = 1;
  ASSERT_EQ(GfxDrawImage(Pattern.data(), Pattern.size(), POST_PLACE_LEFT_TOP, 30, 40, FALSE,
                         nullptr, nullptr),
            EFI_SUCCESS);
  gDirtyRectMode = 0;
  auto *Bmp = static_cast<uint8_t *>(GfxCaptureBmp());
  ASSERT_NE(Bmp, nullptr);
  const uint32_t Row = 16; // 15 pixel bytes padded to 16
  EXPECT_EQ(Bmp[0], 'B');
  EXPECT_EQ(Bmp[1], 'M');
  // The file size is 54 + 48 = 102: a 14-byte file header, a 40-byte info header and three padded
  // rows.
  EXPECT_EQ(Le32(Bmp + 2), 54 + Row * 3);
  EXPECT_EQ(Le32(Bmp + 10), 54u);
  EXPECT_EQ(Le32(Bmp + 14), 40u);
  EXPECT_EQ(Le32(Bmp + 18), 5u);
  // A positive height in a BMP header means that the rows run from the bottom up, which the pixel
  // loop below relies on.
  EXPECT_EQ(Le32(Bmp + 22), 3u);
  EXPECT_EQ(Bmp[26] | Bmp[27] << 8, 1);
  EXPECT_EQ(Bmp[28] | Bmp[29] << 8, 24);
  EXPECT_EQ(Le32(Bmp + 30), 0u);
  EXPECT_EQ(Le32(Bmp + 34), Row * 3);
  // The file's first row is the screen's bottom row (y = 2).
  for (uint32_t FileRow = 0; FileRow < 3; FileRow++) {
    for (uint32_t X = 0; X < 5; X++) {
      const uint8_t *P = Bmp + 54 + FileRow * Row + X * 3;
      uint32_t Y = 2 - FileRow;
      // BMP pixels are stored as blue, green, red. The pattern has blue fixed, green following Y
      // and red following X, so swapped channels or flipped rows would both show.
      EXPECT_EQ(P[0], 7);
      EXPECT_EQ(P[1], Y * 80);
      EXPECT_EQ(P[2], X * 40);
    }
    EXPECT_EQ(Bmp[54 + FileRow * Row + 15], 0) << "pad byte";
  }
  // The capture is a pool buffer that belongs to the caller, so it is freed before the pointer is
  // used for the next one.
  FreeAndNull(&Bmp);

  // One pixel wide: each row is 3 bytes and a pad byte.
  gDirtyRect = {10, 10, 11, 13};
  Bmp = static_cast<uint8_t *>(GfxCaptureBmp());
  ASSERT_NE(Bmp, nullptr);
  // Right and bottom are exclusive, so the rectangle is 1 x 3 pixels: three rows of 4 bytes make
  // 12, and 54 + 12 = 66 for the file.
  EXPECT_EQ(Le32(Bmp + 34), 12u);
  EXPECT_EQ(Le32(Bmp + 2), 66u);
  FreeAndNull(&Bmp);
  gDirtyRect = {0, 0, 0, 0};
  EXPECT_EQ(GfxCaptureBmp(), nullptr) << "nothing drawn";
}

class BgrtTest : public PostScreenTest {
protected:
  void SetUp() override {
    PostScreenTest::SetUp();
    ASSERT_EQ(sim::InstallAcpiTables(), EFI_SUCCESS);
  }
  // Looks the table up by signature among those the simulated firmware has published, and returns
  // null when there is none. Callers look it up afresh after each change, since a reinstalled
  // table may be at another address.
  static const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *Published() {
    return reinterpret_cast<const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *>(
        sim::FindAcpiTable(EFI_ACPI_BGRT_SIGNATURE));
  }
};

TEST_F(BgrtTest, TableLayout) {
  EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *Table = nullptr;
  UINTN Size = 0;
  // Four bytes will do as an image because the table records just the address, checked below at
  // offset 40.
  UINT8 Image[4];
  ASSERT_EQ(BgrtBuild(&Table, &Size, Image, 300, 400, TRUE), EFI_SUCCESS);
  // The common ACPI header takes 36 bytes and the fields of this table another 20.
  ASSERT_EQ(Size, 56u);
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Table);
  EXPECT_EQ(std::memcmp(Bytes, "BGRT", 4), 0);
  EXPECT_EQ(Le32(Bytes + 4), 56u);
  EXPECT_EQ(Bytes[8], 1);
  EXPECT_EQ(std::memcmp(Bytes + 10, "ZAMBRO", 6), 0);
  // The OEM table ID is a fixed field of 8 bytes: six characters and the two zeros that pad it.
  EXPECT_EQ(std::memcmp(Bytes + 16, "O R N \0\0", 8), 0);
  EXPECT_EQ(Le32(Bytes + 24), 0x01072009u);
  EXPECT_EQ(std::memcmp(Bytes + 28, "ORN ", 4), 0);
  EXPECT_EQ(Le32(Bytes + 32), 0x00010013u);
  EXPECT_EQ(Bytes[36] | Bytes[37] << 8, 1);
  EXPECT_EQ(Bytes[38], 1) << "displayed";
  EXPECT_EQ(Bytes[39], 0) << "bitmap";
  uint64_t Address;
  std::memcpy(&Address, Bytes + 40, 8);
  EXPECT_EQ(Address, reinterpret_cast<uint64_t>(Image));
  EXPECT_EQ(Le32(Bytes + 48), 300u);
  EXPECT_EQ(Le32(Bytes + 52), 400u);
  EXPECT_TRUE(sim::AcpiChecksumValid(&Table->Header));
  FreeAndNull(&Table);
  EXPECT_EQ(BgrtBuild(nullptr, &Size, Image, 0, 0, TRUE), EFI_INVALID_PARAMETER);
}

TEST_F(BgrtTest, StatusIsClearedOnceAndTheTableReinstalled) {
  VOID *Image = MemAllocZeroed(16);
  ASSERT_EQ(BgrtInstall(Image, 5, 6, TRUE), EFI_SUCCESS);
  ASSERT_NE(Published(), nullptr);
  EXPECT_EQ(Published()->Status, EFI_ACPI_BGRT_STATUS_DISPLAYED);
  UINTN FirstKey = gBgrtTableKey;
  auto *Ours = static_cast<EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *>(gBgrtTable);
  UINT8 Checksum = Ours->Header.Checksum;

  BgrtUpdateStatus();
  // Clearing the status from 1 to 0 lowers the byte sum by one, so the checksum has to rise by one
  // to keep the sum at zero modulo 256. The cast lets 255 wrap to 0.
  EXPECT_EQ(Ours->Header.Checksum, static_cast<UINT8>(Checksum + 1));
  EXPECT_NE(gBgrtTableKey, FirstKey) << "installed again under a new key";
  ASSERT_NE(Published(), nullptr);
  EXPECT_EQ(Published()->Status, 0);
  EXPECT_TRUE(sim::AcpiChecksumValid(&Published()->Header));
  // One table in total means that the old copy was removed and not left beside the new one.
  EXPECT_EQ(sim::AcpiTables().size(), 1u);

  UINTN SecondKey = gBgrtTableKey;
  BgrtUpdateStatus();
  EXPECT_EQ(Ours->Header.Checksum, static_cast<UINT8>(Checksum + 1)) << "only the first time";
  EXPECT_EQ(gBgrtTableKey, SecondKey);

  BgrtRemove();
  EXPECT_EQ(gBgrtTable, nullptr);
  EXPECT_EQ(Published(), nullptr);
}

TEST_F(BgrtTest, WithoutTheAcpiTableProtocolNothingIsKept) {
  // Restarting the core drops the ACPI protocol that SetUp installed. The platform library has to
  // be initialised again because its service pointers still refer to the old core.
  sim::CoreShutdown();
  sim::CoreInit();
  ASSERT_EQ(PlatformLibInit(nullptr, sim::SystemTable()), EFI_SUCCESS);
  UINT8 Image[4];
  EXPECT_EQ(BgrtInstall(Image, 0, 0, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(gBgrtTable, nullptr);
  // Both calls must cope with no table having been built; the test passes by getting through them.
  BgrtUpdateStatus();
  BgrtRemove();
}

TEST_F(BgrtTest, RsdpPointsAtTheXsdt) {
  auto *Rsdp = static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(nullptr);
  // The firmware's configuration table maps GUIDs to vendor tables, and the ACPI 2.0 entry leads
  // to the RSDP.
  for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
    if (std::memcmp(&St->ConfigurationTable[I].VendorGuid, &gEfiAcpi20TableGuid,
                    sizeof(EFI_GUID)) == 0) {
      Rsdp = static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(
          St->ConfigurationTable[I].VendorTable);
    }
  }
  ASSERT_NE(Rsdp, nullptr);
  EXPECT_EQ(Rsdp->Signature, EFI_ACPI_RSDP_SIGNATURE);
  EXPECT_EQ(Rsdp->Revision, 2);
  VOID *Image = MemAllocZeroed(16);
  ASSERT_EQ(BgrtInstall(Image, 0, 0, TRUE), EFI_SUCCESS);
  auto *Xsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(Rsdp->XsdtAddress);
  EXPECT_EQ(Xsdt->Signature, EFI_ACPI_XSDT_SIGNATURE);
  // The 36-byte header is followed by one 8-byte address, that of the table just installed.
  EXPECT_EQ(Xsdt->Length, 36u + 8u);
  EXPECT_TRUE(sim::AcpiChecksumValid(Xsdt));
  // Summing the whole structure covers the extended checksum of revision 2, which spans every byte
  // of the RSDP.
  uint8_t Sum = 0;
  for (size_t I = 0; I < sizeof(*Rsdp); I++) {
    Sum = static_cast<uint8_t>(Sum + reinterpret_cast<const uint8_t *>(Rsdp)[I]);
  }
  EXPECT_EQ(Sum, 0);
}

// The board's volume with its logo, badges and text-view logo; its ACPI tables
// and badging protocol; quiet boot set in the engine settings.
class PostLogoScreenTest : public BgrtTest {
protected:
  // The volume is installed before the badging protocol because the latter takes the volume's
  // handle.
  void SetUp() override {
    BgrtTest::SetUp();
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS); // the prompt is drawn through the HII font
    EFI_HANDLE Volume = nullptr;
    ASSERT_EQ(
        sim::InstallFirmwareVolumeFile(sim::BoardFirmwareVolumePath(), &sim::kBoardFvGuid, &Volume),
        EFI_SUCCESS);
    ASSERT_EQ(sim::InstallOemBadging(Volume, sim::DefaultBoardBadges()), EFI_SUCCESS);
    FullHd();
  }
};

TEST_F(PostLogoScreenTest, QuietBootDrawsLogoAndBadgesAndPublishesTheBgrt) {
  QuietBoot(true);
  Prompt(true);
  gLogoShown = TRUE;
  EXPECT_EQ(PostDrawLogoScreen(), EFI_SUCCESS);
  EXPECT_TRUE(gQuietBootMode);
  EXPECT_EQ(gDirtyRectMode, 0);
  EXPECT_EQ(gPostScreenWidth, 1920u);
  EXPECT_EQ(gPostScreenHeight, 1080u);

  // The 440 x 160 logo grows to 768 x 279, centred at 38.2 % of the height.
  uint32_t Lit = 0;
  // Looks at every fourth pixel both ways, 192 x 70 = 13440 samples. The limit of 1000 leaves room
  // for the dark parts of the logo. The 279 rows come from 1920 x 160 x 4 / 10 / 440, and the top
  // from 412 - 139 = 273.
  for (uint32_t X = 576; X < 576 + 768; X += 4) {
    for (uint32_t Y = 412 - 139; Y < 412 + 139; Y += 4) {
      Lit += sim::FramePixel(X, Y) != 0;
    }
  }
  EXPECT_GT(Lit, 1000u) << "the logo is on the screen";
  // The badges: 96 x 48, 40 pixels in from the bottom corners.
  EXPECT_NE(sim::FramePixel(1920 - 40 - 48, 1080 - 40 - 24), 0u);
  EXPECT_NE(sim::FramePixel(40 + 48, 1080 - 40 - 24), 0u);

  const EFI_ACPI_BOOT_GRAPHICS_RESOURCE_TABLE *Bgrt = Published();
  ASSERT_NE(Bgrt, nullptr);
  EXPECT_EQ(Bgrt->Status, EFI_ACPI_BGRT_STATUS_DISPLAYED) << "the logo is displayed";
  EXPECT_TRUE(sim::AcpiChecksumValid(&Bgrt->Header));
  // The image is the capture of everything drawn: logo and badges.
  EXPECT_EQ(Bgrt->ImageOffsetX, 40u);
  // The captured area is the union of the draws: the left edge comes from the left badge at 40 and
  // the top from the logo at 273. The right badge ends at 1880 and the badges' bottom is 1040,
  // which gives 1840 x 767.
  EXPECT_EQ(Bgrt->ImageOffsetY, 273u);
  const auto *Bmp = reinterpret_cast<const uint8_t *>(Bgrt->ImageAddress);
  ASSERT_NE(Bmp, nullptr);
  ASSERT_EQ(Bmp[0], 'B');
  const uint32_t W = Le32(Bmp + 18), H = Le32(Bmp + 22);
  EXPECT_EQ(W, 1840u);
  EXPECT_EQ(H, 1080u - 40 - 273);
  // Rounds a row up to a multiple of 4 bytes. Here 1840 x 3 = 5520 already is one.
  const uint32_t Row = (W * 3 + 3) & ~3u;
  for (uint32_t Y : {0u, H / 2, H - 1}) {
    for (uint32_t X : {0u, W / 3, W / 2, W - 1}) {
      // Y counts from the top of the screen and the file starts with the bottom row, hence H - 1 -
      // Y. Screen row 0 of the area is the last row in the file.
      const uint8_t *P = Bmp + 54 + (H - 1 - Y) * Row + X * 3;
      uint32_t Screen = sim::FramePixel(40 + X, 273 + Y);
      EXPECT_EQ(static_cast<uint32_t>(P[2] << 16 | P[1] << 8 | P[0]), Screen) << X << "," << Y;
    }
  }
  std::string Error;
  EXPECT_TRUE(sim::SaveScreenshot(std::string(ORN_BINARY_DIR) + "/post-logo-screen.png", &Error))
      << Error;
}

TEST_F(PostLogoScreenTest, ThePromptIsDrawnAboveTheBottom) {
  QuietBoot(true);
  Prompt(true);
  gLogoShown = TRUE;
  EXPECT_EQ(PostDrawLogoScreen(), EFI_SUCCESS);
  // 19 pixels high, 60 above the bottom: rows 1001-1019, grey on black.
  uint32_t Grey = 0;
  // The rows follow from 1080 - 60 - 19 = 1001. The columns are the middle 600 of the screen,
  // between the two corner badges, so the grey counted is that of the text.
  for (uint32_t Y = 1001; Y < 1020; Y++) {
    for (uint32_t X = 660; X < 1260; X++) {
      Grey += sim::FramePixel(X, Y) == 0x989898u;
    }
  }
  EXPECT_GT(Grey, 200u) << "the prompt's text is on the screen";
}

TEST_F(PostLogoScreenTest, WithoutQuietBootTheLogoIsCentredAndNoTableIsPublished) {
  QuietBoot(false);
  Prompt(false);
  gLogoShown = TRUE;
  EXPECT_EQ(PostDrawLogoScreen(), EFI_SUCCESS);
  EXPECT_FALSE(gQuietBootMode);
  EXPECT_EQ(Published(), nullptr);
  // Unscaled 440 x 160, small: at (740, 412 - 80).
  EXPECT_NE(sim::FramePixel(740 + 125, 332 + 80), 0u) << "the ring of the mark";
  // Just left of the unscaled logo. Scaled for quiet boot, the logo would begin at 576 and reach
  // across this spot.
  EXPECT_EQ(sim::FramePixel(740 - 2, 332 + 80), 0u);
  // Row 1010 runs through the middle of the rows the prompt would occupy, 1001 to 1019.
  for (uint32_t X = 660; X < 1260; X++) {
    ASSERT_NE(sim::FramePixel(X, 1010), 0x989898u) << "no prompt without the board item";
  }
}

TEST_F(PostLogoScreenTest, TextViewShowsTheSmallLogoAboveTheCentredTextArea) {
  ASSERT_EQ(ScreenAllocBuffers(), EFI_SUCCESS);
  ScreenSetGeometry(80, 25);
  gPostState = POST_STATE_LOGO;
  GfxShowPostScreen();
  EXPECT_EQ(gPostState, static_cast<UINTN>(POST_STATE_TEXT_VIEW));
  EXPECT_FALSE(sim::ConsoleInGraphicsMode());
  // 80 x 25 cells of 8 x 19 on 1920 x 1080: the text area starts at (640, 302).
  bool Drawn = false;
  // Searches the whole log because the logo need not be the last blt. The position is the corner
  // of the centred text area: (1920 - 80 x 8) / 2 = 640 and (1080 - 25 x 19) / 2 = 302.
  for (const sim::BltCall &Call : sim::BltLog()) {
    if (Call.Operation == EfiBltBufferToVideo && Call.DestinationX == 640 &&
        Call.DestinationY == 302) {
      EXPECT_EQ(Call.Width, 220u);
      EXPECT_EQ(Call.Height, 76u);
      Drawn = true;
    }
  }
  EXPECT_TRUE(Drawn) << "the text-view logo";
  ScreenFreeBuffers();

  // Once booting, the text view comes without the logo.
  sim::ClearBltLog();
  gPostState = POST_STATE_BOOTING;
  GfxShowPostScreen();
  EXPECT_EQ(gPostState, static_cast<UINTN>(POST_STATE_BOOTING));
  for (const sim::BltCall &Call : sim::BltLog()) {
    EXPECT_NE(Call.Operation, EfiBltBufferToVideo);
  }
}

// Holds the console's own clear function while the test has it replaced. The replacement is a
// plain function with a fixed signature, so it can reach the original just through a global.
EFI_STATUS(EFIAPI *mConsoleClear)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) = nullptr;

/// A clear as a console that draws its text on the graphics screen does it
/// (a real firmware's graphics console): every pixel goes, not only the text.
EFI_STATUS EFIAPI ClearWithTheGraphics(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  GfxClearScreen();
  return mConsoleClear(This);
}

// The logo survives only if it is drawn after the text console has been cleared. With this console
// a logo drawn earlier would be wiped by the clear.
TEST_F(PostLogoScreenTest, TheTextViewsLogoOutlivesAConsoleThatClearsTheGraphicsScreen) {
  ASSERT_EQ(ScreenAllocBuffers(), EFI_SUCCESS);
  ScreenSetGeometry(80, 25);
  mConsoleClear = St->ConOut->ClearScreen;
  St->ConOut->ClearScreen = ClearWithTheGraphics;
  gPostState = POST_STATE_LOGO;
  GfxShowPostScreen();
  // Put back before the checks, so the console has its own function again by the time the fixture
  // is torn down.
  St->ConOut->ClearScreen = mConsoleClear;
  ScreenFreeBuffers();
  // The 220 x 76 logo at (640, 302), the top left of the centred text area.
  uint32_t Lit = 0;
  for (uint32_t Y = 302; Y < 302 + 76; Y += 2) {
    for (uint32_t X = 640; X < 640 + 220; X += 2) {
      Lit += sim::FramePixel(X, Y) != 0;
    }
  }
  EXPECT_GT(Lit, 500u) << "the logo is still on the screen";
}

// Offers a single badge. Instance is the caller's cursor: at 0 the badge is returned and the
// cursor moves to 1, and the next call gets EFI_NOT_FOUND, which ends the enumeration.
EFI_STATUS EFIAPI BrokenBadge(EFI_OEM_BADGING_PROTOCOL *, UINT32 *Instance,
                              EFI_BADGING_FORMAT *Format, UINT8 **Image, UINTN *Size,
                              EFI_BADGING_DISPLAY_ATTRIBUTE *Attribute, UINTN *X, UINTN *Y) {
  if (*Instance > 0) {
    return EFI_NOT_FOUND;
  }
  (*Instance)++;
  *Format = EfiBadgingFormatUnknown;
  *Image = static_cast<UINT8 *>(MemAllocZeroed(8)); // neither BMP nor JPEG
  *Size = 8;
  *Attribute = EfiBadgingDisplayAttributeLeftTop;
  *X = *Y = 0;
  return EFI_SUCCESS;
}

// A badge that cannot be drawn: the logo stays, but the drawn area is not
// what the table would claim, so no table is published and no prompt drawn.
TEST_F(PostLogoScreenTest, AFailedBadgePublishesNoTable) {
  // Static because the protocol database keeps a pointer to the interface, which has to stay valid
  // after the test body returns.
  static EFI_OEM_BADGING_PROTOCOL Broken = {BrokenBadge};
  EFI_HANDLE Handle = nullptr;
  // A null handle makes the firmware create a new one, so this protocol stands beside the board's
  // own badging protocol, whose badges must still appear.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiOemBadgingProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Broken),
            EFI_SUCCESS);
  QuietBoot(true);
  Prompt(true);
  gLogoShown = TRUE;
  EXPECT_EQ(PostDrawLogoScreen(), EFI_SUCCESS);
  EXPECT_EQ(Published(), nullptr);
  EXPECT_NE(sim::FramePixel(1920 - 40 - 48, 1080 - 40 - 24), 0u) << "the good badges are drawn";
  for (uint32_t X = 660; X < 1260; X++) {
    ASSERT_NE(sim::FramePixel(X, 1010), 0x989898u) << "no prompt";
  }
}

TEST_F(PostLogoScreenTest, UhdLogoOnlyOnScreensOf4K) {
  sim::ClearBltLog();
  EXPECT_EQ(PostDrawUhdLogo(), EFI_SUCCESS);
  for (const sim::BltCall &Call : sim::BltLog()) {
    EXPECT_NE(Call.Operation, EfiBltBufferToVideo) << "1920 x 1080 is no 4K screen";
  }
  ASSERT_EQ(GfxSetNearestMode(3840, 2160), EFI_SUCCESS);
  // Set on purpose so that the call has something to clear. Left on, quiet-boot scaling would
  // enlarge the logo to four tenths of 3840, a width of 1536 instead of 1320.
  gQuietBootMode = TRUE;
  sim::ClearBltLog();
  EXPECT_EQ(PostDrawUhdLogo(), EFI_SUCCESS);
  EXPECT_FALSE(gQuietBootMode);
  EXPECT_EQ(gDirtyRectMode, 0);
  // 1320 x 480, centred at the bottom edge, unscaled.
  sim::BltCall Call = LastBlt();
  EXPECT_EQ(Call.Operation, EfiBltBufferToVideo);
  EXPECT_EQ(Call.Width, 1320u);
  EXPECT_EQ(Call.Height, 480u);
  EXPECT_EQ(Call.DestinationX, (3840u - 1320) / 2);
  EXPECT_EQ(Call.DestinationY, 2160u - 480);
  EXPECT_EQ(gDirtyRect.Top, 2160u - 480);
}

TEST_F(PostLogoScreenTest, SavedScreenComesBackWhileTheLogoIsShown) {
  QuietBoot(false);
  gLogoShown = TRUE;
  ASSERT_EQ(PostDrawLogoScreen(), EFI_SUCCESS);
  // The point (740 + 125, 332 + 80) lies on the ring of the unscaled logo, so it is known to be
  // lit.
  uint32_t Before = sim::FramePixel(865, 412);
  ASSERT_NE(Before, 0u);
  UINTN W = 0, H = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = GfxSaveScreen(&W, &H);
  ASSERT_NE(Saved, nullptr);
  EXPECT_EQ(W, 1920u);
  GfxClearScreen();
  EXPECT_EQ(sim::FramePixel(865, 412), 0u);
  GfxRestoreScreen(Saved, W, H);
  EXPECT_EQ(sim::FramePixel(865, 412), Before);
  gLogoShown = FALSE;
  EXPECT_EQ(GfxSaveScreen(&W, &H), nullptr) << "only while the logo is shown";
}

// A message box over the logo while the console is on its text view takes the
// screen once, and the logo's pixels come back.
TEST_F(PostLogoScreenTest, AMessageBoxOverTheLogoKeepsTheScreenOnce) {
  QuietBoot(false);
  gLogoShown = TRUE;
  ASSERT_EQ(PostDrawLogoScreen(), EFI_SUCCESS);
  gPostState = POST_STATE_TEXT_VIEW;
  uint32_t Before = sim::FramePixel(865, 412);
  ASSERT_NE(Before, 0u);
  KEY_RECORD Enter = {};
  std::string Error;
  ASSERT_TRUE(sim::ParseKeyName("Enter", &Enter, &Error));
  // The key is queued before the box opens, so the box finds its answer waiting and the call
  // returns.
  ASSERT_TRUE(sim::TypeKey(Enter));
  sim::ClearBltLog();
  UINT8 Button = 0xFF;
  EXPECT_EQ(PostMgrShowMessageBox(const_cast<CHAR16 *>(u"Title"), const_cast<CHAR16 *>(u"Text"),
                                  MSGBOX_BUTTONS_OK, &Button),
            EFI_SUCCESS);
  size_t WholeScreenReads = 0;
  for (const sim::BltCall &C : sim::BltLog()) {
    // A read from video of the full 1920 x 1080 is the mark of a saved screen; the comparison adds
    // 1 for each. A second one would mean that two layers each saved the screen for the same box.
    WholeScreenReads +=
        C.Operation == EfiBltVideoToBltBuffer && C.Width == 1920 && C.Height == 1080;
  }
  EXPECT_EQ(WholeScreenReads, 1u);
  EXPECT_EQ(sim::FramePixel(865, 412), Before);
}

} // namespace
