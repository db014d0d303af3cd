// Shared between the files of sim/core only.
#pragma once

#include "sim/core/SimCore.h"

namespace sim {

// Protocols.cpp
EFI_STATUS EFIAPI CoreInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
EFI_STATUS EFIAPI CoreReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *OldInterface, VOID *NewInterface);
EFI_STATUS EFIAPI CoreUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *Interface);
EFI_STATUS EFIAPI CoreHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI CoreRegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event,
                                             VOID **Registration);
EFI_STATUS EFIAPI CoreLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                   VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer);
EFI_STATUS EFIAPI CoreLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                       EFI_HANDLE *Device);
EFI_STATUS EFIAPI CoreConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                        BOOLEAN Recursive);
EFI_STATUS EFIAPI CoreDisconnectController(EFI_HANDLE ControllerHandle,
                                           EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle);
EFI_STATUS EFIAPI CoreOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                   UINT32 Attributes);
EFI_STATUS EFIAPI CoreCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle);
EFI_STATUS EFIAPI CoreOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                              EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                              UINTN *EntryCount);
EFI_STATUS EFIAPI CoreProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                         UINTN *ProtocolBufferCount);
EFI_STATUS EFIAPI CoreLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                         VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
EFI_STATUS EFIAPI CoreLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
EFI_STATUS EFIAPI CoreInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);
EFI_STATUS EFIAPI CoreUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...);
/// True when Handle is a live handle of the database.
bool CoreIsValidHandle(EFI_HANDLE Handle);
void ProtocolDbReset();

// Image.cpp
EFI_STATUS EFIAPI CoreLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                                UINTN SourceSize, EFI_HANDLE *ImageHandle);
EFI_STATUS EFIAPI CoreStartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
EFI_STATUS EFIAPI CoreExit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                           CHAR16 *ExitData);
EFI_STATUS EFIAPI CoreUnloadImage(EFI_HANDLE ImageHandle);
EFI_STATUS EFIAPI CoreExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey);
void ImagesReset();

// Events.cpp (events, timers, TPL, clock)
EFI_TPL EFIAPI CoreRaiseTpl(EFI_TPL NewTpl);
VOID EFIAPI CoreRestoreTpl(EFI_TPL OldTpl);
EFI_STATUS EFIAPI CoreCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  VOID *NotifyContext, EFI_EVENT *Event);
EFI_STATUS EFIAPI CoreCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup,
                                    EFI_EVENT *Event);
EFI_STATUS EFIAPI CoreSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
EFI_STATUS EFIAPI CoreWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
EFI_STATUS EFIAPI CoreSignalEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI CoreCloseEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI CoreCheckEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI CoreStall(UINTN Microseconds);
/// Fires due timers (real clock) and runs every signalled notification whose
/// TPL is above the current one. Every boot service calls it on entry.
void CoreDispatch();
/// True when Event is a live event.
bool CoreIsValidEvent(EFI_EVENT Event);
void EventsReset(bool RealClock);

// Memory.cpp (pool and pages with accounting)
EFI_STATUS EFIAPI CoreAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                    EFI_PHYSICAL_ADDRESS *Memory);
EFI_STATUS EFIAPI CoreFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
EFI_STATUS EFIAPI CoreGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                   UINTN *MapKey, UINTN *DescriptorSize, UINT32 *DescriptorVersion);
EFI_STATUS EFIAPI CoreAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
EFI_STATUS EFIAPI CoreFreePool(VOID *Buffer);
void MemoryReset();

// Misc.cpp (tables, CRC, copy and set, monotonic count, watchdog, HOBs)
EFI_STATUS EFIAPI CoreInstallConfigurationTable(EFI_GUID *Guid, VOID *Table);
EFI_STATUS EFIAPI CoreGetNextMonotonicCount(UINT64 *Count);
EFI_STATUS EFIAPI CoreSetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                       CHAR16 *WatchdogData);
EFI_STATUS EFIAPI CoreCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32);
VOID EFIAPI CoreCopyMem(VOID *Destination, VOID *Source, UINTN Length);
VOID EFIAPI CoreSetMem(VOID *Buffer, UINTN Size, UINT8 Value);
/// Plain CRC-32 (IEEE 802.3), as CalculateCrc32 computes it.
uint32_t Crc32(const void *Data, size_t Size);
void MiscReset(EFI_BOOT_MODE BootMode);
/// Bytes from Address to the end of the handed-over capsule holding it; 0 when none does.
size_t CapsuleBytesFrom(const void *Address);

} // namespace sim

namespace sim {
/// Events.cpp: signals every event of the group (exit boot services, ready to boot ...).
void CoreSignalEventGroup(const EFI_GUID *Group);
/// Protocols.cpp: forgets the registrations made with Event (called by CloseEvent).
void ProtocolNotifyEventClosed(EFI_EVENT Event);
/// Memory.cpp: the current memory map key (changes on every allocation or free of pages or pool).
UINTN CoreMemoryMapKey();
} // namespace sim

namespace sim {
/// DevicePathUtil.cpp: every walk over device path nodes stops at this many bytes.
constexpr size_t kMaxDevicePathBytes = 65536;
/// DevicePathUtil.cpp: the size of Path in bytes up to and including its end
/// node; 0 when Path is NULL, a node is shorter than its header, or the path
/// runs past MaxBytes without an end node.
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxBytes = kMaxDevicePathBytes);
} // namespace sim
