/** @file
  Firmware Volume 2 protocol: files and sections of one firmware volume, by
  name, without knowing how the volume is laid out in flash.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"
#include "platform/uefi/PiFirmwareVolume.h"

typedef struct EFI_FIRMWARE_VOLUME2_PROTOCOL EFI_FIRMWARE_VOLUME2_PROTOCOL;

typedef UINT64 EFI_FV_ATTRIBUTES;

#define EFI_FV2_READ_DISABLE_CAP 0x0000000000000001ULL
#define EFI_FV2_READ_ENABLE_CAP 0x0000000000000002ULL
#define EFI_FV2_READ_STATUS 0x0000000000000004ULL
#define EFI_FV2_WRITE_DISABLE_CAP 0x0000000000000008ULL
#define EFI_FV2_WRITE_ENABLE_CAP 0x0000000000000010ULL
#define EFI_FV2_WRITE_STATUS 0x0000000000000020ULL
#define EFI_FV2_LOCK_CAP 0x0000000000000040ULL
#define EFI_FV2_LOCK_STATUS 0x0000000000000080ULL
#define EFI_FV2_WRITE_POLICY_RELIABLE 0x0000000000000100ULL
#define EFI_FV2_READ_LOCK_CAP 0x0000000000001000ULL
#define EFI_FV2_READ_LOCK_STATUS 0x0000000000002000ULL
#define EFI_FV2_WRITE_LOCK_CAP 0x0000000000004000ULL
#define EFI_FV2_WRITE_LOCK_STATUS 0x0000000000008000ULL
#define EFI_FV2_ALIGNMENT 0x00000000001F0000ULL

typedef UINT32 EFI_FV_FILE_ATTRIBUTES;

/// log2 of the file data's alignment.
#define EFI_FV_FILE_ATTRIB_ALIGNMENT 0x0000001F
#define EFI_FV_FILE_ATTRIB_FIXED 0x00000100
#define EFI_FV_FILE_ATTRIB_MEMORY_MAPPED 0x00000200

typedef UINT32 EFI_FV_WRITE_POLICY;

#define EFI_FV_UNRELIABLE_WRITE 0x00000000
#define EFI_FV_RELIABLE_WRITE 0x00000001

typedef struct {
  EFI_GUID *NameGuid;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  UINT32 BufferSize;
} EFI_FV_WRITE_FILE_DATA;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  /// @retval EFI_SUCCESS  *FvAttributes holds the volume's attributes.
  EFI_STATUS(EFIAPI *GetVolumeAttributes)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, OUT EFI_FV_ATTRIBUTES *FvAttributes);
  /// @retval EFI_INVALID_PARAMETER  An attribute cannot be changed this way.
  /// @retval EFI_UNSUPPORTED        The volume's attributes cannot be changed.
  /// @retval EFI_ACCESS_DENIED      The volume is locked.
  EFI_STATUS(EFIAPI *SetVolumeAttributes)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN OUT EFI_FV_ATTRIBUTES *FvAttributes);
  /// Reads a file's data (the file header not included). Buffer NULL asks for
  /// size, type, attributes and authentication status only; *Buffer NULL has
  /// the volume allocate the data from pool; otherwise the caller's buffer of
  /// *BufferSize bytes is filled.
  /// @retval EFI_SUCCESS                The file was read (or only probed).
  /// @retval EFI_WARN_BUFFER_TOO_SMALL  The caller's buffer was filled and the data cut
  ///                                    short; *BufferSize is the size needed.
  /// @retval EFI_OUT_OF_RESOURCES       The buffer could not be allocated.
  /// @retval EFI_NOT_FOUND              No file of that name.
  /// @retval EFI_DEVICE_ERROR           The volume could not be read.
  /// @retval EFI_ACCESS_DENIED          The volume cannot be read.
  EFI_STATUS(EFIAPI *ReadFile)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid, IN OUT VOID **Buffer,
   IN OUT UINTN *BufferSize, OUT EFI_FV_FILETYPE *FoundType,
   OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes, OUT UINT32 *AuthenticationStatus);
  /// Reads the SectionInstance-th section of SectionType (depth first, through
  /// encapsulation sections), its header not included. *Buffer NULL has the
  /// volume allocate from pool; otherwise the caller's buffer is filled.
  /// @retval EFI_SUCCESS                The section was read.
  /// @retval EFI_WARN_BUFFER_TOO_SMALL  The caller's buffer was filled and the data cut short.
  /// @retval EFI_OUT_OF_RESOURCES       The buffer could not be allocated.
  /// @retval EFI_NOT_FOUND              No such file, or no such section in it.
  /// @retval EFI_DEVICE_ERROR           The volume could not be read.
  /// @retval EFI_ACCESS_DENIED          The volume cannot be read.
  EFI_STATUS(EFIAPI *ReadSection)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
   IN EFI_SECTION_TYPE SectionType, IN UINTN SectionInstance, IN OUT VOID **Buffer,
   IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus);
  /// @retval EFI_WRITE_PROTECTED  The volume cannot be written.
  EFI_STATUS(EFIAPI *WriteFile)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN UINT32 NumberOfFiles,
   IN EFI_FV_WRITE_POLICY WritePolicy, IN EFI_FV_WRITE_FILE_DATA *FileData);
  /// Steps through the files; Key (KeySize bytes, all zero to start) keeps the
  /// position. *FileType EFI_FV_FILETYPE_ALL matches any file.
  /// @retval EFI_SUCCESS        The next file's type, name, attributes and data size.
  /// @retval EFI_NOT_FOUND      No further file of that type.
  /// @retval EFI_DEVICE_ERROR   The volume could not be read.
  /// @retval EFI_ACCESS_DENIED  The volume cannot be read.
  EFI_STATUS(EFIAPI *GetNextFile)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN OUT VOID *Key, IN OUT EFI_FV_FILETYPE *FileType,
   OUT EFI_GUID *NameGuid, OUT EFI_FV_FILE_ATTRIBUTES *Attributes, OUT UINTN *Size);
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  EFI_STATUS(EFIAPI *GetInfo)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *InformationType,
   IN OUT UINTN *BufferSize, OUT VOID *Buffer);
  EFI_STATUS(EFIAPI *SetInfo)
  (IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *InformationType,
   IN UINTN BufferSize, IN CONST VOID *Buffer);
};

inline EFI_GUID gEfiFirmwareVolume2ProtocolGuid = {
    0x220E73B6, 0x6BDB, 0x4413, {0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A}};
