// Graphics Output: modes, Blt with Delta, refused rectangles, the EDID, and
// PNG screenshots that decode back to the frame buffer.
#include "tests/sim/console/ConsoleFixture.h"

#include <unistd.h>
#include <filesystem>

#include "platform/uefi/Protocol/EdidActive.h"

namespace sim {
namespace {

// Calls the simulated Graphics Output protocol through its function pointers and checks each
// result by reading the frame back. The fixture starts a graphics console in mode 0, 800 x 600,
// and most tests draw with Fill first, then look at single pixels. Px takes red, green, blue but
// stores blue first, so a pixel read back as 32 bits shows as 0xRRGGBB: Px(1, 2, 3) reads as
// 0x010203. The PNG error test at the end needs no console.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Px(uint8_t R, uint8_t G, uint8_t B) {
  return {B, G, R, 0};
}

class GopTest : public GraphicsConsoleTest {
protected:
  void SetUp() override {
    GraphicsConsoleTest::SetUp();
    // The base set-up installs the consoles, so the protocol is fetched after it. A null result is
    // fatal, which keeps the test body from running.
    Gop = GopProtocol();
    ASSERT_NE(Gop, nullptr);
  }

  // A video fill reads one pixel from the buffer argument, so the address of the by-value colour
  // will do and the source position and Delta stay 0. The status is returned unchecked because
  // some tests expect a refusal.
  EFI_STATUS Fill(EFI_GRAPHICS_OUTPUT_BLT_PIXEL Colour, UINTN X, UINTN Y, UINTN W, UINTN H) {
    return Gop->Blt(Gop, &Colour, EfiBltVideoFill, 0, 0, X, Y, W, H, 0);
  }

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
};

TEST_F(GopTest, ModesAreQueriedIntoPoolAndSetWithABlackScreen) {
  EXPECT_EQ(Gop->Mode->MaxMode, 5u);
  // Both tables are indexed by mode number, one entry for each of the five modes.
  const uint32_t Widths[] = {800, 1024, 1280, 1920, 3840};
  const uint32_t Heights[] = {600, 768, 1024, 1080, 2160};
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    ASSERT_EQ(Gop->QueryMode(Gop, Mode, &Size, &Info), EFI_SUCCESS);
    EXPECT_EQ(Size, sizeof(*Info));
    EXPECT_EQ(Info->HorizontalResolution, Widths[Mode]);
    EXPECT_EQ(Info->VerticalResolution, Heights[Mode]);
    EXPECT_EQ(Info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    EXPECT_EQ(Info->PixelsPerScanLine, Widths[Mode]);
    // QueryMode allocates a fresh record from pool on each call, and the caller owns it.
    Bs->FreePool(Info);
  }
  // Colours the whole small frame first, so a SetMode that did not clear would show at (0, 0).
  ASSERT_EQ(Fill(Px(1, 2, 3), 0, 0, 800, 600), EFI_SUCCESS);
  ASSERT_EQ(Gop->SetMode(Gop, 3), EFI_SUCCESS);
  EXPECT_EQ(Gop->Mode->Mode, 3u);
  EXPECT_EQ(Gop->Mode->Info->HorizontalResolution, 1920u);
  EXPECT_EQ(Gop->Mode->FrameBufferSize, 1920u * 1080 * 4);
  EXPECT_EQ(FramePixel(0, 0), 0u);
  EXPECT_EQ(FramePixel(1919, 1079), 0u);
  // The frame buffer is the memory the mode record names.
  auto *Base = reinterpret_cast<uint32_t *>((uintptr_t)Gop->Mode->FrameBufferBase);
  // Row 10, column 5 of a 1920-pixel scan line; FramePixel takes the column first.
  Base[1920 * 10 + 5] = 0x00ABCDEF;
  EXPECT_EQ(FramePixel(5, 10), 0x00ABCDEFu);
}

// The frame's memory is kept from mode to mode, so each change must clear
// whatever any earlier mode drew, smaller or larger than the new one.
TEST_F(GopTest, EveryModeChangeGivesAWhollyBlackFrame) {
  // Asks for the frame's address and size on each call, since a mode change alters them. All 32
  // bits are compared, so a stray reserved byte counts as not black, and the failure names the
  // first such pixel.
  auto Black = [] {
    const uint32_t *Pixels = FramePixels();
    size_t Count = (size_t)FrameWidth() * FrameHeight();
    for (size_t I = 0; I < Count; I++) {
      if (Pixels[I] != 0) {
        return testing::AssertionFailure() << "pixel " << I << " is " << Pixels[I];
      }
    }
    return testing::AssertionSuccess();
  };
  ASSERT_EQ(Gop->SetMode(Gop, 3), EFI_SUCCESS);
  ASSERT_EQ(Fill(Px(7, 7, 7), 0, 0, 1920, 1080), EFI_SUCCESS);
  ASSERT_EQ(Gop->SetMode(Gop, 0), EFI_SUCCESS);
  EXPECT_TRUE(Black()) << "to a smaller mode";
  // The last pixel of the small frame is index 599 * 800 + 799 = 479999, which in the 1920-wide
  // layout is column 1919 of row 249. A clear that stopped short of it would leave it visible
  // there.
  ASSERT_EQ(Fill(Px(8, 8, 8), 799, 599, 1, 1), EFI_SUCCESS);
  ASSERT_EQ(Gop->SetMode(Gop, 3), EFI_SUCCESS);
  EXPECT_TRUE(Black()) << "back to the larger mode, after drawing in the smaller";
  ASSERT_EQ(Gop->SetMode(Gop, 4), EFI_SUCCESS);
  EXPECT_TRUE(Black()) << "to a mode larger than any before";
  // A buffer's reserved byte never reaches the frame.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = {1, 2, 3, 0xFF};
  ASSERT_EQ(Gop->Blt(Gop, &Pixel, EfiBltBufferToVideo, 0, 0, 4, 4, 1, 1, 0), EFI_SUCCESS);
  // Blue 1, green 2, red 3 give 0x030201; copied with its reserved byte the pixel would read
  // 0xFF030201.
  EXPECT_EQ(FramePixels()[4 * 3840 + 4], 0x00030201u);
}

TEST_F(GopTest, UnknownModesFailAndKeepTheFrame) {
  ASSERT_EQ(Fill(Px(9, 9, 9), 0, 0, 10, 10), EFI_SUCCESS);
  UINTN Size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  // Modes run from 0 to 4, so 5 is the first unknown one. QueryMode and SetMode refuse it with
  // different statuses.
  EXPECT_EQ(Gop->QueryMode(Gop, 5, &Size, &Info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Gop->QueryMode(Gop, 0, nullptr, &Info), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Gop->SetMode(Gop, 5), EFI_UNSUPPORTED);
  // Mode 1 exists, so the failed allocation is the sole reason for this refusal, and Info must not
  // be left pointing at anything.
  FailAllocation(1);
  EXPECT_EQ(Gop->QueryMode(Gop, 1, &Size, &Info), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Info, nullptr);
  EXPECT_EQ(Gop->Mode->Mode, 0u);
  EXPECT_EQ(FramePixel(3, 3), 0x090909u);
}

TEST_F(GopTest, BltMovesRectanglesWithDelta) {
  // A 6 x 4 buffer whose inner 3 x 2 block is drawn at (100, 50).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(6 * 4);
  for (int Y = 0; Y < 4; Y++) {
    for (int X = 0; X < 6; X++) {
      // Red holds the column and green the row, so a pixel's colour tells which buffer position it
      // came from.
      Buffer[Y * 6 + X] = Px((uint8_t)X, (uint8_t)Y, 0x40);
    }
  }
  // Delta is in bytes: 6 pixels of 4 bytes. The copy starts at column 2, row 1, so (100, 50) gets
  // 0x020140, and the far corner (102, 51) gets column 4, row 2.
  ASSERT_EQ(Gop->Blt(Gop, Buffer.data(), EfiBltBufferToVideo, 2, 1, 100, 50, 3, 2, 6 * 4),
            EFI_SUCCESS);
  EXPECT_EQ(FramePixel(100, 50), 0x020140u);
  EXPECT_EQ(FramePixel(102, 51), 0x040240u);
  // One pixel past the right edge and one below the bottom edge must stay black.
  EXPECT_EQ(FramePixel(103, 50), 0u);
  EXPECT_EQ(FramePixel(100, 52), 0u);

  // Back into a zeroed buffer of 5-pixel rows, at (1, 1).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Back(5 * 3, Px(0, 0, 0));
  ASSERT_EQ(Gop->Blt(Gop, Back.data(), EfiBltVideoToBltBuffer, 100, 50, 1, 1, 3, 2, 5 * 4),
            EFI_SUCCESS);
  // Index 6 is the block's first pixel and index 13 its last, from frame position (102, 51).
  EXPECT_EQ(Back[1 * 5 + 1].Red, 2);
  EXPECT_EQ(Back[2 * 5 + 3].Red, 4);
  EXPECT_EQ(Back[2 * 5 + 3].Green, 2);
  // Each pixel of the block has blue 0x40, so a zero blue before and to the right of it shows that
  // nothing spilled over.
  EXPECT_EQ(Back[0].Blue, 0);
  EXPECT_EQ(Back[2 * 5 + 4].Blue, 0);

  // Overlapping video-to-video: a block moved one row down stays intact.
  ASSERT_EQ(Gop->Blt(Gop, nullptr, EfiBltVideoToVideo, 100, 50, 100, 51, 3, 2, 0), EFI_SUCCESS);
  EXPECT_EQ(FramePixel(100, 51), 0x020140u);
  // Copying rows from the top down would overwrite row 51 before reading it, and this pixel would
  // read 0x040140.
  EXPECT_EQ(FramePixel(102, 52), 0x040240u);

  // Delta 0 means rows of Width pixels.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Two[2] = {Px(0xAA, 0, 0), Px(0, 0xBB, 0)};
  ASSERT_EQ(Gop->Blt(Gop, Two, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 2, 0), EFI_SUCCESS);
  // With one-pixel rows the second array element lands in row 1.
  EXPECT_EQ(FramePixel(0, 1), 0x00BB00u);
}

TEST_F(GopTest, BufferToVideoClearsTheReservedByteAndMayReadTheFrameItself) {
  // Seven pixels, a group of four and a tail, with their reserved bytes set.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Row(7);
  for (int X = 0; X < 7; X++) {
    // Blue numbers the pixels from 1 to 7, so the order can be followed through the overlapping
    // copies below.
    Row[X] = {(uint8_t)(X + 1), 0x20, 0x30, 0xFF};
  }
  ASSERT_EQ(Gop->Blt(Gop, Row.data(), EfiBltBufferToVideo, 0, 0, 0, 0, 7, 1, 0), EFI_SUCCESS);
  for (uint32_t X = 0; X < 7; X++) {
    EXPECT_EQ(FramePixel(X, 0), 0x302000u | (X + 1)) << X;
  }
  // The frame's own memory as the buffer: the row moved right over itself, then back left.
  auto *Frame = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Gop->Mode->FrameBufferBase);
  ASSERT_EQ(Gop->Blt(Gop, Frame, EfiBltBufferToVideo, 0, 0, 3, 0, 7, 1, 0), EFI_SUCCESS);
  // Columns 3 to 6 are both source and target. A plain left-to-right copy would read its own
  // output and repeat 1, 2, 3.
  const uint32_t Right[10] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 7};
  for (uint32_t X = 0; X < 10; X++) {
    EXPECT_EQ(FramePixel(X, 0), 0x302000u | Right[X]) << "right " << X;
  }
  ASSERT_EQ(Gop->Blt(Gop, Frame, EfiBltBufferToVideo, 3, 0, 0, 0, 7, 1, 0), EFI_SUCCESS);
  // Columns 3 to 9 move to 0 to 6; columns 7 to 9 are not written and keep 5, 6, 7.
  const uint32_t Left[10] = {1, 2, 3, 4, 5, 6, 7, 5, 6, 7};
  for (uint32_t X = 0; X < 10; X++) {
    EXPECT_EQ(FramePixel(X, 0), 0x302000u | Left[X]) << "left " << X;
  }
}

TEST_F(GopTest, RectanglesOutsideTheFrameAreRefusedAndChangeNothing) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL White = Px(0xFF, 0xFF, 0xFF);
  // The last two rows make X + W wrap round: all ones plus 2 is 1, which a check on the sum alone
  // would accept.
  struct {
    UINTN X, Y, W, H;
    EFI_STATUS Status;
  } const Cases[] = {
      {0, 0, 800, 600, EFI_SUCCESS},
      {799, 599, 1, 1, EFI_SUCCESS},
      {799, 0, 2, 1, EFI_INVALID_PARAMETER},
      {0, 599, 1, 2, EFI_INVALID_PARAMETER},
      {800, 0, 1, 1, EFI_INVALID_PARAMETER},
      {0, 0, 0, 1, EFI_INVALID_PARAMETER},
      {0, 0, 1, 0, EFI_INVALID_PARAMETER},
      {~(UINTN)0, 0, 2, 1, EFI_INVALID_PARAMETER},
      {1, 0, ~(UINTN)0, 1, EFI_INVALID_PARAMETER},
  };
  for (const auto &C : Cases) {
    // Back to black before each case, or the white of an accepted fill would be taken for a change
    // made by a refused one.
    ASSERT_EQ(Fill(Px(0, 0, 0), 0, 0, 800, 600), EFI_SUCCESS);
    EXPECT_EQ(Fill(White, C.X, C.Y, C.W, C.H), C.Status)
        << C.X << "," << C.Y << " " << C.W << "x" << C.H;
    if (EFI_ERROR(C.Status)) {
      // These pixels are the parts of the overhanging rectangles that do lie in the frame, so a
      // fill clipped to the edge instead of refused would show here.
      EXPECT_EQ(FramePixel(799, 0), 0u);
      EXPECT_EQ(FramePixel(0, 599), 0u);
    }
  }
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(4);
  // Columns 798 to 800 are asked for, and 799 is the last.
  EXPECT_EQ(Gop->Blt(Gop, Buffer.data(), EfiBltVideoToBltBuffer, 798, 0, 0, 0, 3, 1, 0),
            EFI_INVALID_PARAMETER)
      << "the source must lie in the frame too";
  // Delta 4 is one pixel, but the rectangle is two wide and needs at least 8 bytes.
  EXPECT_EQ(Gop->Blt(Gop, Buffer.data(), EfiBltBufferToVideo, 0, 0, 0, 0, 2, 2, 4),
            EFI_INVALID_PARAMETER)
      << "a row narrower than the rectangle";
  EXPECT_EQ(Gop->Blt(Gop, nullptr, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Gop->Blt(Gop, Buffer.data(), EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0),
            EFI_INVALID_PARAMETER);
  // Video-to-video needs no buffer, so the refusal comes from 700 + 101 = 801.
  EXPECT_EQ(Gop->Blt(Gop, nullptr, EfiBltVideoToVideo, 0, 0, 700, 0, 101, 1, 0),
            EFI_INVALID_PARAMETER);
  // Refused calls are logged too, with their arguments and status.
  ASSERT_FALSE(BltLog().empty());
  const BltCall &Last = BltLog().back();
  EXPECT_EQ(Last.Operation, EfiBltVideoToVideo);
  EXPECT_EQ(Last.DestinationX, 700u);
  EXPECT_EQ(Last.Width, 101u);
  EXPECT_EQ(Last.Status, EFI_INVALID_PARAMETER);
}

TEST_F(GopTest, TheHandleCarriesADevicePathAndANativeModeEdid) {
  VOID *Path = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(GopHandle(), &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
  EXPECT_NE(DevicePathToText(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path)), "");
  EFI_EDID_ACTIVE_PROTOCOL *Edid = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(GopHandle(), &gEfiEdidActiveProtocolGuid,
                               reinterpret_cast<VOID **>(&Edid)),
            EFI_SUCCESS);
  // Fatal on a mismatch, because the checks below read fixed offsets in the 128-byte block.
  ASSERT_EQ(Edid->SizeOfEdid, 128u);
  const UINT8 *E = Edid->Edid;
  uint8_t Sum = 0;
  for (int I = 0; I < 128; I++) {
    Sum = (uint8_t)(Sum + E[I]);
  }
  // The bytes of an EDID block, checksum included, add up to 0 modulo 256.
  EXPECT_EQ(Sum, 0);
  EXPECT_EQ(E[0], 0x00);
  EXPECT_EQ(E[1], 0xFF);
  EXPECT_NE(E[0x18] & 0x02, 0) << "the preferred timing is the native format";
  // The low eight bits and the upper four are stored apart: 1920 is 0x780, so 0x80 and 7. The
  // frame is 800 x 600 here, so the EDID gives the native size and not the current mode.
  EXPECT_EQ(((E[0x3A] >> 4) << 8) | E[0x38], 1920);
  EXPECT_EQ(((E[0x3D] >> 4) << 8) | E[0x3B], 1080);
  std::vector<uint8_t> Uhd = BuildEdid(3840, 2160);
  EXPECT_EQ(((Uhd[0x3A] >> 4) << 8) | Uhd[0x38], 3840);
  EXPECT_EQ(((Uhd[0x3D] >> 4) << 8) | Uhd[0x3B], 2160);
}

TEST_F(GopTest, ScreenshotsDecodeBackToTheFrameBuffer) {
  ASSERT_EQ(Fill(Px(0x12, 0x34, 0x56), 10, 20, 30, 40), EFI_SUCCESS);
  ASSERT_EQ(Fill(Px(0xFE, 0x01, 0x80), 799, 599, 1, 1), EFI_SUCCESS);
  // The process id keeps test runs going on at the same time from sharing a file.
  std::string Path = (std::filesystem::path(::testing::TempDir()) /
                      ("orn-gop-shot-" + std::to_string(getpid()) + ".png"))
                         .string();
  std::string Error;
  ASSERT_TRUE(SaveScreenshot(Path, &Error)) << Error;
  std::vector<uint32_t> Pixels;
  uint32_t Width = 0, Height = 0;
  ASSERT_TRUE(ReadPng(Path, &Pixels, &Width, &Height, &Error)) << Error;
  // Removed before the size checks, which would leave the test early on a mismatch.
  std::filesystem::remove(Path);
  ASSERT_EQ(Width, 800u);
  ASSERT_EQ(Height, 600u);
  // Counted, so that a bad picture gives one failure and not up to 480000.
  size_t Differences = 0;
  for (uint32_t Y = 0; Y < Height; Y++) {
    for (uint32_t X = 0; X < Width; X++) {
      Differences += Pixels[(size_t)Y * Width + X] != FramePixel(X, Y);
    }
  }
  EXPECT_EQ(Differences, 0u);
  // Fixed colours with three different channels catch swapped channels, and prove that the
  // comparison was not between two blank pictures.
  EXPECT_EQ(Pixels[20 * 800 + 10], 0x123456u);
  EXPECT_EQ(Pixels[599 * 800 + 799], 0xFE0180u);
}

TEST(PngTest, UnreadableFilesGiveAnError) {
  std::vector<uint32_t> Pixels;
  uint32_t Width = 0, Height = 0;
  std::string Error;
  EXPECT_FALSE(ReadPng(ORN_SOURCE_DIR "/tests/data/console/not-a-png.png", &Pixels, &Width, &Height,
                       &Error));
  EXPECT_NE(Error.find("not-a-png.png"), std::string::npos) << Error;
  EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", Pixels.data(), 1, 1, &Error));
  // A real one-pixel image, so the path is what fails, and the message must name it.
  uint32_t One = 0;
  EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", &One, 1, 1, &Error));
  EXPECT_NE(Error.find("/nonexistent-dir/x.png"), std::string::npos) << Error;
}

} // namespace
} // namespace sim
