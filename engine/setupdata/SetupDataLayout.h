/** @file
  The stored format of the setup data: the blob that the build's setup-data
  compiler writes into the driver's firmware file and that the engine reads in
  place at start-up.

  The blob begins 16 bytes into a freeform section (type 0x18) of the
  driver's own firmware file, right after the section's sub-type GUID
  ORN_SETUP_DATA_SECTION_GUID. Every offset of the header counts from the
  blob start. The records of the tables are also the engine's run-time
  records, so their byte offsets are fixed; every layout is packed, all
  integers are little-endian, and fields without a name are zero.

  Blob as the compiler lays it out (the engine relies only on the offsets):

    SETUP_DATA_HEADER
    SCREEN_INFO
    PAGE_TABLE          u32 count, count u32 offsets from the blob start
    PAGE_INFO records   each followed by its u32 control offsets
    control area        CONTROL_INFO records on 8-byte boundaries
    VARIABLE_TABLE      u32 count, count u32 offsets from the table, records
    form-package length table   one FORM_PACKAGE_LENGTH per form set after the first
    GUID_TABLE          u32 count, count u32 offsets from the table, GUID_INFO records
    FORM_SET_GUID_TABLE u32 count, count u32 offsets from the table, FORM_SET_GUID_INFO
                        records back to back
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

// clang-format off
#define ORN_SETUP_DATA_SECTION_GUID \
  {0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}}
// clang-format on

/// Sub-type GUID of the freeform section that holds the setup data.
inline EFI_GUID gOrnSetupDataSectionGuid = ORN_SETUP_DATA_SECTION_GUID;

//
// Fixed variable indexes: every setup data places these variables here.
//
#define VARIDX_LANGUAGE 1            // platform language code, ASCII with terminator
#define VARIDX_TIMEOUT 2             // boot timeout, u16 seconds
#define VARIDX_USER_DEFAULTS 3       // user-default snapshot
#define VARIDX_ENGINE_SETTINGS 5     // the 81-byte engine settings variable
#define VARIDX_HDD_SECURITY 6        // security state of the selected disk
#define VARIDX_BOOT_ORDER 7          // BootOrder image
#define VARIDX_LEGACY_DEV_ORDER 8    // LegacyDevOrder image
#define VARIDX_DYNAMIC_PAGE_COUNT 18 // u64 number of form sets parsed from IFR
#define VARIDX_DRIVER_ORDER 23       // DriverOrder image
/// The variable index of a question without a store (its varstore was never
/// declared): past every table, so that every cache access refuses it.
#define VARIABLE_INDEX_NONE 0xFFFFFFFFu

/// Size of the engine settings variable (VARIDX_ENGINE_SETTINGS).
#define ENGINE_SETTINGS_SIZE 81
/// The user and administrator password fields lead the engine settings variable.
#define ENGINE_SETTINGS_PASSWORD_BYTES 80
/// Entries of the variable table the engine supports.
#define VARIABLE_TABLE_MAX_ENTRIES 299

//
// Header bytes the engine does not read; the build tool marks its blobs with them.
//
#define SETUP_DATA_SIGNATURE "ORNSETUP" // 8 bytes, no terminator stored
#define SETUP_DATA_SIGNATURE_SIZE 8
#define SETUP_DATA_FORMAT_VERSION 1

//
// VARIABLE_INFO.Flags
//
#define VARIABLE_FLAG_NEVER_WRITTEN 0x0002
#define VARIABLE_FLAG_CACHE_ONLY 0x0004
#define VARIABLE_FLAG_EFI_VARIABLE 0x1000
#define VARIABLE_FLAG_NAME_VALUE 0x2000

//
// PAGE_INFO.Flags
//
#define PAGE_FLAG_UNLISTED_ROOT 0x0001
#define PAGE_FLAG_MODAL 0x0010
#define PAGE_FLAG_UNDER_DEFAULT_PARENT 0x0020
#define PAGE_FLAG_STANDARD_MAP 0x0040

/// PAGE_INFO.HiiHandle of a page of a removed form set, free for re-use.
#define PAGE_HANDLE_REMOVED 0xFFFF

//
// CONTROL_INFO.Flags
//
#define CONTROL_FLAG_PARSED 0x00000001
#define CONTROL_FLAG_ACCESS_MASK 0x00000006
#define CONTROL_FLAG_RESET_REQUIRED 0x00000008
#define CONTROL_FLAG_READ_ONLY 0x00000010
#define CONTROL_FLAG_INTERACTIVE 0x00000020
#define CONTROL_FLAG_DEFAULT_EXPRESSION 0x00000040
#define CONTROL_FLAG_REFRESH_MASK 0x0000FF00
#define CONTROL_FLAG_REFRESH_SHIFT 8
#define CONTROL_FLAG_REFRESH_EVENT 0x00010000
#define CONTROL_FLAG_COMPUTED 0x00020000

/// CONTROL_INFO.HiiHandle of a control the engine made itself.
#define CONTROL_HANDLE_ENGINE 0xFFFFFFFFFFFFFFFFull
/// CONTROL_INFO.TargetPageIndex of a control that leads nowhere.
#define CONTROL_TARGET_NONE 0xFFFF

/// Bytes of a CONTROL_INFO record with its two default values and its default entries.
#define CONTROL_INFO_SIZE(DefaultSize, DefaultCount)                                               \
  (sizeof(CONTROL_INFO) + 2 * (UINTN)(DefaultSize) +                                               \
   ((UINTN)(DefaultSize) + 2) * (UINTN)(DefaultCount))
/// Records of the control area start on this boundary.
#define CONTROL_INFO_ALIGNMENT 8

#pragma pack(push, 1)

typedef struct {
  CHAR8 Signature[SETUP_DATA_SIGNATURE_SIZE]; // 0: not read by the engine
  UINT16 FormatVersion;                       // 8: not read by the engine
  UINT16 HeaderSize;                          // 10: not read by the engine
  UINT32 BlobSize;                            // 12: not read by the engine
  UINT32 Reserved;                            // 16
  EFI_GUID FormSetGuid;                       // 20: the engine's top-level form set
  UINT32 DataVersion;                         // 36: not read by the engine
  UINT32 ScreenInfoOffset;                    // 40
  UINT32 PageTableOffset;                     // 44
  UINT32 ControlAreaOffset;                   // 48
  UINT32 VariableTableOffset;                 // 52
  UINT32 FormLengthTableOffset;               // 56
  UINT32 GuidTableOffset;                     // 60: minus the value at 56 = length table size
  UINT32 FormSetGuidTableOffset;              // 64
} SETUP_DATA_HEADER;

typedef struct {
  UINT8 Reserved[8];
  UINT16 TitleStringId;   // setup title line, engine string package
  UINT16 VersionStringId; // version line, engine string package
  UINT32 Reserved2;
} SCREEN_INFO;

/// Head of PAGE_TABLE, VARIABLE_TABLE, GUID_TABLE and FORM_SET_GUID_TABLE:
/// Count u32 offsets follow it.
typedef struct {
  UINT32 Count;
} SETUP_TABLE_HEAD;

typedef SETUP_TABLE_HEAD PAGE_TABLE;          // offsets count from the blob (page area) start
typedef SETUP_TABLE_HEAD VARIABLE_TABLE;      // offsets count from the table start
typedef SETUP_TABLE_HEAD GUID_TABLE;          // offsets count from the table start
typedef SETUP_TABLE_HEAD FORM_SET_GUID_TABLE; // offsets count from the table start

typedef struct {
  EFI_GUID VendorGuid; // 0
  CHAR16 Name[40];     // 16: NUL-terminated
  UINT32 Attributes;   // 96: 0 is read and written as 7
  UINT32 VarStoreId;   // 100
  UINT32 Flags;        // 104: VARIABLE_FLAG_*
  UINT16 NameStringId; // 108: name/value varstores: the value's name
  UINT16 Reserved;     // 110
  UINT64 HiiHandle;    // 112: 0 while no parsed form set claims it
  UINT16 Size;         // 120
  UINT8 Reserved2[6];  // 122
} VARIABLE_INFO;

/// The 32-byte head of a page record; ControlCount u32 offsets into the
/// control area follow it.
typedef struct {
  UINT64 HiiHandle;       // 0: 0 empty slot, PAGE_HANDLE_REMOVED free for re-use
  UINT16 FormSetIndex;    // 8: into FORM_SET_GUID_TABLE
  UINT16 FormId;          // 10
  UINT16 Reserved;        // 12
  UINT16 TitleStringId;   // 14
  UINT16 PageIndex;       // 16
  UINT16 ParentPageIndex; // 18: 0 = none
  UINT32 Flags;           // 20: PAGE_FLAG_*
  UINT32 Reserved2;       // 24
  UINT32 ControlCount;    // 28
} PAGE_INFO;

/// The 64-byte head of a control record; then MfgDefault[DefaultSize],
/// StdDefault[DefaultSize] and DefaultCount entries {UINT16 DefaultId;
/// UINT8 Value[DefaultSize]}.
typedef struct {
  UINT64 HiiHandle;          // 0: 0 free record, CONTROL_HANDLE_ENGINE made by the engine
  UINT32 VariableIndex;      // 8
  UINT16 QuestionId;         // 12: for a RULE the rule id
  UINT16 DevicePathStringId; // 14
  UINT8 DefaultCount;        // 16
  UINT8 Reserved;            // 17
  UINT16 TargetQuestionId;   // 18
  UINT16 ControlType;        // 20
  UINT16 PageIndex;          // 22
  UINT16 TargetPageIndex;    // 24: CONTROL_TARGET_NONE = none
  UINT16 Reserved2;          // 26
  UINT32 Flags;              // 28: CONTROL_FLAG_*
  UINT16 HelpStringId;       // 32
  UINT16 Reserved3;          // 34
  UINT16 ScopeOpcodeBase;    // 36
  UINT16 Reserved4;          // 38
  UINT64 Opcode;             // 40: stored: offset in the forms package; run time: address
  UINT64 Condition;          // 48: likewise
  UINT16 ValueSize;          // 56
  UINT16 DefaultSize;        // 58: equal to ValueSize
  UINT16 PromptStringId;     // 60
  UINT16 Reserved5;          // 62
} CONTROL_INFO;

/// A GUID_TABLE record: a varstore that the engine treats specially.
typedef struct {
  EFI_GUID Guid;     // 0: varstore GUID; for a firmware-volume boot the file to boot
  CHAR16 Text[40];   // 16: file paths separated by '|', NUL-terminated
  UINT8 Flags;       // 96: bit 0 action by kind, bit 1 boot the file, bit 2 boot the paths
  UINT8 Reserved[3]; // 97
  UINT32 Kind;       // 100: the special kind
} GUID_INFO;

/// A FORM_SET_GUID_TABLE record; records follow each other back to back.
typedef struct {
  EFI_GUID Guid;
  UINT16 Class;
  UINT16 SubClass;
} FORM_SET_GUID_INFO;

/// An entry of the form-package length table.
typedef struct {
  UINT32 PackageLength; // forms package the form set was compiled from (24-bit length field)
  UINT32 Reserved;
} FORM_PACKAGE_LENGTH;

/// A row of the engine's form-set table (run time only, never stored).
typedef struct {
  UINT8 *FormsPackage; // 0: pool copy, package header included
  UINT64 HiiHandle;    // 8
  UINT16 Class;        // 16
  UINT8 Reserved[6];   // 18
  UINT64 ExportSize;   // 24
  UINT8 Parsed;        // 32
  UINT8 Reserved2;     // 33
  UINT16 SubClass;     // 34
  UINT8 Reserved3[12]; // 36
} FORM_SET_INFO;

#pragma pack(pop)

static_assert(sizeof(SETUP_DATA_HEADER) == 68, "setup data header");
static_assert(__builtin_offsetof(SETUP_DATA_HEADER, FormSetGuid) == 20, "header form-set GUID");
static_assert(__builtin_offsetof(SETUP_DATA_HEADER, DataVersion) == 36, "header version");
static_assert(__builtin_offsetof(SETUP_DATA_HEADER, ScreenInfoOffset) == 40, "header offsets");
static_assert(__builtin_offsetof(SETUP_DATA_HEADER, FormSetGuidTableOffset) == 64,
              "header offsets");
static_assert(sizeof(SCREEN_INFO) == 16 && __builtin_offsetof(SCREEN_INFO, TitleStringId) == 8,
              "screen info");
static_assert(sizeof(VARIABLE_INFO) == 128, "variable record");
static_assert(__builtin_offsetof(VARIABLE_INFO, HiiHandle) == 112 &&
                  __builtin_offsetof(VARIABLE_INFO, Size) == 120,
              "variable record fields");
static_assert(sizeof(PAGE_INFO) == 32 && __builtin_offsetof(PAGE_INFO, ControlCount) == 28,
              "page head");
static_assert(sizeof(CONTROL_INFO) == 64, "control head");
static_assert(__builtin_offsetof(CONTROL_INFO, Opcode) == 40 &&
                  __builtin_offsetof(CONTROL_INFO, PromptStringId) == 60,
              "control head fields");
static_assert(sizeof(GUID_INFO) == 104 && __builtin_offsetof(GUID_INFO, Kind) == 100,
              "GUID record");
static_assert(sizeof(FORM_SET_GUID_INFO) == 20, "form-set GUID record");
static_assert(sizeof(FORM_PACKAGE_LENGTH) == 8, "form-package length entry");
static_assert(sizeof(FORM_SET_INFO) == 48 && __builtin_offsetof(FORM_SET_INFO, SubClass) == 34,
              "form-set row");
