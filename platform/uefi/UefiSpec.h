/** @file
  The system table, the boot services and runtime services tables (members in
  the specification's order), TPLs, event types, memory types and the other
  constants those services take.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"
#include "platform/uefi/DevicePath.h"

// Gives an image the binary contract by which it calls firmware. The entry point receives its own
// handle and an EFI_SYSTEM_TABLE, and from there follows BootServices and RuntimeServices to
// tables of function pointers, or walks ConfigurationTable for data published under a GUID. A call
// is resolved by a member's offset alone, so order, width and calling convention must match the
// firmware exactly. Boot services can be used until ExitBootServices succeeds, while runtime
// services stay callable after it. The console protocols are only declared here, since the system
// table holds nothing but pointers to them.
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

//
// Task priority levels.
//
#define TPL_APPLICATION 4
// A larger number is a higher priority and holds back notifications at or below it. RaiseTPL must
// not be given a level below the current one.
#define TPL_CALLBACK 8
#define TPL_NOTIFY 16
#define TPL_HIGH_LEVEL 31

//
// Event types.
//
#define EVT_TIMER 0x80000000
#define EVT_RUNTIME 0x40000000
#define EVT_NOTIFY_WAIT 0x00000100
#define EVT_NOTIFY_SIGNAL 0x00000200
// This is EVT_NOTIFY_SIGNAL with one more low bit: 0x200 | 0x1 = 0x201. A test for signal events
// therefore has to mask bits, while a test for this event has to compare the whole value.
#define EVT_SIGNAL_EXIT_BOOT_SERVICES 0x00000201
// Contains both EVT_RUNTIME (0x40000000) and EVT_NOTIFY_SIGNAL (0x200), because its notification
// runs after boot services have ended.
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE 0x60000202

typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(IN EFI_EVENT Event, IN VOID *Context);

// Decides how SetTimer reads TriggerTime, which counts units of 100 ns: with TimerRelative, 10000
// fires once after 1 ms, and with TimerPeriodic it fires every 1 ms. TimerCancel ignores the time.
typedef enum { TimerCancel, TimerPeriodic, TimerRelative } EFI_TIMER_DELAY;

//
// Memory.
//
typedef enum {
  // The values follow from position, starting at 0, and are shared with the firmware:
  // EfiConventionalMemory is 7 and EfiMaxMemoryType is 16. Inserting or moving a name would
  // renumber those after it.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiUnacceptedMemoryType,
  EfiMaxMemoryType
} EFI_MEMORY_TYPE;

// Selects what AllocatePages reads from its Memory argument: nothing for AllocateAnyPages, an
// upper bound for AllocateMaxAddress, the exact start for AllocateAddress. The chosen address
// comes back through the same argument.
typedef enum {
  AllocateAnyPages,
  AllocateMaxAddress,
  AllocateAddress,
  MaxAllocateType
} EFI_ALLOCATE_TYPE;

#define EFI_PAGE_SIZE 4096
// Rounds up by adding 4095 before the division: 0 gives 0, 1 and 4096 give 1, 4097 gives 2. The
// addition is done in the type of Size, which must have room for it.
#define EFI_SIZE_TO_PAGES(Size) (((Size) + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE)

// Walk a memory map by the DescriptorSize that GetMemoryMap returns, not by the size of this
// struct, because firmware may use larger entries. Type is a UINT32 rather than the enum, so its
// width does not depend on the compiler.
typedef struct {
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
} EFI_MEMORY_DESCRIPTOR;

#define EFI_MEMORY_DESCRIPTOR_VERSION 1

//
// Protocol handler services.
//
typedef enum { EFI_NATIVE_INTERFACE } EFI_INTERFACE_TYPE;

// The search type decides which argument of LocateHandle counts: ByProtocol uses Protocol,
// ByRegisterNotify uses SearchKey as the registration from RegisterProtocolNotify, and AllHandles
// uses neither.
typedef enum { AllHandles, ByRegisterNotify, ByProtocol } EFI_LOCATE_SEARCH_TYPE;

#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL 0x00000001
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL 0x00000004
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008
#define EFI_OPEN_PROTOCOL_BY_DRIVER 0x00000010
#define EFI_OPEN_PROTOCOL_EXCLUSIVE 0x00000020

// OpenProtocolInformation returns an array of these in one pool buffer, which the caller releases
// with FreePool.
typedef struct {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  UINT32 OpenCount;
} EFI_OPEN_PROTOCOL_INFORMATION_ENTRY;

//
// Variables.
//
#define EFI_VARIABLE_NON_VOLATILE 0x00000001
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x00000002
// Runtime access is valid only together with EFI_VARIABLE_BOOTSERVICE_ACCESS, so a lasting
// variable that the operating system can read has 0x1 | 0x2 | 0x4 = 0x7.
#define EFI_VARIABLE_RUNTIME_ACCESS 0x00000004
#define EFI_VARIABLE_HARDWARE_ERROR_RECORD 0x00000008
#define EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS 0x00000010
#define EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS 0x00000020
// Asks SetVariable to add the data to what is stored. It describes the write and is not kept as an
// attribute of the variable.
#define EFI_VARIABLE_APPEND_WRITE 0x00000040
#define EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS 0x00000080

//
// Reset.
//
typedef enum {
  EfiResetCold,
  EfiResetWarm,
  EfiResetShutdown,
  EfiResetPlatformSpecific
} EFI_RESET_TYPE;

//
// Capsules (only the header; the update path hands images to a vendor service).
//
typedef struct {
  EFI_GUID CapsuleGuid;
  // The image data starts this many bytes after the start of the capsule. It can exceed the size
  // of this struct, so use the field to find the data.
  UINT32 HeaderSize;
  UINT32 Flags;
  UINT32 CapsuleImageSize;
} EFI_CAPSULE_HEADER;

//
// Tables.
//
typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  // Covers HeaderSize bytes of the whole table, not just this header, and is calculated with this
  // field set to 0. Changing a service pointer makes the stored value stale.
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

// The major version sits in the upper 16 bits and the minor, times ten, in the lower: (2 << 16) |
// 70 = 0x00020046. Later revisions compare as larger numbers.
#define EFI_2_70_SYSTEM_TABLE_REVISION ((2 << 16) | (70))
#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ULL
#define EFI_BOOT_SERVICES_SIGNATURE 0x56524553544f4f42ULL
#define EFI_RUNTIME_SERVICES_SIGNATURE 0x56524553544e5552ULL

typedef struct {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
} EFI_CONFIGURATION_TABLE;

typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_STATUS(EFIAPI *GetTime)(OUT EFI_TIME *Time, OUT EFI_TIME_CAPABILITIES *Capabilities OPTIONAL);
  EFI_STATUS(EFIAPI *SetTime)(IN EFI_TIME *Time);
  EFI_STATUS(EFIAPI *GetWakeupTime)(OUT BOOLEAN *Enabled, OUT BOOLEAN *Pending, OUT EFI_TIME *Time);
  EFI_STATUS(EFIAPI *SetWakeupTime)(IN BOOLEAN Enable, IN EFI_TIME *Time OPTIONAL);
  // Callable once, after ExitBootServices. ConvertPointer works only while the address change
  // event is being notified, which is when a runtime driver must convert its stored pointers.
  EFI_STATUS(EFIAPI *SetVirtualAddressMap)
  (IN UINTN MemoryMapSize, IN UINTN DescriptorSize, IN UINT32 DescriptorVersion,
   IN EFI_MEMORY_DESCRIPTOR *VirtualMap);
  EFI_STATUS(EFIAPI *ConvertPointer)(IN UINTN DebugDisposition, IN OUT VOID **Address);
  // DataSize is the buffer's capacity going in and the data's size coming out. A short buffer
  // gives EFI_BUFFER_TOO_SMALL with the size needed, so callers usually ask twice.
  EFI_STATUS(EFIAPI *GetVariable)
  (IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid, OUT UINT32 *Attributes OPTIONAL,
   IN OUT UINTN *DataSize, OUT VOID *Data OPTIONAL);
  // Each call takes the previous name and GUID and replaces them with the next pair, so both must
  // be passed back unchanged. An empty name starts the walk and EFI_NOT_FOUND ends it.
  EFI_STATUS(EFIAPI *GetNextVariableName)
  (IN OUT UINTN *VariableNameSize, IN OUT CHAR16 *VariableName, IN OUT EFI_GUID *VendorGuid);
  EFI_STATUS(EFIAPI *SetVariable)
  (IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid, IN UINT32 Attributes, IN UINTN DataSize,
   IN VOID *Data);
  EFI_STATUS(EFIAPI *GetNextHighMonotonicCount)(OUT UINT32 *HighCount);
  VOID(EFIAPI *ResetSystem)
  (IN EFI_RESET_TYPE ResetType, IN EFI_STATUS ResetStatus, IN UINTN DataSize,
   IN VOID *ResetData OPTIONAL);
  EFI_STATUS(EFIAPI *UpdateCapsule)
  (IN EFI_CAPSULE_HEADER **CapsuleHeaderArray, IN UINTN CapsuleCount,
   IN EFI_PHYSICAL_ADDRESS ScatterGatherList OPTIONAL);
  EFI_STATUS(EFIAPI *QueryCapsuleCapabilities)
  (IN EFI_CAPSULE_HEADER **CapsuleHeaderArray, IN UINTN CapsuleCount,
   OUT UINT64 *MaximumCapsuleSize, OUT EFI_RESET_TYPE *ResetType);
  EFI_STATUS(EFIAPI *QueryVariableInfo)
  (IN UINT32 Attributes, OUT UINT64 *MaximumVariableStorageSize,
   OUT UINT64 *RemainingVariableStorageSize, OUT UINT64 *MaximumVariableSize);
} EFI_RUNTIME_SERVICES;

typedef struct {
  EFI_TABLE_HEADER Hdr;

  // Returns the level that was in force. Pass that value to RestoreTPL, in reverse order when
  // raises are nested.
  EFI_TPL(EFIAPI *RaiseTPL)(IN EFI_TPL NewTpl);
  VOID(EFIAPI *RestoreTPL)(IN EFI_TPL OldTpl);

  EFI_STATUS(EFIAPI *AllocatePages)
  (IN EFI_ALLOCATE_TYPE Type, IN EFI_MEMORY_TYPE MemoryType, IN UINTN Pages,
   IN OUT EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS(EFIAPI *FreePages)(IN EFI_PHYSICAL_ADDRESS Memory, IN UINTN Pages);
  // MapKey identifies the map's current state, and ExitBootServices refuses a key that is out of
  // date. An allocation made after this call can change the map, so fetch it again before
  // retrying.
  EFI_STATUS(EFIAPI *GetMemoryMap)
  (IN OUT UINTN *MemoryMapSize, OUT EFI_MEMORY_DESCRIPTOR *MemoryMap, OUT UINTN *MapKey,
   OUT UINTN *DescriptorSize, OUT UINT32 *DescriptorVersion);
  EFI_STATUS(EFIAPI *AllocatePool)(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size, OUT VOID **Buffer);
  EFI_STATUS(EFIAPI *FreePool)(IN VOID *Buffer);

  EFI_STATUS(EFIAPI *CreateEvent)
  (IN UINT32 Type, IN EFI_TPL NotifyTpl, IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
   IN VOID *NotifyContext OPTIONAL, OUT EFI_EVENT *Event);
  EFI_STATUS(EFIAPI *SetTimer)(IN EFI_EVENT Event, IN EFI_TIMER_DELAY Type, IN UINT64 TriggerTime);
  EFI_STATUS(EFIAPI *WaitForEvent)(IN UINTN NumberOfEvents, IN EFI_EVENT *Event, OUT UINTN *Index);
  EFI_STATUS(EFIAPI *SignalEvent)(IN EFI_EVENT Event);
  EFI_STATUS(EFIAPI *CloseEvent)(IN EFI_EVENT Event);
  EFI_STATUS(EFIAPI *CheckEvent)(IN EFI_EVENT Event);

  EFI_STATUS(EFIAPI *InstallProtocolInterface)
  (IN OUT EFI_HANDLE *Handle, IN EFI_GUID *Protocol, IN EFI_INTERFACE_TYPE InterfaceType,
   IN VOID *Interface);
  EFI_STATUS(EFIAPI *ReinstallProtocolInterface)
  (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN VOID *OldInterface, IN VOID *NewInterface);
  EFI_STATUS(EFIAPI *UninstallProtocolInterface)
  (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN VOID *Interface);
  EFI_STATUS(EFIAPI *HandleProtocol)
  (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface);
  // Holds a slot in the table. Removing it would shift the members after it, and calls through
  // them would reach the wrong service.
  VOID *Reserved;
  EFI_STATUS(EFIAPI *RegisterProtocolNotify)
  (IN EFI_GUID *Protocol, IN EFI_EVENT Event, OUT VOID **Registration);
  EFI_STATUS(EFIAPI *LocateHandle)
  (IN EFI_LOCATE_SEARCH_TYPE SearchType, IN EFI_GUID *Protocol OPTIONAL,
   IN VOID *SearchKey OPTIONAL, IN OUT UINTN *BufferSize, OUT EFI_HANDLE *Buffer);
  EFI_STATUS(EFIAPI *LocateDevicePath)
  (IN EFI_GUID *Protocol, IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath, OUT EFI_HANDLE *Device);
  EFI_STATUS(EFIAPI *InstallConfigurationTable)(IN EFI_GUID *Guid, IN VOID *Table);

  EFI_STATUS(EFIAPI *LoadImage)
  (IN BOOLEAN BootPolicy, IN EFI_HANDLE ParentImageHandle,
   IN EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL, IN VOID *SourceBuffer OPTIONAL,
   IN UINTN SourceSize, OUT EFI_HANDLE *ImageHandle);
  EFI_STATUS(EFIAPI *StartImage)
  (IN EFI_HANDLE ImageHandle, OUT UINTN *ExitDataSize, OUT CHAR16 **ExitData OPTIONAL);
  EFI_STATUS(EFIAPI *Exit)
  (IN EFI_HANDLE ImageHandle, IN EFI_STATUS ExitStatus, IN UINTN ExitDataSize,
   IN CHAR16 *ExitData OPTIONAL);
  EFI_STATUS(EFIAPI *UnloadImage)(IN EFI_HANDLE ImageHandle);
  EFI_STATUS(EFIAPI *ExitBootServices)(IN EFI_HANDLE ImageHandle, IN UINTN MapKey);

  EFI_STATUS(EFIAPI *GetNextMonotonicCount)(OUT UINT64 *Count);
  EFI_STATUS(EFIAPI *Stall)(IN UINTN Microseconds);
  EFI_STATUS(EFIAPI *SetWatchdogTimer)
  (IN UINTN Timeout, IN UINT64 WatchdogCode, IN UINTN DataSize, IN CHAR16 *WatchdogData OPTIONAL);

  EFI_STATUS(EFIAPI *ConnectController)
  (IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE *DriverImageHandle OPTIONAL,
   IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath OPTIONAL, IN BOOLEAN Recursive);
  EFI_STATUS(EFIAPI *DisconnectController)
  (IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE DriverImageHandle OPTIONAL,
   IN EFI_HANDLE ChildHandle OPTIONAL);

  EFI_STATUS(EFIAPI *OpenProtocol)
  (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface OPTIONAL,
   IN EFI_HANDLE AgentHandle, IN EFI_HANDLE ControllerHandle, IN UINT32 Attributes);
  EFI_STATUS(EFIAPI *CloseProtocol)
  (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, IN EFI_HANDLE AgentHandle,
   IN EFI_HANDLE ControllerHandle);
  EFI_STATUS(EFIAPI *OpenProtocolInformation)
  (IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
   OUT EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer, OUT UINTN *EntryCount);

  EFI_STATUS(EFIAPI *ProtocolsPerHandle)
  (IN EFI_HANDLE Handle, OUT EFI_GUID ***ProtocolBuffer, OUT UINTN *ProtocolBufferCount);
  // Allocates Buffer from pool and leaves it to the caller to free, unlike LocateHandle, which
  // fills a buffer the caller supplies.
  EFI_STATUS(EFIAPI *LocateHandleBuffer)
  (IN EFI_LOCATE_SEARCH_TYPE SearchType, IN EFI_GUID *Protocol OPTIONAL,
   IN VOID *SearchKey OPTIONAL, OUT UINTN *NoHandles, OUT EFI_HANDLE **Buffer);
  EFI_STATUS(EFIAPI *LocateProtocol)
  (IN EFI_GUID *Protocol, IN VOID *Registration OPTIONAL, OUT VOID **Interface);
  // The variable arguments are pairs of GUID pointer and interface pointer, ended by a null GUID
  // pointer. Without that end the service would read past the arguments.
  EFI_STATUS(EFIAPI *InstallMultipleProtocolInterfaces)(IN OUT EFI_HANDLE *Handle, ...);
  EFI_STATUS(EFIAPI *UninstallMultipleProtocolInterfaces)(IN EFI_HANDLE Handle, ...);

  EFI_STATUS(EFIAPI *CalculateCrc32)(IN VOID *Data, IN UINTN DataSize, OUT UINT32 *Crc32);

  VOID(EFIAPI *CopyMem)(IN VOID *Destination, IN VOID *Source, IN UINTN Length);
  VOID(EFIAPI *SetMem)(IN VOID *Buffer, IN UINTN Size, IN UINT8 Value);
  EFI_STATUS(EFIAPI *CreateEventEx)
  (IN UINT32 Type, IN EFI_TPL NotifyTpl, IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
   IN CONST VOID *NotifyContext OPTIONAL, IN CONST EFI_GUID *EventGroup OPTIONAL,
   OUT EFI_EVENT *Event);
} EFI_BOOT_SERVICES;

typedef struct {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
} EFI_SYSTEM_TABLE;

typedef EFI_STATUS(EFIAPI *EFI_IMAGE_ENTRY_POINT)(IN EFI_HANDLE ImageHandle,
                                                  IN EFI_SYSTEM_TABLE *SystemTable);

//
// Well-known GUIDs of the services above.
//
inline EFI_GUID gEfiGlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// The GUIDs are not const because the services take a plain EFI_GUID pointer, and inline gives the
// program one shared object for each. This one and the two after it name event groups for
// CreateEventEx.
inline EFI_GUID gEfiEventExitBootServicesGuid = {
    0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}};
inline EFI_GUID gEfiEventReadyToBootGuid = {
    0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};
inline EFI_GUID gEfiEventLegacyBootGuid = {
    0x2A571201, 0x4966, 0x47F6, {0x8B, 0x86, 0xF3, 0x1E, 0x41, 0xF3, 0x2F, 0x10}};
inline EFI_GUID gEfiAcpi10TableGuid = {
    0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline EFI_GUID gEfiAcpi20TableGuid = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
inline EFI_GUID gEfiSmbiosTableGuid = {
    0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline EFI_GUID gEfiSmbios3TableGuid = {
    0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}};
inline EFI_GUID gEfiHobListGuid = {
    0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
