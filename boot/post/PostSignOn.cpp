// The sign-on set-up once the consoles are in, and the firmware version line:
// the sign-on record of the firmware volume, the firmware-info record and
// HII string 4.
#include "boot/BootHooks.h"
#include "boot/LanguageList.h"
#include "boot/security/Passwords.h"
#include "boot/post/PostHotkeys.h"
#include "boot/post/PostInternal.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/SimpleTextOut.h"
#include "resources/OrnSetupStrings.h"

namespace {

// The built-in version 2.17.1246 and the build year "2019" read as BCD.
constexpr UINTN kVersionMajor = 2;
constexpr UINTN kVersionMinor = 0x17;
constexpr UINTN kVersionBuild = 0x1246;
constexpr UINTN kBuildYear = 0x2019;

constexpr EFI_STRING_ID kVersionStringId = STR_FIRMWARE_VERSION;

// The engine settings variable's quiet-boot byte.
constexpr UINTN kPasswordVariableSize = 81;
constexpr UINTN kQuietBootOffset = 80;

// Sign-on record: "$SGN$", a version byte at 5 (at least 2), the strings from 8.
constexpr UINTN kSignOnStringsOffset = 8;
constexpr UINT8 kSignOnMinimumVersion = 2;
// Volumes that hold more freeform sections than this are not searched further.
constexpr UINTN kSignOnMaxSections = 64;

// A version template is short; a longer outside text is not taken as one.
constexpr UINTN kMaxTemplateLength = 512;
// Room for the four numbers a template prints, beyond its own text.
constexpr UINTN kVersionDigitsRoom = 40;

/// Four groups of the version record, each folded as hex digits of its decimal characters.
EFI_STATUS ParseVersionRecord(CONST CHAR8 *Record, UINTN Size, UINTN Values[4]) {
  static const struct {
    UINT8 First;
    UINT8 Count;
  } kGroups[4] = {{0, 1}, {2, 2}, {5, 4}, {10, 4}};
  if (Record == nullptr || Size < 14) {
    return EFI_COMPROMISED_DATA;
  }
  for (UINTN G = 0; G < 4; G++) {
    UINTN Value = 0;
    for (UINTN I = 0; I < kGroups[G].Count; I++) {
      CHAR8 C = Record[kGroups[G].First + I];
      if (C < '0' || C > '9') {
        return EFI_COMPROMISED_DATA;
      }
      Value = Value * 16 + (UINTN)(C - '0');
    }
    Values[G] = Value;
  }
  return EFI_SUCCESS;
}

/// A CHAR16 copy of an ASCII text of Length bytes; bytes outside printable ASCII become '?'.
CHAR16 *AsciiToWide(CONST CHAR8 *Text, UINTN Length) {
  CHAR16 *Wide = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Wide == nullptr) {
    return nullptr;
  }
  for (UINTN I = 0; I < Length; I++) {
    UINT8 C = (UINT8)Text[I];
    Wide[I] = (C >= 0x20 && C < 0x7F) ? (CHAR16)C : u'?';
  }
  return Wide;
}

/// The first string of a sign-on section's record, or NULL when the section is not one.
CHAR16 *SignOnTextOfSection(CONST UINT8 *Data, UINTN Size) {
  if (Data == nullptr || Size < sizeof(EFI_GUID) ||
      CompareBuffers(Data, &gOrnSignOnSectionGuid, sizeof(EFI_GUID)) != 0) {
    return nullptr;
  }
  BYTE_READER Record = ByteReaderInit(Data + sizeof(EFI_GUID), Size - sizeof(EFI_GUID));
  const UINT8 *Signature = ByteReaderBytes(&Record, 5);
  UINT8 Version = ByteReaderU8(&Record);
  ByteReaderSeek(&Record, kSignOnStringsOffset);
  if (!ByteReaderOk(&Record) || CompareBuffers(Signature, "$SGN$", 5) != 0 ||
      Version < kSignOnMinimumVersion) {
    return nullptr;
  }
  // Both strings must end inside the record.
  UINTN Length = 0;
  CONST CHAR8 *Text = ByteReaderString8(&Record, kMaxTemplateLength, &Length);
  ByteReaderString8(&Record, ByteReaderRemaining(&Record), nullptr);
  if (!ByteReaderOk(&Record)) {
    return nullptr;
  }
  return AsciiToWide(Text, Length);
}

/// The sign-on text of the first firmware volume that has the record, or NULL.
CHAR16 *ReadSignOnText(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr,
                                        &Count, &Handles))) {
    return nullptr;
  }
  CHAR16 *Text = nullptr;
  for (UINTN H = 0; H < Count && Text == nullptr; H++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[H], &gEfiFirmwareVolume2ProtocolGuid,
                                      reinterpret_cast<VOID **>(&Fv))) ||
        Fv == nullptr) {
      continue;
    }
    for (UINTN Instance = 0; Instance < kSignOnMaxSections && Text == nullptr; Instance++) {
      VOID *Section = nullptr;
      UINTN Size = 0;
      UINT32 Authentication = 0;
      if (EFI_ERROR(Fv->ReadSection(Fv, &gOrnSignOnFileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID,
                                    Instance, &Section, &Size, &Authentication))) {
        break;
      }
      Text = SignOnTextOfSection(static_cast<CONST UINT8 *>(Section), Size);
      FreeAndNull(&Section);
    }
  }
  FreeAndNull(&Handles);
  return Text;
}

/**
  The sign-on line: the version line of the sign-on record (or HII string 4)
  with the built-in version, printed as the first POST message. The POST
  text view shows it below its logo; while the quiet-boot logo is up it waits
  in the screen image like every POST message.
**/
VOID ShowSignOnLine(VOID) {
  CHAR16 *Template = ReadSignOnText();
  if (Template == nullptr) {
    Template = HiiFetchString(gEngineHiiHandle, kVersionStringId, nullptr);
  }
  if (Template == nullptr) {
    return;
  }
  // Twice the template's length plus 20 bytes.
  UINTN Characters = WideStrLen(Template) + 10;
  CHAR16 *Line = static_cast<CHAR16 *>(MemAllocZeroed(Characters * sizeof(CHAR16)));
  if (Line != nullptr) {
    WideFormatNumbers(Line, Characters, Template, kVersionMajor, kVersionMinor, kVersionBuild,
                      kBuildYear);
    if (Line[0] != 0) {
      PostMgrPrintMessage(Line);
    }
  }
  FreeAndNull(&Line);
  FreeAndNull(&Template);
}

/// The quiet-boot byte of the engine settings variable; 0 unless all 81 bytes are there.
BOOLEAN ReadQuietBoot(VOID) {
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  BOOLEAN Quiet = FALSE;
  if (!EFI_ERROR(PwdReadVariable(&Buffer, nullptr, &Size)) && Buffer != nullptr &&
      Size >= kPasswordVariableSize) {
    Quiet = static_cast<UINT8 *>(Buffer)[kQuietBootOffset] != 0;
  }
  if (Buffer != nullptr) {
    // The variable holds the password fields.
    SecureZeroMem(Buffer, Size);
    FreeAndNull(&Buffer);
  }
  return Quiet;
}

/// Fits the text geometry to ConOut's current mode.
VOID FitTextGeometry(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  UINTN Columns = 0;
  UINTN Rows = 0;
  if (ConOut == nullptr || ConOut->Mode == nullptr ||
      EFI_ERROR(ConOut->QueryMode(ConOut, (UINTN)ConOut->Mode->Mode, &Columns, &Rows))) {
    ScreenSetGeometry(80, 24);
    return;
  }
  if (Columns < gScreenColumns && Rows < gScreenRows) {
    ScreenRepackRows(Columns);
    ScreenSetGeometry(Columns, Rows);
  } else if (Columns > gScreenColumns && Rows > gScreenRows && !gLogoShown) {
    ScreenSelectTextMode();
  }
}

} // namespace

EFI_STATUS PostFormatVersion(IN OUT CHAR16 **Template) {
  if (Template == nullptr || *Template == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!WideIsNumericTemplate(*Template)) {
    return EFI_INVALID_PARAMETER;
  }
  ORN_FIRMWARE_INFO_PROTOCOL *Info = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gOrnFirmwareInfoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Info));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Info == nullptr || Info->GetItem == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Data = nullptr;
  UINTN DataSize = 0;
  Status = Info->GetItem(FIRMWARE_INFO_ITEM_VERSION, &Data, &DataSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Values[4] = {};
  Status = ParseVersionRecord(static_cast<CONST CHAR8 *>(Data), DataSize, Values);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Characters = WideStrLen(*Template) + kVersionDigitsRoom;
  CHAR16 *Line = static_cast<CHAR16 *>(MemAllocZeroed(Characters * sizeof(CHAR16)));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  WideFormatNumbers(Line, Characters, *Template, Values[0], Values[1], Values[2], Values[3]);
  FreeAndNull(Template);
  *Template = Line;
  return EFI_SUCCESS;
}

VOID PostUpdateVersionStrings(VOID) {
  for (UINTN L = 0; L < gLanguageCount && gLanguageTable != nullptr; L++) {
    if (!UiFillVersionString(gLanguageTable[L].Code)) {
      return;
    }
  }
}

EFI_STATUS PostShowSignOn(VOID) {
  CONSOLE_NOTIFY_RECORD *ControlRecord = gConsoleNotifyList[1];
  if (ControlRecord != nullptr) {
    gConsoleControl = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(ControlRecord->Interface);
  }
  BootInitLanguages();
  gLogoShown = ReadQuietBoot();
  FitTextGeometry();
  ShowSignOnLine();
  HookPostPassword();
  if ((gConsoleArrivals & CONSOLE_ARRIVED_GOP) != 0 && gLogoShown) {
    gPostState = POST_STATE_LOGO;
    if (gConsoleControl != nullptr) {
      gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenGraphics);
    }
    HookShowPostLogo();
    if (gProgressBar != nullptr) {
      gProgressBar->Drawable = 1;
      if (gProgressBar->Started) {
        PostMgrStepProgressBar();
      }
    }
  }
  if (gST->ConOut != nullptr) {
    if (!gLogoShown || gGop == nullptr) {
      GfxClearScreen();
      BgrtUpdateStatus();
      GfxShowPostScreen();
    }
    HookAfterSignOn();
  }
  PostStartKeyPollTimer();
  return EFI_SUCCESS;
}
