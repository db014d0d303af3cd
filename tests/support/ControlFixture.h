// The fourth link of the fixture chain, where a control is drawn on a page:
// the engine over an 80 x 25 text console with the key-code protocol, the
// text screen buffers, an engine string package and one language row, opened
// after the engine link and closed before it. The boot menus' fixture, which
// builds on the boot options' instead, opens the same text UI through the
// TextUi functions.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/HiiHelpers.h"
#include "engine/ui/Controls.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextScreen.h"
#include "sim/console/Console.h"
#include "sim/core/SimCore.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/EngineFixture.h"

namespace text_ui_test {

/// Installs the text-only console (no graphics, no pointer) and the 80 x 25
/// screen buffers; undone by ScreenFreeBuffers and sim::ShutdownConsoles.
inline void TextUiOpenScreen() {
  sim::ConsoleOptions Options;
  Options.Graphics = false;
  Options.Pointer = false;
  ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
  ASSERT_EQ(ScreenAllocBuffers(), EFI_SUCCESS);
  ScreenSetGeometry(80, 25);
}

/// TextUiOpenScreen, and Language (English) as the only language row.
inline void TextUiOpen(LANGUAGE_ENTRY *Language) {
  ASSERT_NO_FATAL_FAILURE(TextUiOpenScreen());
  Language->AsciiCode = const_cast<CHAR8 *>("en-US");
  Language->Code = const_cast<CHAR16 *>(u"en-US");
  Language->Name = const_cast<CHAR16 *>(u"English");
  gLanguageTable = Language;
  gLanguageCount = 1;
}

/// Fails the test when a dialog left its action source behind, and frees it.
inline void TextUiCheckActionSource() {
  if (gActionSource != nullptr) {
    ADD_FAILURE() << "a dialog left gActionSource behind";
    gActionSource->Methods->Destroy(gActionSource, TRUE);
    gActionSource = nullptr;
  }
}

/// Releases what TextUiOpen and TextUiRegisterStrings set up.
inline void TextUiClose() {
  ScreenFreeBuffers();
  gLanguageTable = nullptr;
  gLanguageCount = 0;
  gEngineHiiHandle = nullptr;
  sim::ShutdownConsoles();
}

/// Publishes Strings (en-US) as the engine's own package.
inline void TextUiRegisterStrings(const EFI_GUID &Guid,
                                  const std::map<uint16_t, std::u16string> &Strings) {
  EFI_BOOT_SERVICES *Bs = sim::SystemTable()->BootServices;
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
  std::vector<uint8_t> List =
      sim::BuildPackageList(Guid, {sim::BuildStringPackage("en-US", Strings)});
  ASSERT_EQ(Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                               &gEngineHiiHandle),
            EFI_SUCCESS);
}

/// Types keys into the keyboard buffer by their script names.
inline void TextUiKeys(const std::vector<std::string> &Names) {
  for (const std::string &Name : Names) {
    KEY_RECORD Key = {};
    std::string Error;
    ASSERT_TRUE(sim::ParseKeyName(Name, &Key, &Error)) << Error;
    ASSERT_TRUE(sim::TypeKey(Key));
  }
}

/// Offers the named key (sim::ParseKeyName's names) to a UI object as a key action.
template <typename OBJECT> EFI_STATUS TextUiPress(OBJECT *Object, const std::string &Name) {
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_KEY;
  std::string Error;
  EXPECT_TRUE(sim::ParseKeyName(Name, &Action.Payload.Key, &Error)) << Error;
  return OBJECT_CALL(Object, HandleAction, &Action);
}

/// Creates a control of Methods on the page at (0, Row), 60 cells by one,
/// initialised from Info, reporting to Callback with the event record of its
/// control type Type, and focused. Call under ASSERT_NO_FATAL_FAILURE.
template <typename CONTROL, typename METHODS, typename CALLBACK>
void TextUiPlaceControl(const METHODS &Methods, CONTROL_INFO *Info, UINT64 Row, UINT16 Type,
                        CALLBACK Callback, CONTROL **Control) {
  VOID *Object = nullptr;
  ASSERT_EQ(Methods.Create(&Object), EFI_SUCCESS);
  *Control = static_cast<CONTROL *>(Object);
  OBJECT_CALL(*Control, SetPosition, 0, Row);
  OBJECT_CALL(*Control, SetDimensions, 60, 1);
  ASSERT_EQ(OBJECT_CALL(*Control, Initialise, Info), EFI_SUCCESS);
  OBJECT_CALL(*Control, SetCallback, nullptr, Callback, ControlTypeFind(Type)->EventRecord);
  ASSERT_EQ(OBJECT_CALL(*Control, SetFocus, TRUE), EFI_SUCCESS);
}

inline CHAR16 TextUiCell(UINT64 Column, UINT64 Row) {
  return gScreen->Cells[Row * gScreenColumns + Column];
}
inline UINT8 TextUiAttr(UINT64 Column, UINT64 Row) {
  return gScreen->Attributes[Row * gScreenColumns + Column];
}

/// A row of the screen image as ASCII (others '?').
inline std::string TextUiImageRow(UINT64 Row) {
  std::string Out;
  for (UINT64 C = 0; C < gScreenColumns; C++) {
    CHAR16 Ch = TextUiCell(C, Row);
    Out += Ch < 0x80 ? (char)Ch : '?';
  }
  return Out;
}

} // namespace text_ui_test

namespace support {

class ControlTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(text_ui_test::TextUiOpen(&mLanguage));
  }

  void TearDown() override {
    text_ui_test::TextUiCheckActionSource();
    text_ui_test::TextUiClose();
    EngineTest::TearDown();
  }

  /// The one language row (English) the text UI offers.
  LANGUAGE_ENTRY mLanguage = {};
};

} // namespace support
