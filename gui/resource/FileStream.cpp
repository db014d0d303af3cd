// Streams by name. A "file://" name is looked for on the driver's own volume
// and, when it names one, on that file system; it never falls through to other
// volumes (a stick plugged in must not feed the image and font parsers with
// files the firmware did not bring).
#include "gui/resource/FileStream.h"

#include "gfx/ports/SkPorts.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/LoadedImage.h"

namespace {

constexpr UINT32 FILE_STREAM_MAX_SIZE = ~static_cast<UINT32>(0);

UINTN NameLength(const CHAR8 *Text, UINTN Limit) {
  UINTN Length = 0;
  while (Length <= Limit && Text[Length] != '\0') {
    Length++;
  }
  return Length;
}

BOOLEAN IsFileUrl(const CHAR8 *Name) {
  const CHAR8 *Word = "file";
  for (UINTN Index = 0; Index < 4; Index++) {
    CHAR8 C = Name[Index];
    if (C >= 'A' && C <= 'Z') {
      C = static_cast<CHAR8>(C - 'A' + 'a');
    }
    if (C != Word[Index]) {
      return FALSE;
    }
  }
  return Name[4] == ':' && Name[5] == '/' && Name[6] == '/';
}

/// fsN:\PATH with at least one digit and one character of PATH.
BOOLEAN IsFsPath(const CHAR8 *Rest, UINTN Length) {
  if (Length <= 9 || (Rest[0] != 'f' && Rest[0] != 'F') || (Rest[1] != 's' && Rest[1] != 'S')) {
    return FALSE;
  }
  UINTN At = 2;
  while (Rest[At] >= '0' && Rest[At] <= '9') {
    At++;
  }
  return At > 2 && Rest[At] == ':' && Rest[At + 1] == '\\' && Rest[At + 2] != '\0';
}

/// Rest on the file system the driver was loaded from, when it was loaded from
/// one (the handle lists are refreshed already).
DevFile *OpenOnOwnVolume(const CHAR8 *Rest, UINTN Length, UINT16 OpenFlags) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (gImageHandle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid,
                                    reinterpret_cast<VOID **>(&Image)))) {
    return nullptr;
  }
  // The name is relative to the volume's root.
  CHAR8 Path[FILE_STREAM_MAX_NAME + 2];
  Path[0] = '\\';
  CopyMem(Path + 1, Rest, Length + 1);
  return DevFileOpenOnVolume(Image->DeviceHandle, Path, OpenFlags & 3);
}

FileStream *NewStream(INT32 Kind, UINT16 OpenFlags) {
  FileStream *Stream = static_cast<FileStream *>(MemAllocZeroed(sizeof(FileStream)));
  if (Stream != nullptr) {
    Stream->Kind = Kind;
    Stream->OpenFlags = OpenFlags;
  }
  return Stream;
}

FileStream *OpenBuiltIn(const CHAR8 *Name, UINT16 OpenFlags) {
  const UINT8 *Data;
  UINT32 Size;
  if (!FileStreamBuiltIn(Name, &Data, &Size)) {
    return nullptr;
  }
  FileStream *Stream = NewStream(FILE_STREAM_MEMORY, OpenFlags);
  if (Stream != nullptr) {
    Stream->Data = Data;
    Stream->Size = Size;
  }
  return Stream;
}

// The graphics kit's file port over the streams. The kit reads "up to" a
// count, the streams all or nothing: a read is cut to what is left first.
void *PortOpen(const char *Path) {
  return FileStreamOpenRead(Path);
}

size_t PortRead(void *File, void *Buffer, size_t Size) {
  FileStream *Stream = static_cast<FileStream *>(File);
  UINT64 Position = Stream->Kind == FILE_STREAM_MEMORY ? Stream->Position : Stream->File->Position;
  UINT64 Left = Position < Stream->Size ? Stream->Size - Position : 0;
  UINT64 Count = Size < Left ? Size : Left;
  if (Count == 0) {
    return 0;
  }
  return FileStreamRead(Stream, Buffer, static_cast<UINT32>(Count));
}

bool PortSeek(void *File, size_t Offset) {
  return Offset <= FILE_STREAM_MAX_SIZE &&
         FileStreamSeek(static_cast<FileStream *>(File), static_cast<UINT32>(Offset), 0) ==
             EFI_SUCCESS;
}

size_t PortLength(void *File) {
  return static_cast<FileStream *>(File)->Size;
}

void PortClose(void *File) {
  FileStreamClose(static_cast<FileStream *>(File));
}

bool PortDefaultFont(const void **Data, size_t *Size) {
  const UINT8 *Bytes = nullptr;
  UINT32 Length = 0;
  BOOLEAN Found = FileStreamBuiltIn("DroidSans.ttf", &Bytes, &Length);
  *Data = Bytes;
  *Size = Length;
  return Found;
}

} // namespace

FileStream *FileStreamOpen(const CHAR8 *Name, UINT16 OpenFlags) {
  if (Name == nullptr) {
    return nullptr;
  }
  if (!IsFileUrl(Name)) {
    return OpenBuiltIn(Name, OpenFlags);
  }
  const CHAR8 *Rest = Name + 7;
  UINTN Length = NameLength(Rest, FILE_STREAM_MAX_NAME);
  if (Length > FILE_STREAM_MAX_NAME) {
    return nullptr;
  }
  // One look at the devices serves every open this name tries.
  DevFileRefreshHandles();
  DevFile *File = OpenOnOwnVolume(Rest, Length, OpenFlags);
  if (File == nullptr && IsFsPath(Rest, Length)) {
    File = DevFileOpenListed(Rest, OpenFlags & 3, 3);
  }
  if (File == nullptr) {
    return OpenBuiltIn(Rest, OpenFlags);
  }
  FileStream *Stream = NewStream(FILE_STREAM_DEVICE, OpenFlags);
  if (Stream == nullptr) {
    DevFileClose(File);
    return nullptr;
  }
  Stream->File = File;
  // Beyond 4 GiB the stream reads its first 4 GiB, never a wrapped size.
  UINT64 Size = DevFileGetSize(File);
  Stream->Size = Size < FILE_STREAM_MAX_SIZE ? static_cast<UINT32>(Size) : FILE_STREAM_MAX_SIZE;
  return Stream;
}

FileStream *FileStreamOpenRead(const CHAR8 *Name) {
  return FileStreamOpen(Name, 1);
}

UINT32 FileStreamRead(FileStream *Stream, VOID *Buffer, UINT32 Count) {
  if (Stream == nullptr || (Buffer == nullptr && Count != 0)) {
    return 0;
  }
  if (Stream->Kind == FILE_STREAM_MEMORY) {
    if (static_cast<UINT64>(Stream->Position) + Count > Stream->Size) {
      return 0;
    }
    CopyMem(Buffer, Stream->Data + Stream->Position, Count);
    Stream->Position += Count;
    return Count;
  }
  // A file may end early (cut since the open): only what arrived counts.
  UINT64 Length = Count;
  if (EFI_ERROR(DevFileRead(Stream->File, Buffer, &Length))) {
    return 0;
  }
  return Length < Count ? static_cast<UINT32>(Length) : Count;
}

EFI_STATUS FileStreamSeek(FileStream *Stream, UINT32 Offset, UINT32 Origin) {
  if (Stream == nullptr || Origin > 2) {
    return EFI_INVALID_PARAMETER;
  }
  if (Stream->Kind != FILE_STREAM_MEMORY) {
    return DevFileSeek(Stream->File, Offset, Origin);
  }
  if (Offset > Stream->Size) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Position = Origin == 0   ? Offset
                    : Origin == 1 ? static_cast<UINT64>(Stream->Position) + Offset
                                  : Stream->Size;
  if (Position > Stream->Size) {
    return EFI_INVALID_PARAMETER;
  }
  Stream->Position = static_cast<UINT32>(Position);
  return EFI_SUCCESS;
}

VOID FileStreamClose(FileStream *Stream) {
  if (Stream == nullptr) {
    return;
  }
  if (Stream->Kind == FILE_STREAM_DEVICE) {
    DevFileClose(Stream->File);
  }
  FreeAndNull(&Stream);
}

VOID FileStreamInstallPorts(VOID) {
  static const SkFilePort Files = {PortOpen, PortRead, PortSeek, PortLength, PortClose};
  static const SkFontPort Font = {PortDefaultFont};
  SkSetFilePort(&Files);
  SkSetFontPort(&Font);
}
