/** @file
  Files named by a device path text, for the graphics kit's file port.

  A path names a device by kind and number, then what to read on it:
    fsN:\dir\file      a file on simple file system N (or LABEL:\dir\file,
                       the volume whose label starts with LABEL, "_" for a blank)
    fvN:NAME[:SECTION] a file of firmware volume N by GUID (abbreviated from
                       the start, hyphens optional) or user-interface name,
                       the whole file or one section type (hexadecimal);
                       fvN: alone is the whole volume
    blkN:START[:LENGTH] a byte range (hexadecimal) of block device N
    ldN                the file of load-file device N
  N is the index in the handle list of the device's protocol as the firmware
  returns it at the moment of the open. Memory ranges ("a" paths) are not
  opened: a path text must not reach any physical address.
**/
#pragma once

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/LoadFile.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"

/// Kinds of device file.
enum {
  DEV_FILE_LOAD_FILE = 0,
  DEV_FILE_MEMORY = 1,
  DEV_FILE_FV = 2,
  DEV_FILE_FS = 3,
  DEV_FILE_BLOCK = 4,
};

/// The longest path text an open takes, in characters.
#define DEV_FILE_MAX_PATH 511

/// An open device file. Allocated between the markers "HQXN" and "WPTL";
/// every operation checks both before it touches the record.
typedef struct {
  UINT32 Kind;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath; ///< the file's full device path (owned)
  EFI_HANDLE Handle;
  UINT64 Position;
  UINT64 Size;     ///< readable length: reads and seeks are held against it
  UINT64 DataSize; ///< what DevFileGetSize reports
  UINT8 *Data;     ///< firmware-volume file or section, read on the first read
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv;
  EFI_GUID FileName; ///< all zero for a whole volume
  UINT8 SectionType; ///< 0: the whole file
  UINT8 FileType;
  UINT32 FileAttributes;
  UINT64 FvBase;
  UINT64 FvSize;
  EFI_FILE_PROTOCOL *File;
  EFI_FILE_SYSTEM_INFO *FsInfo; ///< owned
  EFI_FILE_INFO *FileInfo;      ///< owned
  EFI_BLOCK_IO_MEDIA Media;
  UINT64 DiskOffset;
  EFI_LOAD_FILE_PROTOCOL *LoadFile;
  BOOLEAN DataOwned;
} DevFile;

/**
  Opens the file a path text names (see the file comment). Refreshes the
  handle lists first.

  @param[in] Path                The path text (ASCII).
  @param[in] OpenMode            EFI_FILE_MODE_* for a file-system file.
  @param[in] DefaultSectionType  The section an fv path without ":SECTION" reads; 0 the whole file.

  @return The open file, or NULL: an empty, too long or unknown path, a
          memory range, a device number out of range, a missing file or a
          failed protocol. Nothing stays allocated on failure.
**/
DevFile *DevFileOpen(const CHAR8 *Path, UINT64 OpenMode, UINT8 DefaultSectionType);

/**
  DevFileOpen on the handle lists as the last refresh left them (a caller
  that refreshed them for this open already).

  @return As DevFileOpen.
**/
DevFile *DevFileOpenListed(const CHAR8 *Path, UINT64 OpenMode, UINT8 DefaultSectionType);

/**
  Opens Path on one file system of the handle lists as the last refresh left
  them, by its handle rather than by a number in a path text.

  @param[in] Volume    A file-system handle.
  @param[in] Path      The file's path on it (ASCII, "\" separated).
  @param[in] OpenMode  EFI_FILE_MODE_*.

  @return The open file, or NULL: Volume is not a listed file system, Path is
          empty or too long, the file is missing or a protocol failed.
          Nothing stays allocated on failure.
**/
DevFile *DevFileOpenOnVolume(EFI_HANDLE Volume, const CHAR8 *Path, UINT64 OpenMode);

/**
  Reads *Length bytes at the position, all or nothing, and moves the position
  on (a load-file device always hands out its whole file and keeps the position).

  @retval EFI_SUCCESS            The bytes were read.
  @retval EFI_END_OF_FILE        Position + *Length passes the file's size; nothing was read.
  @retval EFI_INVALID_PARAMETER  File is no open device file, or Buffer or Length is NULL.
  @return The device's error (file system, Disk I/O, firmware volume, load file).
**/
EFI_STATUS DevFileRead(DevFile *File, VOID *Buffer, UINT64 *Length);

/**
  Moves the position: to Offset (origin 0), by Offset (1) or to the end (2,
  Offset 0 only).

  @retval EFI_SUCCESS            The position moved.
  @retval EFI_UNSUPPORTED        A load-file device, or origin 2 with a non-zero Offset.
  @retval EFI_NOT_FOUND          Another origin, or a position past the end; unchanged.
  @retval EFI_INVALID_PARAMETER  File is no open device file.
  @return The file system's SetPosition error; the position is unchanged.
**/
EFI_STATUS DevFileSeek(DevFile *File, UINT64 Offset, UINT32 Origin);

/**
  The file's size; for a load-file device the size its device reports now.

  @return The size, or 0 when File is no open device file or the device does not answer.
**/
UINT64 DevFileGetSize(DevFile *File);

/**
  Closes the file and frees the record.

  @retval EFI_SUCCESS            Closed.
  @retval EFI_INVALID_PARAMETER  File is no open device file; nothing is freed.
**/
EFI_STATUS DevFileClose(DevFile *File);

/// Re-reads the handle lists of the four device kinds and each file system's volume information.
VOID DevFileRefreshHandles(VOID);

/**
  Refreshes the handle lists and finds a file system's number in them.

  @param[in]  Handle  A handle.
  @param[out] Index   Its number (the N of fsN).

  @retval TRUE   Handle is a file system now.
  @retval FALSE  It is not.
**/
BOOLEAN DevFileFsIndex(EFI_HANDLE Handle, UINTN *Index);

/// Frees the handle lists (the framework's clean-up).
VOID DevFileFreeHandles(VOID);
