// Device-path builders: byte counts, joins, added nodes, file paths behind a
// handle's path, and the NULL and allocation-failure rules.
#include <cstring>
#include <memory>

#include "sim/core/SimCore.h"
#include "tests/engine/SupportFixture.h"

namespace engine_test {
namespace {

using SupportDevicePathTest = SupportTest;

// The two GUIDs differ in their first field, so a path with its nodes swapped or one of them
// doubled does not compare equal. kB also serves as a protocol GUID in the file-path test.
const EFI_GUID kA = {0xAAAA0001, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
const EFI_GUID kB = {0xBBBB0002, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

// The result points into the vector's own storage, so it is good only while that vector lives. A
// temporary passed straight in lasts until the end of the full expression, which covers a nested
// count call.
const EFI_DEVICE_PATH_PROTOCOL *AsPath(const std::vector<uint8_t> &Bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
}

/// The bytes of a built path (freed), or {0xDE} for NULL.
std::vector<uint8_t> Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    // One byte cannot equal a built path, since the end node alone takes 4 bytes. An unexpected
    // NULL therefore shows up as a failed comparison instead of a crash.
    return {0xDE};
  }
  UINTN Size = CountDevicePathBytes(Path);
  // The bytes are copied before the pool block is freed, because callers compare the vector after
  // the block is gone.
  std::vector<uint8_t> Bytes((uint8_t *)Path, (uint8_t *)Path + Size);
  FreeAndNull(&Path);
  return Bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> Out;
  for (const auto &P : Parts) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  return Out;
}

TEST_F(SupportDevicePathTest, CountDevicePathBytesStopsAtTheEndOrAMalformedNode) {
  std::vector<uint8_t> Two = sim::MakeDevicePath({sim::VendorNode(kA), sim::VendorNode(kB)});
  EXPECT_EQ(CountDevicePathBytes(AsPath(Two)), Two.size());
  EXPECT_EQ(CountDevicePathBytes(AsPath(sim::DevicePathEnd())), 4u);
  EXPECT_EQ(CountDevicePathBytes(nullptr), 0u);

  // A vendor node is 20 bytes, a 4-byte header and a 16-byte GUID. The header behind it gives
  // length 0, which would never move the walk forward, so the count has to stop at 20.
  std::vector<uint8_t> ZeroLength = Concat({sim::VendorNode(kA), {1, 4, 0, 0}});
  EXPECT_EQ(CountDevicePathBytes(AsPath(ZeroLength)), 20u) << "a zero-length node ends the count";
  // Here the bad header has type 0 but a plausible length of 4, with a proper end node behind it.
  // A count of 24 or 28 would mean the walk went on through the bad node.
  std::vector<uint8_t> TypeZero = Concat({sim::VendorNode(kA), {0, 1, 4, 0}, sim::DevicePathEnd()});
  EXPECT_EQ(CountDevicePathBytes(AsPath(TypeZero)), 20u);
}

TEST_F(SupportDevicePathTest, TheCountReadsNothingPastItsBuffer) {
  // Two vendor nodes and no end node, alone in a heap block of their size:
  // the count ends with the buffer instead of reading past it.
  std::vector<uint8_t> Bytes = Concat({sim::VendorNode(kA), sim::VendorNode(kB)});
  // A vector may own spare capacity behind its data. An array of exactly 40 bytes lets a memory
  // checker notice a read of even one byte too many.
  std::unique_ptr<uint8_t[]> Block(new uint8_t[Bytes.size()]);
  std::memcpy(Block.get(), Bytes.data(), Bytes.size());
  const EFI_DEVICE_PATH_PROTOCOL *Path =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Block.get());
  EXPECT_EQ(CountDevicePathBytesWithin(Path, Bytes.size()), 40u);
  // A node whose length runs past the buffer is not counted; a header cut short neither.
  EXPECT_EQ(CountDevicePathBytesWithin(Path, 30), 20u);
  // 22 bytes leave 2 of the second node's 4 header bytes, so its length field lies outside the
  // buffer and must not be read.
  EXPECT_EQ(CountDevicePathBytesWithin(Path, 22), 20u);
  EXPECT_EQ(CountDevicePathBytesWithin(Path, 0), 0u);
  // Without a known buffer the count stops at the longest path it accepts.
  std::vector<uint8_t> Long;
  // The loop leaves more than DEVICE_PATH_MAX_BYTES + 20 bytes, so at least one whole node lies
  // beyond the limit. No end node is added, which leaves the limit as the thing that stops the
  // count.
  while (Long.size() + 20 <= DEVICE_PATH_MAX_BYTES + 40) {
    std::vector<uint8_t> Node = sim::VendorNode(kA);
    Long.insert(Long.end(), Node.begin(), Node.end());
  }
  EXPECT_LE(CountDevicePathBytes(AsPath(Long)), (UINTN)DEVICE_PATH_MAX_BYTES);
}

TEST_F(SupportDevicePathTest, JoinAndAddNodeFollowTheNullRules) {
  std::vector<uint8_t> A = sim::MakeDevicePath({sim::VendorNode(kA)});
  std::vector<uint8_t> B = sim::MakeDevicePath({sim::VendorNode(kB)});
  std::vector<uint8_t> AB = sim::MakeDevicePath({sim::VendorNode(kA), sim::VendorNode(kB)});
  std::vector<uint8_t> End = sim::DevicePathEnd();
  std::vector<uint8_t> NodeB = sim::VendorNode(kB);

  // AB holds a single end node, so the join has to drop the one that closes A and keep the one
  // that closes B.
  EXPECT_EQ(Take(DevicePathJoin(AsPath(A), AsPath(B))), AB);
  EXPECT_EQ(Take(DevicePathJoin(nullptr, AsPath(B))), B);
  EXPECT_EQ(Take(DevicePathJoin(AsPath(A), nullptr)), A);
  // Two NULL paths still give an allocated 4-byte end node, so a NULL result from a join can be
  // told apart as a failure.
  EXPECT_EQ(Take(DevicePathJoin(nullptr, nullptr)), End);
  EXPECT_EQ(Take(DevicePathJoin(AsPath(End), AsPath(B))), B);

  // NodeB is a bare node without an end node. The function copies that one node and writes the
  // terminator itself.
  EXPECT_EQ(Take(DevicePathAddNode(AsPath(A), AsPath(NodeB))), AB);
  EXPECT_EQ(Take(DevicePathAddNode(nullptr, AsPath(NodeB))), B);
  EXPECT_EQ(Take(DevicePathAddNode(AsPath(A), nullptr)), A);
  EXPECT_EQ(Take(DevicePathClone(AsPath(AB))), AB);
  EXPECT_EQ(DevicePathClone(nullptr), nullptr);

  // The argument says which coming allocation fails, 1 being the next one. It is armed again
  // before each call that should fail.
  sim::FailAllocation(1);
  EXPECT_EQ(DevicePathJoin(AsPath(A), AsPath(B)), nullptr);
  sim::FailAllocation(1);
  EXPECT_EQ(DevicePathAddNode(AsPath(A), AsPath(NodeB)), nullptr);
  sim::FailAllocation(1);
  EXPECT_EQ(DevicePathClone(AsPath(A)), nullptr);
}

TEST_F(SupportDevicePathTest, BuildFileDevicePathPutsTheHandlesPathInFront) {
  std::vector<uint8_t> File = sim::MakeDevicePath({sim::FilePathNode(u"\\EFI\\BOOT\\X.EFI")});
  EXPECT_EQ(Take(BuildFileDevicePath(nullptr, u"\\EFI\\BOOT\\X.EFI")), File);

  std::vector<uint8_t> Disk = sim::MakeDevicePath({sim::VendorNode(kA)});
  EFI_HANDLE Device = nullptr;
  // The handle keeps the pointer to Disk's bytes, so Disk must stay alive and unresized until the
  // uninstall at the end.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Device, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         Disk.data()),
            EFI_SUCCESS);
  EXPECT_EQ(Take(BuildFileDevicePath(Device, u"\\EFI\\BOOT\\X.EFI")),
            sim::MakeDevicePath({sim::VendorNode(kA), sim::FilePathNode(u"\\EFI\\BOOT\\X.EFI")}));

  // A handle without a device path gives the file node alone.
  EFI_HANDLE Bare = nullptr;
  UINT32 Dummy = 0;
  // An unrelated protocol makes Bare a real handle, so the lookup fails for want of a device path
  // and not because the handle is invalid.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Bare, const_cast<EFI_GUID *>(&kB), EFI_NATIVE_INTERFACE,
                                         &Dummy),
            EFI_SUCCESS);
  EXPECT_EQ(Take(BuildFileDevicePath(Bare, u"\\EFI\\BOOT\\X.EFI")), File);

  EXPECT_EQ(BuildFileDevicePath(nullptr, nullptr), nullptr);
  sim::FailAllocation(1);
  EXPECT_EQ(BuildFileDevicePath(nullptr, u"a"), nullptr);
  // The first allocation, for the file path, succeeds and the second fails. The pool count checked
  // next proves that the finished file path was freed on this way out.
  sim::FailAllocation(2);
  EXPECT_EQ(BuildFileDevicePath(Device, u"a"), nullptr) << "the join's allocation fails";
  EXPECT_EQ(sim::Pool().Blocks, 0u);

  EXPECT_EQ(Bs->UninstallProtocolInterface(Device, &gEfiDevicePathProtocolGuid, Disk.data()),
            EFI_SUCCESS);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Bare, const_cast<EFI_GUID *>(&kB), &Dummy), EFI_SUCCESS);
}

} // namespace
} // namespace engine_test
