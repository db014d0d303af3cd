// The flash utility's path moves, its list and path lines, and the read of a
// chosen image over a fake file system that counts what it opened and closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/dialog/DialogPage.h"
#include "frontend/flash/FlashInternal.h"
#include "frontend/flash/FlashUtility.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/usb/UsbFiles.h"
#include "gui/app/Application.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"
#include "sim/core/SimCore.h"
#include "tests/support/PlatformFixture.h"

namespace {

class FlashUtilityTest : public support::PlatformTest {};

/// How the fake volume's one file behaves, and what was done to it.
struct FAKE_FILE {
  bool OpenFails = false;
  UINT64 Size = 0;
  EFI_STATUS InfoStatus = EFI_SUCCESS;
  EFI_STATUS ReadStatus = EFI_SUCCESS;
  UINTN ReadShortBy = 0;
  int Opens = 0; // the root and the file
  int Closes = 0;
  int Reads = 0;
};

FAKE_FILE mFake;

// One protocol instance serves the root and the file: the counts tell them apart by calls only.
EFI_STATUS EFIAPI FakeOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **New, CHAR16 *Name,
                           UINT64 Mode, UINT64 Attributes) {
  (void)Name, (void)Mode, (void)Attributes;
  if (mFake.OpenFails) {
    return EFI_NOT_FOUND;
  }
  mFake.Opens++;
  *New = This;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeClose(EFI_FILE_PROTOCOL *This) {
  (void)This;
  mFake.Closes++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeRead(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
  (void)This;
  mFake.Reads++;
  if (EFI_ERROR(mFake.ReadStatus)) {
    return mFake.ReadStatus;
  }
  *Size = std::min<UINT64>(*Size, mFake.Size) - mFake.ReadShortBy;
  memset(Buffer, 0x5A, *Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  (void)This, (void)Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer) {
  (void)This;
  if (memcmp(Type, &gEfiFileInfoGuid, sizeof(EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED; // the volume's own information: its title is its path
  }
  if (EFI_ERROR(mFake.InfoStatus)) {
    return mFake.InfoStatus;
  }
  if (*Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16)) {
    *Size = SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16);
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Info = static_cast<EFI_FILE_INFO *>(Buffer);
  memset(Info, 0, SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16));
  Info->Size = SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16);
  Info->FileSize = mFake.Size;
  *Size = Info->Size;
  return EFI_SUCCESS;
}

EFI_FILE_PROTOCOL MakeFakeFile() {
  EFI_FILE_PROTOCOL File = {};
  File.Revision = 0x00010000;
  File.Open = FakeOpen;
  File.Close = FakeClose;
  File.Read = FakeRead;
  File.SetPosition = FakeSetPosition;
  File.GetInfo = FakeGetInfo;
  return File;
}

EFI_FILE_PROTOCOL mFakeFile = MakeFakeFile();

EFI_STATUS EFIAPI FakeOpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  (void)This;
  mFake.Opens++;
  *Root = &mFakeFile;
  return EFI_SUCCESS;
}

EFI_SIMPLE_FILE_SYSTEM_PROTOCOL mFakeVolume = {0x00010000, FakeOpenVolume};

class FlashImageReadTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options;
    Options.ImageHandle = true;
    return Options;
  }
  void SetUp() override {
    PlatformTest::SetUp();
    gModalOnePass = 1; // a box takes one pass and answers nothing
    EFI_HANDLE Volume = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Volume, &gEfiSimpleFileSystemProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &mFakeVolume),
              EFI_SUCCESS);
    ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);
  }
  void TearDown() override {
    sim::SetFreePoolObserver(nullptr);
    gModalOnePass = 0;
    UsbFreeVolumes();
    FreeDialogPage();
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    PlatformTest::TearDown();
  }
  /// The string id of the shown box's row LocalId; 0 when no box was built.
  static UINT16 BoxText(UINT32 LocalId) {
    for (LayoutNode *Child = gDialogPage != nullptr ? gDialogPage->FirstChild : nullptr;
         Child != nullptr; Child = Child->NextSibling) {
      NodeBinding *Binding = NodeGetBinding(Child);
      if (Child->LocalId == LocalId && Binding != nullptr && Binding->Data != nullptr) {
        return static_cast<ROW_RECORD *>(Binding->Data)->StringId;
      }
    }
    return 0;
  }
};

std::u16string Enter(std::u16string Path, const CHAR16 *Name, BOOLEAN *Moved) {
  CHAR16 Buffer[FLASH_PATH_CHARS] = {};
  std::copy(Path.begin(), Path.end(), Buffer);
  *Moved = FlashPathEnter(Buffer, Name);
  return Buffer;
}

TEST_F(FlashUtilityTest, PathMovesUpAndIntoFoldersWithinTheLimit) {
  std::u16string Long = u"fs0:\\" + std::u16string(340, u'x') + u"\\"; // 346 characters
  struct CASE {
    std::u16string From;
    const CHAR16 *Name;
    std::u16string To;
    BOOLEAN Moved;
  } Cases[] = {
      {u"fs0:\\a\\b\\", u"..", u"fs0:\\a\\", TRUE},
      {u"fs0:\\a\\", u"c", u"fs0:\\a\\c\\", TRUE},
      {u"fs0:\\a\\", u"..", u"fs0:\\", TRUE},
      {u"fs0:\\", u"..", u"fs0:\\", FALSE},
      {u"fs12:\\", u"dir", u"fs12:\\dir\\", TRUE},
      // 346 + "ab" + "\" = 349 characters fit; one more does not.
      {Long, u"ab", Long + u"ab\\", TRUE},
      {Long, u"abc", Long, FALSE},
      {u"fs0:\\", u"", u"fs0:\\", FALSE},
  };
  for (const CASE &Case : Cases) {
    BOOLEAN Moved = FALSE;
    std::u16string To = Enter(Case.From, Case.Name, &Moved);
    EXPECT_EQ(To, Case.To) << std::string(Case.To.begin(), Case.To.end());
    EXPECT_EQ(Moved, Case.Moved);
    EXPECT_EQ(To.back(), u'\\');
    EXPECT_LE(To.size(), 349u);
  }
}

TEST_F(FlashUtilityTest, ListAndPathLinesKeepTheirFormats) {
  EFI_TIME Time = {};
  Time.Year = 2025;
  Time.Month = 3;
  Time.Day = 7;
  Time.Hour = 9;
  Time.Minute = 5;
  CHAR16 Line[160];
  FlashFormatListLine(Line, 160, &Time, TRUE, 0, u"folder");
  EXPECT_EQ(std::u16string(Line), u"03/07/2025 09:05          <DIR>        folder");
  FlashFormatListLine(Line, 160, &Time, FALSE, 65536, u"X570.CAP");
  EXPECT_EQ(std::u16string(Line), u"03/07/2025 09:05          65536        X570.CAP");
  // A name is an argument, never a format: its % signs come out as they are.
  FlashFormatListLine(Line, 160, &Time, FALSE, 1, u"%s%d.CAP");
  EXPECT_EQ(std::u16string(Line), u"03/07/2025 09:05              1        %s%d.CAP");
  // The line is cut at its room, never past it.
  FlashFormatListLine(Line, 10, &Time, FALSE, 1, u"x.CAP");
  EXPECT_EQ(std::u16string(Line).size(), 9u);

  CHAR16 Target[200];
  FlashFormatTargetLine(Target, 200, u"fs1:\\a\\", "ORN X570 ZO", "52", "15");
  EXPECT_EQ(std::u16string(Target), u"File Path: fs1:\\a\\ORN X570 ZO-VELK-5215.CAP");
}

// Every way the read can end: the file is closed each time, a file over the
// limit is refused before a buffer of its size exists, and only an opened file
// that did not read whole tells "Reading failed!".
TEST_F(FlashImageReadTest, TheReadClosesTheFileAndRefusesOversizedImagesBeforeAllocating) {
  struct CASE {
    const char *Name;
    FAKE_FILE File;
    EFI_STATUS Status;
    bool ReadingFailed;
    int Reads;
  } Cases[] = {
      {"a small image", {.Size = 4096}, EFI_SUCCESS, false, 1},
      {"an image of the limit itself", {.Size = FLASH_IMAGE_LIMIT}, EFI_SUCCESS, false, 1},
      {"one byte over the limit", {.Size = FLASH_IMAGE_LIMIT + 1ull}, EFI_LOAD_ERROR, true, 0},
      {"a size past any memory", {.Size = 1ull << 62}, EFI_LOAD_ERROR, true, 0},
      {"an empty file", {.Size = 0}, EFI_LOAD_ERROR, true, 0},
      {"no file information",
       {.Size = 4096, .InfoStatus = EFI_DEVICE_ERROR},
       EFI_LOAD_ERROR,
       true,
       0},
      {"a failing read", {.Size = 4096, .ReadStatus = EFI_DEVICE_ERROR}, EFI_LOAD_ERROR, true, 1},
      {"a short read", {.Size = 4096, .ReadShortBy = 1}, EFI_LOAD_ERROR, true, 1},
      {"a file that does not open", {.OpenFails = true}, EFI_LOAD_ERROR, false, 0},
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FreeDialogPage();
    mFake = Case.File;
    size_t Largest = 0;
    sim::SetFreePoolObserver([&](const void *, size_t Size) { Largest = std::max(Largest, Size); });
    VOID *Image = nullptr;
    UINT64 Length = 0;
    EXPECT_EQ(FlashReadImageFile(u"fs0:\\X570.CAP", &Image, &Length), Case.Status);
    sim::SetFreePoolObserver(nullptr);
    EXPECT_EQ(mFake.Closes, mFake.Opens) << "every open file and root closed";
    EXPECT_EQ(mFake.Reads, Case.Reads);
    if (Case.Status == EFI_SUCCESS) {
      ASSERT_NE(Image, nullptr);
      EXPECT_EQ(Length, Case.File.Size);
      EXPECT_EQ(static_cast<const UINT8 *>(Image)[Length - 1], 0x5A);
      FreeAndNull(&Image);
    } else {
      EXPECT_EQ(Image, nullptr);
      EXPECT_LT(Largest, (size_t)FLASH_IMAGE_LIMIT) << "nothing of the file's size was allocated";
    }
    if (Case.ReadingFailed) {
      EXPECT_EQ(BoxText(DIALOG_ROW_TITLE), STR_FLASH_BOX_TITLE);
      EXPECT_EQ(BoxText(DIALOG_ROW_MESSAGE), STR_FLASH_READING_FAILED);
    } else {
      EXPECT_EQ(gDialogPage, nullptr) << "no box";
    }
  }
}

// A first press selects, a second of the same button (or Next) proceeds and
// clears the choice; Next without a choice does nothing.
TEST_F(FlashUtilityTest, UpdateMethodButtonsSelectThenProceed) {
  using PRESS = VOID (*)(NodeBinding *, VOID *);
  struct CASE {
    const char *Name;
    std::vector<PRESS> Presses;
    UINT8 Method;
  } Cases[] = {
      {"Next alone", {OnUpdateMethodNext}, FLASH_METHOD_NONE},
      {"Storage once", {OnUpdateMethodStorage}, FLASH_METHOD_STORAGE},
      {"Storage twice", {OnUpdateMethodStorage, OnUpdateMethodStorage}, FLASH_METHOD_NONE},
      {"Storage, then Next", {OnUpdateMethodStorage, OnUpdateMethodNext}, FLASH_METHOD_NONE},
      {"Internet once", {OnUpdateMethodInternet}, FLASH_METHOD_INTERNET},
      {"Internet, then Storage",
       {OnUpdateMethodInternet, OnUpdateMethodStorage},
       FLASH_METHOD_STORAGE},
      {"Storage, then Internet",
       {OnUpdateMethodStorage, OnUpdateMethodInternet},
       FLASH_METHOD_INTERNET},
  };
  for (const CASE &Case : Cases) {
    FlashState()->Method = FLASH_METHOD_NONE;
    for (PRESS Press : Case.Presses) {
      Press(nullptr, nullptr);
    }
    EXPECT_EQ(FlashState()->Method, Case.Method) << Case.Name;
  }
  FlashState()->Method = FLASH_METHOD_NONE;
}

// "No" to the leave question (a box that ends without a button) keeps the
// utility: the choice stays and the remembered page is not shown.
TEST_F(FlashImageReadTest, NoToTheLeaveQuestionKeepsTheUtility) {
  LayoutNode Remembered = {};
  FlashState()->ReturnPage = &Remembered;
  FlashState()->Method = FLASH_METHOD_STORAGE;
  ZoFlashExitConfirm();
  EXPECT_EQ(BoxText(DIALOG_ROW_MESSAGE), STR_FLASH_LEAVE);
  EXPECT_NE(gShownPage, &Remembered);
  EXPECT_EQ(FlashState()->Method, FLASH_METHOD_STORAGE);
  *FlashState() = FLASH_UTILITY_STATE{};
}

} // namespace
