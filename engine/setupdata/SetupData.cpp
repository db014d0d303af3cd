/** @file
  Finding the setup data in the driver's own firmware file and checking it.

  The blob comes from a file, so ParseSetupData checks every offset, count
  and record against the blob's size before it sets a single pointer; the
  rest of the engine then reads the built-in tables without bounds checks.
**/
#include "engine/setupdata/SetupData.h"

#include "platform/ByteReader.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/LoadedImage.h"

UINTN gSetupDataSize;
UINT8 *gSetupData;
SETUP_DATA_HEADER *gSetupDataHeader;
SCREEN_INFO *gScreenInfo;
PAGE_TABLE *gSetupPageTable;
UINT8 *gSetupControlArea;
VARIABLE_TABLE *gSetupVariableTable;
FORM_PACKAGE_LENGTH *gFormPackageLengthTable;
UINT32 gFormPackageLengthTableSize;
GUID_TABLE *gGuidTable;
FORM_SET_GUID_TABLE *gSetupFormSetGuidTable;
FORM_SET_GUID_INFO *gSetupFormSetGuidFirst;
POST_PROGRESS_BAR *gProgressBar;

/// The section as the volume returned it; the blob starts 16 bytes in.
static VOID *mSectionBuffer;

/// A device path ends at the latest after this many nodes; a longer walk means a broken path.
#define DEVICE_PATH_MAX_NODES 64

//
// ---- finding the section -----------------------------------------------------------
//

/// The file GUID of the first firmware-volume file node of Path; FALSE when there is none.
/// Device-path nodes are byte-packed, so the GUID is copied out.
static BOOLEAN FindFileNode(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_GUID *File) {
  for (UINTN Node = 0; Path != nullptr && Node < DEVICE_PATH_MAX_NODES; Node++) {
    UINTN Length = ByteLoadU16(Path->Length);
    if (Path->Type == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    if (Path->Type == MEDIA_DEVICE_PATH && Path->SubType == MEDIA_PIWG_FW_FILE_DP &&
        Length >= sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
      CopyMem(File, reinterpret_cast<const UINT8 *>(Path) + sizeof(EFI_DEVICE_PATH_PROTOCOL),
              sizeof(*File));
      return TRUE;
    }
    Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        reinterpret_cast<const UINT8 *>(Path) + Length);
  }
  return FALSE;
}

EFI_STATUS LoadSetupData(EFI_HANDLE ImageHandle) {
  if (ImageHandle == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                          reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  Status = gBS->HandleProtocol(Loaded->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid,
                               reinterpret_cast<VOID **>(&Volume));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_GUID File;
  if (!FindFileNode(Loaded->FilePath, &File)) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Instance = 0;; Instance++) {
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    UINT32 Authentication = 0;
    Status = Volume->ReadSection(Volume, &File, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance,
                                 &Buffer, &Size, &Authentication);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Buffer != nullptr && Size >= sizeof(EFI_GUID) &&
        CompareGuid(static_cast<const EFI_GUID *>(Buffer), &gOrnSetupDataSectionGuid)) {
      FreeAndNull(&mSectionBuffer);
      mSectionBuffer = Buffer;
      gPageArea = static_cast<UINT8 *>(Buffer) + sizeof(EFI_GUID);
      gSetupDataSize = Size - sizeof(EFI_GUID);
      return EFI_SUCCESS;
    }
    FreeAndNull(&Buffer);
  }
}

//
// ---- checking the blob ------------------------------------------------------------
//

/**
  A table of a u32 count and count u32 offsets at At: the table and each
  record (RecordSize bytes at Base + offset, Alignment-aligned) lie in the
  blob. The engine reads records in place through typed pointers (GUIDs and
  u32 fields among them), so records are at least 4-byte aligned.
**/
static BOOLEAN TableFits(const BYTE_READER *Blob, UINT64 At, UINT64 Base, UINT64 RecordSize,
                         UINT64 Alignment) {
  if (At % 4 != 0 || !ByteReaderHas(Blob, At, 4)) {
    return FALSE;
  }
  UINT64 Count = ByteReaderU32At(Blob, At);
  if (!ByteReaderHas(Blob, At + 4, Count * 4)) {
    return FALSE;
  }
  for (UINT64 Index = 0; Index < Count; Index++) {
    UINT64 Record = Base + ByteReaderU32At(Blob, At + 4 + 4 * Index);
    if (Record % Alignment != 0 || !ByteReaderHas(Blob, Record, RecordSize)) {
      return FALSE;
    }
  }
  return TRUE;
}

static const UINT8 *TableRecord(const BYTE_READER *Blob, UINT64 At, UINT64 Base, UINT64 Index) {
  return Blob->Data + Base + ByteReaderU32At(Blob, At + 4 + 4 * Index);
}

/// Every variable record's name ends within its 40 characters.
static BOOLEAN VariablesFit(const BYTE_READER *Blob, UINT64 At) {
  if (!TableFits(Blob, At, At, sizeof(VARIABLE_INFO), 4)) {
    return FALSE;
  }
  UINT32 Count = ByteReaderU32At(Blob, At);
  for (UINT32 Index = 0; Index < Count; Index++) {
    VARIABLE_INFO Record;
    CopyMem(&Record, TableRecord(Blob, At, At, Index), sizeof(Record));
    BOOLEAN Terminated = FALSE;
    for (UINTN Char = 0; Char < sizeof(Record.Name) / sizeof(CHAR16) && !Terminated; Char++) {
      Terminated = Record.Name[Char] == 0;
    }
    if (!Terminated) {
      return FALSE;
    }
  }
  return TRUE;
}

/// A control record with its defaults, and the indexes it names.
static BOOLEAN ControlFits(const BYTE_READER *Blob, UINT64 At, UINT16 PageIndex, UINT32 PageCount,
                           UINT32 VariableCount) {
  if (At % CONTROL_INFO_ALIGNMENT != 0 || !ByteReaderHas(Blob, At, sizeof(CONTROL_INFO))) {
    return FALSE;
  }
  CONTROL_INFO Head;
  CopyMem(&Head, Blob->Data + At, sizeof(Head));
  if (Head.DefaultSize != Head.ValueSize ||
      !ByteReaderHas(Blob, At, CONTROL_INFO_SIZE(Head.DefaultSize, Head.DefaultCount))) {
    return FALSE;
  }
  if (Head.PageIndex != PageIndex ||
      (Head.TargetPageIndex != CONTROL_TARGET_NONE && Head.TargetPageIndex >= PageCount)) {
    return FALSE;
  }
  return Head.VariableIndex < VariableCount || Head.VariableIndex == 0;
}

/**
  Pages and their controls. The form-set loader copies 36 + 4 x ControlCount
  bytes of each page and the first control record even when no page has
  one, so both must lie in the blob too.
**/
static BOOLEAN PagesFit(const BYTE_READER *Blob, const SETUP_DATA_HEADER *Header,
                        UINT32 VariableCount, UINT32 FormSetCount) {
  UINT64 Table = Header->PageTableOffset;
  UINT64 Controls = Header->ControlAreaOffset;
  if (!TableFits(Blob, Table, 0, sizeof(PAGE_INFO), 8) || Controls % CONTROL_INFO_ALIGNMENT != 0 ||
      !ByteReaderHas(Blob, Controls, sizeof(CONTROL_INFO))) {
    return FALSE;
  }
  UINT32 Count = ByteReaderU32At(Blob, Table);
  for (UINT32 Index = 0; Index < Count; Index++) {
    const UINT8 *Record = TableRecord(Blob, Table, 0, Index);
    UINT64 At = (UINT64)(Record - Blob->Data);
    PAGE_INFO Head;
    CopyMem(&Head, Record, sizeof(Head));
    if (!ByteReaderHas(Blob, At, sizeof(PAGE_INFO) + 4 + 4 * (UINT64)Head.ControlCount) ||
        Head.PageIndex != Index || Head.ParentPageIndex >= Count ||
        Head.FormSetIndex >= FormSetCount) {
      return FALSE;
    }
    for (UINT32 Control = 0; Control < Head.ControlCount; Control++) {
      UINT64 Offset = ByteReaderU32At(Blob, At + sizeof(PAGE_INFO) + 4 * (UINT64)Control);
      if (!ControlFits(Blob, Controls + Offset, (UINT16)Index, Count, VariableCount)) {
        return FALSE;
      }
    }
  }
  return TRUE;
}

/// Form-set GUID records lie back to back after the first, as the engine steps through them.
static BOOLEAN FormSetGuidsFit(const BYTE_READER *Blob, UINT64 At) {
  if (!TableFits(Blob, At, At, sizeof(FORM_SET_GUID_INFO), 4)) {
    return FALSE;
  }
  UINT32 Count = ByteReaderU32At(Blob, At);
  if (Count == 0) {
    return TRUE;
  }
  UINT64 First = ByteReaderU32At(Blob, At + 4);
  for (UINT32 Index = 1; Index < Count; Index++) {
    if (ByteReaderU32At(Blob, At + 4 + 4 * (UINT64)Index) !=
        First + sizeof(FORM_SET_GUID_INFO) * Index) {
      return FALSE;
    }
  }
  return TRUE;
}

/// The header's own marks: a blob of another tool or format is refused before its offsets are read.
static EFI_STATUS CheckHeader(const UINT8 *Base, UINTN Size, SETUP_DATA_HEADER *Header) {
  BYTE_READER Reader = ByteReaderInit(Base, Size);
  ByteReaderCopy(&Reader, Header, sizeof(*Header));
  if (!ByteReaderOk(&Reader)) {
    return EFI_VOLUME_CORRUPTED;
  }
  static const CHAR8 Signature[] = SETUP_DATA_SIGNATURE;
  for (UINTN Index = 0; Index < SETUP_DATA_SIGNATURE_SIZE; Index++) {
    if (Header->Signature[Index] != Signature[Index]) {
      return EFI_INCOMPATIBLE_VERSION;
    }
  }
  if (Header->FormatVersion != SETUP_DATA_FORMAT_VERSION ||
      Header->HeaderSize != sizeof(SETUP_DATA_HEADER)) {
    return EFI_INCOMPATIBLE_VERSION;
  }
  if (Header->BlobSize < sizeof(SETUP_DATA_HEADER) || Header->BlobSize > Size) {
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

/// Everything ParseSetupData resolves, checked against the blob.
static EFI_STATUS CheckBlob(const UINT8 *Base, UINTN Size, SETUP_DATA_HEADER *Header) {
  EFI_STATUS Status = CheckHeader(Base, Size, Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only the bytes the tool says it wrote count; the section may be padded.
  BYTE_READER Blob = ByteReaderInit(Base, Header->BlobSize);
  if (!ByteReaderHas(&Blob, Header->ScreenInfoOffset, sizeof(SCREEN_INFO)) ||
      !VariablesFit(&Blob, Header->VariableTableOffset) ||
      !TableFits(&Blob, Header->GuidTableOffset, Header->GuidTableOffset, sizeof(GUID_INFO), 4) ||
      !FormSetGuidsFit(&Blob, Header->FormSetGuidTableOffset)) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32 VariableCount = ByteReaderU32At(&Blob, Header->VariableTableOffset);
  UINT32 FormSetCount = ByteReaderU32At(&Blob, Header->FormSetGuidTableOffset);
  if (!PagesFit(&Blob, Header, VariableCount, FormSetCount)) {
    return EFI_VOLUME_CORRUPTED;
  }
  // The loader reads one length entry per form set after the first.
  UINT64 Lengths = Header->FormLengthTableOffset;
  if (Lengths > Header->GuidTableOffset || Lengths % 4 != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT64 LengthBytes = Header->GuidTableOffset - Lengths;
  UINT64 Needed = FormSetCount > 1 ? (UINT64)(FormSetCount - 1) * sizeof(FORM_PACKAGE_LENGTH) : 0;
  if (LengthBytes < Needed || LengthBytes % sizeof(FORM_PACKAGE_LENGTH) != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ParseSetupData(VOID) {
  if (gPageArea == nullptr) {
    return EFI_NOT_READY;
  }
  SETUP_DATA_HEADER Header;
  EFI_STATUS Status = CheckBlob(gPageArea, gSetupDataSize, &Header);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  POST_PROGRESS_BAR *ProgressBar =
      static_cast<POST_PROGRESS_BAR *>(MemAllocZeroed(sizeof(POST_PROGRESS_BAR)));
  if (ProgressBar == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeAndNull(&gProgressBar);
  gProgressBar = ProgressBar;

  UINT8 *Base = gPageArea;
  gSetupData = Base;
  gSetupDataHeader = reinterpret_cast<SETUP_DATA_HEADER *>(Base);
  gScreenInfo = reinterpret_cast<SCREEN_INFO *>(Base + Header.ScreenInfoOffset);
  gSetupPageTable = reinterpret_cast<PAGE_TABLE *>(Base + Header.PageTableOffset);
  gPageTable = gSetupPageTable;
  gSetupControlArea = Base + Header.ControlAreaOffset;
  gControlArea = gSetupControlArea;
  gSetupVariableTable = reinterpret_cast<VARIABLE_TABLE *>(Base + Header.VariableTableOffset);
  gVariableTable = gSetupVariableTable;
  gFormPackageLengthTable =
      reinterpret_cast<FORM_PACKAGE_LENGTH *>(Base + Header.FormLengthTableOffset);
  gFormPackageLengthTableSize = Header.GuidTableOffset - Header.FormLengthTableOffset;
  gGuidTable = reinterpret_cast<GUID_TABLE *>(Base + Header.GuidTableOffset);
  gSetupFormSetGuidTable =
      reinterpret_cast<FORM_SET_GUID_TABLE *>(Base + Header.FormSetGuidTableOffset);
  gFormSetGuidTable = gSetupFormSetGuidTable;
  gSetupFormSetGuidFirst = nullptr;
  if (gSetupFormSetGuidTable->Count != 0) {
    UINT32 First;
    CopyMem(&First, gSetupFormSetGuidTable + 1, sizeof(First));
    gSetupFormSetGuidFirst = reinterpret_cast<FORM_SET_GUID_INFO *>(
        reinterpret_cast<UINT8 *>(gSetupFormSetGuidTable) + First);
  }
  gFormSetGuidFirst = gSetupFormSetGuidFirst;
  return EFI_SUCCESS;
}

/// Clears a run-time pointer that still points at the setup data's copy.
template <typename T> static VOID ForgetSetupCopy(T **Pointer, const VOID *SetupCopy) {
  if (*Pointer == SetupCopy) {
    *Pointer = nullptr;
  }
}

VOID SetupDataFree(VOID) {
  FreeAndNull(&gProgressBar);
  ForgetSetupCopy(&gPageTable, gSetupPageTable);
  ForgetSetupCopy(&gControlArea, gSetupControlArea);
  ForgetSetupCopy(&gVariableTable, gSetupVariableTable);
  ForgetSetupCopy(&gFormSetGuidTable, gSetupFormSetGuidTable);
  ForgetSetupCopy(&gFormSetGuidFirst, gSetupFormSetGuidFirst);
  if (mSectionBuffer != nullptr &&
      gPageArea == static_cast<UINT8 *>(mSectionBuffer) + sizeof(EFI_GUID)) {
    gPageArea = nullptr;
  }
  FreeAndNull(&mSectionBuffer);
  gSetupDataSize = 0;
  gSetupData = nullptr;
  gSetupDataHeader = nullptr;
  gScreenInfo = nullptr;
  gSetupPageTable = nullptr;
  gSetupControlArea = nullptr;
  gSetupVariableTable = nullptr;
  gFormPackageLengthTable = nullptr;
  gFormPackageLengthTableSize = 0;
  gGuidTable = nullptr;
  gSetupFormSetGuidTable = nullptr;
  gSetupFormSetGuidFirst = nullptr;
}
