// The runner hands the driver an image handle that carries the package list
// of its own strings, as a loaded image with HII resources does: the driver
// can register it with the HII database and read every board language from it.
//
// This executable brings its own OrnDriverEntry, so the linker never takes
// the driver's from orn_driver: the stand-in runs inside a real board boot.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/OrnSetupStrings.h"
#include "OrnSetupStringsGuid.h"
#include "driver/DriverEntry.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Protocol/HiiPackageList.h"
#include "platform/uefi/Protocol/HiiString.h"
#include "sim/runner/Runner.h"

namespace {

struct SEEN {
  bool Entered = false;
  EFI_STATUS PackageList = EFI_NOT_STARTED;
  bool ListGuidMatches = false;
  EFI_STATUS Registered = EFI_NOT_STARTED;
  std::string LangCodes;            // the board's PlatformLangCodes
  std::vector<std::string> Missing; // languages whose version line did not read
  std::u16string EnglishVersion;
};
SEEN mSeen;

std::u16string ReadString(EFI_HII_STRING_PROTOCOL *Str, EFI_HII_HANDLE H, const char *Lang,
                          EFI_STRING_ID Id) {
  CHAR16 Buffer[256];
  UINTN Size = sizeof(Buffer);
  if (EFI_ERROR(Str->GetString(Str, Lang, H, Id, Buffer, &Size, nullptr))) {
    return std::u16string();
  }
  return Buffer;
}

void ReadOwnStrings(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *St) {
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  mSeen.PackageList = Bs->HandleProtocol(ImageHandle, &gEfiHiiPackageListProtocolGuid,
                                         reinterpret_cast<VOID **>(&List));
  if (EFI_ERROR(mSeen.PackageList)) {
    return;
  }
  mSeen.ListGuidMatches = CompareGuid(&List->PackageListGuid, &gOrnSetupStringsGuid);
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  EFI_HII_STRING_PROTOCOL *Str = nullptr;
  if (EFI_ERROR(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db)) ||
      EFI_ERROR(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str))) {
    return;
  }
  EFI_HII_HANDLE H = nullptr;
  mSeen.Registered = Db->NewPackageList(Db, List, ImageHandle, &H);
  if (EFI_ERROR(mSeen.Registered)) {
    return;
  }
  char Codes[128] = {};
  UINTN Size = sizeof(Codes) - 1;
  if (!EFI_ERROR(St->RuntimeServices->GetVariable(
          (CHAR16 *)u"PlatformLangCodes", &gEfiGlobalVariableGuid, nullptr, &Size, Codes))) {
    mSeen.LangCodes.assign(Codes, strnlen(Codes, Size));
  }
  size_t Start = 0;
  while (Start < mSeen.LangCodes.size()) {
    size_t End = mSeen.LangCodes.find(';', Start);
    std::string Lang = mSeen.LangCodes.substr(Start, End - Start);
    if (ReadString(Str, H, Lang.c_str(), STR_FIRMWARE_VERSION).empty()) {
      mSeen.Missing.push_back(Lang);
    }
    Start = End == std::string::npos ? End : End + 1;
  }
  mSeen.EnglishVersion = ReadString(Str, H, "en-US", STR_FIRMWARE_VERSION);
  Db->RemovePackageList(Db, H);
}

} // namespace

EFI_STATUS EFIAPI OrnDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mSeen.Entered = true;
  ReadOwnStrings(ImageHandle, SystemTable);
  return EFI_SUCCESS;
}

namespace {

TEST(DriverStringsImage, TheImageHandleCarriesTheStringsInEveryBoardLanguage) {
  sim::RunnerOptions Options;
  Options.Echo = false;
  Options.MaxBoots = 1;
  sim::RunOutcome Outcome = sim::RunBoard(Options);
  EXPECT_FALSE(Outcome.SetupFailed) << Outcome.Error;
  ASSERT_TRUE(mSeen.Entered);
  ASSERT_EQ(mSeen.PackageList, EFI_SUCCESS);
  EXPECT_TRUE(mSeen.ListGuidMatches);
  ASSERT_EQ(mSeen.Registered, EFI_SUCCESS);
  EXPECT_EQ(mSeen.LangCodes, "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR");
  EXPECT_TRUE(mSeen.Missing.empty()) << "first missing: " << mSeen.Missing.front();
  EXPECT_NE(mSeen.EnglishVersion.find(u"%x.%02x.%04x"), std::u16string::npos);
}

} // namespace
