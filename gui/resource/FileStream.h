/** @file
  The framework's file port: streams by name for the graphics kit and the
  font loader. A name "file://NAME" is a file of the driver's own volume
  (or "file://fsN:\NAME", a file of file system N); a bare name is a file
  built into the driver ("DroidSans.ttf", the default typeface).
**/
#pragma once

#include "gui/resource/DevFile.h"

/// Kinds of stream.
enum {
  FILE_STREAM_MEMORY = 0,
  FILE_STREAM_DEVICE = 1,
};

/// The longest NAME after "file://", in characters.
#define FILE_STREAM_MAX_NAME 506

typedef struct {
  const UINT8 *Data; ///< memory streams: the built-in file's bytes (borrowed)
  UINT32 Position;
  UINT16 OpenFlags;
  UINT32 Size;
  INT32 Kind;
  DevFile *File; ///< device streams
} FileStream;

/**
  Opens a stream by name. "file://NAME" (the word "file" in any letter case)
  is tried on the driver's own file system, then, for NAME of the form
  fsN:\PATH, that file system's PATH, then the built-in file NAME; no other
  volume is searched. Any other name must equal a built-in file's name
  exactly (letter case counts).

  @param[in] Name       The name (ASCII).
  @param[in] OpenFlags  1: read; its low two bits are the file-system open mode.

  @return The stream, or NULL when nothing of that name can be opened, NAME is
          longer than FILE_STREAM_MAX_NAME, or memory ran out.
**/
FileStream *FileStreamOpen(const CHAR8 *Name, UINT16 OpenFlags);

/// FileStreamOpen (Name, 1).
FileStream *FileStreamOpenRead(const CHAR8 *Name);

/**
  Reads Count bytes at the position, all or nothing.

  @return Count when the bytes were read, fewer when a device file ended
          early (it shrank since the open), 0 when nothing was read (past the
          end, a device error, NULL arguments); the position moves only by
          what was read.
**/
UINT32 FileStreamRead(FileStream *Stream, VOID *Buffer, UINT32 Count);

/**
  Moves the position: to Offset (origin 0), by Offset (1) or to the end (2).

  @retval EFI_SUCCESS            The position moved.
  @retval EFI_INVALID_PARAMETER  Stream is NULL, another origin, or a memory
                                 stream's position would pass its end (unchanged).
  @return DevFileSeek's status for a device stream.
**/
EFI_STATUS FileStreamSeek(FileStream *Stream, UINT32 Offset, UINT32 Origin);

/// Closes a device stream's file, then frees the stream; NULL does nothing.
VOID FileStreamClose(FileStream *Stream);

/**
  A built-in file by exact name.

  @param[in]  Name  The name.
  @param[out] Data  Its bytes.
  @param[out] Size  Their count.

  @retval TRUE   Found.
  @retval FALSE  No built-in file has that name.
**/
BOOLEAN FileStreamBuiltIn(const CHAR8 *Name, const UINT8 **Data, UINT32 *Size);

/**
  Plugs the streams into the graphics kit: its file streams open names here,
  and its default typeface is the built-in "DroidSans.ttf". The framework's
  start-up calls it once.
**/
VOID FileStreamInstallPorts(VOID);
