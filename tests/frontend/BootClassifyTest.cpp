// The device kind of a boot option by the first node of its device path.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/bootpages/BootClassify.h"
#include "platform/uefi/DevicePath.h"
#include "tests/support/EngineFixture.h"

namespace {

/// A device path of one node (Type, SubType, Body) and the end node.
std::vector<uint8_t> OneNodePath(uint8_t Type, uint8_t SubType, std::vector<uint8_t> Body) {
  std::vector<uint8_t> Path = {Type, SubType, (uint8_t)(4 + Body.size()), 0};
  Path.insert(Path.end(), Body.begin(), Body.end());
  Path.insert(Path.end(), {0x7F, 0xFF, 4, 0});
  return Path;
}

/// A BBS node's body: device type, status flag, an empty description.
std::vector<uint8_t> BbsBody(uint16_t DeviceType) {
  return {(uint8_t)DeviceType, (uint8_t)(DeviceType >> 8), 0, 0, 0};
}

class BootClassifyTest : public support::EngineTest {};

TEST_F(BootClassifyTest, KindFollowsTheFirstNode) {
  struct {
    const char *Name;
    std::vector<uint8_t> Path;
    UINT16 Kind;
  } const Cases[] = {
      {"BBS floppy", OneNodePath(BBS_DEVICE_PATH, BBS_BBS_DP, BbsBody(1)), BOOT_KIND_FLOPPY},
      {"BBS hard disk", OneNodePath(BBS_DEVICE_PATH, BBS_BBS_DP, BbsBody(2)), BOOT_KIND_DISK},
      {"BBS CD-ROM", OneNodePath(BBS_DEVICE_PATH, BBS_BBS_DP, BbsBody(3)), BOOT_KIND_CDROM},
      {"BBS USB", OneNodePath(BBS_DEVICE_PATH, BBS_BBS_DP, BbsBody(5)), BOOT_KIND_USB},
      {"BBS network", OneNodePath(BBS_DEVICE_PATH, BBS_BBS_DP, BbsBody(4)), BOOT_KIND_DISK},
      {"BBS, high type bit set", OneNodePath(BBS_DEVICE_PATH | 0x80, BBS_BBS_DP, BbsBody(5)),
       BOOT_KIND_USB},
      {"BBS node too short for its type", OneNodePath(BBS_DEVICE_PATH, BBS_BBS_DP, {5}),
       BOOT_KIND_DISK},
      {"UEFI CD-ROM", OneNodePath(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, std::vector<uint8_t>(20)),
       BOOT_KIND_CDROM},
      {"UEFI hard drive", OneNodePath(MEDIA_DEVICE_PATH, 1, std::vector<uint8_t>(38)),
       BOOT_KIND_DISK},
      {"PCI first", OneNodePath(1, 1, {0, 0x1F}), BOOT_KIND_DISK},
  };
  std::vector<std::vector<uint8_t>> Paths;
  std::vector<BOOT_OPTION> Options;
  for (const auto &C : Cases) {
    Paths.push_back(C.Path);
  }
  for (size_t I = 0; I < Paths.size(); ++I) {
    BOOT_OPTION Option = {};
    Option.OptionNumber = (UINT16)(I + 1);
    Option.DevicePath = Paths[I].data();
    Options.push_back(Option);
  }
  gBootOptions = Options.data();
  gBootOptionCount = Options.size();
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].Name);
    EXPECT_EQ(ClassifyBootOption((UINT16)(I + 1)), Cases[I].Kind);
  }
  // BootOrder may still name an option that is gone; it is shown as a disk.
  EXPECT_EQ(ClassifyBootOption(0x77), BOOT_KIND_DISK);
  BOOT_OPTION NoPath = {};
  NoPath.OptionNumber = 9;
  gBootOptions = &NoPath;
  gBootOptionCount = 1;
  EXPECT_EQ(ClassifyBootOption(9), BOOT_KIND_DISK);
}

} // namespace
