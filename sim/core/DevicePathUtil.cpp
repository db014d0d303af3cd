// Device path construction for the board and the tests, and the text form
// the log and the boot lines show.
//
// Every walk here is bounded by a byte budget and refuses nodes shorter than
// their header: device paths reach the core from boot options and drivers,
// and a bad length must end the walk, not send it through foreign memory.
#include "sim/core/CoreInternal.h"

#include "platform/uefi/Protocol/DevicePathToText.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Assembled byte by byte, low byte first, so it works at odd offsets and whatever the host byte
// order: bytes 34 12 read as 0x1234.
uint16_t Read16(const uint8_t *P) {
  return (uint16_t)(P[0] | (P[1] << 8));
}

// Copies the bytes instead of casting the pointer because node fields may be unaligned. The value
// comes out in host byte order, so it agrees with Read16 on a little-endian host.
uint32_t Read32(const uint8_t *P) {
  uint32_t V;
  std::memcpy(&V, P, sizeof(V));
  return V;
}

uint64_t Read64(const uint8_t *P) {
  uint64_t V;
  std::memcpy(&V, P, sizeof(V));
  return V;
}

// Uppercase digits without leading zeros, so 0 gives "0x0". The longest result is 18 characters
// plus the terminator, which fits the buffer.
std::string Hex(uint64_t V) {
  char Buffer[24];
  std::snprintf(Buffer, sizeof(Buffer), "0x%llX", (unsigned long long)V);
  return Buffer;
}

// Two digits per byte in stored order with no separators: 0A FF gives "0AFF". A Count of 0 gives
// an empty string.
std::string HexBytes(const uint8_t *P, size_t Count) {
  std::string Out;
  char Buffer[4];
  for (size_t I = 0; I < Count; I++) {
    std::snprintf(Buffer, sizeof(Buffer), "%02X", P[I]);
    Out += Buffer;
  }
  return Out;
}

// Device path nodes are not aligned: the GUID is copied out first.
std::string GuidText(const uint8_t *P) {
  EFI_GUID G;
  std::memcpy(&G, P, sizeof(G));
  return GuidToText(G);
}

} // namespace

// The first three fields print as numbers, so on a little-endian host their digits run opposite to
// their bytes in memory, while Data4 prints in stored order. The text is 36 characters plus the
// terminator.
std::string GuidToText(const EFI_GUID &G) {
  char Buffer[40];
  std::snprintf(Buffer, sizeof(Buffer), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1,
                G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4],
                G.Data4[5], G.Data4[6], G.Data4[7]);
  return Buffer;
}

namespace {

std::string Ipv4Text(const uint8_t *P) {
  return std::to_string(P[0]) + "." + std::to_string(P[1]) + "." + std::to_string(P[2]) + "." +
         std::to_string(P[3]);
}

// A formatter sees the whole node (header included); the table guarantees
// that Length covers the fixed fields it reads.
using NodeFormatter = std::string (*)(const uint8_t *Node, size_t Length);

// The node stores the function at byte 4 and the device at byte 5, but the text names the device
// first.
std::string PciText(const uint8_t *N, size_t) {
  return "Pci(" + Hex(N[5]) + "," + Hex(N[4]) + ")";
}

// The low half of the HID packs the three-letter vendor and the high half holds the product
// number. 0x0A0341D0 splits into 0x41D0 and 0x0A03 and so prints as PciRoot; PNP ids other than
// the two root bridges fall through to the general form.
std::string AcpiText(const uint8_t *N, size_t) {
  uint32_t Hid = Read32(N + 4);
  uint32_t Uid = Read32(N + 8);
  if ((Hid & 0xFFFF) == 0x41D0) { // compressed EISA "PNP"
    uint16_t Product = (uint16_t)(Hid >> 16);
    if (Product == 0x0A03) {
      return "PciRoot(" + Hex(Uid) + ")";
    }
    if (Product == 0x0A08) {
      return "PcieRoot(" + Hex(Uid) + ")";
    }
  }
  char Id[16];
  // Each vendor letter takes five bits, counted from '@', so 1 is 'A'. For 0x41D0 the three groups
  // are 16, 14 and 16, which spell "PNP"; a product of 0x0501 then gives "PNP0501".
  std::snprintf(Id, sizeof(Id), "%c%c%c%04X", (char)('@' + ((Hid >> 10) & 0x1F)),
                (char)('@' + ((Hid >> 5) & 0x1F)), (char)('@' + (Hid & 0x1F)), Hid >> 16);
  return std::string("Acpi(") + Id + "," + Hex(Uid) + ")";
}

std::string VendorText(const char *Name, const uint8_t *N, size_t Length) {
  std::string Out = std::string(Name) + "(" + GuidText(N + 4);
  // The header and GUID take 20 bytes, and whatever follows is vendor data shown raw. The table
  // admits no vendor node below 20 bytes, so the subtraction cannot wrap; a 22-byte node shows two
  // data bytes.
  if (Length > 20) {
    Out += "," + HexBytes(N + 20, Length - 20);
  }
  return Out + ")";
}

std::string VenHwText(const uint8_t *N, size_t Length) {
  return VendorText("VenHw", N, Length);
}
std::string VenMediaText(const uint8_t *N, size_t Length) {
  return VendorText("VenMedia", N, Length);
}
std::string CtrlText(const uint8_t *N, size_t) {
  return "Ctrl(" + Hex(Read32(N + 4)) + ")";
}

std::string AtaText(const uint8_t *N, size_t) {
  return std::string("Ata(") + (N[4] ? "Secondary" : "Primary") + "," +
         (N[5] ? "Slave" : "Master") + "," + Hex(Read16(N + 6)) + ")";
}

std::string ScsiText(const uint8_t *N, size_t) {
  return "Scsi(" + Hex(Read16(N + 4)) + "," + Hex(Read16(N + 6)) + ")";
}

std::string UsbText(const uint8_t *N, size_t) {
  return "USB(" + Hex(N[4]) + "," + Hex(N[5]) + ")";
}

std::string MacText(const uint8_t *N, size_t) {
  // The interface type sits right behind the 32-byte address field, which covers bytes 4 to 35.
  // That is why the table asks for 37 bytes.
  uint8_t IfType = N[36];
  // Ethernet and 802.x carry a 6-byte address in the 32-byte field.
  size_t Bytes = (IfType == 0 || IfType == 1) ? 6 : 32;
  return "MAC(" + HexBytes(N + 4, Bytes) + "," + Hex(IfType) + ")";
}

// The remote address (byte 8) prints before the local one (byte 4). The ports in bytes 12 to 15
// are left out of the text.
std::string Ipv4NodeText(const uint8_t *N, size_t Length) {
  uint16_t Protocol = Read16(N + 16);
  std::string Proto = Protocol == 6 ? "TCP" : Protocol == 17 ? "UDP" : std::to_string(Protocol);
  std::string Out = "IPv4(" + Ipv4Text(N + 8) + "," + Proto + "," + (N[18] ? "Static" : "DHCP") +
                    "," + Ipv4Text(N + 4);
  // Gateway and subnet mask are optional: they occupy bytes 19 to 26, so a node of 19 to 26 bytes
  // prints without them.
  if (Length >= 27) {
    Out += "," + Ipv4Text(N + 19) + "," + Ipv4Text(N + 23);
  }
  return Out + ")";
}

std::string UsbClassText(const uint8_t *N, size_t) {
  return "UsbClass(" + Hex(Read16(N + 4)) + "," + Hex(Read16(N + 6)) + "," + Hex(N[8]) + "," +
         Hex(N[9]) + "," + Hex(N[10]) + ")";
}

std::string SataText(const uint8_t *N, size_t) {
  return "Sata(" + Hex(Read16(N + 4)) + "," + Hex(Read16(N + 6)) + "," + Hex(Read16(N + 8)) + ")";
}

std::string NvmeText(const uint8_t *N, size_t) {
  std::string Eui;
  // The eight identifier bytes print in stored order, joined by dashes, with no dash before the
  // first.
  for (int I = 0; I < 8; I++) {
    Eui += (I ? "-" : "") + HexBytes(N + 8 + I, 1);
  }
  return "NVMe(" + Hex(Read32(N + 4)) + "," + Eui + ")";
}

std::string UriText(const uint8_t *N, size_t Length) {
  // The URI has no terminator in the node, so its size comes from the node length. A bare 4-byte
  // header gives "Uri()".
  return "Uri(" + std::string(reinterpret_cast<const char *>(N + 4), Length - 4) + ")";
}

std::string HdText(const uint8_t *N, size_t) {
  std::string Part = std::to_string(Read32(N + 4));
  std::string Range = Hex(Read64(N + 8)) + "," + Hex(Read64(N + 16));
  uint8_t SignatureType = N[41];
  // The signature field is 16 bytes from offset 24 and its meaning depends on this type: an MBR
  // signature uses the first four bytes, a GPT one all sixteen as a GUID. Other types print their
  // number, with 0 in place of the signature.
  if (SignatureType == 1) {
    return "HD(" + Part + ",MBR," + Hex(Read32(N + 24)) + "," + Range + ")";
  }
  if (SignatureType == 2) {
    return "HD(" + Part + ",GPT," + GuidText(N + 24) + "," + Range + ")";
  }
  return "HD(" + Part + "," + std::to_string(SignatureType) + ",0," + Range + ")";
}

std::string CdromText(const uint8_t *N, size_t) {
  return "CDROM(" + Hex(Read32(N + 4)) + "," + Hex(Read64(N + 8)) + "," + Hex(Read64(N + 16)) + ")";
}

std::string FilePathText(const uint8_t *N, size_t Length) {
  std::u16string Text;
  // The name ends at its null or at the end of the node, whichever comes first, so a missing
  // terminator cannot carry the read past the node. An odd last byte is ignored: with Length 9,
  // the units at 4 and 6 are read and byte 8 is not.
  for (size_t Off = 4; Off + 2 <= Length; Off += 2) {
    char16_t C = Read16(N + Off);
    if (C == 0) {
      break;
    }
    Text += C;
  }
  return Utf16ToUtf8(Text);
}

std::string MediaProtocolText(const uint8_t *N, size_t) {
  return "Media(" + GuidText(N + 4) + ")";
}
std::string FvFileText(const uint8_t *N, size_t) {
  return "FvFile(" + GuidText(N + 4) + ")";
}
std::string FvText(const uint8_t *N, size_t) {
  return "Fv(" + GuidText(N + 4) + ")";
}

std::string BbsText(const uint8_t *N, size_t Length) {
  static const char *const Types[] = {nullptr, "Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};
  uint16_t Type = Read16(N + 4);
  // The range test keeps the null entry at index 0 and anything past the table from being used; a
  // type of 0x80 prints as "0x80".
  std::string TypeText = (Type >= 1 && Type <= 6) ? Types[Type] : Hex(Type);
  std::string Id;
  // The description starts after the type and status words and ends at a null or at the node's
  // end. The status word, read earlier in the node, prints last.
  for (size_t Off = 8; Off < Length && N[Off] != 0; Off++) {
    Id += (char)N[Off];
  }
  return "BBS(" + TypeText + "," + Id + "," + Hex(Read16(N + 6)) + ")";
}

// MinLength counts the 4-byte header too. It is the formatter's sole protection for its fixed
// fields, so it must grow with any further field the formatter reads unconditionally.
struct NODE_TEXT {
  uint8_t Type;
  uint8_t SubType;
  size_t MinLength;
  NodeFormatter Format;
};

// Each minimum is the end of the last field read without a length check: HdText reads byte 41, so
// its entry says 42. Formatters with optional or variable tails, such as Ipv4NodeText and UriText,
// check Length themselves for the rest.
const NODE_TEXT mNodeTexts[] = {
    {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, PciText},
    {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, VenHwText},
    {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, CtrlText},
    {ACPI_DEVICE_PATH, ACPI_DP, 12, AcpiText},
    {MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 8, AtaText},
    {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8, ScsiText},
    {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, UsbText},
    {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37, MacText},
    {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 19, Ipv4NodeText},
    {MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11, UsbClassText},
    {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, SataText},
    {MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, 16, NvmeText},
    {MESSAGING_DEVICE_PATH, MSG_URI_DP, 4, UriText},
    {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42, HdText},
    {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24, CdromText},
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, 20, VenMediaText},
    {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 4, FilePathText},
    {MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, 20, MediaProtocolText},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, FvFileText},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, 20, FvText},
    {BBS_DEVICE_PATH, BBS_BBS_DP, 8, BbsText},
};

// Length must be at least 4, or the subtraction in the fallback would wrap. DevicePathToText
// checks this before it calls.
std::string NodeText(const uint8_t *N, size_t Length) {
  for (const NODE_TEXT &Entry : mNodeTexts) {
    if (Entry.Type == N[0] && Entry.SubType == N[1] && Length >= Entry.MinLength) {
      return Entry.Format(N, Length);
    }
  }
  // Unknown nodes, and known ones too short for their fields, keep their bytes.
  return "Path(" + std::to_string(N[0]) + "," + std::to_string(N[1]) + "," +
         HexBytes(N + 4, Length - 4) + ")";
}

std::vector<uint8_t> GuidNode(uint8_t Type, uint8_t SubType, const EFI_GUID &Guid) {
  std::vector<uint8_t> Node(4 + sizeof(EFI_GUID));
  Node[0] = Type;
  Node[1] = SubType;
  // The node is 20 bytes, so the low length byte is enough; the high one in Node[3] stays zero
  // from the vector's initialization.
  Node[2] = (uint8_t)Node.size();
  std::memcpy(Node.data() + 4, &Guid, sizeof(EFI_GUID));
  return Node;
}

} // namespace

size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxBytes) {
  if (Path == nullptr) {
    return 0;
  }
  const uint8_t *Base = reinterpret_cast<const uint8_t *>(Path);
  size_t Off = 0;
  while (Off + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= MaxBytes) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Base + Off);
    size_t Length = DevicePathNodeLength(Node);
    // A length below the header size, zero above all, would stall the walk or misplace the next
    // node. The loop condition keeps Off within MaxBytes, so the subtraction cannot wrap.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > MaxBytes - Off) {
      return 0;
    }
    // Advanced before the end test so that the result includes the end node: a 20-byte vendor node
    // and its end give 24.
    Off += Length;
    if (IsDevicePathEnd(Node)) {
      return Off;
    }
  }
  return 0;
}

std::vector<uint8_t> DevicePathEnd() {
  return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
}

std::vector<uint8_t> FilePathNode(const std::u16string &Path) {
  // The extra unit is the terminator, which the zero-filled vector already supplies. A
  // two-character path needs 4 + 3 * 2 = 10 bytes.
  size_t Length = 4 + (Path.size() + 1) * sizeof(char16_t);
  std::vector<uint8_t> Node(Length, 0);
  Node[0] = MEDIA_DEVICE_PATH;
  Node[1] = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.data()), Length);
  for (size_t I = 0; I < Path.size(); I++) {
    // Low byte first, matching how FilePathText reads the units back.
    Node[4 + 2 * I] = (uint8_t)(Path[I] & 0xFF);
    Node[5 + 2 * I] = (uint8_t)(Path[I] >> 8);
  }
  return Node;
}

std::vector<uint8_t> VendorNode(const EFI_GUID &Guid) {
  return GuidNode(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Guid);
}

std::vector<uint8_t> FwFileNode(const EFI_GUID &File) {
  return GuidNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, File);
}

// Callers pass nodes without an end node, since one is appended here; an end node inside the list
// would cut the path short for the walkers. An empty list gives a valid path of 4 bytes.
std::vector<uint8_t> MakeDevicePath(std::initializer_list<std::vector<uint8_t>> Nodes) {
  std::vector<uint8_t> Path;
  for (const std::vector<uint8_t> &Node : Nodes) {
    Path.insert(Path.end(), Node.begin(), Node.end());
  }
  std::vector<uint8_t> End = DevicePathEnd();
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

std::string DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t MaxBytes) {
  if (Path == nullptr) {
    return "";
  }
  const uint8_t *Base = reinterpret_cast<const uint8_t *>(Path);
  std::string Out;
  const char *Separator = "";
  size_t Off = 0;
  for (;;) {
    // Stays 0 when not even a header fits in the remaining budget, so the check below reports that
    // case as malformed too.
    size_t Length = 0;
    if (Off + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= MaxBytes) {
      Length = Read16(Base + Off + 2);
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > MaxBytes - Off) {
      // The nodes formatted so far are kept, which shows where the path broke, as in
      // "PciRoot(0x0)/<malformed>".
      return Out + Separator + "<malformed>";
    }
    const uint8_t *Node = Base + Off;
    if (Node[0] == END_DEVICE_PATH_TYPE) {
      if (Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        return Out;
      }
      // Another end subtype closes one instance of a multi-instance path and the walk goes on. The
      // next node is then joined with a comma instead of a slash, as in
      // "PciRoot(0x0),PciRoot(0x1)".
      Separator = ",";
    } else {
      Out += Separator + NodeText(Node, Length);
      Separator = "/";
    }
    Off += Length;
  }
}

namespace {

// Text for drivers: a pool copy they free with FreePool. The display and
// shortcut forms are the same as the full one here.
CHAR16 *PoolText(const std::string &Text) {
  std::u16string Wide = Utf8ToUtf16(Text);
  VOID *Buffer = nullptr;
  // Counts the terminator, which c_str() guarantees is there to copy: two characters take 6 bytes.
  size_t Bytes = (Wide.size() + 1) * sizeof(CHAR16);
  if (EFI_ERROR(CoreAllocatePool(EfiBootServicesData, Bytes, &Buffer))) {
    return nullptr;
  }
  std::memcpy(Buffer, Wide.c_str(), Bytes);
  return static_cast<CHAR16 *>(Buffer);
}

CHAR16 *EFIAPI ConvertNodeToText(CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN, BOOLEAN) {
  if (DeviceNode == nullptr) {
    return nullptr;
  }
  // The caller gives no buffer size, so the node must really be as long as its length field says;
  // that many bytes are copied below.
  size_t Length = DevicePathNodeLength(DeviceNode);
  if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return PoolText("<malformed>");
  }
  // The node alone, ended, so that the path formatter's bounds apply to it.
  std::vector<uint8_t> Path(reinterpret_cast<const uint8_t *>(DeviceNode),
                            reinterpret_cast<const uint8_t *>(DeviceNode) + Length);
  if (IsDevicePathEnd(DeviceNode)) {
    // An allocated empty string, so that a null result is left for null input and failed
    // allocation.
    return PoolText("");
  }
  std::vector<uint8_t> End = DevicePathEnd();
  // Without the end node the formatter would run out of bytes after the node and add "<malformed>"
  // to good text.
  Path.insert(Path.end(), End.begin(), End.end());
  return PoolText(DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                                   Path.size()));
}

CHAR16 *EFIAPI ConvertPathToText(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN, BOOLEAN) {
  return DevicePath == nullptr ? nullptr : PoolText(DevicePathToText(DevicePath));
}

// The initializers follow the protocol's member order, node before path. The object is static
// because drivers hold its address for as long as the protocol is installed.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL mDevicePathToText = {ConvertNodeToText, ConvertPathToText};

} // namespace

EFI_STATUS InstallDevicePathToText(EFI_HANDLE *Handle) {
  // A null handle value asks the protocol database for a new handle. Callers that pass no Handle
  // get the protocol installed on one they are not told about.
  EFI_HANDLE Local = nullptr;
  EFI_HANDLE *Target = Handle != nullptr ? Handle : &Local;
  return CoreInstallProtocolInterface(Target, &gEfiDevicePathToTextProtocolGuid,
                                      EFI_NATIVE_INTERFACE, &mDevicePathToText);
}

} // namespace sim
