/** @file
  Platform hook rows around POST, setup entry and the boot: the console-ready
  signal, the step before setup opens, the notifications of the boot-notify
  and alternate-loader services, the alternate loader itself, the save
  counter, LastBoot and the boot-menu marker.
**/
#include "boot/PlatformHooks.h"

#include "boot/PlatformHooksInternal.h"
#include "boot/bootmgr/BootMenu.h"
#include "boot/security/Passwords.h"
#include "boot/post/PostManager.h"
#include "engine/EngineEntry.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/AltLoader.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/BootNotify.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "platform/uefi/Protocol/StatusCode.h"

// Most rows here signal an event group, write a variable, or locate a platform protocol and pass
// the call on, returning the lookup's error when the protocol is absent. When ConIn is not there
// yet, PostSignalConsoleEvent leaves a protocol watch whose callback, PostSignalConsoleReady,
// signals later. BootAltLoader asks its service for a folder, builds a file path from it and tries
// the fixed volumes in turn. The latches and the watch are file-wide state that lasts until
// PlatformHooksReset clears it.
#define SETUP_OPENS_PROGRESS_CODE 0x03050007u
#define SETUP_VIDEO_WIDTH 1024
// The fixed text of the path takes 22 characters, 4 before the folder and 18 after it. With a
// folder of at most ORN_ALT_LOADER_FOLDER_CHARS - 1 characters and the terminator, 10 of the 32
// extra places stay free; a longer fixed text needs a larger number here.
#define ALT_LOADER_PATH_CHARS (ORN_ALT_LOADER_FOLDER_CHARS + 32)

UINT8 gConsoleEventDone = 0;
UINT32 gBeforeSetupDone = 0;

// Not NULL while a watch for text input is pending, which keeps a second call from arming another.
static EFI_EVENT mConsoleArrival = nullptr;
static VOID *mConsoleArrivalKey = nullptr;

// An EVT_NOTIFY_SIGNAL event must have a notify function, even when only the other members of its
// group matter.
static VOID EFIAPI EmptyNotify(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
}

/// Signals an event group once: create, signal, close.
static EFI_STATUS SignalGroup(const EFI_GUID *Group) {
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, nullptr, Group, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Signalling and closing the event just made cannot fail.
  gBS->SignalEvent(Event);
  EventClose(&Event);
  return EFI_SUCCESS;
}

// Signals the console-ready group now if ConIn exists, else arms one watch that does it when a
// text input protocol is installed. EFI_SUCCESS can therefore mean that the signal is still to
// come.
EFI_STATUS EFIAPI PostSignalConsoleEvent(VOID) {
  if (gST->ConIn != nullptr) {
    return SignalGroup(&gOrnConsoleReadyEventGuid);
  }
  if (mConsoleArrival != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PostSignalConsoleReady,
                                       nullptr, &mConsoleArrival);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->RegisterProtocolNotify(&gEfiSimpleTextInProtocolGuid, mConsoleArrival,
                                       &mConsoleArrivalKey);
  // An unregistered event would never be signalled, so it is not kept.
  if (EFI_ERROR(Status)) {
    EventClose(&mConsoleArrival);
  }
  return Status;
}

VOID EFIAPI PostSignalConsoleReady(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Context;
  // Any new text input instance fires the watch, possibly before ConIn is set; returning here
  // keeps the watch armed for the next one.
  if (gConsoleEventDone != 0 || gST->ConIn == nullptr) {
    return;
  }
  // Set before signalling, so a listener that brings this routine round again cannot cause a
  // second signal.
  gConsoleEventDone = 1;
  SignalGroup(&gOrnConsoleReadyEventGuid);
  // One signal is all the group gets; the watch has done its work.
  if (Event != nullptr && Event == mConsoleArrival) {
    EventClose(&mConsoleArrival);
  }
}

/// The first mode 1024 pixels wide; a failing query ends the search unchanged.
static EFI_STATUS SetVideoMode1024(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  // The console's own graphics output is preferred; any other instance serves only when the
  // console handle has none.
  EFI_STATUS Status = gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                          reinterpret_cast<VOID **>(&Gop));
  if (EFI_ERROR(Status) || Gop == nullptr) {
    Status = gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr,
                                 reinterpret_cast<VOID **>(&Gop));
  }
  if (EFI_ERROR(Status) || Gop == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The loop needs no mode count, because QueryMode fails for a number past the last mode. With
  // widths 800, 1024 and 1280 it stops at mode 1.
  for (UINT32 Mode = 0;; Mode++) {
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    UINTN InfoSize = 0;
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &InfoSize, &Info))) {
      return EFI_NOT_FOUND;
    }
    BOOLEAN Wide = Info->HorizontalResolution == SETUP_VIDEO_WIDTH;
    // QueryMode allocates Info for the caller, so the width is taken first and the buffer freed on
    // every pass.
    FreeAndNull(&Info);
    if (Wide) {
      // SetMode clears the screen, so it is not called for the mode already in force.
      return Gop->Mode != nullptr && Gop->Mode->Mode == Mode ? EFI_SUCCESS
                                                             : Gop->SetMode(Gop, Mode);
    }
  }
}

EFI_STATUS EFIAPI PostPrepareSetupEntry(VOID) {
  if (gBeforeSetupDone != 0) {
    return EFI_SUCCESS;
  }
  // Set before the hook runs: a row of HOOK_ENTER_SETUP that leads back here returns at once
  // instead of recursing.
  gBeforeSetupDone = 1;
  SignalGroup(&gOrnBeforeSetupEventGuid);
  HookRunAll(HOOK_ENTER_SETUP, PwdCheckAtSetupEntry);
  // The state is read after the hook has run, so a change made by one of its rows counts. A failed
  // mode switch does not stop setup from opening.
  if (gPostState == POST_STATE_SETUP_ENTERED || gPostState == POST_STATE_SETUP_RUNNING) {
    SetVideoMode1024();
  }
  SignalGroup(&gOrnBeforeSetupEventGuid);
  SendStatusCode(EFI_PROGRESS_CODE, SETUP_OPENS_PROGRESS_CODE);
  return EFI_SUCCESS;
}

// The marker is volatile and gone after a reset. It is written before the launch because a
// successful boot may not return.
EFI_STATUS EFIAPI BootMenuSetBbsPopupCalled(VOID) {
  UINT32 Mark = BBS_POPUP_CALLED_MARK;
  // A marker for the platform's legacy code; the chosen item boots either way.
  (VOID) gRT->SetVariable((CHAR16 *)u"BbsPopupCalled", &gOrnBootMenuVariableGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Mark), &Mark);
  return BootMenuLaunchChosen();
}

EFI_STATUS EFIAPI BootDeleteLastBoot(VOID) {
  // A size of 0 deletes the variable; if it does not exist, the caller gets EFI_NOT_FOUND.
  return gRT->SetVariable((CHAR16 *)u"LastBoot", &gOrnBootMenuVariableGuid, 0, 0, nullptr);
}

EFI_STATUS EFIAPI PlatformCountSetupSave(VOID) {
  UINT32 Count = 0;
  UINTN Size = sizeof(Count);
  // A missing, failing or wrongly sized counter restarts at 0, so this save stores 1. The size
  // test also catches a shorter variable, which reads without error but fills only part of Count.
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"SetUpdateCountVar", &gOrnSaveCountGuid, nullptr, &Size,
                                 &Count)) ||
      Size != sizeof(Count)) {
    Count = 0;
  }
  Count++;
  return gRT->SetVariable((CHAR16 *)u"SetUpdateCountVar", &gOrnSaveCountGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                              EFI_VARIABLE_RUNTIME_ACCESS,
                          sizeof(Count), &Count);
}

// The service is looked up at each call, so one installed late is still found. Callers may use
// *Notify only on success.
static EFI_STATUS LocateBootNotify(ORN_BOOT_NOTIFY_PROTOCOL **Notify) {
  return gBS->LocateProtocol(&gOrnBootNotifyProtocolGuid, nullptr,
                             reinterpret_cast<VOID **>(Notify));
}

EFI_STATUS EFIAPI PlatformNotifyBeforeBoot(VOID) {
  ORN_BOOT_NOTIFY_PROTOCOL *Notify = nullptr;
  EFI_STATUS Status = LocateBootNotify(&Notify);
  return EFI_ERROR(Status) ? Status : Notify->BeforeBoot();
}

EFI_STATUS EFIAPI PlatformNotifyAfterBoot(VOID) {
  ORN_BOOT_NOTIFY_PROTOCOL *Notify = nullptr;
  EFI_STATUS Status = LocateBootNotify(&Notify);
  return EFI_ERROR(Status) ? Status : Notify->AfterBoot();
}

EFI_STATUS EFIAPI PlatformNotifySetupEntry(VOID) {
  ORN_ALT_LOADER_PROTOCOL *Loader = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gOrnAltLoaderProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Loader));
  return EFI_ERROR(Status) ? Status : Loader->NotifySetupEntry();
}

/// TRUE when the volume has the file; the probe leaves nothing open.
static BOOLEAN VolumeHasFile(EFI_HANDLE Volume, const CHAR16 *Path) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid,
                                    reinterpret_cast<VOID **>(&Fs))) ||
      Fs == nullptr) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (EFI_ERROR(Fs->OpenVolume(Fs, &Root)) || Root == nullptr) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  // The path is relative to the volume's root, and read mode means that the probe creates nothing.
  BOOLEAN Found = !EFI_ERROR(Root->Open(Root, &File, (CHAR16 *)Path, EFI_FILE_MODE_READ, 0));
  if (Found && File != nullptr) {
    File->Close(File);
  }
  Root->Close(Root);
  return Found;
}

// A volume without block I/O or media data counts as not fixed and is passed over.
static BOOLEAN IsFixedDisk(EFI_HANDLE Volume) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiBlockIoProtocolGuid,
                                        reinterpret_cast<VOID **>(&BlockIo))) &&
         BlockIo != nullptr && BlockIo->Media != nullptr && !BlockIo->Media->RemovableMedia;
}

static EFI_STATUS StartLoaderOn(EFI_HANDLE Volume, const CHAR16 *Path) {
  EFI_DEVICE_PATH_PROTOCOL *File = BuildFileDevicePath(Volume, Path);
  if (File == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Image = nullptr;
  // With no source buffer given, the firmware reads the image through File, which is not needed
  // once LoadImage returns.
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, File, nullptr, 0, &Image);
  FreeAndNull(&File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Signalled as the boot launch signals the same GUID before any image starts.
  FireProtocolNotify(&gOrnAltLoaderStartEventGuid);
  // Comes back only if the image fails to start or exits.
  return gBS->StartImage(Image, nullptr, nullptr);
}

EFI_STATUS EFIAPI BootAltLoader(VOID) {
  ORN_ALT_LOADER_PROTOCOL *Loader = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gOrnAltLoaderProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Loader));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ORN_ALT_LOADER_REQUEST Request;
  ZeroMem(&Request, sizeof(Request));
  // The order matters: State is read only after GetRequest has succeeded, and IsEnabled is asked
  // only for a pending request. Having nothing to do counts as success.
  if (EFI_ERROR(Loader->GetRequest(&Request)) || Request.State != ORN_ALT_LOADER_STATE_REQUESTED ||
      !Loader->IsEnabled()) {
    return EFI_SUCCESS;
  }
  // The folder name sits unaligned after the state byte and is the service's
  // data: take an aligned copy that ends within the field.
  CHAR16 Folder[ORN_ALT_LOADER_FOLDER_CHARS];
  CopyMem(Folder, reinterpret_cast<const UINT8 *>(&Request) + 1, sizeof(Folder));
  Folder[ORN_ALT_LOADER_FOLDER_CHARS - 1] = 0;
  CHAR16 Path[ALT_LOADER_PATH_CHARS];
  WideFormat(Path, u"EFI\\%s\\Boot\\bootmgfw.efi", Folder);

  UINTN Count = 0;
  EFI_HANDLE *Volumes = nullptr;
  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count,
                                   &Volumes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Every fixed volume with the loader gets its turn: one that returns
  // leaves the boot to the next.
  Status = EFI_NOT_FOUND;
  // Status ends as the result of the last volume tried, not the first failure, and stays
  // EFI_NOT_FOUND when no fixed volume has the file.
  for (UINTN I = 0; I < Count; I++) {
    if (IsFixedDisk(Volumes[I]) && VolumeHasFile(Volumes[I], Path)) {
      Status = StartLoaderOn(Volumes[I], Path);
    }
  }
  FreeAndNull(&Volumes);
  return Status;
}

// On success *Buffer points at the cache's own data: the caller must not free it, and writing
// through it changes the cached value. On failure the outputs are left as they were.
EFI_STATUS PlatformFindCachedVariable(IN const CHAR16 *Name, IN const EFI_GUID *Guid,
                                      OUT UINT8 **Buffer, OUT UINTN *Size) {
  UINT32 Count = VarTableGetCount();
  // One index serves both the variable table and the cache, so the shorter one sets the limit: 12
  // names with 10 cache entries means 10 are searched.
  for (UINT32 I = 0; I < Count && I < gVariableCacheCount; I++) {
    const CHAR16 *VarName = VarTableGetName(I);
    const EFI_GUID *VarGuid = VarTableGetGuid(I);
    // The name comparison includes the terminator, so "Setup" is compared over 6 characters and
    // does not match a longer name that begins with it.
    if (VarName == nullptr || VarGuid == nullptr ||
        CompareBuffers(VarGuid, Guid, sizeof(EFI_GUID)) != 0 ||
        WideStrNCompare(VarName, Name, WideStrLen(Name) + 1) != 0) {
      continue;
    }
    // The first match decides; an entry without data ends the search.
    if (gVariableCache[I].Buffer == nullptr) {
      return EFI_NOT_FOUND;
    }
    *Buffer = static_cast<UINT8 *>(gVariableCache[I].Buffer);
    *Size = (UINTN)gVariableCache[I].Size;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Closes a pending watch so that its callback can no longer fire, then clears the latches so that
// the console and setup steps can run again.
VOID PlatformHooksReset(VOID) {
  EventClose(&mConsoleArrival);
  mConsoleArrival = nullptr;
  mConsoleArrivalKey = nullptr;
  gConsoleEventDone = 0;
  gBeforeSetupDone = 0;
  PlatformLegacyHooksReset();
}
