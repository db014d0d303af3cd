/*
 * Proves the graphics kit on the running firmware: it gathers a font and three test images,
 * decodes and draws them into a memory buffer, and copies the result to the screen. It then waits
 * for a key or a timeout while logging pointer changes. KitCheckRun carries one status through the
 * stages, so the first failure skips the later ones but still reaches the clean-up. While the kit
 * works, its allocations pass through counters, whose totals are reported afterwards.
 */
#include "platform/efi/launcher/KitCheck.h"

#include "engine/HiiHelpers.h"
#include "gfx/ports/SkPorts.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/efi/clib/CLib.h"
#include "platform/efi/launcher/KitScene.h"
#include "platform/efi/launcher/Launcher.h"
#include "platform/efi/launcher/PointerDevice.h"
#include "platform/efi/launcher/Report.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"

namespace {

const CHAR16 mPngPath[] = u"\\orn\\kit\\image.png";
const CHAR16 mJpegPath[] = u"\\orn\\kit\\image.jpg";
const CHAR16 mBmpPath[] = u"\\orn\\kit\\image.bmp";

// The Latin face of the setup front end's font volume (the file the
// front end's font table names "DroidSans.ttf").
const EFI_GUID mLatinFontFile = {
    0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};

// The kit's share of the pool while the check runs: every block carries its
// size in front, so the free can count it off.
constexpr UINTN kBlockHeader = 16;
// Counts the bytes the kit asked for, without the block headers.
UINTN mKitInUse = 0;
UINTN mKitPeak = 0;

// A request for 100 bytes takes 116 from the pool and counts as 100. The size needs only 8 of the
// 16 header bytes; the full 16 leave the returned address with the same alignment, up to 16, as
// the pool block.
void *CountedAlloc(size_t Size) {
  UINT8 *Block = static_cast<UINT8 *>(MemAlloc(Size + kBlockHeader));
  if (Block == nullptr) {
    return nullptr;
  }
  *reinterpret_cast<UINTN *>(Block) = Size;
  mKitInUse += Size;
  if (mKitInUse > mKitPeak) {
    mKitPeak = mKitInUse;
  }
  return Block + kBlockHeader;
}

// Block must have come from CountedAlloc, because the size is read from just in front of it.
void CountedFree(void *Block) {
  UINT8 *Whole = static_cast<UINT8 *>(Block) - kBlockHeader;
  // The size has to be read before the block that holds it is freed.
  mKitInUse -= *reinterpret_cast<UINTN *>(Whole);
  FreeAndNull(&Whole);
}

constexpr SkMemoryPort kCountedMemory = {CountedAlloc, CountedFree};

VOID ReportSums(const KIT_SCENE_INPUTS *Inputs) {
  KIT_DECODE_SUM Sums[KIT_DECODE_SUM_COUNT];
  // The sums are only information: if they cannot be made, nothing is printed and the check goes
  // on to the drawing.
  if (EFI_ERROR(KitSceneDecodeSums(Inputs, Sums))) {
    return;
  }
  for (UINTN I = 0; I < KIT_DECODE_SUM_COUNT; I++) {
    CHAR8 Line[128];
    // Each append starts at the length the previous one returned, so the pieces join into one
    // line.
    UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: kit decode ");
    Length = TextAppend(Line, sizeof(Line), Length, Sums[I].Decoder);
    Length = TextAppend(Line, sizeof(Line), Length, ": ");
    if (EFI_ERROR(Sums[I].Status)) {
      Length = TextAppend(Line, sizeof(Line), Length, "failed 0x");
      TextAppendHex(Line, sizeof(Line), Length, Sums[I].Status, 16);
    } else {
      Length = TextAppendDecimal(Line, sizeof(Line), Length, Sums[I].Width);
      Length = TextAppend(Line, sizeof(Line), Length, "x");
      Length = TextAppendDecimal(Line, sizeof(Line), Length, Sums[I].Height);
      Length = TextAppend(Line, sizeof(Line), Length, " crc ");
      TextAppendHex(Line, sizeof(Line), Length, Sums[I].Crc, 8);
    }
    Report(Line);
  }
}

/// The scene at the top left of the screen, over a cleared console.
EFI_STATUS ShowScene(const UINT32 *Pixels, EFI_GRAPHICS_OUTPUT_PROTOCOL **Shown) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  // The console's own handle is tried first, so that the scene appears where the console is;
  // otherwise the first graphics output found will do.
  EFI_STATUS Status = gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                          reinterpret_cast<VOID **>(&Gop));
  if (EFI_ERROR(Status)) {
    Status = gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr,
                                 reinterpret_cast<VOID **>(&Gop));
  }
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  // The screen is the scene's from now on: the markers go to the debug console only.
  ReportToConsole(FALSE);
  // The clearing has to come before the copy below, or it would wipe the scene.
  if (gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    gST->ConOut->ClearScreen(gST->ConOut);
  }
  *Shown = Gop;
  // The last argument, a row length of 0, tells Blt that the rows follow one another without gaps,
  // each KIT_SCENE_WIDTH pixels long. A copy from buffer to video only reads the buffer, so
  // casting const away is harmless.
  return Gop->Blt(Gop,
                  reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(const_cast<UINT32 *>(Pixels)),
                  EfiBltBufferToVideo, 0, 0, 0, 0, KIT_SCENE_WIDTH, KIT_SCENE_HEIGHT, 0);
}

// The figure after "left" adds what the kit and the C libraries still hold; anything above zero is
// memory not given back by the end of the drawing.
VOID ReportPeak(VOID) {
  CHAR8 Line[128];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: kit peak pool ");
  Length = TextAppendDecimal(Line, sizeof(Line), Length, mKitPeak);
  Length = TextAppend(Line, sizeof(Line), Length, " bytes (C libraries ");
  Length = TextAppendDecimal(Line, sizeof(Line), Length, OrnCLibPoolPeak());
  Length = TextAppend(Line, sizeof(Line), Length, "), left ");
  Length = TextAppendDecimal(Line, sizeof(Line), Length, mKitInUse + OrnCLibPoolInUse());
  Report(Line);
}

/// Each change the pointer device latches: where it is and which buttons are held.
VOID ReportPointer(ORN_POINTER_PROTOCOL *Pointer) {
  // Goes on until the device has no change left, so several changes between two ticks give a line
  // each.
  while (Pointer->HasChange(Pointer)) {
    Pointer->Update(Pointer);
    INT32 X = 0;
    INT32 Y = 0;
    INT32 Buttons = 0;
    Pointer->GetState(Pointer, &X, &Y, &Buttons);
    CHAR8 Line[96];
    UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: kit pointer ");
    Length = TextAppendDecimal(Line, sizeof(Line), Length, (UINT64)X);
    Length = TextAppend(Line, sizeof(Line), Length, ",");
    Length = TextAppendDecimal(Line, sizeof(Line), Length, (UINT64)Y);
    Length = TextAppend(Line, sizeof(Line), Length, " buttons ");
    TextAppendDecimal(Line, sizeof(Line), Length, (UINT64)Buttons);
    Report(Line);
  }
}

/**
  Until a key arrives or a minute has passed, reporting what the pointer
  device latches meanwhile: the harness takes the screen and moves the
  pointer, as setup's loop would poll it.
**/
VOID WaitForKey(const EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop) {
  // Null when there is no pointer device; the wait then watches the keyboard alone.
  ORN_POINTER_PROTOCOL *Pointer = PointerDeviceProtocol();
  if (Pointer != nullptr && Gop != nullptr && Gop->Mode != nullptr && Gop->Mode->Info != nullptr) {
    Pointer->SetBounds(Pointer, 0, 0, (INT32)Gop->Mode->Info->HorizontalResolution,
                       (INT32)Gop->Mode->Info->VerticalResolution);
    Pointer->Flush(Pointer);
  }
  EFI_EVENT Tick = nullptr;
  // Without console input or a timer there is nothing to wait on, so the function returns at once.
  if (gST->ConIn == nullptr || EFI_ERROR(gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Tick))) {
    return;
  }
  // The period is in units of 100 ns: 20 * 10000 = 200000 units make 20 ms.
  gBS->SetTimer(Tick, TimerPeriodic, 20ULL * 10000ULL); // 20 ms, a setup loop's pace
  EFI_EVENT Events[2] = {gST->ConIn->WaitForKey, Tick};
  UINTN Index = 1;
  // Index 1 means the timer woke the loop, 0 a key. The limit of 60 * 50 = 3000 ticks at 20 ms
  // each gives the minute. The key event stands first in the array, so it wins when both are
  // signalled.
  for (UINTN Ticks = 0; Index == 1 && Ticks < 60 * 50; Ticks++) {
    gBS->WaitForEvent(2, Events, &Index);
    if (Pointer != nullptr) {
      Pointer->Poll(Pointer);
      ReportPointer(Pointer);
    }
  }
  gBS->CloseEvent(Tick);
  EFI_INPUT_KEY Key;
  // Takes the key out of the queue so that the next reader does not get it. After a timeout there
  // is none to read, and the failure is ignored.
  gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
  Report(Index == 0 ? "orn-launcher: kit check: key" : "orn-launcher: kit check: no key");
}

} // namespace

// The presence of the PNG beside the launcher is the switch for the check; its content is dropped
// here and read again by KitCheckRun.
BOOLEAN KitCheckRequested(VOID) {
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(LauncherReadOwnFile(mPngPath, &Data, &Size))) {
    return FALSE;
  }
  gBS->FreePool(Data);
  return TRUE;
}

EFI_STATUS KitCheckRun(VOID) {
  KIT_SCENE_INPUTS Inputs = {};
  VOID *Font = nullptr;
  VOID *Png = nullptr;
  VOID *Jpeg = nullptr;
  VOID *Bmp = nullptr;
  UINT32 *Pixels = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  // The firmware's own Firmware Volume 2 decompresses the font's section.
  EFI_STATUS Status = FvReadRawSectionAnyVolume(&mLatinFontFile, &Font, &Inputs.FontSize);
  ReportStatus("orn-launcher: kit font from the firmware's volumes", Status);
  if (!EFI_ERROR(Status)) {
    CHAR8 Line[64];
    UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: kit font bytes ");
    TextAppendDecimal(Line, sizeof(Line), Length, Inputs.FontSize);
    Report(Line);
    Status = LauncherReadOwnFile(mPngPath, &Png, &Inputs.PngSize);
  }
  if (!EFI_ERROR(Status)) {
    Status = LauncherReadOwnFile(mJpegPath, &Jpeg, &Inputs.JpegSize);
  }
  if (!EFI_ERROR(Status)) {
    Status = LauncherReadOwnFile(mBmpPath, &Bmp, &Inputs.BmpSize);
  }
  ReportStatus("orn-launcher: kit images", Status);
  // Inputs only borrows these buffers; the local pointers keep the ownership for the clean-up at
  // the end.
  Inputs.Font = Font;
  Inputs.Png = Png;
  Inputs.Jpeg = Jpeg;
  Inputs.Bmp = Bmp;
  if (!EFI_ERROR(Status)) {
    Pixels = static_cast<UINT32 *>(MemAlloc(KIT_SCENE_WIDTH * KIT_SCENE_HEIGHT * 4));
    Status = Pixels == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status)) {
    // The counting port must stay set until the kit has released its blocks: the pointers it hands
    // out lie 16 bytes inside their pool blocks, so a different free function could not release
    // them.
    SkSetMemoryPort(&kCountedMemory);
    ReportSums(&Inputs);
    Status = KitSceneDraw(&Inputs, Pixels);
    SkSetMemoryPort(nullptr);
    ReportStatus("orn-launcher: kit scene", Status);
    // Reported even when the drawing failed, since the memory figures are of use then too.
    ReportPeak();
  }
  if (!EFI_ERROR(Status)) {
    Status = ShowScene(Pixels, &Gop);
    ReportStatus("orn-launcher: kit scene drawn", Status);
  }
  if (!EFI_ERROR(Status)) {
    WaitForKey(Gop);
  }
  FreeAndNull(&Pixels);
  VOID *Blocks[] = {Font, Png, Jpeg, Bmp};
  for (VOID *Block : Blocks) {
    // A pointer is still null if an earlier stage failed before its file was read.
    if (Block != nullptr) {
      gBS->FreePool(Block);
    }
  }
  // A wait that ends without a key does not count as a failure; the status is that of the stages
  // before it.
  return Status;
}
