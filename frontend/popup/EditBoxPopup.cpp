/*
 * Asks the user for one line of text and writes it into the caller's buffer, blocking until the
 * popup closes. EditBoxPopup keeps the buffer and its size in file variables, builds and shows the
 * page, then runs a nested modal loop. Enter and OK both lead to OnEditFieldCommit, which copies
 * the entry; Cancel ends the loop and leaves the buffer as it was. There is one set of state, so a
 * second opening must wait until the first has returned.
 */
#include "engine/HiiHelpers.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/dialog/DialogStyles.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "gui/app/Application.h"
#include "gui/controls/Control.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

namespace {

constexpr UINT32 kEditFieldId = 40966;
constexpr UINT32 kEditFieldKind = 0x1001F;

// The caller's buffer, not owned here; null outside a run.
CHAR16 *mTarget = nullptr;
UINTN mTargetSize = 0;
TEMPLATE_PAGE mEditPage = {};
LayoutNode *mPageBefore = nullptr;
NodeBinding *mFocusBefore = nullptr;

/// Enter in the field: the entry, cut to the caller's size, becomes the caller's text.
VOID OnEditFieldCommit(NodeBinding *Binding, VOID *Data) {
  const CHAR16 *Entry = static_cast<const CHAR16 *>(Data);
  if (Entry != nullptr && mTarget != nullptr) {
    // mTargetSize counts characters without the terminator: with size 4, "abcdef" becomes "abcd"
    // and the zero goes to index 4, so the buffer needs Size + 1 characters. An empty entry
    // empties the buffer.
    UINTN Length = 0;
    while (Length < mTargetSize && Entry[Length] != 0) {
      ++Length;
    }
    CopyMem(mTarget, Entry, Length * sizeof(CHAR16));
    mTarget[Length] = 0;
  }
  OnEditBoxCancel(Binding, nullptr);
}

const NodeTemplate mEditRows[] = {
    {nullptr, 0, 0, 2010, 0, 36864, 40960},
    {nullptr, 0, 0, 1005, 36864, 36865, 40961},
    {nullptr, 0, 0, 1005, 36864, 36866, 40962},
    {nullptr, STR_FE_EDIT_BOX_TITLE, 105, 1001, 36864, 36868, 40964},
    {nullptr, STR_FE_EDIT_BOX_PROMPT, 105, 1001, 36864, 36869, 40965},
    {OnEditFieldCommit, 0, 105, 1006, 36864, 36870, kEditFieldId},
    {OnEditBoxOk, STR_BUTTON_OK, 105, 1002, 36864, 36871, 40967},
    {OnEditBoxCancel, STR_BUTTON_CANCEL, 105, 1002, 36864, 36872, 40968},
};

const StyleEntry mEditStyles[] = {
    POPUP_ROOT_STYLE(40960),
    POPUP_BACKDROP_STYLE(40961),
    POPUP_BAND_STYLE(40962),
    POPUP_TEXT_STYLE(40964, 225, 239, 600, 30, 18, 0xFFFFFFFF),
    POPUP_TEXT_STYLE(40965, 225, 289, 600, 24, 14, 0xFFFFFFFF),
    StyleRow(kEditFieldId, PROP_X, 225),
    StyleRow(kEditFieldId, PROP_Y, 339),
    StyleRow(kEditFieldId, PROP_WIDTH, 565),
    StyleRow(kEditFieldId, PROP_HEIGHT, 32),
    StyleRow(kEditFieldId, PROP_FONT_SIZE, 14),
    StyleRow(kEditFieldId, PROP_TEXT_COLOUR, 0xFFFFFFFF),
    StyleRow(kEditFieldId, PROP_FRAME_COLOUR, 0xCC1CECFE),
    StyleSetEnd(kEditFieldId),
    POPUP_BUTTON_STYLE(40967, 520, 534),
    POPUP_BUTTON_STYLE(40968, 660, 534),
    StyleTableEnd(),
};

// The field is picked out by id first because it too has a handler, which would otherwise make it
// a button; buttons in turn are tested before text because they have a string.
UINT32 EditRowKind(const NodeTemplate *Row) {
  if (Row->Id == kEditFieldId) {
    return kEditFieldKind;
  }
  if (Row->Handler != nullptr) {
    return 0x10015;
  }
  return Row->StringId != 0 ? 0x10013 : 0;
}

const PAGE_BUILD_RULES mEditRules = {PAGE_RECORD_ROW, 0, EditRowKind, mEditStyles};

/// Stores the caller's text under the popup's own id (its own text without a package list).
VOID StoreText(EFI_HII_HANDLE PackageList, UINT16 Id, UINT16 OwnId) {
  CHAR16 *Text = HiiFetchString(PackageList != nullptr ? PackageList : gEngineHiiHandle,
                                PackageList != nullptr ? Id : OwnId, nullptr);
  // A failed fetch keeps the text already stored.
  if (Text != nullptr) {
    PopupStoreText(&OwnId, Text);
    FreeAndNull(&Text);
  }
}

} // namespace

CHAR16 *EditBoxTarget(OUT UINTN *Size) {
  if (Size != nullptr) {
    *Size = mTargetSize;
  }
  return mTarget;
}

VOID FreeEditBoxPopup(VOID) {
  PopupFreePage(&mEditPage);
}

VOID EditBoxPopup(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId, IN UINT16 PromptId,
                  IN OUT CHAR16 *Buffer, IN UINTN Size) {
  if (Buffer == nullptr) {
    return;
  }
  mTarget = Buffer;
  mTargetSize = Size;
  mPageBefore = gShownPage;
  mFocusBefore = gShownPageBinding;
  // Set before the page is shown, since OnEditBoxCancel ends the run only while the flag is 1.
  ModalPopupFlag = 1;
  FreeEditBoxPopup();
  StoreText(PackageList, TitleId, STR_FE_EDIT_BOX_TITLE);
  StoreText(PackageList, PromptId, STR_FE_EDIT_BOX_PROMPT);
  if (!EFI_ERROR(BuildTemplatePage(mEditRows, sizeof(mEditRows) / sizeof(mEditRows[0]), &mEditRules,
                                   &mEditPage))) {
    // The field takes its length limit from a descriptor, which only a node
    // with an edit kind gets; without one it would take no character.
    LayoutNode *Field = NodeFindById(mEditPage.Root, kEditFieldId);
    if (Field != nullptr) {
      Field->EditKind = EDIT_KIND_TEXT_LIMITS;
    }
    ShowPage(mEditPage.Root, nullptr);
    CApplication *App = CApplication::GetInstance();
    App->leftHeld = FALSE;
    App->RunModalLoop();
  }
  // Also reached when the build failed and no loop ran, so the flag and the earlier page are
  // restored on both paths.
  ModalPopupFlag = 0;
  PopupShowPrevious(mPageBefore, mFocusBefore);
  // The buffer belongs to the caller again; a later commit finds no target and copies nothing.
  mTarget = nullptr;
  mTargetSize = 0;
}

VOID OnEditBoxOk(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  LayoutNode *Field = NodeFindById(mEditPage.Root, kEditFieldId);
  CControl *Control = NodeControl(Field);
  if (Control != nullptr) {
    // The field's own activation commits its entry and ends the run.
    Control->Activate();
  } else {
    // Without a control there is no entry to commit: the run ends and the buffer stays unchanged.
    OnEditBoxCancel(Binding, nullptr);
  }
}

VOID OnEditBoxCancel(IN NodeBinding *Binding, IN VOID *Data) {
  (VOID) Binding;
  (VOID) Data;
  // EditBoxPopup shows the page before once its run has ended.
  if (ModalPopupFlag == 1) {
    ModalPopupFlag = 0;
    CApplication::GetInstance()->modalExit = TRUE;
  }
}
