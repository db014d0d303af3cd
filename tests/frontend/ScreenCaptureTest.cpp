// The screen capture's file: the BMP written to a hosted stick decodes to the
// compositor's pixels, its name comes from the volume path and the clock,
// and read-only, full and oversized cases fail without a file that looks whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/capture/ScreenCapture.h"
#include "frontend/usb/UsbFiles.h"
#include "gui/render/Compositor.h"
#include "platform/Memory.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/UsbStick.h"

namespace {

namespace fs = std::filesystem;
using support::DevicePathOf;
using support::PciNode;
using support::UsbNode;

// A file that can't be opened yields an empty vector rather than an error, so callers check the
// size before they index. The stream-buffer iterator copies raw bytes; a formatted read would drop
// those that look like white space.
std::vector<uint8_t> ReadHost(const fs::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// Copying with memcpy allows offsets such as 2 that aren't aligned for a 32-bit load. Nothing
// checks the range: At + 4 must not pass the end of Bytes.
uint32_t U32(const std::vector<uint8_t> &Bytes, size_t At) {
  uint32_t Value = 0;
  std::memcpy(&Value, Bytes.data() + At, 4);
  return Value;
}

uint16_t U16(const std::vector<uint8_t> &Bytes, size_t At) {
  uint16_t Value = 0;
  std::memcpy(&Value, Bytes.data() + At, 2);
  return Value;
}

class ScreenCaptureTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options = support::PlatformOptions::WithoutHii();
    Options.ImageHandle = true;
    return Options;
  }

  // The snapshot, the volumes and the compositor's buffers go back while the simulated platform is
  // still up, so the base class's teardown comes last. Removing a folder reports into Error
  // instead of throwing.
  void TearDown() override {
    ScreenCaptureRelease();
    UsbFreeVolumes();
    CScreenCompositor::Shutdown();
    for (const std::string &Folder : mFolders) {
      std::error_code Error;
      fs::remove_all(Folder, Error);
    }
    PlatformTest::TearDown();
  }

  std::string AddStick(bool ReadOnly) {
    std::string Folder = support::MakeStickFolder("cap", {});
    EXPECT_FALSE(Folder.empty());
    // The folder is noted before the file system is installed, so it is removed even if the
    // install fails, and the list's size gives the USB node its number: 1 for the first stick.
    mFolders.push_back(Folder);
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(sim::InstallHostFileSystem(
                  Folder, DevicePathOf({PciNode(0x14, 0), UsbNode((uint8_t)mFolders.size())}),
                  ReadOnly, &Handle),
              EFI_SUCCESS);
    return Folder;
  }

  /// A Width x Height screen whose every pixel differs from the others, then F12's snapshot of it.
  static void Screen(INT32 Width, INT32 Height) {
    CScreenCompositor *Compositor = CScreenCompositor::GetInstance();
    ASSERT_TRUE(Compositor->AllocateBackBuffer(Width, Height));
    const SkBitmap &Back = Compositor->backBuffer;
    // The low part is the running pixel index and the top byte is X modulo 128. In a 5 x 3 screen,
    // pixel (2, 1) becomes 0x02000007. At 1024 x 768 the largest index is 0xBFFFF, which never
    // carries into the top byte.
    for (INT32 Y = 0; Y < Height; ++Y) {
      for (INT32 X = 0; X < Width; ++X) {
        *Back.getAddr32(X, Y) = 0x01000000u * (uint32_t)(X & 0x7F) + (uint32_t)(Y * Width + X);
      }
    }
    ASSERT_EQ(TakeScreenSnapshot(), EFI_SUCCESS);
  }

  std::vector<std::string> mFolders;
};

TEST_F(ScreenCaptureTest, FileDecodesToTheScreenBottomUp) {
  std::string Stick = AddStick(false);
  Screen(5, 3);
  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);
  ASSERT_EQ(SaveScreenCapture(u"fs0:\\SHOT.BMP"), EFI_SUCCESS);

  std::vector<uint8_t> Bmp = ReadHost(fs::path(Stick) / "SHOT.BMP");
  // 54 bytes of headers and 60 of pixels make 114. Rows of 4-byte pixels are already multiples of
  // four, so no padding is expected.
  ASSERT_EQ(Bmp.size(), 54u + 5 * 3 * 4);
  EXPECT_EQ(Bmp[0], 'B');
  EXPECT_EQ(Bmp[1], 'M');
  EXPECT_EQ(U32(Bmp, 2), Bmp.size());
  EXPECT_EQ(U32(Bmp, 6), 0u);
  EXPECT_EQ(U32(Bmp, 10), 54u);
  EXPECT_EQ(U32(Bmp, 14), 40u);
  EXPECT_EQ(U32(Bmp, 18), 5u);
  // A positive height is what marks the rows as stored from the bottom up.
  EXPECT_EQ(U32(Bmp, 22), 3u);
  EXPECT_EQ(U16(Bmp, 26), 1u);
  EXPECT_EQ(U16(Bmp, 28), 32u);
  EXPECT_EQ(U32(Bmp, 30), 0u);
  EXPECT_EQ(U32(Bmp, 34), 5u * 3 * 4);
  for (size_t At = 38; At < 54; At += 4) {
    EXPECT_EQ(U32(Bmp, At), 0u) << At;
  }
  const SkBitmap &Back = CScreenCompositor::GetInstance()->backBuffer;
  for (INT32 Y = 0; Y < 3; ++Y) {
    for (INT32 X = 0; X < 5; ++X) {
      // The screen's top row comes last: pixel (0, 0) is at 54 + (2 * 5 + 0) * 4 = 94.
      size_t At = 54 + ((size_t)(2 - Y) * 5 + (size_t)X) * 4;
      EXPECT_EQ(U32(Bmp, At), *Back.getAddr32(X, Y)) << X << "," << Y;
    }
  }
}

TEST_F(ScreenCaptureTest, FullScreenFileSizeAndAnOlderLongerFileIsReplaced) {
  std::string Stick = AddStick(false);
  // A stale file of the same name, longer than the picture.
  std::ofstream(fs::path(Stick) / "SHOT.BMP", std::ios::binary)
      << std::string(4 * 1024 * 1024, 'x');
  Screen(1024, 768);
  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);
  ASSERT_EQ(SaveScreenCapture(u"fs0:\\SHOT.BMP"), EFI_SUCCESS);
  std::vector<uint8_t> Bmp = ReadHost(fs::path(Stick) / "SHOT.BMP");
  // 1024 * 768 * 4 + 54 is 3145782. The stale file has 4194304 bytes, so overwriting it without
  // cutting it would leave the larger size.
  EXPECT_EQ(Bmp.size(), 3145782u);
  EXPECT_EQ(U32(Bmp, 2), 3145782u);
}

TEST_F(ScreenCaptureTest, ReadOnlyStickIsRefusedAndKeepsNoFile) {
  std::string Stick = AddStick(true);
  Screen(4, 2);
  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);
  EXPECT_EQ(SaveScreenCapture(u"fs0:\\SHOT.BMP"), EFI_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(fs::path(Stick) / "SHOT.BMP"));
}

// A file that takes no byte, as a full stick does.
EFI_STATUS EFIAPI FullWrite(EFI_FILE_PROTOCOL *, UINTN *Size, VOID *) {
  *Size = 0;
  return EFI_VOLUME_FULL;
}
// Positioning succeeds, so that the failure under test comes from the write.
EFI_STATUS EFIAPI AnyPosition(EFI_FILE_PROTOCOL *, UINT64) {
  return EFI_SUCCESS;
}

TEST_F(ScreenCaptureTest, FullDriveAndOversizedPicturesFail) {
  Screen(4, 2);
  EFI_FILE_PROTOCOL Full = {};
  Full.Write = FullWrite;
  Full.SetPosition = AnyPosition;
  // The expected status is the encoder's own, not the EFI_VOLUME_FULL that FullWrite returns.
  EXPECT_EQ(EncodeScreenBmp(&Full, ScreenSnapshot()), EFI_UNSUPPORTED);

  // The huge pictures all point at this single pixel, so their sizes must be refused before any
  // pixel is read. In 32 bits, 0x10000 * 0x10000 wraps to 0, and 0x3FFFFFF8 * 4 + 54 is
  // 0x100000016, which wraps to 0x16.
  UINT32 Pixel = 0;
  struct {
    UINT32 Width, Height;
    EFI_STATUS Expected;
  } const Cases[] = {
      {0x10000, 0x10000, EFI_BAD_BUFFER_SIZE}, // 16 GiB of pixels
      {0x3FFFFFF8, 1, EFI_BAD_BUFFER_SIZE},    // the header pushes the size past 32 bits
      {0x80000000u, 1, EFI_BAD_BUFFER_SIZE},   // a negative width
      {0, 5, EFI_INVALID_PARAMETER},
  };
  for (const auto &Case : Cases) {
    SCREEN_SNAPSHOT Huge = {&Pixel, Case.Width, Case.Height};
    EXPECT_EQ(EncodeScreenBmp(&Full, &Huge), Case.Expected) << Case.Width << "x" << Case.Height;
  }
  EXPECT_EQ(EncodeScreenBmp(nullptr, ScreenSnapshot()), EFI_INVALID_PARAMETER);
}

TEST_F(ScreenCaptureTest, FileNameIsVolumePathAndClock) {
  EFI_TIME Time = {};
  Time.Year = 2019;
  Time.Month = 8;
  Time.Day = 21;
  Time.Hour = 13;
  Time.Minute = 45;
  Time.Second = 1;
  CHAR16 Name[48];
  CaptureFileName(Name, 48, u"fs3:\\", &Time);
  // Each part of the time takes two digits and the year loses its century, so 2019 gives 19 and
  // 2000 gives 00.
  EXPECT_EQ(std::u16string(Name), u"fs3:\\190821134501.BMP");
  Time.Year = 2000;
  Time.Month = 1;
  Time.Day = 2;
  Time.Hour = Time.Minute = Time.Second = 0;
  CaptureFileName(Name, 48, u"fs12:\\", &Time);
  EXPECT_EQ(std::u16string(Name), u"fs12:\\000102000000.BMP");
  // A short buffer gets a cut, terminated name.
  CaptureFileName(Name, 6, u"fs12:\\", &Time);
  EXPECT_EQ(std::u16string(Name).size(), 5u);
}

} // namespace
