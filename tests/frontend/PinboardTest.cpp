// MyPinboard over the board's own forms as the engine parses them: the pins
// and their variables (loading, adding, removing, growing, saving, the
// defaults and CheckPinDelAll), the page's lists and tree maps, and the
// pinned-controls form of the MyPinboard menu item.
#include "engine/ifr/FormSetLoad.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Controls.h"
#include "engine/vars/Varstore.h"
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/pinboard/Pinboard.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/engine/ExpressionFixture.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Pins compare and print by their three fields (found by lookup in the record's namespace).
inline bool operator==(const MY_PIN_RECORD &A, const MY_PIN_RECORD &B) {
  return A.KeyA == B.KeyA && A.KeyB == B.KeyB && A.FormId == B.FormId;
}
inline void PrintTo(const MY_PIN_RECORD &Pin, std::ostream *Out) {
  *Out << "{" << Pin.KeyA << ", " << Pin.KeyB << ", " << Pin.FormId << "}";
}

namespace frontendtest {
namespace {

constexpr EFI_GUID kPinGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

/// The board's default pins: {prompt string id, form id}, as its forms carry them.
const std::vector<std::pair<uint16_t, uint16_t>> kBoardDefaults = {
    {2006, 10009}, {2052, 10009}, {1862, 10009}, {1866, 10009}, {1865, 10009}, {1869, 10009},
    {1872, 10009}, {1969, 10009}, {195, 10037},  {527, 10010},  {3027, 10010}, {38, 10015},
    {2463, 10015}, {36, 10089},   {1795, 10089}, {1240, 10015}};

std::vector<uint8_t> Bytes(const std::vector<MY_PIN_RECORD> &Pins) {
  std::vector<uint8_t> Out(Pins.size() * sizeof(MY_PIN_RECORD));
  if (!Pins.empty()) {
    std::memcpy(Out.data(), Pins.data(), Out.size());
  }
  return Out;
}

class PinboardTest : public engine_test::LogicTest {
protected:
  void SetUp() override {
    engine_test::LogicTest::SetUp();
    if (HasFailure()) {
      return;
    }
    // The form-set loader parses the board's forms from the HII database, as at setup entry.
    Load();
    ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  }

  void TearDown() override {
    ReleaseMyPinboardPage();
    FreePinRecords();
    FreeAdvancedMenu();
    FormSetLoadCleanup();
    engine_test::LogicTest::TearDown();
  }

  /// The pin of the question with prompt Prompt on form FormId (the test fails without one).
  static MY_PIN_RECORD PinOf(uint16_t Prompt, uint16_t FormId) {
    PAGE_INFO *Page = nullptr;
    EXPECT_EQ(FindPageByFormId(FormId, &Page), EFI_SUCCESS) << FormId;
    for (UINT32 I = 0; Page != nullptr && I < Page->ControlCount; I++) {
      CONTROL_INFO *C = PageGetControl(Page, I);
      const auto *Op = reinterpret_cast<const UINT8 *>((uintptr_t)C->Opcode);
      if (Op != nullptr && IfrGetPromptId(Op) == Prompt) {
        MY_PIN_RECORD Pin = {0, 0, FormId};
        PinKeysOf(C, &Pin.KeyA, &Pin.KeyB);
        return Pin;
      }
    }
    ADD_FAILURE() << "no question " << Prompt << " on form " << FormId;
    return {};
  }

  static std::vector<MY_PIN_RECORD> Pins() {
    return gPinList == nullptr ? std::vector<MY_PIN_RECORD>()
                               : std::vector<MY_PIN_RECORD>(gPinList, gPinList + gPinCount);
  }

  static bool Stored(const std::u16string &Name, std::vector<uint8_t> *Data = nullptr) {
    std::vector<uint8_t> Ignored;
    return sim::GetVariableData(Name, kPinGuid, Data != nullptr ? Data : &Ignored);
  }

  static std::vector<LayoutNode *> Children(LayoutNode *Node) {
    std::vector<LayoutNode *> Out;
    for (LayoutNode *C = Node != nullptr ? Node->FirstChild : nullptr; C != nullptr;
         C = C->NextSibling) {
      Out.push_back(C);
    }
    return Out;
  }

  static const PIN_ITEM_RECORD *Item(LayoutNode *Node) {
    return static_cast<const PIN_ITEM_RECORD *>(Node->Binding->Data);
  }

  static LayoutNode *TreePageOf(uint16_t FormId) {
    for (LayoutNode *Tree : Children(NodeFindById(gMyPinPage, PINBOARD_ID_TREE_AREA))) {
      auto *Page = static_cast<PAGE_INFO *>(Tree->Binding->Data);
      if (Page->FormId == FormId) {
        return Tree;
      }
    }
    return nullptr;
  }

  /// The prompt ids of the pinned rows, in order.
  static std::vector<uint16_t> PinnedPrompts() {
    std::vector<uint16_t> Out;
    for (LayoutNode *Row : Children(NodeFindById(gMyPinPage, PINBOARD_ID_PINNED_LIST))) {
      Out.push_back((uint16_t)Item(Row)->TextId);
    }
    return Out;
  }
};

TEST_F(PinboardTest, TheFirstEntryWithoutMyPinPinsTheBoardsDefaultsAndSavesThem) {
  ASSERT_TRUE(PinDefaultsWanted()) << "no CheckPinDelAll yet";
  RebuildMyPinList();
  EXPECT_EQ(gPinListState, PIN_LIST_CREATED_EMPTY);
  std::vector<MY_PIN_RECORD> Expected;
  // Page order, then control order: the defaults table's own order does not count.
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    PAGE_INFO *Page = PageTableGetRecord(I);
    for (UINT32 P = 0; Page != nullptr && Page->HiiHandle != 0 && P < Page->ControlCount; P++) {
      CONTROL_INFO *C = PageGetControl(Page, P);
      const auto *Op = reinterpret_cast<const UINT8 *>((uintptr_t)C->Opcode);
      std::pair<uint16_t, uint16_t> Key = {Op != nullptr ? IfrGetPromptId(Op) : 0, Page->FormId};
      if (std::find(kBoardDefaults.begin(), kBoardDefaults.end(), Key) != kBoardDefaults.end()) {
        MY_PIN_RECORD Pin = {0, 0, Page->FormId};
        PinKeysOf(C, &Pin.KeyA, &Pin.KeyB);
        Expected.push_back(Pin);
      }
    }
  }
  EXPECT_EQ(Expected.size(), kBoardDefaults.size()) << "every default names a board question";
  EXPECT_EQ(Pins(), Expected);
  for (const MY_PIN_RECORD &Pin : Pins()) {
    EXPECT_NE(FindPinnedControl(&Pin), nullptr);
  }
  ASSERT_EQ(SaveMyPinList(), EFI_SUCCESS);
  std::vector<uint8_t> Data;
  uint32_t Attributes = 0;
  ASSERT_TRUE(sim::GetVariableData(u"MyPin", kPinGuid, &Data, &Attributes));
  EXPECT_EQ(Attributes, 7u);
  EXPECT_EQ(Data, Bytes(Expected));
}

TEST_F(PinboardTest, AStoredMyPinWinsOverTheDefaultsUntilRecoverForcesThem) {
  MY_PIN_RECORD Mine = PinOf(2004, 10009); // "Memory Auto Overclocking": not a default
  Put(u"MyPin", kPinGuid, Bytes({Mine}));
  RebuildMyPinList();
  EXPECT_EQ(gPinListState, PIN_LIST_STORED);
  EXPECT_EQ(gPinList, nullptr) << "nothing is added to a stored list";
  ASSERT_EQ(LoadPinRecords(), EFI_SUCCESS);
  EXPECT_EQ(Pins(), std::vector<MY_PIN_RECORD>{Mine});
  gPinForceDefaults = 1;
  RebuildMyPinList();
  gPinForceDefaults = 0;
  ASSERT_EQ(gPinCount, 1 + kBoardDefaults.size());
  EXPECT_EQ(gPinList[0], Mine) << "forced defaults come after the user's pins";
}

TEST_F(PinboardTest, LoadingMyPinKeepsEveryWholeRecordAndOnlyLosesAShortTail) {
  const MY_PIN_RECORD A = {1, 2, 10009}, B = {3, 4, 10010}, C = {5, 6, 10015};
  struct Case {
    const char *What;
    std::vector<uint8_t> Stored; // empty: no MyPin
    std::vector<MY_PIN_RECORD> Loaded;
  };
  std::vector<uint8_t> TwoAndTail = Bytes({A, B});
  TwoAndTail.insert(TwoAndTail.end(), {0x11, 0x22, 0x33, 0x44, 0x55});
  const Case Cases[] = {
      {"no variable", {}, {}},
      {"one record", Bytes({A}), {A}},
      {"three records", Bytes({A, B, C}), {A, B, C}},
      {"two records and five bytes", TwoAndTail, {A, B}},
      {"only a tail", {0x01, 0x02, 0x03}, {}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    if (!K.Stored.empty()) {
      Put(u"MyPin", kPinGuid, K.Stored);
    }
    ASSERT_EQ(LoadPinRecords(), EFI_SUCCESS);
    EXPECT_EQ(Pins(), K.Loaded);
    EXPECT_EQ(gPinCapacity, K.Loaded.size() + MY_PIN_SPARE_RECORDS);
    // Saved again, the tail is gone and the records stand as they were.
    // An empty list deletes MyPin; with none stored the store answers "not found".
    EFI_STATUS Saved = SaveMyPinList();
    EXPECT_TRUE(Saved == EFI_SUCCESS || (K.Stored.empty() && Saved == EFI_NOT_FOUND)) << Saved;
    std::vector<uint8_t> Data;
    EXPECT_EQ(Stored(u"MyPin", &Data), !K.Loaded.empty());
    EXPECT_EQ(Data, Bytes(K.Loaded));
    FreePinRecords();
    (void)sim::PutVariable(u"MyPin", kPinGuid, 7, {});
  }
}

TEST_F(PinboardTest, AddingAndRemovingKeepOneRecordPerQuestionInTheirOrder) {
  const MY_PIN_RECORD A = {1, 2, 10009}, B = {3, 4, 10010}, C = {5, 6, 10015};
  struct Step {
    bool Add; // else remove
    MY_PIN_RECORD Pin;
    bool Changed;
  };
  struct Case {
    const char *What;
    std::vector<Step> Steps;
    std::vector<MY_PIN_RECORD> After;
  };
  const Case Cases[] = {
      {"pinning twice keeps one", {{true, A, true}, {true, A, false}}, {A}},
      {"the same keys on another form are another question",
       {{true, A, true}, {true, {1, 2, 10010}, true}},
       {A, {1, 2, 10010}}},
      {"removing the middle of three",
       {{true, A, true}, {true, B, true}, {true, C, true}, {false, B, true}},
       {A, C}},
      {"removing what is not pinned", {{true, A, true}, {false, B, false}}, {A}},
      {"removed and pinned again goes last",
       {{true, A, true}, {true, B, true}, {false, A, true}, {true, A, true}},
       {B, A}},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    ASSERT_EQ(LoadPinRecords(), EFI_SUCCESS);
    for (const Step &S : K.Steps) {
      gPinsChanged = 0;
      if (S.Add) {
        EXPECT_EQ(AppendPinRecord(&S.Pin), S.Changed ? EFI_SUCCESS : EFI_ALREADY_STARTED);
      } else {
        EXPECT_EQ(RemovePinRecord(S.Pin.KeyA, S.Pin.KeyB, S.Pin.FormId), S.Changed);
      }
      EXPECT_EQ(gPinsChanged, S.Changed ? 1 : 0);
    }
    EXPECT_EQ(Pins(), K.After);
    FreePinRecords();
  }
  MY_PIN_RECORD Pin = A;
  EXPECT_EQ(AppendPinRecord(&Pin), EFI_NOT_READY) << "before the list is loaded";
}

TEST_F(PinboardTest, APinAddedAtCapacityGrowsTheListInsteadOfWritingPastIt) {
  Put(u"MyPin", kPinGuid, Bytes({{1, 1, 10009}, {2, 2, 10009}}));
  ASSERT_EQ(LoadPinRecords(), EFI_SUCCESS);
  ASSERT_EQ(gPinCapacity, 2u + MY_PIN_SPARE_RECORDS);
  std::vector<MY_PIN_RECORD> Expected = Pins();
  // Under ASan the list's block is exactly its capacity: a write past it fails here.
  for (uint16_t N = 0; N < MY_PIN_SPARE_RECORDS + 5; N++) {
    MY_PIN_RECORD Pin = {(uint16_t)(100 + N), N, 10010};
    ASSERT_EQ(AppendPinRecord(&Pin), EFI_SUCCESS) << N;
    Expected.push_back(Pin);
  }
  EXPECT_EQ(gPinCapacity, 2u + 2 * MY_PIN_SPARE_RECORDS);
  EXPECT_EQ(Pins(), Expected);
  ASSERT_EQ(SaveMyPinList(), EFI_SUCCESS);
  std::vector<uint8_t> Data;
  ASSERT_TRUE(Stored(u"MyPin", &Data));
  EXPECT_EQ(Data, Bytes(Expected));
}

TEST_F(PinboardTest, CheckPinDelAllDecidesWhetherTheDefaultsComeBack) {
  struct Case {
    const char *What;
    std::vector<uint8_t> Stored; // empty: absent
    bool Wanted;
  };
  const Case Cases[] = {
      {"absent", {}, true},
      {"0 after a pin was added", {0}, true},
      {"1 after Delete All", {1}, false},
      {"a two-byte value is no flag", {1, 0}, true},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    // An empty write deletes the variable (and answers "not found" when there was none).
    (void)sim::PutVariable(u"CheckPinDelAll", kPinGuid, 3, K.Stored);
    EXPECT_EQ(PinDefaultsWanted(), K.Wanted);
  }
  WriteCheckPinDelAll(1);
  std::vector<uint8_t> Data;
  uint32_t Attributes = 0;
  ASSERT_TRUE(sim::GetVariableData(u"CheckPinDelAll", kPinGuid, &Data, &Attributes));
  EXPECT_EQ(Data, std::vector<uint8_t>{1});
  EXPECT_EQ(Attributes, 3u);
}

TEST_F(PinboardTest, SavingAnEmptyListDeletesMyPinAndAStaleRecordStaysStored) {
  MY_PIN_RECORD Stale = {0x7777, 0x7777, 10009};
  MY_PIN_RECORD Live = PinOf(2006, 10009);
  Put(u"MyPin", kPinGuid, Bytes({Stale, Live}));
  ASSERT_NO_FATAL_FAILURE(LoadMyPinList());
  ASSERT_NE(gMyPinPage, nullptr);
  EXPECT_EQ(FindPinnedControl(&Stale), nullptr);
  EXPECT_EQ(PinnedPrompts(), std::vector<uint16_t>{2006}) << "a stale pin shows nothing";
  EXPECT_EQ(gPinCount, 2u) << "and is kept";
  DeleteAllMyPins(nullptr, nullptr);
  EXPECT_EQ(Pins(), std::vector<MY_PIN_RECORD>{Stale}) << "only pins with rows are deleted";
  EXPECT_TRUE(PinnedPrompts().empty());
  RemovePinRecord(Stale.KeyA, Stale.KeyB, Stale.FormId);
  ASSERT_EQ(SaveMyPinList(), EFI_SUCCESS);
  EXPECT_FALSE(Stored(u"MyPin"));
  std::vector<uint8_t> Flag;
  ASSERT_TRUE(Stored(u"CheckPinDelAll", &Flag));
  EXPECT_EQ(Flag, std::vector<uint8_t>{1});
}

TEST_F(PinboardTest, ThePageListsTheTopPagesAndTheTreeMapExpandsOnlyBrowsableSubmenus) {
  ASSERT_EQ(BuildAdvancedMenu(), EFI_SUCCESS);
  RebuildMyPinList();
  LoadMyPinList();
  ASSERT_NE(gMyPinPage, nullptr);
  std::vector<uint16_t> Buttons;
  for (LayoutNode *Button : Children(NodeFindById(gMyPinPage, PINBOARD_ID_PAGE_LIST))) {
    EXPECT_EQ(Button->Binding->Kind, (UINT32)BINDING_KIND_MENU_ITEM);
    Buttons.push_back(static_cast<MENU_ITEM_RECORD *>(Button->Binding->Data)->FormId);
  }
  // Neither the menu root nor MyPinboard's own form, nor a form without the menu root as parent;
  // the Exit page (10020) is a top page as on the menu bar.
  const std::vector<uint16_t> Top = {10004, 10009, 10010, 10013, 10015, 10017, 10018, 10020};
  EXPECT_EQ(Buttons, Top);
  EXPECT_EQ(PinnedPrompts().size(), kBoardDefaults.size());

  LayoutNode *Start = TreePageOf(10004);
  ASSERT_NE(Start, nullptr) << "the start form's map is built with the page";
  EXPECT_EQ(TreePageOf(10010), nullptr) << "other maps wait until they are shown";
  ShowTreeMapPage(10010);
  LayoutNode *Advanced = TreePageOf(10010);
  ASSERT_NE(Advanced, nullptr);
  struct Expect {
    uint16_t TargetForm;
    uint32_t Id;
    uint8_t Expandable;
    bool HasChildren;
  };
  // 10023 (USB) and 10024 (ACPI) are on the list of forms the map does not open.
  const std::vector<std::pair<uint16_t, Expect>> Submenus = {
      {10037, {10037, PINBOARD_ID_SUBMENU_ITEM, 1, true}},
      {10023, {10023, PINBOARD_ID_SUBMENU_ITEM, 0, false}},
      {10024, {10024, PINBOARD_ID_SUBMENU_ITEM, 0, false}},
  };
  for (const auto &[Form, E] : Submenus) {
    SCOPED_TRACE(Form);
    LayoutNode *Found = nullptr;
    for (LayoutNode *Node : Children(Advanced)) {
      const CONTROL_INFO *C = Item(Node)->Control;
      PAGE_INFO *Target = PinPageOfIndex(C->TargetPageIndex);
      if (C->ControlType == CONTROL_TYPE_SUBMENU && Target != nullptr && Target->FormId == Form) {
        Found = Node;
      }
    }
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found->Id, E.Id);
    EXPECT_EQ(Item(Found)->Reserved, E.Expandable);
    EXPECT_EQ(Found->FirstChild != nullptr, E.HasChildren);
  }
  // Statements never become items; every item names a question with a prompt.
  for (LayoutNode *Node : Children(Advanced)) {
    UINT16 Type = Item(Node)->Control->ControlType;
    EXPECT_TRUE(Type != CONTROL_TYPE_TEXT && Type != CONTROL_TYPE_MEMO &&
                Type != CONTROL_TYPE_LABEL);
    EXPECT_NE(Item(Node)->TextId, 0u);
  }
}

TEST_F(PinboardTest, EnterOnATreeItemPinsItOnceAndDeleteAllThenRecoverBringsTheDefaultsBack) {
  ASSERT_EQ(BuildAdvancedMenu(), EFI_SUCCESS);
  RebuildMyPinList();
  LoadMyPinList();
  ShowTreeMapPage(10009);
  LayoutNode *Tree = TreePageOf(10009);
  ASSERT_NE(Tree, nullptr);
  LayoutNode *AutoOc = nullptr;
  for (LayoutNode *Node : Children(Tree)) {
    AutoOc = Item(Node)->TextId == 2004 ? Node : AutoOc;
  }
  ASSERT_NE(AutoOc, nullptr);
  ASSERT_EQ(sim::PutVariable(u"CheckPinDelAll", kPinGuid, 3, {1}), EFI_SUCCESS);
  UINT32 Activate = PIN_EVENT_ACTIVATE;
  OnTreeItemEvent(AutoOc->Binding, reinterpret_cast<ROW_LIST_EVENT *>(&Activate));
  OnTreeItemEvent(AutoOc->Binding, reinterpret_cast<ROW_LIST_EVENT *>(&Activate));
  std::vector<uint16_t> Prompts = PinnedPrompts();
  EXPECT_EQ(Prompts.size(), kBoardDefaults.size() + 1);
  EXPECT_EQ(Prompts.back(), 2004) << "a new pin's row comes last, once";
  EXPECT_EQ(gPinList[gPinCount - 1], PinOf(2004, 10009));
  std::vector<uint8_t> Flag;
  ASSERT_TRUE(Stored(u"CheckPinDelAll", &Flag));
  EXPECT_EQ(Flag, std::vector<uint8_t>{0}) << "an added pin clears the flag at once";
  UINT32 Help = PIN_EVENT_SHOW;
  OnTreeItemEvent(AutoOc->Binding, reinterpret_cast<ROW_LIST_EVENT *>(&Help));
  EXPECT_EQ(gPinCount, kBoardDefaults.size() + 1) << "the help event pins nothing";

  // Delete on a pinned row (the badge button's value 0) removes that pin alone.
  std::vector<uint16_t> Before = PinnedPrompts();
  std::vector<MY_PIN_RECORD> Records = Pins();
  LayoutNode *Second = Children(NodeFindById(gMyPinPage, PINBOARD_ID_PINNED_LIST))[1];
  const CONTROL_INFO *Removed = Item(Second)->Control;
  MY_PIN_RECORD Gone =
      PinOf((uint16_t)Item(Second)->TextId, PinPageOfIndex(Removed->PageIndex)->FormId);
  OnPinnedItemEvent(Second->Binding, nullptr);
  Before.erase(Before.begin() + 1);
  Records.erase(std::find(Records.begin(), Records.end(), Gone));
  EXPECT_EQ(PinnedPrompts(), Before);
  EXPECT_EQ(Pins(), Records);

  DeleteAllMyPins(nullptr, nullptr);
  EXPECT_EQ(gPinCount, 0u);
  EXPECT_TRUE(PinnedPrompts().empty());
  ASSERT_TRUE(Stored(u"CheckPinDelAll", &Flag));
  EXPECT_EQ(Flag, std::vector<uint8_t>{1});

  OnRecoverDefault(nullptr, nullptr);
  EXPECT_EQ(gPinCount, kBoardDefaults.size());
  EXPECT_EQ(PinnedPrompts().size(), kBoardDefaults.size());
  ASSERT_TRUE(Stored(u"CheckPinDelAll", &Flag));
  EXPECT_EQ(Flag, std::vector<uint8_t>{0});
}

TEST_F(PinboardTest, ThePinnedFormShowsOneLiveRowPerExistingPinInTheirOrder) {
  ASSERT_EQ(BuildAdvancedMenu(), EFI_SUCCESS);
  MY_PIN_RECORD Dram = PinOf(2006, 10009);
  MY_PIN_RECORD Fast = PinOf(38, 10015);
  Put(u"MyPin", kPinGuid, Bytes({Fast, {9, 9, 10015}, Dram}));
  LoadMyPinList();
  PAGE_INFO *Pinned = nullptr;
  ASSERT_EQ(FindPageByFormId(FORM_ID_MY_PINBOARD, &Pinned), EFI_SUCCESS);
  LayoutNode *List = NewFormListNode(Pinned);
  ASSERT_NE(List, nullptr);
  BuildMyPinControls(List);
  std::vector<LayoutNode *> Rows = Children(List);
  ASSERT_EQ(Rows.size(), 2u) << "the stale pin gets no row";
  const std::vector<std::pair<uint16_t, uint16_t>> Shown = {{38, 10015}, {2006, 10009}};
  for (size_t I = 0; I < Rows.size(); I++) {
    auto *C = static_cast<CONTROL_INFO *>(Rows[I]->Binding->Data);
    EXPECT_EQ(Rows[I]->Binding->Kind, (UINT32)BINDING_KIND_CONTROL_ROW);
    EXPECT_EQ(IfrGetPromptId(reinterpret_cast<const UINT8 *>((uintptr_t)C->Opcode)),
              Shown[I].first);
    EXPECT_EQ(PinPageOfIndex(C->PageIndex)->FormId, Shown[I].second);
    // A one-of row: its label and its live value, bound to the question itself.
    std::vector<LayoutNode *> Parts = Children(Rows[I]);
    ASSERT_FALSE(Parts.empty());
    EXPECT_EQ(Parts.back()->Binding->Kind, (UINT32)BINDING_KIND_ENGINE_VALUE);
    EXPECT_EQ(Parts.back()->Binding->Data, C);
  }
  FreeEngineNodeTree(List);
}

} // namespace
} // namespace frontendtest
