// Device path builders and the text form of device paths.
#include <string>
#include <vector>

#include "sim/core/CoreInternal.h"
#include "tests/support/UefiFixture.h"

namespace sim {
namespace {

// Assembles device path nodes byte by byte and compares the text that DevicePathToText makes of
// them, so the expected layouts do not rest on the builders under test alone. Small helpers turn
// values into little-endian bytes, wrap them in a node header and join nodes into paths. Damaged
// and cut-off paths then check that the walk stays within its byte budget, and the last test
// compares the builders' output with literal bytes and sizes.
const EFI_GUID kGuid = {
    0x8F3C0A17, 0x52E4, 0x4B9D, {0x81, 0x0C, 0x2A, 0x6E, 0x93, 0x47, 0xD5, 0x01}};
const char kGuidText[] = "8F3C0A17-52E4-4B9D-810C-2A6E9347D501";

// Appends the lowest byte first: 0x0A0341D0 in 4 bytes becomes D0 41 03 0A. Bytes must not exceed
// 8, the size of Value.
void Put(std::vector<uint8_t> *Out, uint64_t Value, int Bytes) {
  for (int I = 0; I < Bytes; I++) {
    Out->push_back((uint8_t)(Value >> (8 * I)));
  }
}

// The length field counts the 4 header bytes as well. Pci(0x1F, 2) has a body of 2 and becomes 01
// 01 06 00 02 1F.
std::vector<uint8_t> Node(uint8_t Type, uint8_t SubType, const std::vector<uint8_t> &Body) {
  std::vector<uint8_t> N = {Type, SubType};
  Put(&N, 4 + Body.size(), 2);
  N.insert(N.end(), Body.begin(), Body.end());
  return N;
}

// Each pair is a value and its width in bytes. The fields are packed without padding, as device
// path nodes are.
std::vector<uint8_t> Fields(std::initializer_list<std::pair<uint64_t, int>> Values) {
  std::vector<uint8_t> Out;
  for (auto &V : Values) {
    Put(&Out, V.first, V.second);
  }
  return Out;
}

// Copies the in-memory form, whose first three fields are little-endian on the hosts UEFI
// supports, while the text form prints them as numbers.
std::vector<uint8_t> GuidBytes(const EFI_GUID &G) {
  const uint8_t *P = reinterpret_cast<const uint8_t *>(&G);
  return std::vector<uint8_t>(P, P + sizeof(G));
}

std::vector<uint8_t> Concat(std::vector<uint8_t> A, const std::vector<uint8_t> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The default budget is far larger than the paths built here, so such a call relies on the end
// node to stop the walk. A path without one must pass its real size.
std::string Text(const std::vector<uint8_t> &Path, size_t MaxBytes = 65536) {
  return DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                          MaxBytes);
}

// The low half of Hid, 0x41D0, stands for the letters PNP and the high half is the number, so
// 0x050141D0 reads PNP0501. The node is 12 bytes long.
std::vector<uint8_t> Acpi(uint32_t Hid, uint32_t Uid) {
  return Node(ACPI_DEVICE_PATH, ACPI_DP, Fields({{Hid, 4}, {Uid, 4}}));
}

// The function comes before the device in the node, the reverse of the order in the text.
std::vector<uint8_t> Pci(uint8_t Device, uint8_t Function) {
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device});
}

struct TextCase {
  const char *Name;
  std::vector<uint8_t> Node;
  std::string Expected;
};

TEST(DevicePathText, NodesInTheirTextForms) {
  // Addresses are stored in network order, so 0x0A01A8C0 written low byte first gives
  // 192.168.1.10. The local address comes first in the node, but the text starts with the remote
  // one and leaves out the ports 68 and 67.
  std::vector<uint8_t> Ipv4Body = Fields({{0x0A01A8C0, 4},
                                          {0x0101A8C0, 4},
                                          {68, 2},
                                          {67, 2},
                                          {6, 2},
                                          {1, 1},
                                          {0xFE01A8C0, 4},
                                          {0x00FFFFFF, 4}});
  std::vector<uint8_t> MacBody = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The address field has a fixed 32 bytes. Interface type 1 after it makes the text show just the
  // first six.
  MacBody.resize(32, 0);
  MacBody.push_back(1);
  std::vector<uint8_t> Gpt = Concat(Fields({{1, 4}, {0x800, 8}, {0x100000, 8}}), GuidBytes(kGuid));
  // These two bytes are the partition format, 2 for GPT, and the signature type, 2 for a GUID.
  Gpt.push_back(2);
  Gpt.push_back(2);
  // The signature field is 16 bytes wide for MBR too: 4 bytes of signature, then 8 + 4 zero bytes.
  // The closing ones select MBR and a 32-bit signature.
  std::vector<uint8_t> Mbr =
      Fields({{2, 4}, {0x3F, 8}, {0x1000, 8}, {0x12345678, 4}, {0, 8}, {0, 4}, {1, 1}, {1, 1}});
  // The last two rows cover the fallback form Path(type,subtype,data). A known node whose body is
  // too short for its fields, such as a PCI node with 1 byte instead of 2, takes it as well.
  const TextCase Cases[] = {
      {"pci root", Acpi(0x0A0341D0, 0), "PciRoot(0x0)"},
      {"pcie root", Acpi(0x0A0841D0, 1), "PcieRoot(0x1)"},
      {"other acpi", Acpi(0x050141D0, 0), "Acpi(PNP0501,0x0)"},
      {"pci", Pci(0x1F, 2), "Pci(0x1F,0x2)"},
      {"controller", Node(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, Fields({{3, 4}})), "Ctrl(0x3)"},
      {"vendor hardware", VendorNode(kGuid), std::string("VenHw(") + kGuidText + ")"},
      {"vendor hardware with data",
       Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Concat(GuidBytes(kGuid), {0xA, 0xB})),
       std::string("VenHw(") + kGuidText + ",0A0B)"},
      {"sata", Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, Fields({{0, 2}, {0xFFFF, 2}, {0, 2}})),
       "Sata(0x0,0xFFFF,0x0)"},
      {"usb", Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {1, 0}), "USB(0x1,0x0)"},
      {"ata", Node(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, Fields({{1, 1}, {0, 1}, {0, 2}})),
       "Ata(Secondary,Master,0x0)"},
      {"mac", Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, MacBody), "MAC(001122334455,0x1)"},
      {"ipv4", Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Ipv4Body),
       "IPv4(192.168.1.1,TCP,Static,192.168.1.10,192.168.1.254,255.255.255.0)"},
      {"uri", Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, {'h', 't', 't', 'p', ':', '/', '/', 'x'}),
       "Uri(http://x)"},
      {"gpt partition", Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Gpt),
       std::string("HD(1,GPT,") + kGuidText + ",0x800,0x100000)"},
      {"mbr partition", Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Mbr),
       "HD(2,MBR,0x12345678,0x3F,0x1000)"},
      {"cdrom", Node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, Fields({{0, 4}, {0x10, 8}, {0x20, 8}})),
       "CDROM(0x0,0x10,0x20)"},
      {"file path", FilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), "\\EFI\\BOOT\\BOOTX64.EFI"},
      {"vendor media", Node(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, GuidBytes(kGuid)),
       std::string("VenMedia(") + kGuidText + ")"},
      {"firmware file", FwFileNode(kGuid), std::string("FvFile(") + kGuidText + ")"},
      {"firmware volume", Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, GuidBytes(kGuid)),
       std::string("Fv(") + kGuidText + ")"},
      {"bbs",
       Node(BBS_DEVICE_PATH, BBS_BBS_DP, Concat(Fields({{2, 2}, {0, 2}}), {'d', 'i', 's', 'k', 0})),
       "BBS(HD,disk,0x0)"},
      {"unknown", Node(MESSAGING_DEVICE_PATH, 0x99, {0xAB, 0xCD}), "Path(3,153,ABCD)"},
      {"known but too short", Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0x00}), "Path(1,1,00)"},
  };
  for (const TextCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Text(Concat(C.Node, DevicePathEnd())), C.Expected);
  }
}

TEST(DevicePathText, NodesJoinAndInstancesSeparate) {
  std::vector<uint8_t> Path = MakeDevicePath(
      {Acpi(0x0A0341D0, 0), Pci(0x1F, 2),
       Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, Fields({{1, 2}, {0xFFFF, 2}, {0, 2}})),
       FilePathNode(u"\\EFI")});
  EXPECT_EQ(Text(Path), "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/\\EFI");
  // The instance separator is written by hand between two nodes, because MakeDevicePath puts its
  // end node at the very end.
  std::vector<uint8_t> Two =
      Concat(Concat(Pci(1, 0), {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0}),
             MakeDevicePath({Pci(2, 0)}));
  EXPECT_EQ(Text(Two), "Pci(0x1,0x0),Pci(0x2,0x0)");
  EXPECT_EQ(Text(DevicePathEnd()), "");
  EXPECT_EQ(DevicePathToText(nullptr), "");
}

TEST(DevicePathText, MalformedPathsEndWithoutReadingPast) {
  std::vector<uint8_t> Path = MakeDevicePath({Acpi(0x0A0341D0, 0), Pci(1, 0)});
  std::vector<uint8_t> Short = Path;
  // The ACPI node takes bytes 0 to 11, so 12 + 2 is the low length byte of the PCI node.
  Short[12 + 2] = 2; // node length under the header size
  EXPECT_EQ(Text(Short), "PciRoot(0x0)/<malformed>");
  std::vector<uint8_t> Zero = Path;
  // A walk that trusted a length of 0 would stay on the same node forever.
  Zero[12 + 2] = 0;
  EXPECT_EQ(Text(Zero), "PciRoot(0x0)/<malformed>");
  // The budget ends inside the header of the second node, then inside its body.
  EXPECT_EQ(Text(Path, 14), "PciRoot(0x0)/<malformed>");
  // The nodes take 12 + 6 bytes and the end node 4, 22 in all. A budget of 17 is one byte short of
  // the PCI node, and 18 fits both nodes but not the end.
  EXPECT_EQ(Text(Path, 17), "PciRoot(0x0)/<malformed>");
  EXPECT_EQ(Text(Path, 18), "PciRoot(0x0)/Pci(0x1,0x0)/<malformed>") << "no room for the end node";
  EXPECT_EQ(Text(Path, 22), "PciRoot(0x0)/Pci(0x1,0x0)");
  // Paths that just stop at the end of their buffer: ASan sees any read past it.
  const std::vector<uint8_t> Built = Acpi(0x0A0341D0, 0);
  std::vector<uint8_t> Lone = Built; // a copy holds no spare capacity
  EXPECT_EQ(Text(Lone, Lone.size()), "PciRoot(0x0)/<malformed>");
  std::vector<uint8_t> Huge = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(Text(Huge, Huge.size()), "<malformed>");
}

TEST(DevicePathBuild, NodesHaveTheirLayouts) {
  std::vector<uint8_t> File = FilePathNode(u"ab");
  // The length is 4 + 3 * 2 = 10, as the terminating null character belongs to the node.
  EXPECT_EQ(File, (std::vector<uint8_t>{MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 10, 0, 'a', 0, 'b', 0,
                                        0, 0}));
  std::vector<uint8_t> Vendor = VendorNode(kGuid);
  ASSERT_EQ(Vendor.size(), 20u);
  EXPECT_EQ(Vendor[0], HARDWARE_DEVICE_PATH);
  EXPECT_EQ(Vendor[1], HW_VENDOR_DP);
  std::vector<uint8_t> Fw = FwFileNode(kGuid);
  ASSERT_EQ(Fw.size(), sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
  EXPECT_EQ(Fw[1], MEDIA_PIWG_FW_FILE_DP);
  EXPECT_EQ(std::vector<uint8_t>(Fw.begin() + 4, Fw.end()), GuidBytes(kGuid));

  std::vector<uint8_t> Path = MakeDevicePath({Pci(1, 0), File});
  EXPECT_EQ(Path.size(), 6u + 10u + 4u);
  EXPECT_EQ(std::vector<uint8_t>(Path.end() - 4, Path.end()), DevicePathEnd());
  auto *P = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EXPECT_EQ(DevicePathSize(P), Path.size());
  // A path that does not end within the budget has size 0, the same answer as for a null path.
  EXPECT_EQ(DevicePathSize(P, Path.size() - 1), 0u) << "the end node must fit the budget";
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
}

} // namespace
} // namespace sim
