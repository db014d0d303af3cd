// The popups' and controls' tests: the control link of the fixture chain with
// an engine package of the strings the popups read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/ui/Dialogs.h"
#include "sim/console/Console.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/support/ControlFixture.h"

namespace engine_test {

/// Strings of the test's engine package.
enum : uint16_t {
  kStrPrompt = 200,  // "Name"
  kStrMessage = 201, // "Hello world"
  kStrTitle = 202,   // "Title"
  kStrItemA = 210,   // menu items
  kStrItemB = 211,
  kStrItemC = 212,
  kStrItemD = 213,
  kStrButton1 = 220, // caller's buttons
  kStrButton2 = 221,
  kStrButton3 = 222,
  kStrLong = 230,  // a 60-cell message
  kStrLines = 231, // three lines
  kStrPin = 240,   // text-box labels
  kStrUser = 241,
};

class UiTest : public support::ControlTest {
public:
  /// A head for a popup or control: the engine's package, flag bit 0, Opcode.
  static CONTROL_INFO Head(const void *Opcode, UINT16 ControlType = 0) {
    CONTROL_INFO Info = {};
    Info.HiiHandle = CONTROL_HANDLE_ENGINE;
    Info.Flags = CONTROL_FLAG_PARSED;
    Info.ControlType = ControlType;
    Info.Opcode = (UINT64)(UINTN)Opcode;
    return Info;
  }

protected:
  void SetUp() override {
    ControlTest::SetUp();
    RegisterEngineStrings();
    gControlConditionEvaluator = nullptr;
  }

  void TearDown() override {
    DlgInfoBoxCloseAll();
    gControlConditionEvaluator = ControlEvalConditions;
    ControlTest::TearDown();
  }

  void RegisterEngineStrings() {
    std::map<uint16_t, std::u16string> Strings = {
        {56, u"Ok"},
        {57, u"Cancel"},
        {58, u"Yes"},
        {59, u"No"},
        {71, u"ERROR"},
        {74, u"Invalid Input Range"},
        {118, u"ORN Progress Box"},
        {119, u"Message Box for Progress Update"},
        {kStrPrompt, u"Name"},
        {kStrMessage, u"Hello world"},
        {kStrTitle, u"Title"},
        {kStrItemA, u"Alpha"},
        {kStrItemB, u"Bravo"},
        {kStrItemC, u"Charlie"},
        {kStrItemD, u"Delta"},
        {kStrButton1, u"One"},
        {kStrButton2, u"Two"},
        {kStrButton3, u"Three"},
        {kStrLong, std::u16string(60, u'x')},
        {kStrLines, u"first line\r\nsecond\r\nthird one"},
        {kStrPin, u"PIN"},
        {kStrUser, u"User"},
    };
    for (int I = 0; I < 40; I++) {
      Strings[(uint16_t)(300 + I)] = u"Entry " + Number(I);
    }
    text_ui_test::TextUiRegisterStrings({0x7E57C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, Strings);
  }

  static std::u16string Number(int N) {
    std::string S = std::to_string(N);
    return std::u16string(S.begin(), S.end());
  }

  /// Types keys into the keyboard buffer by their script names.
  static void Keys(const std::vector<std::string> &Names) { text_ui_test::TextUiKeys(Names); }

  /// The image's row as ASCII (other characters as '?').
  static std::string ImageRow(UINT64 Row) { return text_ui_test::TextUiImageRow(Row); }

  static CHAR16 Cell(UINT64 Column, UINT64 Row) { return text_ui_test::TextUiCell(Column, Row); }
  static UINT8 Attr(UINT64 Column, UINT64 Row) { return text_ui_test::TextUiAttr(Column, Row); }

  /// True when Text appears on some row of the image.
  static bool ImageContains(const std::string &Text) {
    for (UINT64 Row = 0; Row < gScreenRows; Row++) {
      if (ImageRow(Row).find(Text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

} // namespace engine_test
