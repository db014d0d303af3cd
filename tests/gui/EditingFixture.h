// Fixture of the editing-control tests: the control fixture with the
// application's key record written as a key would leave it, descriptors
// built in code the way the front end lays them out, and fakes of the front
// end's services (message box, page display, bindings, the list popup's
// modal flag and chosen row, the keyboard bridge) that record each call.
#pragma once

#include <string>
#include <vector>

#include "gui/app/Application.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/ControlServices.h"
#include "gui/controls/TextControl.h"
#include "gui/controls/ValueFormat.h"
#include "tests/gui/ControlFixture.h"

namespace guitest {

/// What the faked front end was asked, in order.
struct FrontEndCalls {
  std::vector<std::pair<UINT16, UINT16>> MessageBoxes;
  std::vector<VOID *> PagesShown;
  UINT32 BindingKind = 0;
  BOOLEAN Modal = FALSE;
  INT32 ChosenIndex = -1;
  BOOLEAN Chosen = FALSE;
  int Binds = 0;
  int Redraws = 0;
  int Hides = 0;
  EFI_STATUS BindStatus = EFI_NOT_FOUND;
};

inline FrontEndCalls &FrontEnd() {
  static FrontEndCalls Calls;
  return Calls;
}

class EditingTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    FrontEnd() = FrontEndCalls();
    GUI_CONTROL_SERVICES Services = {};
    Services.MessageBoxByIds = [](UINT16 Title, UINT16 Message) -> UINTN {
      FrontEnd().MessageBoxes.push_back({Title, Message});
      return 0;
    };
    Services.ShowCurrentPage = [](VOID *Binding) { FrontEnd().PagesShown.push_back(Binding); };
    Services.BindingKind = [](VOID *) { return FrontEnd().BindingKind; };
    Services.ModalPopupRunning = []() -> BOOLEAN { return FrontEnd().Modal; };
    Services.SetListPopupChoice = [](INT32 Row, BOOLEAN Chosen) {
      FrontEnd().ChosenIndex = Row;
      FrontEnd().Chosen = Chosen;
    };
    Services.OskBind = []() -> EFI_STATUS {
      FrontEnd().Binds++;
      return FrontEnd().BindStatus;
    };
    Services.OskRedraw = []() { FrontEnd().Redraws++; };
    Services.OskHide = []() { FrontEnd().Hides++; };
    GuiSetControlServices(&Services);
  }

  void TearDown() override {
    GuiSetControlServices(nullptr);
    ControlTest::TearDown();
  }

  /// Offers Key to Control with the key record a key of Character (and Scan) leaves.
  static BOOLEAN Press(CControl *Control, UINT32 Key, CHAR16 Character = 0, UINT16 Scan = 0) {
    KEY_RECORD &Record = CApplication::GetInstance()->keyRecord;
    Record.UnicodeChar = Character;
    Record.ScanCode = Scan;
    return Control->OnKey(Key);
  }

  /// Types Text, one character key per character.
  static void Type(CControl *Control, const std::u16string &Text) {
    for (CHAR16 C : Text) {
      Press(Control, C >= u'0' && C <= u'9' ? UI_KEY_DIGIT : UI_KEY_LETTER, C);
    }
  }

  /// A new pool copy of Text.
  static CHAR16 *Text(const std::u16string &Text) {
    auto *Copy = static_cast<CHAR16 *>(MemAlloc((Text.size() + 1) * sizeof(CHAR16)));
    std::memcpy(Copy, Text.c_str(), (Text.size() + 1) * sizeof(CHAR16));
    return Copy;
  }

  /// A pool value of Bytes bytes holding Value (little-endian).
  static VOID *Number(UINT64 Value, UINTN Bytes) {
    VOID *Block = MemAllocZeroed(8);
    std::memcpy(Block, &Value, Bytes);
    return Block;
  }

  /// A numeric range descriptor of the form for Width bytes (kind 204 + ... or 208 + ...).
  static VOID *Range(UINT8 Width, UINT64 Minimum, UINT64 Maximum, UINT32 Step, UINT8 Display) {
    UINT32 Form = Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3;
    UINT32 Kind =
        (Display == VALUE_DISPLAY_SIGNED ? EDIT_KIND_RANGE_8 : EDIT_KIND_RANGE_8_UNSIGNED) + Form;
    VOID *Block = nullptr;
    auto Fill = [&](auto *D) {
      D->Kind = Kind;
      D->Minimum = (decltype(D->Minimum))Minimum;
      D->Maximum = (decltype(D->Maximum))Maximum;
      D->Step = (decltype(D->Step))Step;
      D->Display = Display;
      Block = D;
    };
    switch (Form) {
    case 0:
      Fill(static_cast<RANGE_8_DESCRIPTOR *>(MemAllocZeroed(sizeof(RANGE_8_DESCRIPTOR))));
      break;
    case 1:
      Fill(static_cast<RANGE_16_DESCRIPTOR *>(MemAllocZeroed(sizeof(RANGE_16_DESCRIPTOR))));
      break;
    case 2:
      Fill(static_cast<RANGE_32_DESCRIPTOR *>(MemAllocZeroed(sizeof(RANGE_32_DESCRIPTOR))));
      break;
    default:
      Fill(static_cast<RANGE_64_DESCRIPTOR *>(MemAllocZeroed(sizeof(RANGE_64_DESCRIPTOR))));
      break;
    }
    return Block;
  }

  /// A text-limits descriptor (edit kind 201).
  static VOID *Limits(UINT16 Minimum, UINT16 Maximum) {
    auto *D = static_cast<TEXT_LIMITS_DESCRIPTOR *>(MemAllocZeroed(sizeof(TEXT_LIMITS_DESCRIPTOR)));
    D->Kind = EDIT_KIND_TEXT_LIMITS;
    D->Minimum = Minimum;
    D->Maximum = Maximum;
    return D;
  }

  /// An option list (edit kind 202) whose entries own pool copies of Texts.
  static OPTION_LIST_DESCRIPTOR *Options(const std::vector<std::u16string> &Texts,
                                         const CHAR16 *Title = nullptr) {
    auto *List =
        static_cast<OPTION_LIST_DESCRIPTOR *>(MemAllocZeroed(sizeof(OPTION_LIST_DESCRIPTOR)));
    List->Kind = EDIT_KIND_OPTION_LIST;
    List->Count = (UINT8)Texts.size();
    auto *Entries =
        static_cast<OPTION_ENTRY *>(MemAllocZeroed(Texts.size() * sizeof(OPTION_ENTRY) + 1));
    for (size_t I = 0; I < Texts.size(); I++) {
      Entries[I].Kind = OPTION_ENTRY_KIND;
      Entries[I].ValueKind = VALUE_KIND_TEXT;
      Entries[I].Text = Text(Texts[I]);
    }
    List->Options = Entries;
    List->Title = Title != nullptr ? Text(Title) : nullptr;
    return List;
  }

  /// A 16-bit option index value (value kind 106).
  static VOID *Index(INT16 Value) { return Number((UINT16)Value, 2); }

  /// The events raised since the last call, cleared.
  static std::vector<UINT32> TakeCodes() {
    std::vector<UINT32> Result = Codes();
    Raised().clear();
    return Result;
  }
};

} // namespace guitest
