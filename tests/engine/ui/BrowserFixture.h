// The text-mode page browser: the control link of the fixture chain with an
// engine package of the strings the frames and controls read, and page
// tables assembled by hand (or the board's, in the board tests).
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/setupdata/Tables.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/uefi/HiiIfr.h"
#include "sim/console/Console.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/ControlFixture.h"

namespace engine_test {

// Registers the strings the browser reads, lays out page and control tables in plain byte vectors,
// and steps an application over them with injected keys. A test builds its pages first, then
// creates the application, then alternates between queuing keys and running until idle. The page
// globals and the control heads hold addresses into the fixture's vectors, so the fixture owns
// this storage for the whole test. The application is destroyed in TearDown, before those vectors
// go.
enum : uint16_t {
  kStrEnglish = 1,
  kStrVersion = 4,
  kStrDisabled = 6,
  kStrNoHelp = 75,
  kStrLegend = 151,
  kStrPageBase = 400,   // page titles 400 ..
  kStrPromptBase = 500, // prompts 500 ..
  kStrHelp = 600,
  kStrSecond = 601,
  kStrLongPrompt = 602,
};

class BrowserTest : public support::ControlTest {
protected:
  // Starts without a condition evaluator; a test that wants greyed or hidden controls installs its
  // own afterwards.
  void SetUp() override {
    ControlTest::SetUp();
    RegisterEngineStrings();
    gControlConditionEvaluator = nullptr;
    BrowserControlsRegister();
  }

  // A derived TearDown may already have destroyed the application, in which case it must have set
  // mApp to null. The evaluator is put back here so that one installed by a test does not outlast
  // it.
  void TearDown() override {
    if (mApp != nullptr) {
      AppDestroy(mApp, TRUE);
      mApp = nullptr;
    }
    EXPECT_EQ(gApplication, nullptr);
    PageHistoryFree();
    SpecialNameCachesFree();
    gControlConditionEvaluator = ControlEvalConditions;
    ControlTest::TearDown();
  }

  // Called during SetUp, so an override must have its strings ready before the test body runs.
  virtual std::map<uint16_t, std::u16string> ExtraStrings() { return {}; }

  void RegisterEngineStrings() {
    std::map<uint16_t, std::u16string> Strings = {
        {kStrEnglish, u"English"},
        {2, u"Setup Utility"},
        {kStrVersion, u"Version 2.17.1246"},
        {kStrDisabled, u"Disabled"},
        {56, u"Ok"},
        {57, u"Cancel"},
        {58, u"Yes"},
        {59, u"No"},
        {kStrNoHelp, u"No help"},
        {kStrLegend, u"Arrows: select"},
        {kStrHelp, u"Help of the control"},
        {kStrSecond, u"Second text"},
        {kStrLongPrompt, u"A prompt that is much longer than the room it is given here"},
    };
    // Fills ids 400 to 439 with "Page0" to "Page39" and 500 to 539 with "Item 0" to "Item 39";
    // only the items have a blank before the number.
    for (int I = 0; I < 40; I++) {
      Strings[(uint16_t)(kStrPageBase + I)] = u"Page" + Number(I);
      Strings[(uint16_t)(kStrPromptBase + I)] = u"Item " + Number(I);
    }
    // Added last, so an extra string replaces a standard one with the same id.
    for (const auto &[Id, Text] : ExtraStrings()) {
      Strings[Id] = Text;
    }
    text_ui_test::TextUiRegisterStrings({0x7E57C0DE, 9, 9, {3, 4, 5, 6, 7, 8, 9, 10}}, Strings);
  }

  static std::u16string Number(int N) {
    std::string S = std::to_string(N);
    return std::u16string(S.begin(), S.end());
  }

  static void Keys(const std::vector<std::string> &Names) { text_ui_test::TextUiKeys(Names); }

  /// Steps the application until no action is left; the last status.
  EFI_STATUS Run(int Limit = 400) {
    EFI_STATUS Status = EFI_SUCCESS;
    for (int I = 0; I < Limit; I++) {
      Status = AppStep(mApp);
      // Idle counts as success only when no key is left; with keys pending the loop steps on.
      // Statuses other than EFI_ABORTED do not stop it either.
      if (Status == EFI_NOT_READY && sim::PendingKeys() == 0) {
        return EFI_SUCCESS;
      }
      if (Status == EFI_ABORTED) {
        return Status;
      }
    }
    return Status;
  }

  /// A row of the screen image as ASCII (others '?').
  static std::string ImageRow(UINT64 Row) { return text_ui_test::TextUiImageRow(Row); }
  static CHAR16 Cell(UINT64 Column, UINT64 Row) { return text_ui_test::TextUiCell(Column, Row); }
  static UINT8 Attr(UINT64 Column, UINT64 Row) { return text_ui_test::TextUiAttr(Column, Row); }

  //
  // Hand-made page tables.
  //
  struct PageSpec {
    uint16_t Title = 0;
    // Index of the parent page; 0 makes this a top-level page.
    uint16_t Parent = 0;
    uint32_t Flags = 0;
    std::vector<CONTROL_INFO> Controls;
  };

  /// Builds gPageArea / gPageTable / gControlArea; page i gets page index i.
  void BuildPages(const std::vector<PageSpec> &Pages) {
    // Eight leading bytes keep offset 0 free, so the first control stands at offset 8.
    mControlArea.assign(8, 0);
    std::vector<std::vector<uint32_t>> Offsets;
    for (const PageSpec &P : Pages) {
      Offsets.emplace_back();
      for (const CONTROL_INFO &C : P.Controls) {
        Offsets.back().push_back((uint32_t)mControlArea.size());
        const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&C);
        mControlArea.insert(mControlArea.end(), Bytes, Bytes + sizeof(C));
      }
    }
    // The area opens with a 4-byte page count and one 4-byte offset per page: with three pages the
    // first record starts at 16.
    mPageArea.assign(4 + 4 * Pages.size(), 0);
    uint32_t Count = (uint32_t)Pages.size();
    memcpy(mPageArea.data(), &Count, 4);
    for (size_t I = 0; I < Pages.size(); I++) {
      uint32_t At = (uint32_t)mPageArea.size();
      memcpy(mPageArea.data() + 4 + 4 * I, &At, 4);
      PAGE_INFO Info = {};
      Info.HiiHandle = CONTROL_HANDLE_ENGINE;
      Info.TitleStringId = Pages[I].Title;
      Info.PageIndex = (uint16_t)I;
      Info.ParentPageIndex = Pages[I].Parent;
      Info.Flags = Pages[I].Flags;
      Info.ControlCount = (uint32_t)Pages[I].Controls.size();
      const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&Info);
      mPageArea.insert(mPageArea.end(), Bytes, Bytes + sizeof(Info));
      // The offsets of a page's controls follow its record directly, in list order.
      for (uint32_t Offset : Offsets[I]) {
        const uint8_t *O = reinterpret_cast<const uint8_t *>(&Offset);
        mPageArea.insert(mPageArea.end(), O, O + 4);
      }
    }
    // Set only once both vectors are complete, because each insert may move their storage.
    gPageArea = mPageArea.data();
    gPageTable = reinterpret_cast<PAGE_TABLE *>(mPageArea.data());
    gControlArea = mControlArea.data();
  }

  /// A control head of the engine's package.
  static CONTROL_INFO Head(const std::vector<uint8_t> &Opcode, UINT16 Type, UINT16 Page = 0,
                           UINT16 Target = CONTROL_TARGET_NONE) {
    // Only the address of the opcode bytes is stored, so they must outlive every control made from
    // this head; Keep provides that.
    CONTROL_INFO Info = {};
    Info.HiiHandle = CONTROL_HANDLE_ENGINE;
    Info.Flags = CONTROL_FLAG_PARSED;
    Info.ControlType = Type;
    Info.PageIndex = Page;
    Info.TargetPageIndex = Target;
    Info.Opcode = (UINT64)(UINTN)Opcode.data();
    return Info;
  }

  /// Opcodes kept alive for the test.
  const std::vector<uint8_t> &Keep(std::vector<uint8_t> Opcode) {
    mOpcodes.push_back(std::make_unique<std::vector<uint8_t>>(std::move(Opcode)));
    return *mOpcodes.back();
  }
  // Writes both string ids low byte first: prompt 500 (0x01F4) gives 0xF4, 0x01. Length is also
  // the buffer size and must be at least 6.
  static std::vector<uint8_t> Question(uint8_t Op, uint8_t Length, uint16_t Prompt, uint16_t Help) {
    std::vector<uint8_t> O(Length, 0);
    O[0] = Op;
    O[1] = Length;
    O[2] = (uint8_t)Prompt;
    O[3] = (uint8_t)(Prompt >> 8);
    O[4] = (uint8_t)Help;
    O[5] = (uint8_t)(Help >> 8);
    return O;
  }
  const std::vector<uint8_t> &Ref(uint16_t Prompt) {
    return Keep(Question(EFI_IFR_REF_OP, 15, Prompt, kStrHelp));
  }
  const std::vector<uint8_t> &Text(uint16_t Prompt, uint16_t Second) {
    std::vector<uint8_t> O = Question(EFI_IFR_TEXT_OP, 8, Prompt, kStrHelp);
    O[6] = (uint8_t)Second;
    O[7] = (uint8_t)(Second >> 8);
    return Keep(O);
  }

  // Needs the page table in place. mApp is set before AppInitialise, so TearDown also destroys an
  // application whose initialisation failed.
  void MakeApp() {
    VOID *Object = nullptr;
    ASSERT_EQ(AppCreate(&Object), EFI_SUCCESS);
    mApp = static_cast<APPLICATION *>(Object);
    ASSERT_EQ(AppInitialise(mApp, nullptr), EFI_SUCCESS);
    ASSERT_EQ(gApplication, mApp);
  }

  APPLICATION *mApp = nullptr;
  std::vector<uint8_t> mPageArea;
  std::vector<uint8_t> mControlArea;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> mOpcodes;
};

} // namespace engine_test
