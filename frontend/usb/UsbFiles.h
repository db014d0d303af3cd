/** @file
  File access on the machine's file-system volumes for the screen capture,
  the O.C. profile tool and the flash utility: one list of the volumes with
  the USB ones marked, volume-qualified path names ("fs2:\dir\file.cap": the
  letters fs, the volume number, a colon, then the path inside the volume
  from its leading backslash), opening, reading and writing a file, and
  listing a directory filtered by file-name extension.

  Nothing here reports a message: every operation answers NULL, 0, FALSE or
  a status, and the callers show their own messages.
**/
#pragma once

#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "platform/uefi/UefiSpec.h"

/// The machine's file-system volumes, in the order the firmware returned them.
typedef struct {
  UINT64 VolumeCount;    ///< handles that carry the Simple File System protocol
  UINT64 UsbVolumeCount; ///< USB volumes whose root opened
  UINT64 *UsbToVolume;   ///< per USB volume: its volume index
  UINT8 *UsbFlags;       ///< per volume: 1 when it is on USB
  EFI_HANDLE *Handles;   ///< per volume
  CHAR16 **VolumePaths;  ///< per volume: "fs%d:\"
  CHAR16 **VolumeTitles; ///< per volume: "fs%d:\ [%d MB]", the path, or NULL (root not opened)
  CHAR16 **UsbPaths;     ///< per USB volume: "fs%d:\" with its volume index
  CHAR16 **UsbTitles;    ///< per USB volume: "fs%d:\ [USB %d MB]" with its USB ordinal, or its path
  VOID *Spare;           ///< always NULL
} USB_VOLUME_LIST;

/// One directory's entries as UsbListDirectory returns them; the caller owns it.
typedef struct {
  UINT64 Count;
  CHAR16 **Names;
  UINT8 *IsDirectory; ///< 1 for a directory
  UINT64 *Sizes;      ///< file size; 0 for a directory
  EFI_TIME *Times;    ///< modification times
} DIRECTORY_LISTING;

/// A volume path's room: the path and its terminator never go past this (characters).
#define USB_PATH_MAX 350

/// The one volume list, rebuilt by UsbRefreshVolumes.
extern USB_VOLUME_LIST gUsbVolumes;

/**
  Empties gUsbVolumes and builds it again with UsbListVolumes.

  @retval EFI_SUCCESS      At least one file-system volume exists (USB or not:
                           callers test UsbVolumeCount).
  @retval EFI_UNSUPPORTED  No file-system volume; the list is empty.
**/
EFI_STATUS UsbRefreshVolumes(VOID);

/**
  Sets both counts of gUsbVolumes to 0 and frees its arrays and strings.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS UsbFreeVolumes(VOID);

/**
  Fills List (which must be empty): every Simple File System handle, its
  USB flag from its device path, paths and titles.

  @return FALSE when no handle carries the Simple File System protocol or
          memory ran out (the list is then left empty); TRUE otherwise.
**/
BOOLEAN UsbListVolumes(IN OUT USB_VOLUME_LIST *List);

/**
  Whether a device path names a USB volume: a USB messaging node before any
  other messaging node, and no CD-ROM media node after it.

  @param MaxBytes  The bytes the walk may read; a node past them ends it.
**/
BOOLEAN UsbDevicePathIsUsb(IN const EFI_DEVICE_PATH_PROTOCOL *Path, IN UINTN MaxBytes);

/**
  Opens a file by its volume path.

  @param OpenMode  EFI_FILE_MODE_READ, or read, write and create for a new file.

  @return The open file (the caller closes it; in read mode its position is
          0); NULL when the list is empty, the volume number is not listed,
          the path has no backslash after its prefix, or the open fails.
**/
EFI_FILE_PROTOCOL *UsbOpenFile(IN const USB_VOLUME_LIST *List, IN const CHAR16 *Path,
                               IN UINT64 OpenMode);

/**
  The size of an open file from its file information.

  @param InfoSize  First guess for the information record (288 bytes when 0).

  @retval EFI_SUCCESS            *Size is set.
  @retval EFI_INVALID_PARAMETER  File or Size is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory for the information record.
  @return GetInfo's failure.
**/
EFI_STATUS UsbGetFileSize(IN EFI_FILE_PROTOCOL *File, OUT UINT64 *Size, IN UINTN InfoSize);

/**
  Reads a whole open file from position 0 into a new pool buffer.

  @param Buffer    Receives the buffer (the caller frees it); NULL on failure.
  @param Size      Receives the size; must not be NULL.
  @param InfoSize  First guess for the information record (288 bytes when 0).

  @return The bytes read; 0 on any failure (nothing is kept then), for an
          empty file, or when Size is NULL.
**/
UINT64 UsbReadFile(IN EFI_FILE_PROTOCOL *File, OUT VOID **Buffer, OUT UINT64 *Size,
                   IN UINTN InfoSize);

/**
  Writes Count bytes of *Buffer at position 0 of an open file.

  @return The bytes written (also through Written); 0 when positioning or
          writing fails; EFI_INVALID_PARAMETER when Buffer, *Buffer or Written is NULL.
**/
UINT64 UsbWriteFile(IN EFI_FILE_PROTOCOL *File, IN VOID **Buffer, OUT UINT64 *Written,
                    IN UINT64 Count);

/**
  The volume number of a path's prefix ("fs12:\x" gives 12): the text before
  the first ':' without the letters f and s around it and leading blanks.

  @return The number; all ones when it would not fit 64 bits.
**/
UINT64 UsbSplitVolumePrefix(IN const CHAR16 *Path);

/**
  Lists a directory: every directory but "." (so ".." comes along) and every
  file whose name holds one of the filter strings anywhere (case-sensitive).

  @param Filters      Extension strings (".cap" and ".CAP").
  @param FilterCount  Entries of Filters.

  @return The listing (free it with UsbFreeDirectoryListing); NULL when the
          list is empty, the directory cannot be opened or memory ran out.
**/
DIRECTORY_LISTING *UsbListDirectory(IN const USB_VOLUME_LIST *List, IN const CHAR16 *Directory,
                                    IN const CHAR16 *const *Filters, IN UINTN FilterCount);

/// Frees a listing and its names and sets *Listing to NULL; NULL does nothing.
VOID UsbFreeDirectoryListing(IN OUT DIRECTORY_LISTING **Listing);

/// Removes every leading and trailing Character from Text in place; NULL does nothing.
VOID TrimChar(IN OUT CHAR16 *Text, IN CHAR16 Character);
