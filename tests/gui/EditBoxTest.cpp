// The edit box: numbers stepped, typed, aligned to their step and checked
// against their range; hexadecimal entry; text limits; commit at once; the
// focus leaving an empty entry; passwords through their callback, masked,
// and wiped before every free; the on-screen keyboard's layouts.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/controls/EditBox.h"
#include "gui/controls/EmbeddedWindow.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"
#include "sim/core/SimCore.h"
#include "tests/gui/EditingFixture.h"

namespace {

using guitest::PropertyList;

class EditBoxTest : public guitest::EditingTest {
protected:
  /// An edit box of Kind with Descriptor (edit kind by its own kind) and Value.
  CEditBox *Box(UINT32 Kind, VOID *Descriptor, VOID *Value, const PropertyList &List = {}) {
    CEditBox *E = Make<CEditBox>();
    Bind(E);
    DataBytes() = 8;
    E->SetCallback(RecordWithData);
    E->GetElement()->SetFocusable(TRUE);
    E->ApplyProperties(List.Head());
    UINT32 EditKind = 0;
    std::memcpy(&EditKind, Descriptor, sizeof(EditKind));
    E->SetEditKind(EditKind);
    E->SetDescriptor(Descriptor);
    E->SetValueKind(Kind);
    E->SetValue(Value, 8);
    return E;
  }
  static std::u16string Shown(const CEditBox *E) { return std::u16string(E->label->text); }
  static std::u16string Entry(const CEditBox *E) {
    return std::u16string(E->entry, E->entryLength);
  }
  /// The 8-byte value of the last numeric event 9, read while the callback ran.
  static UINT64 LastCommitted() { return LastData(); }
};

TEST_F(EditBoxTest, PlusAndMinusStepWithinTheRange) {
  struct Case {
    UINT32 Kind;
    UINT8 Width;
    UINT64 Minimum, Maximum;
    UINT32 Step;
    UINT8 Display;
    UINT64 Start;
    UINT32 Key;
    const char16_t *Expected;
  };
  const Case Cases[] = {
      {VALUE_KIND_U8, 1, 0, 255, 1, VALUE_DISPLAY_UNSIGNED, 0, UI_KEY_MINUS, u"0"},
      {VALUE_KIND_U8, 1, 0, 255, 1, VALUE_DISPLAY_UNSIGNED, 0, UI_KEY_PLUS, u"1"},
      {VALUE_KIND_U8, 1, 0, 250, 10, VALUE_DISPLAY_UNSIGNED, 245, UI_KEY_PLUS, u"245"},
      {VALUE_KIND_U16, 2, 100, 900, 50, VALUE_DISPLAY_UNSIGNED, 120, UI_KEY_MINUS, u"120"},
      {VALUE_KIND_U16, 2, 100, 900, 50, VALUE_DISPLAY_UNSIGNED, 150, UI_KEY_MINUS, u"100"},
      {VALUE_KIND_I16, 2, (UINT16)-50, 50, 10, VALUE_DISPLAY_SIGNED, (UINT16)-20, UI_KEY_PLUS,
       u"-10"},
      {VALUE_KIND_I16, 2, (UINT16)-50, 50, 10, VALUE_DISPLAY_SIGNED, (UINT16)-45, UI_KEY_MINUS,
       u"-45"},
      {VALUE_KIND_I8, 1, (UINT8)-128, 127, 1, VALUE_DISPLAY_SIGNED, (UINT8)-128, UI_KEY_MINUS,
       u"-128"},
      // Near the top of 64 bits the step never wraps round.
      {VALUE_KIND_U64, 8, 0, ~0ULL, 0xFFFFFFFF, VALUE_DISPLAY_HEX, ~0ULL - 5, UI_KEY_PLUS,
       u"FFFFFFFFFFFFFFFA"},
      {VALUE_KIND_U32, 4, 0, 0xFFFF, 0x10, VALUE_DISPLAY_HEX, 0x1F0, UI_KEY_PLUS, u"200"},
      // A step with its top bit set still counts up on a signed question.
      {VALUE_KIND_I8, 1, (UINT8)-128, 127, 200, VALUE_DISPLAY_SIGNED, (UINT8)-100, UI_KEY_PLUS,
       u"100"},
      {VALUE_KIND_I8, 1, (UINT8)-128, 127, 200, VALUE_DISPLAY_SIGNED, 100, UI_KEY_MINUS, u"-100"},
      {VALUE_KIND_I16, 2, (UINT16)-1000, 1000, 200, VALUE_DISPLAY_SIGNED, 0, UI_KEY_PLUS, u"200"},
      {VALUE_KIND_I32, 4, (UINT32)-100000, 100000, 40000, VALUE_DISPLAY_SIGNED, 0, UI_KEY_MINUS,
       u"-40000"},
      {VALUE_KIND_I64, 8, (UINT64) - (1LL << 40), 1ULL << 40, 0x80000000, VALUE_DISPLAY_SIGNED, 0,
       UI_KEY_PLUS, u"2147483648"},
  };
  for (const Case &C : Cases) {
    Raised().clear();
    CEditBox *E = Box(C.Kind, Range(C.Width, C.Minimum, C.Maximum, C.Step, C.Display),
                      Number(C.Start, C.Width));
    EXPECT_FALSE(Press(E, C.Key, C.Key == UI_KEY_PLUS ? u'+' : u'-'));
    EXPECT_EQ(std::u16string(E->committedText), C.Expected) << "start " << C.Start;
    EXPECT_EQ(Shown(E), C.Expected);
    EXPECT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ENTRY_CHANGED}));
  }
}

TEST_F(EditBoxTest, EnterAlignsTheEntryToTheStep) {
  CEditBox *E = Box(VALUE_KIND_U32, Range(4, 5, 100, 10, VALUE_DISPLAY_UNSIGNED), Number(15, 4));
  Raised().clear();
  Press(E, UI_KEY_BACKSPACE, 8);
  Press(E, UI_KEY_BACKSPACE, 8);
  Type(E, u"27");
  EXPECT_EQ(Entry(E), u"27");
  EXPECT_TRUE(Press(E, UI_KEY_SELECT, 13));
  EXPECT_EQ(LastCommitted(), 25u);
  EXPECT_EQ(Entry(E), u"25");
  EXPECT_EQ(std::u16string(E->committedText), u"25");
  EXPECT_EQ(E->modified, 0);
  EXPECT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ENTRY_CHANGED, CONTROL_EVENT_ENTRY_CHANGED,
                                          CONTROL_EVENT_ENTRY_CHANGED, CONTROL_EVENT_ACTIVATED}));
  EXPECT_TRUE(guitest::FrontEnd().MessageBoxes.empty());
  // Enter hides the keyboard whatever the outcome.
  EXPECT_EQ(guitest::FrontEnd().Hides, 1);
  // Below zero the value moves down to the step, and the event carries what is shown.
  CEditBox *Signed = Box(VALUE_KIND_I16, Range(2, (UINT16)-50, 50, 10, VALUE_DISPLAY_SIGNED),
                         Number((UINT16)-20, 2));
  Press(Signed, UI_KEY_BACKSPACE, 8);
  EXPECT_EQ(Entry(Signed), u"-2");
  EXPECT_TRUE(Press(Signed, UI_KEY_SELECT, 13));
  EXPECT_EQ(Entry(Signed), u"-10");
  EXPECT_EQ((INT64)LastCommitted(), -10);
}

TEST_F(EditBoxTest, HexadecimalEntryTakesHexDigitsOnly) {
  CEditBox *E = Box(VALUE_KIND_U8, Range(1, 0, 0xFF, 1, VALUE_DISPLAY_HEX), Number(0, 1));
  EXPECT_EQ(E->maximumLength, 2);
  Press(E, UI_KEY_BACKSPACE, 8);
  Type(E, u"1f");
  EXPECT_EQ(Entry(E), u"1F");
  EXPECT_EQ(Shown(E), u"1F");
  // A full entry passes the key on; with room, G is dropped but taken.
  Press(E, UI_KEY_BACKSPACE, 8);
  EXPECT_TRUE(Press(E, UI_KEY_LETTER, u'G'));
  EXPECT_EQ(Entry(E), u"1");
  Press(E, UI_KEY_LETTER, u'a');
  Press(E, UI_KEY_SELECT, 13);
  EXPECT_EQ(LastCommitted(), 0x1Au);
}

TEST_F(EditBoxTest, OutOfRangeOrShortEntriesAreRefused) {
  struct Case {
    UINT32 Kind;
    UINT8 Width;
    UINT64 Minimum, Maximum;
    UINT8 Display;
    const char16_t *Typed;
    bool Accepted;
  };
  const Case Cases[] = {
      {VALUE_KIND_U8, 1, 0, 200, VALUE_DISPLAY_UNSIGNED, u"201", false},
      {VALUE_KIND_U8, 1, 0, 200, VALUE_DISPLAY_UNSIGNED, u"200", true},
      {VALUE_KIND_U8, 1, 10, 200, VALUE_DISPLAY_UNSIGNED, u"9", false},
      // A minimum of two digits refuses a one-digit entry before its value is read.
      {VALUE_KIND_U16, 2, 10, 999, VALUE_DISPLAY_UNSIGNED, u"", false},
      {VALUE_KIND_I8, 1, (UINT8)-100, 100, VALUE_DISPLAY_SIGNED, u"100", true},
      {VALUE_KIND_I8, 1, (UINT8)-100, 100, VALUE_DISPLAY_SIGNED, u"101", false},
      // Unsigned 32-bit: the top of the range compares unsigned.
      {VALUE_KIND_U32, 4, 0, 0xFFFFFFFF, VALUE_DISPLAY_UNSIGNED, u"4294967295", true},
      {VALUE_KIND_U32, 4, 0, 0xFFFFFF00, VALUE_DISPLAY_UNSIGNED, u"4294967295", false},
  };
  for (const Case &C : Cases) {
    guitest::FrontEnd().MessageBoxes.clear();
    guitest::FrontEnd().PagesShown.clear();
    Raised().clear();
    CEditBox *E =
        Box(C.Kind, Range(C.Width, C.Minimum, C.Maximum, 1, C.Display), Number(C.Minimum, C.Width));
    std::u16string Committed(E->committedText);
    while (E->entryLength != 0) {
      Press(E, UI_KEY_BACKSPACE, 8);
    }
    Type(E, C.Typed);
    EXPECT_TRUE(Press(E, UI_KEY_SELECT, 13));
    if (C.Accepted) {
      EXPECT_TRUE(guitest::FrontEnd().MessageBoxes.empty());
      EXPECT_EQ(std::u16string(E->committedText), C.Typed);
    } else {
      ASSERT_EQ(guitest::FrontEnd().MessageBoxes.size(), 1u);
      EXPECT_EQ(guitest::FrontEnd().MessageBoxes[0], (std::pair<UINT16, UINT16>(71, 74)));
      // The page is shown again with this control's binding focused.
      EXPECT_EQ(guitest::FrontEnd().PagesShown, std::vector<VOID *>({E->GetContext()}));
      EXPECT_EQ(Entry(E), Committed);
      std::vector<UINT32> Seen = Codes();
      EXPECT_EQ(std::count(Seen.begin(), Seen.end(), CONTROL_EVENT_ACTIVATED), 0);
    }
  }
}

TEST_F(EditBoxTest, CommitAtOnceReplacesTheEntryAndCommitsWhenLeft) {
  PropertyList AtOnce;
  AtOnce.Flag(355);
  CEditBox *E =
      Box(VALUE_KIND_U16, Range(2, 0, 999, 1, VALUE_DISPLAY_UNSIGNED), Number(42, 2), AtOnce);
  Type(E, u"7");
  EXPECT_EQ(Entry(E), u"7");
  EXPECT_EQ(E->modified, 1);
  E->OnFocusLost();
  EXPECT_EQ(LastCommitted(), 7u);
  EXPECT_EQ(E->modified, 0);
  // + commits at once too.
  Raised().clear();
  Press(E, UI_KEY_PLUS, u'+');
  EXPECT_EQ(LastCommitted(), 8u);
  // A release elsewhere commits a changed entry and hides the keyboard.
  Type(E, u"5");
  guitest::FrontEnd().Hides = 0;
  E->OnLeftUpOutside(0, 0, 0, nullptr);
  EXPECT_EQ(LastCommitted(), 5u);
  EXPECT_GE(guitest::FrontEnd().Hides, 1);
}

TEST_F(EditBoxTest, FocusLostWithAnEmptyEntryShowsTheCommittedText) {
  CEditBox *E = Box(VALUE_KIND_U8, Range(1, 0, 255, 1, VALUE_DISPLAY_UNSIGNED), Number(42, 1));
  Press(E, UI_KEY_BACKSPACE, 8);
  Press(E, UI_KEY_BACKSPACE, 8);
  EXPECT_FALSE(Press(E, UI_KEY_BACKSPACE, 8));
  EXPECT_EQ(Shown(E), u"");
  E->OnFocusLost();
  EXPECT_EQ(Entry(E), u"42");
  EXPECT_EQ(Shown(E), u"42");
  std::vector<UINT32> Seen = Codes();
  EXPECT_EQ(std::count(Seen.begin(), Seen.end(), CONTROL_EVENT_ACTIVATED), 0);
}

TEST_F(EditBoxTest, TextEntriesKeepToTheirLengths) {
  CEditBox *E = Box(VALUE_KIND_TEXT, Limits(2, 5), Text(u"ab"));
  Press(E, UI_KEY_BACKSPACE, 8);
  EXPECT_TRUE(Press(E, UI_KEY_SELECT, 13));
  // Too short: the committed text comes back without a message.
  EXPECT_EQ(Entry(E), u"ab");
  EXPECT_TRUE(guitest::FrontEnd().MessageBoxes.empty());
  Type(E, u"cd");
  EXPECT_TRUE(Press(E, UI_KEY_SPACE, u' '));
  EXPECT_FALSE(Press(E, UI_KEY_SPACE, u' '));
  EXPECT_FALSE(Press(E, UI_KEY_LETTER, u'x'));
  EXPECT_EQ(Entry(E), u"abcd ");
  Raised().clear();
  Press(E, UI_KEY_SELECT, 13);
  ASSERT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ACTIVATED}));
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Raised()[0].Data)), u"abcd ");
  // Without commit at once + is typed.
  Press(E, UI_KEY_BACKSPACE, 8);
  Press(E, UI_KEY_PLUS, u'+');
  EXPECT_EQ(Entry(E), u"abcd+");
}

// The callback sees every password character first and may change or refuse it.
std::vector<std::pair<UINT32, CHAR16>> gPasswordEvents;
VOID PasswordCallback(VOID *, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  if (Event->Code == CONTROL_EVENT_ENTRY_CHANGED || Data == nullptr) {
    return;
  }
  CHAR16 *Character = static_cast<CHAR16 *>(Data);
  gPasswordEvents.push_back({Event->Code, *Character});
  if (*Character == u'x') {
    *Character = 0;
  } else if (*Character == u'y') {
    *Character = 0x2000;
  } else if (*Character == u'u') {
    *Character = u'U';
  }
}

TEST_F(EditBoxTest, PasswordCharactersGoThroughTheCallbackAndAreMasked) {
  CEditBox *E = Box(VALUE_KIND_PASSWORD, Limits(0, 8), Text(u""));
  E->SetCallback(PasswordCallback);
  gPasswordEvents.clear();
  Type(E, u"au");
  EXPECT_FALSE(Press(E, UI_KEY_LETTER, u'x'));
  EXPECT_FALSE(Press(E, UI_KEY_LETTER, u'y'));
  EXPECT_EQ(Entry(E), u"aU");
  EXPECT_EQ(Shown(E), u"**");
  Press(E, UI_KEY_PLUS, u'+');
  Press(E, UI_KEY_BACKSPACE, 8);
  EXPECT_EQ(Shown(E), u"**");
  EXPECT_EQ(gPasswordEvents, (std::vector<std::pair<UINT32, CHAR16>>{{UI_KEY_LETTER, u'a'},
                                                                     {UI_KEY_LETTER, u'u'},
                                                                     {UI_KEY_LETTER, u'x'},
                                                                     {UI_KEY_LETTER, u'y'},
                                                                     {UI_KEY_PLUS, u'+'},
                                                                     {UI_KEY_BACKSPACE, 8}}));
  // Committed outside the network page: the down key goes to the ancestors and no 9.
  EXPECT_FALSE(Press(E, UI_KEY_SELECT, 13));
  guitest::FrontEnd().BindingKind = CONTROL_BINDING_NETWORK_PASSWORD;
  Raised().clear();
  E->SetCallback(nullptr);
  Bind(E);
  Press(E, UI_KEY_SELECT, 13);
  ASSERT_EQ(Codes(), std::vector<UINT32>({CONTROL_EVENT_ACTIVATED}));
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Raised()[0].Data)), u"aU");
}

// Every block handed back to the pool, with its bytes at that moment.
struct FreedBlocks {
  std::vector<std::vector<uint8_t>> Blocks;
  decltype(EFI_BOOT_SERVICES::FreePool) Original = nullptr;
};
FreedBlocks gFreed;

EFI_STATUS EFIAPI SpyFreePool(VOID *Buffer) {
  size_t Bytes = sim::MemoryBytesFrom(Buffer);
  const uint8_t *At = static_cast<const uint8_t *>(Buffer);
  gFreed.Blocks.emplace_back(At, At + Bytes);
  return gFreed.Original(Buffer);
}

// Whether any freed block still holds Secret as UTF-16.
bool SecretWasFreed(const std::u16string &Secret) {
  const auto *Needle = reinterpret_cast<const uint8_t *>(Secret.data());
  size_t Length = Secret.size() * sizeof(char16_t);
  for (const auto &Block : gFreed.Blocks) {
    if (std::search(Block.begin(), Block.end(), Needle, Needle + Length) != Block.end()) {
      return true;
    }
  }
  return false;
}

TEST_F(EditBoxTest, PasswordBuffersAreWipedBeforeEveryFree) {
  CEditBox *E = Box(VALUE_KIND_PASSWORD, Limits(0, 12), Text(u"st0red"));
  gFreed = {};
  gFreed.Original = sim::BootServices()->FreePool;
  sim::BootServices()->FreePool = SpyFreePool;
  Type(E, u"s3cr3t");
  Press(E, UI_KEY_SELECT, 13);
  // A new value replaces the old one, the entry and its mask; the box then goes with the root,
  // and its value with it.
  E->SetValue(Text(u"n3wval"), 8);
  Type(E, u"0ther!");
  E->SetDescriptor(Limits(0, 4));
  E->SetValueKind(VALUE_KIND_PASSWORD);
  Root->Release();
  Root = PoolNew<CElement>();
  Compositor->root = Root;
  sim::BootServices()->FreePool = gFreed.Original;
  EXPECT_GT(gFreed.Blocks.size(), 4u);
  EXPECT_FALSE(SecretWasFreed(u"st0red"));
  EXPECT_FALSE(SecretWasFreed(u"n3wval"));
  EXPECT_FALSE(SecretWasFreed(u"s3cr3t"));
  EXPECT_FALSE(SecretWasFreed(u"0ther!"));
  EXPECT_FALSE(SecretWasFreed(u"******"));
}

// The keyboard comes with the layout of what is edited.
struct TestKeyboard {
  OSK_WINDOW_PROTOCOL Protocol = {};
  std::vector<UINT32> Layouts;
};
TestKeyboard K;
EFI_STATUS EFIAPI RecordLayout(OSK_WINDOW_PROTOCOL *, UINT32 Layout) {
  K.Layouts.push_back(Layout);
  return EFI_SUCCESS;
}

TEST_F(EditBoxTest, ClickShowsTheKeyboardInItsLayout) {
  K = TestKeyboard();
  K.Protocol.SetLayout = RecordLayout;
  gOskKeyboard = &K.Protocol;
  guitest::FrontEnd().BindStatus = EFI_SUCCESS;
  CEditBox *Password = Box(VALUE_KIND_PASSWORD, Limits(0, 8), Text(u""));
  CEditBox *Decimal = Box(VALUE_KIND_U8, Range(1, 0, 9, 1, VALUE_DISPLAY_UNSIGNED), Number(1, 1));
  CEditBox *Hex = Box(VALUE_KIND_U8, Range(1, 0, 9, 1, VALUE_DISPLAY_HEX), Number(1, 1));
  Password->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(guitest::FrontEnd().Redraws, 1);
  EXPECT_EQ(gOskEditShown, 1);
  K.Protocol.Shown = 1;
  Decimal->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(guitest::FrontEnd().Redraws, 1);
  // Shown by the user: the edit box does not take it over.
  gOskVisible = 1;
  Hex->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(gOskEditShown, 0);
  EXPECT_EQ(K.Layouts, std::vector<UINT32>({OSK_LAYOUT_FULL, OSK_LAYOUT_NUMERIC, OSK_LAYOUT_FULL}));
  // Without a keyboard the edit box goes on alone; a disabled one ignores the click.
  guitest::FrontEnd().BindStatus = EFI_NOT_FOUND;
  Decimal->OnClick(0, 0, 1, nullptr);
  Hex->SetState(CONTROL_STATE_DISABLED);
  Hex->OnClick(0, 0, 1, nullptr);
  EXPECT_EQ(K.Layouts.size(), 3u);
  EXPECT_EQ(guitest::FrontEnd().Binds, 4);
  gOskKeyboard = nullptr;
  gOskVisible = 0;
  gOskEditShown = 0;
}

TEST_F(EditBoxTest, LooksColourTheFrameFillAndText) {
  PropertyList List;
  List.U32(305, 0xff111111).U32(314, 0xff222222).U32(336, 0xff333333).U32(1001, 0xff444444);
  List.U32(1006, 0xff555555).U32(339, 0xff666666);
  CEditBox *E = Box(VALUE_KIND_U8, Range(1, 0, 9, 1, VALUE_DISPLAY_UNSIGNED), Number(1, 1), List);
  EXPECT_EQ(E->label->GetElement()->GetForegroundColour(), 0xff111111u);
  E->OnFocusGained();
  EXPECT_EQ(E->label->GetElement()->GetForegroundColour(), 0xff222222u);
  EXPECT_EQ(E->GetElement()->GetBackgroundColour(), 0xff333333u);
  EXPECT_EQ(E->frameColour, 0xff444444u);
  EXPECT_EQ(E->fillColour, 0xff555555u);
  E->OnFocusLost();
  E->SetState(CONTROL_STATE_DISABLED);
  E->UpdateStateVisuals();
  EXPECT_EQ(E->GetElement()->GetBackgroundColour(), 0xff666666u);
  // The disabled frame colour is 0 and is stored as it is.
  EXPECT_EQ(E->frameColour, 0u);
}

} // namespace
