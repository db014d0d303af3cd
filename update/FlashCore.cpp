/*
 * Updates the board's firmware from an image in memory, given as a buffer or found in a capsule
 * HOB. The image brings its own flash driver: the service already running checks the image first,
 * then all running services are taken off their handles so that the image's driver alone answers,
 * validates again and flashes. A failure removes that driver's service and reinstalls the kept
 * ones; a success leaves them off and ends in a reset. The UI callbacks and the progress counter
 * are file-level state, and the callbacks should be set before an update, since without a message
 * box the buffer road's question counts as a no.
 */
#include "update/FlashCore.h"

#include "engine/SupportLib.h"
#include "platform/ByteReader.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/PiHob.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/Rng.h"
#include "update/ImageSearch.h"

namespace {

// The capsule wrapper of a firmware image file: 28 bytes of capsule header
// (the image size at 24), then the u16 offset of the image.
constexpr UINTN kWrapperHeaderSize = 28;
constexpr UINTN kWrapperSizeOffset = 24;
constexpr UINTN kWrapperImageOffset = 28;

EFI_GUID mFirmwareImageGuid = {
    0x4A3CA68B, 0x7723, 0x48FB, {0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D}};
EFI_GUID mFlashDriverFileGuid = {
    0x97AF1D95, 0x203C, 0x42DE, {0x8D, 0x6B, 0xD1, 0x3E, 0xB7, 0xE5, 0xA5, 0x5A}};
EFI_GUID mOuterCapsuleGuid = {
    0xBD9D8E7C, 0xEE41, 0x509B, {0x81, 0xA7, 0xDA, 0x51, 0xF3, 0xD6, 0xEF, 0x56}};
EFI_GUID mFwUpdCapVariableGuid = {
    0x8E99C26B, 0x2C18, 0x44CE, {0x9F, 0x89, 0x1D, 0x93, 0x48, 0x57, 0xCE, 0xA2}};

constexpr UINT64 kResetDelay = 50000000; // 5 s in 100-ns units
// Stall counts microseconds, so this is half a second.
constexpr UINTN kSuccessStall = 500000;
constexpr UINT16 kPostCodePort = 0x80;
// The lock's pass phrase: the length the console's lock expects.
constexpr UINTN kPassPhraseChars = 11;

// A copy of the caller's callbacks. Each one may be null and is tested before it is called.
FLASH_UI_SERVICES mUi;

/// The progress counter of the flash in progress and its value at the start.
struct FLASH_PROGRESS {
  UINT32 *Counter;
  UINT32 Start;
};
// Kept here because the tick callback takes no arguments. Counter is set only while the driver's
// Flash call runs and points into memory the driver provides.
FLASH_PROGRESS mProgress;

/// A running flash service taken off its handle while an image's driver is tried.
struct KEPT_INSTANCE {
  // May no longer exist once the service is off it; ReinstallKept copes with that.
  EFI_HANDLE Handle;
  VOID *Interface;
};

const CHAR16 mNotProperBios[] = u"Selected file is not a proper BIOS!";
const CHAR16 mUpdateFailed[] = u"Update failed!";

// Without a message box the answer is 1. FlashReadImage goes on only at 0, so an update that needs
// a yes never starts unseen.
UINTN Ask(UINT16 TitleId, const CHAR16 *Title, UINT16 TextId, const CHAR16 *Text, UINT8 Buttons) {
  FLASH_MESSAGE Message = {TitleId, Title, TextId, Text, Buttons};
  return mUi.MessageBox != nullptr ? mUi.MessageBox(&Message) : 1;
}

VOID ModalPass() {
  if (mUi.ModalPass != nullptr) {
    mUi.ModalPass();
  }
}

VOID ShowFlashPage() {
  if (mUi.ShowFlashPage != nullptr) {
    mUi.ShowFlashPage();
  }
}

VOID EFIAPI EmptyProgress(VOID) {}

/// The pointer stored at Offset of the service's packed record; NULL without one.
VOID *InfoPointer(const FLASH_UPDATE_PROTOCOL *Protocol, UINTN Offset) {
  if (Protocol == nullptr || Protocol->Info == nullptr) {
    return nullptr;
  }
  VOID *Pointer = nullptr;
  // The record is packed, so the pointer in it may be misaligned and is copied out bytewise.
  CopyMem(&Pointer, Protocol->Info + Offset, sizeof(Pointer));
  return Pointer;
}

/// Copies the service's text at Offset, at most Max characters, always terminated.
VOID CopyInfoText(const FLASH_UPDATE_PROTOCOL *Protocol, UINTN Offset, CHAR8 *Out, UINTN Max) {
  const CHAR8 *Text = static_cast<const CHAR8 *>(InfoPointer(Protocol, Offset));
  UINTN Count = 0;
  // Out must hold Max + 1 characters: with Max 3 and the text "ABCDE" the loop stops at Count 3
  // and the terminator goes into Out[3]. A missing text gives an empty string.
  while (Text != nullptr && Count < Max && Text[Count] != 0) {
    Out[Count] = Text[Count];
    Count++;
  }
  Out[Count] = 0;
}

// Writes through a pointer held in the record, so the word lands in the service's own storage. It
// is stored anew before each Validate and Flash call, and skipped when the service gives no place
// for it.
VOID StoreOptionWord(const FLASH_UPDATE_PROTOCOL *Protocol) {
  VOID *Option = InfoPointer(Protocol, FLASH_INFO_OPTION_OFFSET);
  if (Option != nullptr) {
    UINT32 Word = FLASH_OPTION_WORD;
    CopyMem(Option, &Word, sizeof(Word));
  }
}

EFI_CONSOLE_CONTROL_PROTOCOL *ConsoleControl() {
  EFI_CONSOLE_CONTROL_PROTOCOL *Control = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiConsoleControlProtocolGuid, nullptr, (VOID **)&Control))) {
    return nullptr;
  }
  return Control;
}

/// Locks the console input with a pass phrase drawn for this lock alone, so
/// that no phrase built into the firmware opens it; without a generator the
/// input stays open. The input is reset either way.
VOID LockInput(BOOLEAN ExtendedVerification) {
  EFI_CONSOLE_CONTROL_PROTOCOL *Control = ConsoleControl();
  EFI_RNG_PROTOCOL *Rng = nullptr;
  if (Control != nullptr &&
      !EFI_ERROR(gBS->LocateProtocol(&gEfiRngProtocolGuid, nullptr, (VOID **)&Rng)) &&
      Rng != nullptr) {
    UINT8 Random[kPassPhraseChars];
    CHAR16 Phrase[kPassPhraseChars + 1];
    if (!EFI_ERROR(Rng->GetRNG(Rng, nullptr, sizeof(Random), Random))) {
      for (UINTN Index = 0; Index < kPassPhraseChars; Index++) {
        // Maps each byte to one of the 94 visible ASCII characters from '!' to '~': 200 % 94 is
        // 12, and '!' plus 12 is '-'. Zero cannot occur, so the phrase always has its full length.
        Phrase[Index] = (CHAR16)(u'!' + Random[Index] % 94);
      }
      Phrase[kPassPhraseChars] = 0;
      Control->LockStdIn(Control, Phrase);
    }
    // Wiped on the failure path as well, since the generator may have written part of the buffer.
    // Nothing here keeps the phrase.
    SecureZeroMem(Random, sizeof(Random));
    SecureZeroMem(Phrase, sizeof(Phrase));
  }
  // The reset also drops keys typed earlier, which could otherwise answer the next message box.
  if (gST->ConIn != nullptr) {
    gST->ConIn->Reset(gST->ConIn, ExtendedVerification);
  }
}

// Passes a null phrase, so the one drawn by LockInput need not be remembered. FlashImage calls it
// on every failure after the services are taken, even when the input was never locked.
VOID UnlockInput() {
  EFI_CONSOLE_CONTROL_PROTOCOL *Control = ConsoleControl();
  if (Control != nullptr) {
    Control->LockStdIn(Control, nullptr);
  }
}

/// Reinstalls the kept services and frees the list.
VOID ReinstallKept(KEPT_INSTANCE **Kept, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    KEPT_INSTANCE *Instance = &(*Kept)[Index];
    // The handle went away with its last protocol: a new one serves.
    EFI_HANDLE Handle = Instance->Handle;
    // The old handle is tried first, because it still exists if it carries other protocols, and
    // the service then stays beside them.
    if (EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &gFlashUpdateProtocolGuid,
                                                EFI_NATIVE_INTERFACE, Instance->Interface))) {
      Handle = nullptr;
      gBS->InstallProtocolInterface(&Handle, &gFlashUpdateProtocolGuid, EFI_NATIVE_INTERFACE,
                                    Instance->Interface);
    }
  }
  FreeAndNull(Kept);
}

/// Takes every running flash service off its handle; *Kept lists them for
/// PutBack. All or none: a service left running could answer for the image's
/// driver, so one that cannot be taken off puts the others back.
EFI_STATUS TakeRunningInstances(KEPT_INSTANCE **Kept, UINTN *Count) {
  *Kept = nullptr;
  *Count = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gFlashUpdateProtocolGuid, nullptr,
                                              &HandleCount, &Handles);
  // No running service is a valid start: the list stays empty and there is nothing to put back.
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  KEPT_INSTANCE *List =
      static_cast<KEPT_INSTANCE *>(MemAllocZeroed(HandleCount * sizeof(KEPT_INSTANCE)));
  if (List == nullptr) {
    FreeAndNull(&Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Taken = 0;
  // Stops at the first failure, with Taken counting only the services really removed. If the
  // second of three refuses, Taken is 1: the first is reinstalled and the third was never touched.
  for (UINTN Index = 0; Index < HandleCount && !EFI_ERROR(Status); Index++) {
    VOID *Interface = nullptr;
    Status = gBS->HandleProtocol(Handles[Index], &gFlashUpdateProtocolGuid, &Interface);
    if (!EFI_ERROR(Status)) {
      // The firmware refuses this while another driver holds the interface open and will not let
      // go.
      Status =
          gBS->UninstallProtocolInterface(Handles[Index], &gFlashUpdateProtocolGuid, Interface);
    }
    if (!EFI_ERROR(Status)) {
      List[Taken].Handle = Handles[Index];
      List[Taken].Interface = Interface;
      Taken++;
    }
  }
  FreeAndNull(&Handles);
  if (EFI_ERROR(Status)) {
    ReinstallKept(&List, Taken);
    return Status;
  }
  *Kept = List;
  *Count = Taken;
  return EFI_SUCCESS;
}

/// Removes what an image's driver left installed, then reinstalls the kept services.
VOID PutBack(KEPT_INSTANCE **Kept, UINTN Count) {
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  // The sweep must come before the reinstall. At this point the kept services are off their
  // handles, so what is found came from the image's driver; in the other order the kept ones would
  // be removed too.
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gFlashUpdateProtocolGuid, nullptr,
                                         &HandleCount, &Handles))) {
    for (UINTN Index = 0; Index < HandleCount; Index++) {
      VOID *Interface = nullptr;
      if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gFlashUpdateProtocolGuid, &Interface))) {
        gBS->UninstallProtocolInterface(Handles[Index], &gFlashUpdateProtocolGuid, Interface);
      }
    }
    FreeAndNull(&Handles);
  }
  ReinstallKept(Kept, Count);
}

// MessageChars counts characters, not bytes. A null or empty buffer is accepted, which lets the
// capsule road ask for no reason.
VOID SetReason(CHAR16 *Message, UINTN MessageChars, const CHAR16 *Format, ...) {
  if (Message == nullptr || MessageChars == 0) {
    return;
  }
  va_list Args;
  va_start(Args, Format);
  WideFormatV(Message, MessageChars, Format, Args);
  va_end(Args);
}

/// Starts the image's driver and has its own instance check the image.
EFI_STATUS StartImageDriver(const FLASH_CANDIDATE *Candidate, EFI_HANDLE *DriverImage,
                            FLASH_UPDATE_PROTOCOL **Protocol, CHAR16 *Message, UINTN MessageChars) {
  EFI_STATUS Status =
      gBS->LoadImage(FALSE, gImageHandle, nullptr, const_cast<VOID *>(Candidate->Driver),
                     Candidate->DriverSize, DriverImage);
  // A null handle tells FlashImage that there is no image to unload.
  if (EFI_ERROR(Status)) {
    *DriverImage = nullptr;
    SetReason(Message, MessageChars, u"The image's flash driver could not be loaded (%r).", Status);
    return Status;
  }
  Status = gBS->StartImage(*DriverImage, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    SetReason(Message, MessageChars, u"The image's flash driver did not start (%r).", Status);
    return Status;
  }
  // The lookup names no handle and takes whichever instance it finds. It gives the image's own
  // service only because TakeRunningInstances has removed the others.
  Status = gBS->LocateProtocol(&gFlashUpdateProtocolGuid, nullptr, (VOID **)Protocol);
  if (EFI_ERROR(Status) || *Protocol == nullptr) {
    SetReason(Message, MessageChars, u"Updating failed!");
    return EFI_NOT_FOUND;
  }
  // A second check, now by the driver that will do the writing; the running service did the first.
  Status = ValidateFlashImage(Candidate->Image, *Protocol);
  if (EFI_ERROR(Status)) {
    SetReason(Message, MessageChars, mNotProperBios);
  }
  return Status;
}

// Expects a service that has already validated the image. The input is still locked on return once
// flashing has been tried: FlashImage unlocks it after a failure, and after a success it stays
// locked up to the reset.
EFI_STATUS RunFlash(FLASH_UPDATE_PROTOCOL *Protocol, const FLASH_CANDIDATE *Candidate,
                    CHAR16 *Message, UINTN MessageChars) {
  if (Protocol->Flash == nullptr) {
    SetReason(Message, MessageChars, u"Updating failed!");
    return EFI_UNSUPPORTED;
  }
  LockInput(FALSE);
  if (mUi.ShowProcessing != nullptr) {
    mUi.ShowProcessing();
  }
  ModalPass();
  mProgress.Counter = static_cast<UINT32 *>(InfoPointer(Protocol, FLASH_INFO_PROGRESS_OFFSET));
  mProgress.Start = 0;
  if (mProgress.Counter != nullptr) {
    // The value before the flash is the total, from which the driver counts down.
    CopyMem(&mProgress.Start, mProgress.Counter, sizeof(mProgress.Start));
  }
  StoreOptionWord(Protocol);
  UINTN Answer = Protocol->Flash(const_cast<UINT8 *>(Candidate->Image), OnFlashProgressTick,
                                 FLASH_OPERATION_FLAGS);
  // Cleared at once, so that a late tick does nothing and no pointer into the driver's memory
  // outlives the driver.
  mProgress.Counter = nullptr;
  if (Answer != 0) {
    CHAR8 Reason[FLASH_REASON_MAX + 1];
    // Copied while the driver is still loaded, because FlashImage unloads it after a failure.
    CopyInfoText(Protocol, FLASH_INFO_REASON_OFFSET, Reason, FLASH_REASON_MAX);
    // Passed as an argument and not as the format, so a percent sign in the driver's text is
    // printed as it is.
    SetReason(Message, MessageChars, u"%a", Reason);
    return EFI_UNSUPPORTED;
  }
  gBS->Stall(kSuccessStall);
  return EFI_SUCCESS;
}

/// The board's running service checks the candidate; *Running is that service.
EFI_STATUS ValidateWithRunningService(const FLASH_CANDIDATE *Candidate,
                                      FLASH_UPDATE_PROTOCOL **Running) {
  // Must run before FlashImage, which takes this service off its handle.
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashUpdateProtocolGuid, nullptr, (VOID **)Running);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ValidateFlashImage(Candidate->Image, *Running);
}

VOID EFIAPI OnFlashResetTimer(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

} // namespace

VOID FlashSetUiServices(IN const FLASH_UI_SERVICES *Services OPTIONAL) {
  // The structure is copied, so the caller's need not live on. Null clears all callbacks.
  mUi = Services != nullptr ? *Services : FLASH_UI_SERVICES{};
}

// Finds the image inside an optional wrapper and the flash driver inside the image. The candidate
// points into the caller's buffer, which must outlive it, and owns DriverHolder until
// FlashReleaseCandidate. On failure *Candidate is left unchanged.
EFI_STATUS CheckFlashImage(IN const VOID *Image, IN UINTN Length, OUT FLASH_CANDIDATE *Candidate) {
  if (Image == nullptr || Length == 0 || Candidate == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  FLASH_CANDIDATE Result = {Bytes, Length, nullptr, 0, nullptr};
  // At least 30 bytes are needed, since the offset is the u16 at 28. The length is tested first so
  // that the reads stay inside the buffer. If any test fails, the whole buffer is taken as a bare
  // image.
  if (Length > kWrapperHeaderSize + sizeof(UINT16) - 1 &&
      ByteLoadU32(Bytes + kWrapperSizeOffset) == Length &&
      CompareGuid(reinterpret_cast<const EFI_GUID *>(Bytes), &mFirmwareImageGuid)) {
    UINTN Offset = ByteLoadU16(Bytes + kWrapperImageOffset);
    if (Offset >= Length) {
      return EFI_VOLUME_CORRUPTED;
    }
    // The offset counts from the start of the wrapper: a file of 1054 bytes with offset 30 holds
    // an image of 1024 bytes.
    Result.Image = Bytes + Offset;
    Result.Length = Length - Offset;
  }
  const VOID *Section = nullptr;
  UINTN SectionSize = 0;
  EFI_STATUS Status =
      FindFfsFileInImage(Result.Image, Result.Length, &mFlashDriverFileGuid, EFI_SECTION_PE32,
                         &Section, &SectionSize, &Result.DriverHolder);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Header = static_cast<const UINT8 *>(Section);
  // A section's 24-bit size of 0xFFFFFF marks the extended header of 8 bytes; otherwise it has 4.
  // A section of 0x1004 bytes with the short header leaves a driver of 0x1000.
  UINTN HeaderSize = (Header[0] == 0xFF && Header[1] == 0xFF && Header[2] == 0xFF) ? 8 : 4;
  Result.Driver = Header + HeaderSize;
  Result.DriverSize = SectionSize - HeaderSize;
  *Candidate = Result;
  return EFI_SUCCESS;
}

// Clears the whole candidate after freeing, so no stale pointer into the image or driver remains.
// ZoFlashFromCapsule also calls it on a zeroed candidate when the check has failed.
VOID FlashReleaseCandidate(IN OUT FLASH_CANDIDATE *Candidate) {
  if (Candidate != nullptr) {
    FreeAndNull(&Candidate->DriverHolder);
    *Candidate = FLASH_CANDIDATE{};
  }
}

EFI_STATUS ValidateFlashImage(IN const VOID *Image, IN FLASH_UPDATE_PROTOCOL *Protocol) {
  if (Image == nullptr || Protocol == nullptr || Protocol->Validate == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  StoreOptionWord(Protocol);
  UINTN Answer =
      Protocol->Validate(const_cast<VOID *>(Image), EmptyProgress, FLASH_OPERATION_FLAGS);
  // The service answers 0 for a good image; any other answer becomes the same error and its value
  // is lost.
  return Answer != 0 ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

// Reads texts that the service itself holds, so it should follow a validation if they are to
// describe the image. Each field needs room for FLASH_INFO_TEXT_MAX characters and a terminator.
EFI_STATUS FillFlashBiosInfo(IN FLASH_UPDATE_PROTOCOL *Protocol, OUT FLASH_BIOS_INFO *Info) {
  if (Protocol == nullptr || Protocol->Info == nullptr || Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CopyInfoText(Protocol, FLASH_INFO_MODEL_OFFSET, Info->Model, FLASH_INFO_TEXT_MAX);
  CopyInfoText(Protocol, FLASH_INFO_VERSION1_OFFSET, Info->Version1, FLASH_INFO_TEXT_MAX);
  CopyInfoText(Protocol, FLASH_INFO_VERSION2_OFFSET, Info->Version2, FLASH_INFO_TEXT_MAX);
  CopyInfoText(Protocol, FLASH_INFO_DATE_OFFSET, Info->Date, FLASH_INFO_TEXT_MAX);
  return EFI_SUCCESS;
}

// Takes the running services away, starts the image's driver and flashes, undoing the first steps
// on failure. After a success the services stay off and the input stays locked, so the caller must
// go on to FlashResetSequence.
EFI_STATUS FlashImage(IN const FLASH_CANDIDATE *Candidate, OUT CHAR16 *Message,
                      IN UINTN MessageChars) {
  if (Candidate == nullptr || Candidate->Driver == nullptr) {
    SetReason(Message, MessageChars, u"Updating failed!");
    return EFI_INVALID_PARAMETER;
  }
  KEPT_INSTANCE *Kept = nullptr;
  UINTN KeptCount = 0;
  EFI_STATUS Status = TakeRunningInstances(&Kept, &KeptCount);
  if (EFI_ERROR(Status)) {
    SetReason(Message, MessageChars, u"Updating failed!");
    return Status;
  }
  EFI_HANDLE DriverImage = nullptr;
  FLASH_UPDATE_PROTOCOL *Protocol = nullptr;
  Status = StartImageDriver(Candidate, &DriverImage, &Protocol, Message, MessageChars);
  if (!EFI_ERROR(Status)) {
    Status = RunFlash(Protocol, Candidate, Message, MessageChars);
  }
  if (EFI_ERROR(Status)) {
    // A driver without an unload routine stays loaded (an error here);
    // PutBack still takes its service away, so only the kept instances answer.
    EFI_STATUS Unloaded = DriverImage != nullptr ? gBS->UnloadImage(DriverImage) : EFI_SUCCESS;
    (VOID) Unloaded;
    // Comes after the unload, so that a driver with an unload routine can first remove its own
    // service.
    PutBack(&Kept, KeptCount);
    // The failure's message box needs its Ok key.
    UnlockInput();
    return Status;
  }
  // Only the list is freed; the services are not reinstalled, as the board is about to reset.
  FreeAndNull(&Kept);
  return EFI_SUCCESS;
}

VOID EFIAPI OnFlashProgressTick(VOID) {
  // Ignores ticks outside a flash and from a driver that offers no counter.
  if (mProgress.Counter == nullptr) {
    return;
  }
  UINT32 Now = 0;
  CopyMem(&Now, mProgress.Counter, sizeof(Now));
  UINT32 Done = mProgress.Start - Now;
  // The counter runs down: from 200, a value of 150 gives 50 of 200 done. A value above the start
  // wraps the unsigned difference, as 201 gives 0xFFFFFFFF, and that tick is skipped.
  if (Done <= mProgress.Start) {
    if (mUi.SetProgress != nullptr) {
      mUi.SetProgress(Done, mProgress.Start);
    }
    ModalPass();
  }
}

namespace {

/// The file and download roads' common steps; the download road's question
/// leads with "Download successfully!" and the page shows no file lines.
EFI_STATUS FlashReadImage(const VOID *Image, UINTN Length, BOOLEAN Downloaded) {
  FLASH_CANDIDATE Candidate = {};
  EFI_STATUS Status = CheckFlashImage(Image, Length, &Candidate);
  if (EFI_ERROR(Status)) {
    // Every failed check is shown and returned alike, whatever its cause.
    Ask(FLASH_STR_TITLE, u"ZoFlash", FLASH_STR_NOT_UEFI_BIOS, u"Selected file is not a UEFI BIOS!",
        FLASH_BOX_OK);
    ShowFlashPage();
    return EFI_NOT_FOUND;
  }
  // The question shows what the board's own service read of the image.
  FLASH_UPDATE_PROTOCOL *Running = nullptr;
  if (EFI_ERROR(ValidateWithRunningService(&Candidate, &Running))) {
    Ask(FLASH_STR_TITLE, u"ZoFlash", 0, mNotProperBios, FLASH_BOX_OK);
    ShowFlashPage();
    FlashReleaseCandidate(&Candidate);
    return EFI_UNSUPPORTED;
  }
  FLASH_BIOS_INFO Info;
  FillFlashBiosInfo(Running, &Info);
  if (mUi.ShowImageInfo != nullptr && !Downloaded) {
    mUi.ShowImageInfo(&Info);
  }
  CHAR16 Text[101];
  if (Downloaded) {
    WideFormat(Text, u"%s\n%s\n  Model: %a\n  Ver. %a%a\n  Date: %a", u"Download successfully!",
               u"BIOS information:", Info.Model, Info.Version1, Info.Version2, Info.Date);
  } else {
    WideFormat(Text, u"%s\n  Model: %a\n  Ver. %a%a\n  Date: %a", u"BIOS information:", Info.Model,
               Info.Version1, Info.Version2, Info.Date);
  }
  // Only the answer 0 goes on. Declining is not an error, and since a finished update never
  // returns from FlashResetSequence, a caller that sees EFI_SUCCESS knows the user said no.
  if (Ask(FLASH_STR_REALLY_UPDATE, u"Do you really want to update BIOS?", 0, Text,
          FLASH_BOX_YES_NO) != 0) {
    ShowFlashPage();
    FlashReleaseCandidate(&Candidate);
    return EFI_SUCCESS;
  }
  ShowFlashPage();
  if (mUi.ShowFlashName != nullptr && !Downloaded) {
    mUi.ShowFlashName(&Info);
  }
  ModalPass();
  CHAR16 Reason[FLASH_REASON_MAX + 1];
  // Terminated beforehand, so the failure box has a valid string even if no reason is written.
  Reason[0] = 0;
  Status = FlashImage(&Candidate, Reason, FLASH_REASON_MAX + 1);
  // FlashImage loads the driver out of the candidate, so it is released only afterwards.
  FlashReleaseCandidate(&Candidate);
  if (EFI_ERROR(Status)) {
    Ask(0, u"BIOS update failed!", 0, Reason, FLASH_BOX_OK);
    ModalPass();
    ShowFlashPage();
    return Status;
  }
  FlashResetSequence();
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS ZoFlashImageBuffer(IN const VOID *Image, IN UINTN Length) {
  return FlashReadImage(Image, Length, FALSE);
}

EFI_STATUS ZoFlashDownloadedImage(IN const VOID *Image, IN UINTN Length) {
  return FlashReadImage(Image, Length, TRUE);
}

UINT32 FlashBootMode(VOID) {
  const EFI_HOB_HANDOFF_INFO_TABLE *Handoff =
      static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(FindConfigTable(gST, &gEfiHobListGuid));
  // The handoff entry is expected at the head of the HOB list. Without it the boot counts as a
  // normal one, and ZoFlashFromCapsule then does nothing.
  if (Handoff == nullptr || Handoff->Header.HobType != EFI_HOB_TYPE_HANDOFF) {
    return BOOT_WITH_FULL_CONFIGURATION;
  }
  return Handoff->BootMode;
}

// Returns a pointer into the capsule's memory, not a copy, so the caller must not free it. The
// first capsule holding a firmware wrapper wins, with or without an outer header.
EFI_STATUS FindFwUpdateCapsule(OUT VOID **Image, OUT UINTN *Length) {
  if (Image == nullptr || Length == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID Outer = mOuterCapsuleGuid;
  EFI_GUID Stored;
  UINTN Size = sizeof(Stored);
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"FwUpdCapGuid"), &mFwUpdCapVariableGuid,
                                  nullptr, &Size, &Stored)) &&
      Size == sizeof(Stored)) {
    Outer = Stored;
  }
  EFI_HOB_GENERIC_HEADER *Hob =
      static_cast<EFI_HOB_GENERIC_HEADER *>(FindConfigTable(gST, &gEfiHobListGuid));
  if (Hob == nullptr) {
    return EFI_NOT_FOUND;
  }
  // NextCapsuleHob moves Hob onward itself, so each continue below goes to the next capsule.
  while (!EFI_ERROR(NextCapsuleHob(nullptr, &Hob))) {
    // A shorter entry would have its address and length fields read beyond its end.
    if (Hob->HobLength < sizeof(EFI_HOB_UEFI_CAPSULE)) {
      continue;
    }
    const EFI_HOB_UEFI_CAPSULE *Capsule = reinterpret_cast<const EFI_HOB_UEFI_CAPSULE *>(Hob);
    UINT8 *Data = reinterpret_cast<UINT8 *>((UINTN)Capsule->BaseAddress);
    UINT64 Left = Capsule->Length;
    if (Data == nullptr) {
      continue;
    }
    // The outer capsule header names its own size; it must leave room for itself.
    if (Left >= 20 && CompareGuid(reinterpret_cast<const EFI_GUID *>(Data), &Outer)) {
      // The size follows the 16-byte GUID, hence the minimum of 20. A capsule of 1000 bytes with a
      // header of 32 leaves 968 for the wrapper test below.
      UINT32 HeaderSize = ByteLoadU32(Data + 16);
      if (HeaderSize < 20 || HeaderSize > Left) {
        continue;
      }
      Data += HeaderSize;
      Left -= HeaderSize;
    }
    if (Left >= kWrapperHeaderSize && ByteLoadU32(Data + kWrapperSizeOffset) <= Left &&
        CompareGuid(reinterpret_cast<const EFI_GUID *>(Data), &mFirmwareImageGuid)) {
      *Image = Data;
      *Length = (UINTN)Left;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Acts only in a flash-update boot and reports success at once in any other. No question is asked
// here, so a valid image is flashed directly.
EFI_STATUS ZoFlashFromCapsule(VOID) {
  if (FlashBootMode() != BOOT_ON_FLASH_UPDATE) {
    return EFI_SUCCESS;
  }
  VOID *Image = nullptr;
  UINTN Length = 0;
  EFI_STATUS Status = FindFwUpdateCapsule(&Image, &Length);
  if (EFI_ERROR(Status)) {
    Ask(FLASH_STR_EMPTY_TITLE, u"", 0, mUpdateFailed, FLASH_BOX_OK);
    return Status;
  }
  FLASH_CANDIDATE Candidate = {};
  Status = CheckFlashImage(Image, Length, &Candidate);
  FLASH_UPDATE_PROTOCOL *Running = nullptr;
  // Each step runs only if the one before succeeded, so a single release and a single failure box
  // serve them all.
  if (!EFI_ERROR(Status)) {
    Status = ValidateWithRunningService(&Candidate, &Running);
  }
  if (!EFI_ERROR(Status)) {
    // This road's one failure box says "Update failed!": no reason is shown.
    Status = FlashImage(&Candidate, nullptr, 0);
  }
  FlashReleaseCandidate(&Candidate);
  if (EFI_ERROR(Status)) {
    Ask(FLASH_STR_EMPTY_TITLE, u"", 0, mUpdateFailed, FLASH_BOX_OK);
    return Status;
  }
  FlashResetSequence();
  return EFI_SUCCESS;
}

// Never returns. The timer resets the board while the message box is still waiting, so the locked
// input cannot hold it up.
VOID FlashResetSequence(VOID) {
  EFI_EVENT Timer = nullptr;
  BOOLEAN Armed = FALSE;
  if (!EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFlashResetTimer,
                                  nullptr, &Timer))) {
    // The notification must be able to interrupt the waiting box, which is why it has a callback
    // level of its own above the application's.
    Armed = !EFI_ERROR(gBS->SetTimer(Timer, TimerRelative, kResetDelay));
  }
  if (Armed) {
    LockInput(TRUE);
  } else {
    // Without the timer only Ok resets the board: the input must stay open.
    UnlockInput();
  }
  Ask(FLASH_STR_EMPTY_TITLE, u"", FLASH_STR_UPDATE_SUCCESS,
      u"Update successfully! System will be reset!", FLASH_BOX_OK);
  // Reached when the box is closed, or at once if there is no message box, so the reset does not
  // depend on the timer.
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  // Keeps control here should the reset call return, since the old services are gone and the
  // caller must not go on.
  for (;;) {
    IoWrite8(kPostCodePort, 0x55);
  }
}
