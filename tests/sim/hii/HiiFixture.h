// A fresh core with the hosted HII installed, and helpers to register lists.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Protocol/HiiString.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/UefiFixture.h"

namespace sim {

// The two list GUIDs differ in their second field and last byte, so a test can register lists with
// different identities.
inline constexpr EFI_GUID kListGuidA = {
    0x1A2B3C4D, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr EFI_GUID kListGuidB = {
    0x1A2B3C4D, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

// Base of the HII tests. Googletest builds a new object for each test and runs SetUp before the
// body; a derived SetUp has to call this one before it locates a protocol of its own.
class HiiTest : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // Must precede the lookups below, which find the protocols it installs.
    ASSERT_EQ(InstallHii(), EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
  }

  /// Registers Bytes as a package list; EXPECTs success.
  EFI_HII_HANDLE Register(const std::vector<uint8_t> &Bytes, EFI_HANDLE Driver = nullptr) {
    EFI_HII_HANDLE H = nullptr;
    // A check with EXPECT, since ASSERT cannot be used in a function that returns a value. The
    // handle starts as null in case the call fails.
    EXPECT_EQ(Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)Bytes.data(), Driver, &H),
              EFI_SUCCESS);
    return H;
  }

  /// Every registered list handle (empty when there is none).
  std::vector<EFI_HII_HANDLE> Lists() {
    UINTN Size = 0;
    // Probing with size zero yields the needed size in bytes, or EFI_NOT_FOUND when the database
    // has no list, in which case there is nothing to fetch.
    EFI_STATUS Status = Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr);
    if (Status == EFI_NOT_FOUND) {
      return {};
    }
    EXPECT_EQ(Status, EFI_BUFFER_TOO_SMALL);
    // Size is in bytes, so it is divided by the handle size to get the count.
    std::vector<EFI_HII_HANDLE> Out(Size / sizeof(EFI_HII_HANDLE));
    EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Out.data()),
              EFI_SUCCESS);
    return Out;
  }

  /// Exports one list (NULL: all) through a size probe.
  std::vector<uint8_t> Export(EFI_HII_HANDLE H) {
    UINTN Size = 0;
    EXPECT_EQ(Db->ExportPackageLists(Db, H, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> Out(Size);
    EXPECT_EQ(Db->ExportPackageLists(Db, H, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Out.data()),
              EFI_SUCCESS);
    // The probe and the real export must agree on the size, or Out would carry stray bytes at its
    // end.
    EXPECT_EQ(Size, Out.size());
    return Out;
  }

  /// GetString through a size probe; the status of the probe when it fails.
  EFI_STATUS Get(EFI_HII_HANDLE H, const char *Lang, EFI_STRING_ID Id, std::u16string *Out) {
    UINTN Size = 0;
    EFI_STATUS Status = Str->GetString(Str, Lang, H, Id, nullptr, &Size, nullptr);
    // Anything but "too small" is the final answer, such as a missing id or language; Out is then
    // left alone.
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    // The size is in bytes and includes the terminator: "One" needs 8 bytes, four characters.
    std::vector<CHAR16> Buf(Size / 2);
    Status = Str->GetString(Str, Lang, H, Id, Buf.data(), &Size, nullptr);
    if (Status == EFI_SUCCESS) {
      *Out = std::u16string(Buf.data());
    }
    return Status;
  }

  std::string Languages(EFI_HII_HANDLE H) {
    UINTN Size = 0;
    EXPECT_EQ(Str->GetLanguages(Str, H, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
    std::string Out(Size, '\0');
    EXPECT_EQ(Str->GetLanguages(Str, H, Out.data(), &Size), EFI_SUCCESS);
    // Drops the terminator that the size counts: "en-US" is reported as 6 and returned with length
    // 5.
    Out.resize(Size - 1);
    return Out;
  }

  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  EFI_HII_STRING_PROTOCOL *Str = nullptr;
};

} // namespace sim
