/** @file
  Device-path builders. Every result is a new pool path ending in the
  end-of-entire-path node.
**/
#include "engine/SupportInternal.h"
#include "platform/ByteReader.h"

namespace {

const EFI_DEVICE_PATH_PROTOCOL mEndNode = {
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};

/// Bytes of Path before its end node (0 for NULL).
UINTN PathBytesWithoutEnd(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = CountDevicePathBytes(Path);
  if (Size < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return 0;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Last = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      reinterpret_cast<const UINT8 *>(Path) + Size - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  // A count cut short by a malformed node has no end node to drop.
  return IsDevicePathEnd(Last) ? Size - sizeof(EFI_DEVICE_PATH_PROTOCOL) : Size;
}

/// Head bytes of First, Middle bytes of Second, then an end node.
EFI_DEVICE_PATH_PROTOCOL *Concatenate(const VOID *Head, UINTN HeadSize, const VOID *Tail,
                                      UINTN TailSize) {
  UINTN Total = HeadSize + TailSize + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  UINT8 *Out = static_cast<UINT8 *>(MemAlloc(Total));
  if (Out == nullptr) {
    return nullptr;
  }
  CopyMem(Out, Head, HeadSize);
  CopyMem(Out + HeadSize, Tail, TailSize);
  CopyMem(Out + HeadSize + TailSize, &mEndNode, sizeof(mEndNode));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Out);
}

} // namespace

// Adds up whole nodes, the end node included, within MaxBytes. A node of type 0, of a length under
// 4 or reaching past the limit ends the count before it. Nodes of 12 and 6 bytes and the end node
// give 22; were the second node's length 3, the result would be 12.
UINTN CountDevicePathBytesWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxBytes) {
  if (Path == nullptr) {
    return 0;
  }
  BYTE_READER Reader = ByteReaderInit(Path, MaxBytes);
  UINTN Size = 0;
  while (ByteReaderRemaining(&Reader) >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    UINT8 Type = ByteReaderU8(&Reader);
    UINT8 SubType = ByteReaderU8(&Reader);
    UINT16 Length = ByteReaderU16(&Reader);
    // Length includes the header already read, so only the rest is skipped. Testing it against the
    // header size first keeps the subtraction from wrapping around.
    if (Type == 0 || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) ||
        !ByteReaderSkip(&Reader, Length - sizeof(EFI_DEVICE_PATH_PROTOCOL))) {
      return Size;
    }
    Size += Length;
    // Only the end of the entire path stops the walk; an end-of-instance node is counted and the
    // next instance follows.
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Size;
    }
  }
  return Size;
}

UINTN CountDevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return CountDevicePathBytesWithin(Path, DEVICE_PATH_MAX_BYTES);
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathClone(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = CountDevicePathBytes(Path);
  if (Size == 0) {
    return nullptr;
  }
  VOID *Copy = MemAlloc(Size);
  if (Copy != nullptr) {
    CopyMem(Copy, Path, Size);
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy);
}

// The end node of First has to go, or a reader would stop before reaching Second. Two NULLs give a
// bare end node, and a single NULL gives a clone of the other path.
EFI_DEVICE_PATH_PROTOCOL *DevicePathJoin(const EFI_DEVICE_PATH_PROTOCOL *First,
                                         const EFI_DEVICE_PATH_PROTOCOL *Second) {
  if (First == nullptr && Second == nullptr) {
    return Concatenate(nullptr, 0, nullptr, 0);
  }
  if (First == nullptr) {
    return DevicePathClone(Second);
  }
  if (Second == nullptr) {
    return DevicePathClone(First);
  }
  return Concatenate(First, PathBytesWithoutEnd(First), Second, PathBytesWithoutEnd(Second));
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathAddNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                            const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr) {
    return Path == nullptr ? Concatenate(nullptr, 0, nullptr, 0) : DevicePathClone(Path);
  }
  // The node's own length field bounds the copy, so Node needs no end node behind it. A NULL Path
  // counts as 0 bytes, which leaves just the node and the end.
  return Concatenate(Path, PathBytesWithoutEnd(Path), Node, DevicePathNodeLength(Node));
}

// Gives the device's path followed by the file node, or the file node alone when Device is NULL or
// has no device path. The caller frees the result.
EFI_DEVICE_PATH_PROTOCOL *BuildFileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName) {
  if (FileName == nullptr) {
    return nullptr;
  }
  UINTN NameSize = (WideStrLen(FileName) + 1) * sizeof(CHAR16);
  UINTN NodeSize = SIZE_OF_FILEPATH_DEVICE_PATH + NameSize;
  // A node's length field has 16 bits. "a.efi" needs 12 bytes with its terminator, and the 4-byte
  // node header makes that 16.
  if (NodeSize > 0xFFFF) {
    return nullptr;
  }
  UINT8 *File = static_cast<UINT8 *>(MemAlloc(NodeSize + sizeof(EFI_DEVICE_PATH_PROTOCOL)));
  if (File == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(File);
  Node->Type = MEDIA_DEVICE_PATH;
  Node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(Node, NodeSize);
  CopyMem(File + SIZE_OF_FILEPATH_DEVICE_PATH, FileName, NameSize);
  CopyMem(File + NodeSize, &mEndNode, sizeof(mEndNode));
  if (Device == nullptr) {
    return Node;
  }
  VOID *DevicePath = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Device, &gEfiDevicePathProtocolGuid, &DevicePath)) ||
      DevicePath == nullptr) {
    return Node;
  }
  EFI_DEVICE_PATH_PROTOCOL *Joined =
      DevicePathJoin(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath), Node);
  // The join copied the file node, so this buffer goes in any case, even when the join failed and
  // NULL is returned.
  FreeAndNull(&File);
  return Joined;
}
