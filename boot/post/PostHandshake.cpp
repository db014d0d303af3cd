// The POST handshake: the platform's boot manager calls it once the platform
// is ready to boot; it decides between setup, a boot-flow request and the
// timed boot, and carries the decision out.
#include "boot/post/BootFlow.h"
#include "boot/BootHooks.h"
#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootOptions.h"
#include "boot/LanguageList.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "boot/security/Passwords.h"
#include "boot/post/PostInternal.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "engine/HiiHelpers.h"
#include "engine/Services.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "resources/OrnSetupStrings.h"

namespace {

constexpr UINT16 kDefaultTimeoutSeconds = 10;
constexpr UINT64 k100nsPerTenth = 1000000;
constexpr UINT64 kEarlyKeyPeriod = 1000000; // 100 ms
constexpr UINTN kEarlyKeyStallUs = 1000000;
constexpr UINT16 kKeyboardStatusPort = 0x64;
constexpr UINT16 kPostCodePort = 0x80;
constexpr UINT8 kKeyboardOutputFull = 0x01;
constexpr EFI_STRING_ID kNoBootOptionId = STR_NO_BOOT_OPTION;
constexpr UINTN kEngineSettingsSize = 81;
constexpr UINTN kSetupVariableMaxSize = 455;
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// Where the boot attempts leave the handshake.
enum BOOT_OUTCOME {
  BootReturn,   ///< return the result to the caller
  BootSetup,    ///< go to the setup step with a setup request
  BootAllOver,  ///< every attempt failed: step "all attempts over"
  BootNoOption, ///< show "No option to boot to." and wait for a key
};

/// Lowers the task priority to TPL_APPLICATION whatever the caller's level,
/// so that the timer and key notifications run while the handshake waits.
VOID LowerToApplication(VOID) {
  gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);
}

/// Step 2: EnterZoUpdate = 1 (one byte) asks for the flash-update page.
VOID CheckEnterZoUpdate(VOID) {
  UINT8 Value[2] = {};
  UINTN Size = sizeof(Value);
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(ENTER_ZO_UPDATE_VARIABLE_NAME),
                                  &gOrnEnterZoUpdateVariableGuid, nullptr, &Size, Value)) &&
      Size == 1 && Value[0] == 1) {
    gPendingBootFlow = BOOT_FLOW_FLASH_UPDATE;
  }
}

/// Step 7: with BootFlow 7 the wait is skipped, so a key already in the
/// keyboard controller gets one second to be seen.
VOID EarlyKeyWindow(VOID) {
  UINT32 Flow = 0;
  if (gEnterSetup || !PostReadU32(BOOT_FLOW_VARIABLE_NAME, &gOrnBootFlowVariableGuid, &Flow) ||
      Flow != BOOT_FLOW_BOOT_AT_ONCE) {
    return;
  }
  UINT8 KeyboardStatus = IoRead8(kKeyboardStatusPort);
  if ((KeyboardStatus & kKeyboardOutputFull) == 0) {
    return;
  }
  EFI_EVENT Timer = nullptr;
  // Without the timer the stall still ends with the one poll below.
  if (!EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HookCheckPostKeys,
                                  nullptr, &Timer)) &&
      EFI_ERROR(gBS->SetTimer(Timer, TimerPeriodic, kEarlyKeyPeriod))) {
    EventClose(&Timer);
  }
  IoWrite8(kPostCodePort, KeyboardStatus);
  gBS->Stall(kEarlyKeyStallUs);
  HookCheckPostKeys(nullptr, nullptr);
  EventClose(&Timer);
}

/// Step 13: a key's request meets the BootFlow variable.
/// @return FALSE when the handshake must give up (BootFlow 7 against another request).
BOOLEAN ReconcileWithBootFlow(VOID) {
  if (gPendingBootFlow == 0 && !gEnterSetup) {
    return TRUE;
  }
  UINT32 Flow = 0;
  PostReadU32(BOOT_FLOW_VARIABLE_NAME, &gOrnBootFlowVariableGuid, &Flow);
  if (Flow == BOOT_FLOW_BOOT_AT_ONCE) {
    if (gPendingBootFlow != BOOT_FLOW_BOOT_AT_ONCE || gEnterSetup) {
      return FALSE;
    }
    gPendingBootFlow = 0;
  } else if (Flow == 0) {
    PostWriteBootFlow(gPendingBootFlow);
  } else {
    gPendingBootFlow = 0;
  }
  return TRUE;
}

/// Step 15: another driver's POST notice.
VOID RunPlatformNotice(VOID) {
  ORN_POST_NOTICE_PROTOCOL *Notice = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gOrnPostNoticeProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Notice))) ||
      Notice == nullptr) {
    return;
  }
  UINT32 Flow = 0;
  PostReadU32(BOOT_FLOW_VARIABLE_NAME, &gOrnBootFlowVariableGuid, &Flow);
  BOOLEAN AtOnce = Flow == BOOT_FLOW_BOOT_AT_ONCE;
  UINT8 *Setup = static_cast<UINT8 *>(MemAllocZeroed(kSetupVariableMaxSize));
  UINTN SetupSize = 0;
  if (AtOnce) {
    SetupSize = Setup != nullptr ? kSetupVariableMaxSize : 0;
    BOOLEAN Read = Setup != nullptr &&
                   !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"),
                                               &gOrnSetupVariableGuid, nullptr, &SetupSize, Setup));
    if (!Read) {
      SetupSize = 0;
    }
    if (Read && SetupSize > 5 && Setup[4] != 0 && Setup[5] != 2 && Notice->Prepare != nullptr) {
      Notice->Prepare();
    }
    Notice->Pending1 = 0;
  } else if (Notice->Prepare != nullptr) {
    Notice->Prepare();
  }
  ORN_POST_NOTICE_CHECK_PROTOCOL *Check = nullptr;
  EFI_STATUS CheckStatus = EFI_NOT_FOUND;
  if (!EFI_ERROR(gBS->LocateProtocol(&gOrnPostNoticeCheckProtocolGuid, nullptr,
                                     reinterpret_cast<VOID **>(&Check))) &&
      Check != nullptr && Check->Check != nullptr) {
    CheckStatus = Check->Check(Notice);
  }
  BOOLEAN SetupAsks = AtOnce && SetupSize > 364 && Setup[364] == 1 && Setup[363] == 11;
  if ((CheckStatus == EFI_SUCCESS && Notice->Pending1 == 1) || Notice->Pending2 == 1 || SetupAsks) {
    // The logo is wiped: an OS must not read it as still displayed.
    GfxClearScreen();
    BgrtUpdateStatus();
    UINT8 Choice = 0;
    EFI_STATUS ShowStatus = Notice->Show != nullptr ? Notice->Show(&Choice) : EFI_UNSUPPORTED;
    if (ShowStatus == POST_NOTICE_ENTER_SETUP || Choice == 1) {
      gEnterSetup = TRUE;
      gPendingBootFlow = 0;
      PostWriteBootFlow(0);
    }
    UINT8 Cmos[2] = {};
    UINTN CmosSize = sizeof(Cmos);
    if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"CMOSfailflag"),
                                    &gOrnCmosFailFlagVariableGuid, nullptr, &CmosSize, Cmos)) &&
        CmosSize == sizeof(Cmos) && Cmos[1] == 1) {
      Cmos[1] = 0;
      gRT->SetVariable(const_cast<CHAR16 *>(u"CMOSfailflag"), &gOrnCmosFailFlagVariableGuid,
                       kNvBsRt, sizeof(Cmos), Cmos);
    }
  }
  FreeAndNull(&Setup);
}

/// Steps 18 to 21: the timed wait, the keys polled all along.
VOID WaitForTimeout(UINT32 Tenths, BOOLEAN Unlimited, BOOLEAN Skip) {
  BOOLEAN WaitOver = Skip || (!Unlimited && Tenths == 0);
  EFI_EVENT Timer = nullptr;
  if (!WaitOver && !Unlimited) {
    if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlagNotify,
                                   &WaitOver, &Timer)) ||
        EFI_ERROR(gBS->SetTimer(Timer, TimerRelative, (UINT64)Tenths * k100nsPerTenth))) {
      // Without its timer the wait could not end: there is none.
      WaitOver = TRUE;
    }
  }
  FireProtocolNotify(&gOrnBeforeTimeoutEventGuid);
  while (!WaitOver) {
    if (gEnterSetup || gPendingBootFlow != 0) {
      WaitOver = TRUE;
      break;
    }
    HookCheckPostKeys(nullptr, nullptr);
    HookPostWaitIdle();
    // Each turn gives the timers their chance, even when the hooks call no service.
    LowerToApplication();
  }
  FireProtocolNotify(&gOrnAfterTimeoutEventGuid);
  EventClose(&Timer);
}

/// Step 23: setup, when it is requested and the access level allows it.
EFI_STATUS RunSetupStep(BOOLEAN Requested, EFI_STATUS Result) {
  // A user-level password holder is not taken into setup from here.
  gEnterSetup = (Requested || gEnterSetup) && gAccessLevel != 1;
  if (!gEnterSetup) {
    return Result;
  }
  gPostMessagesEnabled = FALSE;
  gSetupActive = TRUE;
  if (gPostState != POST_STATE_FLOW_SETUP) {
    gPostState = POST_STATE_SETUP_ENTERED;
  }
  if (gST->ConIn != nullptr) {
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  // The handshake lies below the front end, so it enters setup through the
  // front end's services record, the entry SendForm uses too.
  EFI_STATUS(EFIAPI * Entry)(VOID) = EngineFrontEndServices()->RunSetup;
  Result = Entry != nullptr ? Entry() : EFI_NOT_FOUND;
  FireProtocolNotify(&gOrnAfterSetupEventGuid);
  gSetupActive = FALSE;
  gPostMessagesEnabled = TRUE;
  // Setup has served the request; a setup that returns instead of resetting
  // must not be entered again for the same key.
  gEnterSetup = FALSE;
  return Result;
}

/// The leading run of BootOrder entries whose options exist and are active.
UINT16 *ReadBootOrderRun(UINTN *RunLength) {
  *RunLength = 0;
  UINTN Size = 0;
  UINT16 *Order =
      static_cast<UINT16 *>(VarReadAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &Size));
  if (Order == nullptr) {
    return nullptr;
  }
  UINTN Count = Size / sizeof(UINT16);
  UINTN Run = 0;
  while (Run < Count) {
    BOOT_OPTION *Option = BootFindOption(Order[Run]);
    if (Option == nullptr || (Option->Attributes & BOOT_OPTION_ATTRIBUTE_ACTIVE) == 0) {
      break;
    }
    Run++;
  }
  *RunLength = Run;
  return Order;
}

/// A legacy option whose group is empty, out of the image or disabled is not booted.
BOOLEAN LegacyGroupBootable(CONST BOOT_OPTION *Option) {
  CONST UINT8 *Path = static_cast<CONST UINT8 *>(Option->DevicePath);
  if (Path == nullptr || Path[0] != BBS_DEVICE_PATH || Path[1] != BBS_BBS_DP) {
    return TRUE;
  }
  UINTN ImageSize = 0;
  UINT8 *Image = static_cast<UINT8 *>(VarGetCachedOrRead(VARIDX_LEGACY_DEV_ORDER, &ImageSize));
  // A group: u32 device type, u16 length (of itself and the indexes), u16 indexes.
  UINTN Offset = Option->GroupOffset;
  BOOLEAN Bootable = FALSE;
  if (Image != nullptr && Offset + 8 <= ImageSize) {
    UINT16 Length = (UINT16)(Image[Offset + 4] | (Image[Offset + 5] << 8));
    UINT16 First = (UINT16)(Image[Offset + 6] | (Image[Offset + 7] << 8));
    Bootable = Length != 0 && Length < ImageSize && (First & 0xFF00) == 0;
  }
  FreeAndNull(&Image);
  return Bootable;
}

/// Step 26: BootNext, used once.
BOOT_OUTCOME TryBootNext(EFI_STATUS *Result) {
  UINT16 Next = 0;
  UINTN Size = sizeof(Next);
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid,
                                       nullptr, &Size, &Next);
  if (Status == EFI_BUFFER_TOO_SMALL || (!EFI_ERROR(Status) && Size != sizeof(Next))) {
    // Someone meant a boot here: say why it does not come.
    PostDebugMessage("orn-setup: BootNext is not 2 bytes long, left alone\n");
    return BootAllOver;
  }
  if (EFI_ERROR(Status)) {
    return BootAllOver;
  }
  gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, kNvBsRt, 0, nullptr);
  if (gPendingBootFlow == BOOT_FLOW_BOOT_AT_ONCE) {
    PostMgrResetBootFlow();
    return BootReturn;
  }
  *Result = BootLaunchByNumber(Next, nullptr, 0);
  return BootAllOver;
}

/// Steps 27 to 29: the BootOrder run, tried again while the flow asks for it.
BOOT_OUTCOME TryBootOrder(EFI_STATUS *Result, BOOLEAN *FirstReturned) {
  UINTN Run = 0;
  UINT16 *Order = ReadBootOrderRun(&Run);
  BOOT_OUTCOME Outcome = BootAllOver;
  if (Run == 0) {
    Outcome = BootFlowFallback() == EFI_NOT_STARTED ? BootNoOption : BootAllOver;
    FreeAndNull(&Order);
    return Outcome;
  }
  for (BOOLEAN Again = TRUE; Again;) {
    Again = FALSE;
    for (UINTN I = 0; I < Run; I++) {
      if (!*FirstReturned && !gEnterSetup) {
        EventCancelAndClose(&gBootDelayTimer);
      }
      BOOT_OPTION *Option = BootFindOption(Order[I]);
      if (Option == nullptr || (Option->Attributes & BOOT_OPTION_ATTRIBUTE_ACTIVE) == 0 ||
          !LegacyGroupBootable(Option)) {
        continue;
      }
      *Result = BootLaunchByNumber(Order[I], &Order[I], Run - I);
      if (!*FirstReturned) {
        *FirstReturned = TRUE;
        FireProtocolNotify(&gOrnFirstBootReturnEventGuid);
        if (gPendingBootFlow == BOOT_FLOW_BOOT_AT_ONCE) {
          PostMgrResetBootFlow();
          FreeAndNull(&Order);
          return BootReturn;
        }
      }
    }
    if (BootFlowFallback() == EFI_NOT_STARTED) {
      HookCheckPostKeys(nullptr, nullptr);
      if (gEnterSetup) {
        Outcome = BootSetup;
      } else {
        Again = TRUE;
      }
    }
  }
  FreeAndNull(&Order);
  return Outcome;
}

/// Step 31: "No option to boot to." and a key, while the flow wants it.
BOOT_OUTCOME NoOptionLoop(VOID) {
  for (;;) {
    CHAR16 *Text = HiiFetchString(gEngineHiiHandle, kNoBootOptionId, nullptr);
    if (Text != nullptr && gST->ConOut != nullptr) {
      gST->ConOut->OutputString(gST->ConOut, Text);
    }
    FreeAndNull(&Text);
    if (gST->ConIn == nullptr) {
      return BootAllOver;
    }
    UINTN Index = 0;
    if (EFI_ERROR(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index))) {
      return BootAllOver;
    }
    HookCheckPostKeys(nullptr, nullptr);
    // The key that ended the wait is taken unless the key check took it, so
    // that the next wait waits for a new one.
    EFI_INPUT_KEY Key;
    gST->ConIn->ReadKeyStroke(gST->ConIn, &Key);
    if (gEnterSetup) {
      return BootSetup;
    }
    EFI_STATUS Status = BootFlowFallback();
    gPendingBootFlow = 0;
    if (Status != EFI_NOT_STARTED) {
      return BootAllOver;
    }
  }
}

/// Steps 25 to 31: one pass over BootNext and BootOrder.
BOOT_OUTCOME BootAttempts(EFI_STATUS *Result, BOOLEAN *SettingsChecked) {
  // Once per handshake: after the tear-down there is no cache to look at,
  // and rebuilding the settings again would only parse every form set again.
  if (!*SettingsChecked) {
    *SettingsChecked = TRUE;
    if (gVariableCache == nullptr || gVariableCacheCount <= VARIDX_ENGINE_SETTINGS ||
        gVariableCache[VARIDX_ENGINE_SETTINGS].Size < kEngineSettingsSize) {
      EngineCleanup(VarEnsureEngineSettings());
    }
  }
  gPostState = POST_STATE_BOOTING;
  HookBeforeBoot();
  BOOT_OUTCOME Outcome = TryBootNext(Result);
  if (Outcome == BootReturn) {
    return Outcome;
  }
  BOOLEAN FirstReturned = FALSE;
  Outcome = TryBootOrder(Result, &FirstReturned);
  if (Outcome == BootNoOption) {
    Outcome = NoOptionLoop();
  }
  return Outcome;
}

/// Steps 2 to 22: everything before the decision to enter setup or boot.
/// @return FALSE when the handshake has given up (depth and flow already reset).
BOOLEAN PrepareAndWait(VOID) {
  CheckEnterZoUpdate();
  HookPostHandshake();
  if (gConsoleControl == nullptr) {
    PostShowSignOn();
  }
  if (gVariableCache == nullptr) {
    VarCacheLoad(&gVariableCache, nullptr);
  }
  // A flash update boot flashes its capsule before anything waits for keys;
  // a failed one has told the user and POST goes on.
  if (EngineFrontEndServices()->RunCapsuleUpdate != nullptr) {
    EFI_STATUS CapsuleStatus = EngineFrontEndServices()->RunCapsuleUpdate();
    (VOID) CapsuleStatus;
  }
  EventClose(&gKeyPollTimer);
  EarlyKeyWindow();
  LowerToApplication();
  BootLoadOptions();
  BootInitLanguages();
  UiFillVersionStrings();
  gPostState = POST_STATE_READY;
  UINT32 Tenths = PostTimeoutTenths();
  HookCheckPostKeys(nullptr, nullptr);
  if (!ReconcileWithBootFlow()) {
    PostMgrResetBootFlow();
    return FALSE;
  }
  FireProtocolNotify(&gOrnPostDecisionEventGuid);
  RunPlatformNotice();
  EFI_STATUS Status = BootFlowApply();
  BOOLEAN Unlimited = Tenths == POST_TIMEOUT_FOREVER;
  BOOLEAN Skip = FALSE;
  if (Status == EFI_UNSUPPORTED) {
    gBootBlocked = TRUE;
    Unlimited = TRUE;
  } else if (Status == EFI_NOT_STARTED) {
    Skip = TRUE;
  }
  if (gPendingBootFlow == BOOT_FLOW_BOOT_AT_ONCE) {
    if (gAccessLevel == 0 && (PwdGetSetMask() & 1) != 0) {
      PostMgrResetBootFlow();
      return FALSE;
    }
  } else {
    gPendingBootFlow = 0;
  }
  // Only a flow a key asked for during the wait is written and applied; a
  // boot at once already pending stays as it is.
  UINT32 PendingBeforeWait = gPendingBootFlow;
  WaitForTimeout(Tenths, Unlimited, Skip);
  if (!gBootBlocked && gPendingBootFlow != 0 && gPendingBootFlow != PendingBeforeWait) {
    PostWriteBootFlow(gPendingBootFlow);
    BootFlowApply();
  }
  return TRUE;
}

} // namespace

UINT32 PostTimeoutTenths(VOID) {
  UINTN Size = 0;
  UINT16 *Stored = static_cast<UINT16 *>(VarGetCachedOrRead(VARIDX_TIMEOUT, &Size));
  UINT16 Seconds = kDefaultTimeoutSeconds;
  if (Stored != nullptr && Size >= sizeof(UINT16)) {
    Seconds = *Stored;
  } else {
    VarWrite(VARIDX_TIMEOUT, &Seconds, sizeof(Seconds));
  }
  FreeAndNull(&Stored);
  return PostConvertTimeout(Seconds);
}

UINT32 PostConvertTimeout(IN UINT16 Seconds) {
  if (Seconds == 0xFFFF) {
    return POST_TIMEOUT_FOREVER;
  }
  if (Seconds >= 6553) {
    return 0xFFFE;
  }
  return (UINT32)Seconds * 10;
}

EFI_STATUS EFIAPI PostMgrRunBootFlow(VOID) {
  gBootFlowDepth++;
  if (gBootFlowDepth > 1) {
    // A boot option that calls the handshake again is only offered setup.
    EFI_STATUS Result = RunSetupStep(TRUE, EFI_UNSUPPORTED);
    gBootFlowDepth--;
    return Result;
  }
  if (!PrepareAndWait()) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  BOOLEAN SetupRequest = FALSE;
  BOOLEAN SettingsChecked = FALSE;
  for (;;) {
    Result = RunSetupStep(SetupRequest, Result);
    SetupRequest = FALSE;
    if (gBootBlocked) {
      if (gAccessLevel == 1) {
        // Neither setup nor a boot is allowed: the caller decides, rather
        // than a loop that could never end.
        PostMgrResetBootFlow();
        return EFI_UNSUPPORTED;
      }
      SetupRequest = TRUE;
      continue;
    }
    BOOT_OUTCOME Outcome = BootAttempts(&Result, &SettingsChecked);
    if (Outcome == BootReturn) {
      // PostMgrResetBootFlow has lowered the depth.
      return Result;
    }
    if (Outcome == BootSetup || gAccessLevel != 1) {
      SetupRequest = TRUE;
    } else if (!EFI_ERROR(BootLocateLegacyBios()) && gLegacyBios != nullptr) {
      // Without a device path the CSM boots its own BBS priorities.
      gLegacyBios->LegacyBoot(gLegacyBios, nullptr, 0, nullptr);
    }
  }
}
