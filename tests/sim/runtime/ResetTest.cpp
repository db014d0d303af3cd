// ResetSystem ends the boot with the reset type recorded; the table itself is
// well formed and attached to the system table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/sim/runtime/RuntimeFixture.h"

namespace sim {
namespace {

using ResetTest = RuntimeTest;

// The CRC is defined with its own field taken as zero, so that field is cleared in a copy and the
// live table stays untouched. HeaderSize sets how many bytes are covered, which is the whole table
// and not just its header.
uint32_t TableCrc(EFI_BOOT_SERVICES *Bs, const EFI_TABLE_HEADER *Hdr) {
  std::vector<uint8_t> Copy(reinterpret_cast<const uint8_t *>(Hdr),
                            reinterpret_cast<const uint8_t *>(Hdr) + Hdr->HeaderSize);
  std::memset(Copy.data() + offsetof(EFI_TABLE_HEADER, CRC32), 0, sizeof(UINT32));
  UINT32 Crc = 0;
  EXPECT_EQ(Bs->CalculateCrc32(Copy.data(), Copy.size(), &Crc), EFI_SUCCESS);
  return Crc;
}

TEST_F(ResetTest, ResetSystemRecordsTheTypeAndReason) {
  std::u16string Reason = u"update done";
  // Eleven characters and a NUL take 24 bytes, and 16 bytes of 0xAB follow where a GUID may stand.
  // The expected log line shows the text alone, so reading must stop at the NUL.
  std::vector<uint8_t> Data((Reason.size() + 1) * sizeof(CHAR16) + sizeof(EFI_GUID), 0xAB);
  std::memcpy(Data.data(), Reason.c_str(), (Reason.size() + 1) * sizeof(CHAR16));
  // The same text in 22 bytes without a NUL. Its expected log line has no data part, yet the reset
  // still goes through.
  std::vector<uint8_t> Unterminated(Reason.size() * sizeof(CHAR16));
  std::memcpy(Unterminated.data(), Reason.data(), Unterminated.size());
  struct Case {
    EFI_RESET_TYPE Type;
    EFI_STATUS Status;
    std::vector<uint8_t> *Data;
    const char *Word;
    const char *Line;
  } Cases[] = {
      {EfiResetCold, EFI_SUCCESS, nullptr, "cold", "reset: cold status=Success"},
      {EfiResetWarm, EFI_DEVICE_ERROR, nullptr, "warm", "reset: warm status=Device Error"},
      {EfiResetShutdown, EFI_SUCCESS, &Unterminated, "shutdown", "reset: shutdown status=Success"},
      {EfiResetPlatformSpecific, EFI_SUCCESS, &Data, "platform specific",
       "reset: platform specific status=Success data=\"update done\""},
  };
  for (const Case &C : Cases) {
    // ResetSystem leaves by throwing BootEnded. Without this flag, a call that simply returned
    // would skip the checks in the handler and pass unnoticed.
    bool Ended = false;
    try {
      Rt->ResetSystem(C.Type, C.Status, C.Data ? C.Data->size() : 0,
                      C.Data ? C.Data->data() : nullptr);
    } catch (const BootEnded &E) {
      Ended = true;
      EXPECT_EQ(E.What, BootEnded::Reset);
      EXPECT_EQ(E.Detail, C.Word);
      EXPECT_EQ(E.ResetType, C.Type);
    }
    EXPECT_TRUE(Ended) << C.Word;
    EXPECT_NE(std::find(LogLines().begin(), LogLines().end(), C.Line), LogLines().end()) << C.Line;
  }
}

TEST_F(ResetTest, TableIsWellFormedAndAttached) {
  ASSERT_NE(Rt, nullptr);
  EXPECT_EQ(St->RuntimeServices, Rt);
  EXPECT_EQ(Rt->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
  EXPECT_EQ(Rt->Hdr.Revision, (uint32_t)EFI_2_70_SYSTEM_TABLE_REVISION);
  EXPECT_EQ(Rt->Hdr.HeaderSize, sizeof(EFI_RUNTIME_SERVICES));
  EXPECT_EQ(Rt->Hdr.CRC32, TableCrc(Bs, &Rt->Hdr));
  // Attaching the runtime table changes a pointer inside the system table, so a CRC taken before
  // that would no longer match.
  EXPECT_EQ(St->Hdr.CRC32, TableCrc(Bs, &St->Hdr)) << "the system table CRC is refreshed";

  EXPECT_EQ(Rt->SetVirtualAddressMap(0, sizeof(EFI_MEMORY_DESCRIPTOR), 1, nullptr),
            EFI_UNSUPPORTED);
  VOID *Pointer = nullptr;
  EXPECT_EQ(Rt->ConvertPointer(0, &Pointer), EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->UpdateCapsule(nullptr, 0, 0), EFI_UNSUPPORTED);
  UINT64 MaxSize = 0;
  EFI_RESET_TYPE Type = EfiResetCold;
  EXPECT_EQ(Rt->QueryCapsuleCapabilities(nullptr, 0, &MaxSize, &Type), EFI_UNSUPPORTED);

  // The count must grow strictly from call to call, and a null output pointer is refused.
  UINT32 High1 = 0, High2 = 0;
  EXPECT_EQ(Rt->GetNextHighMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Rt->GetNextHighMonotonicCount(&High1), EFI_SUCCESS);
  ASSERT_EQ(Rt->GetNextHighMonotonicCount(&High2), EFI_SUCCESS);
  EXPECT_GT(High2, High1);

  // Rt must not be used after this call. Clearing the system table's pointer changes its bytes
  // again, hence the last CRC check. TearDown calls RuntimeShutdown once more, so a second call
  // has to be harmless.
  RuntimeShutdown();
  EXPECT_EQ(St->RuntimeServices, nullptr);
  EXPECT_EQ(RuntimeServices(), nullptr);
  EXPECT_EQ(St->Hdr.CRC32, TableCrc(Bs, &St->Hdr));
}

} // namespace
} // namespace sim
