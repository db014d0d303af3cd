// The boot menus and the special setup actions over a hosted UEFI: the boot
// options' fixture plus a text console with the key-code protocol, the text
// screen, an engine string package with the menus' strings, one language,
// the post-manager protocol, and boot options whose images record that they
// ran (by the option's name) or fail.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "boot/bootmgr/BootMenu.h"
#include "boot/bootmgr/SetupActions.h"
#include "engine/Hooks.h"
#include "engine/ui/Dialogs.h"
#include "engine/ui/TextScreen.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/boot/BootOptionsTestFixture.h"
#include "tests/support/ControlFixture.h"

namespace boot_test {

/// Names of the options whose "record" image ran, in order.
inline std::vector<std::string> gBooted;
/// Runs of HOOK_BEFORE_BOOT's test row.
inline int gBeforeBootRuns = 0;

inline EFI_STATUS EFIAPI CountBeforeBoot(VOID) {
  gBeforeBootRuns++;
  return EFI_SUCCESS;
}

/// A hook table whose only row counts HOOK_BEFORE_BOOT.
inline const UINT64 kBeforeBootTable[] = {
    HOOK_ENTRY(HOOK_BEFORE_BOOT, HookBeforeBoot),
    HOOK_IMPL(HOOK_ROUTINE, CountBeforeBoot),
    HOOK_TABLE_END,
    HOOK_ADDRESS(HookEmptyMethod),
    0,
};

class MenuTest : public BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(text_ui_test::TextUiOpen(&Language));
    RegisterEngineStrings();
    ASSERT_EQ(Bs->InstallProtocolInterface(&PostManagerHandle, &gOrnPostManagerProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &gPostManager),
              EFI_SUCCESS);
    gBooted.clear();
    gBeforeBootRuns = 0;
    sim::RegisterImage("record", [](EFI_HANDLE Image, EFI_SYSTEM_TABLE *Table) -> EFI_STATUS {
      EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
      Table->BootServices->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
      std::string Name;
      const char *P = Loaded != nullptr ? static_cast<const char *>(Loaded->LoadOptions) : nullptr;
      if (P != nullptr) {
        Name.assign(P, Loaded->LoadOptionsSize);
      }
      gBooted.push_back(Name);
      return EFI_SUCCESS;
    });
  }

  void TearDown() override {
    BootMenuFreeRows();
    text_ui_test::TextUiCheckActionSource();
    sim::ClearInputScript();
    Bs->UninstallProtocolInterface(PostManagerHandle, &gOrnPostManagerProtocolGuid, &gPostManager);
    HookSetTable(nullptr);
    gCommandTable = nullptr;
    text_ui_test::TextUiClose();
    BootTest::TearDown();
  }

  void RegisterEngineStrings() {
    std::map<uint16_t, std::u16string> Strings = {
        {56, u"Ok"},
        {57, u"Cancel"},
        {58, u"Yes"},
        {59, u"No"},
        {72, u"WARNING"},
        {73, u"The Secure Boot is enabled to prevent untrusted operating systems"},
        {78, u"Please select boot device:"},
        {82, u"ENTER to select boot device"},
        {83, u"Enter Setup"},
    };
    text_ui_test::TextUiRegisterStrings({0x7E57B007, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, Strings);
  }

  /// Boot#### whose image records Name when it runs ("record"), or another image.
  void AddOption(uint16_t Number, const std::u16string &Name, const std::string &Image = "record",
                 uint32_t Attributes = kActive) {
    std::u16string File = u"\\EFI\\o" + std::u16string(1, (char16_t)(u'a' + Number)) + u".efi";
    std::vector<uint8_t> Path = ImageFile(File, Image);
    std::vector<uint8_t> Optional(Name.begin(), Name.end());
    CHAR16 Variable[16];
    WideFormat(Variable, u"Boot%04X", (UINT32)Number);
    PutGlobal(std::u16string(Variable), LoadOption(Attributes, Name, Path, Optional));
    Order.push_back(Number);
  }

  /// Writes BootOrder, parses the setup data, loads the options and the cache.
  void Load() {
    std::vector<uint8_t> Bytes;
    for (uint16_t N : Order) {
      Bytes.push_back((uint8_t)N);
      Bytes.push_back((uint8_t)(N >> 8));
    }
    if (!Bytes.empty()) {
      PutGlobal(u"BootOrder", Bytes);
    }
    AddCountVariables();
    LoadCache();
    ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  }

  /// The boot manager's count variables in the variable table.
  void AddCountVariables() {
    B.AddVariable(VARIDX_BOOT_OPTION_COUNT, u"BootManager", kBootManagerGuid, 2);
    B.AddVariable(VARIDX_BOOT_ITEM_COUNT, u"BootNowCount", gOrnBootNowCountVariableGuid, 2);
    B.AddVariable(VARIDX_LEGACY_GROUP_DEVICES, u"LegacyDev", kBootManagerGuid, 2);
    B.AddVariable(VARIDX_DRIVER_OPTION_COUNT, u"DriverManager", gOrnDriverManagerVariableGuid, 2);
  }

  /// Types keys into the keyboard buffer by their script names.
  static void Keys(const std::vector<std::string> &Names) { text_ui_test::TextUiKeys(Names); }

  /// Plays keys as a person types them, after the reader has begun to wait.
  static void Script(const std::string &Keys) {
    std::string Error;
    ASSERT_TRUE(sim::LoadInputScript("wait 1ms\nkeys " + Keys + "\n", &Error)) << Error;
  }

  static bool Logged(const std::string &Text) {
    for (const std::string &Line : sim::TextLog()) {
      if (Line.find(Text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  /// The image's row from Column, Length cells, as UTF-16.
  static std::u16string ImageText(UINT64 Column, UINT64 Row, UINT64 Length) {
    std::u16string Out;
    for (UINT64 C = Column; C < Column + Length && C < gScreenColumns; C++) {
      Out += gScreen->Cells[Row * gScreenColumns + C];
    }
    return Out;
  }
  static CHAR16 Cell(UINT64 Column, UINT64 Row) { return text_ui_test::TextUiCell(Column, Row); }
  static UINT8 Attr(UINT64 Column, UINT64 Row) { return text_ui_test::TextUiAttr(Column, Row); }

  std::vector<uint16_t> Order;
  EFI_HANDLE PostManagerHandle = nullptr;
  LANGUAGE_ENTRY Language = {};
};

} // namespace boot_test
