/*
 * Raises modal message boxes on the shared dialog page and reports the answer as 0 or 1. The
 * by-id, by-ids and text entries each fill a set of string ids, storing raw text under an id where
 * needed, and hand a copy to MessageBox. That runs the application's modal loop and afterwards
 * shows the page and focus that were there before.
 */
#include "engine/HiiHelpers.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "gui/app/Application.h"
#include "resources/OrnSetupStrings.h"

namespace {

/// The persistent sets of the three entries: their ids are asked for once and reused.
DialogTextSet mByIdSet = {};
DialogTextSet mByIdsSet = {};
DialogTextSet mTextSet = {};

} // namespace

UINT16 PopupStoreText(IN OUT UINT16 *Id, IN const CHAR16 *Text OPTIONAL) {
  EFI_STRING_ID Stored =
      HiiStoreStringAllLanguages(gEngineHiiHandle, *Id, Text != nullptr ? Text : u"");
  // 0 and 0xFFFF count as failure: the slot keeps its former id, and that id is returned.
  if (Stored != 0 && Stored != 0xFFFF) {
    *Id = (UINT16)Stored;
  }
  return *Id;
}

// The shown-page globals are cleared before the free, or MessageBox could later save and show a
// dangling page.
VOID PopupFreePage(IN TEMPLATE_PAGE *Page) {
  if (gShownPage != nullptr && gShownPage == Page->Root) {
    gShownPage = nullptr;
    gShownPageBinding = nullptr;
  }
  FreeTemplatePage(Page);
}

VOID PopupShowPrevious(LayoutNode *Page, NodeBinding *Focus) {
  if (Page != nullptr) {
    ShowPage(Page, Focus);
  }
}

UINT8 MessageBox(IN const DialogTextSet *Set, IN UINT8 Type) {
  // Read before ShowPage puts the box in their place.
  LayoutNode *Previous = gShownPage;
  NodeBinding *PreviousFocus = gShownPageBinding;
  ModalPopupFlag = 1;
  // Preset to 1, so the answer is 1 if no dialog page could be built or nothing sets a result.
  MessageBoxResult = 1;
  if (gDialogPage == nullptr) {
    BuildDialogPage();
  }
  // A box raised from a dialog's own button (a refused save) borrows the page that runs it:
  // the page and its widgets stay, and its texts and kind come back afterwards.
  DIALOG_STATE Borrowed = {};
  DialogSaveState(&Borrowed);
  if (Type == MESSAGE_BOX_OK) {
    DialogSetSingleButton(TRUE);
    SetDialogText(Set, DIALOG_KIND_MESSAGE_BOX);
  } else {
    SetDialogText(Set, DIALOG_KIND_MESSAGE_BOX);
    if (Type == MESSAGE_BOX_YES_NO) {
      SetDialogButtons(STR_BUTTON_YES, STR_BUTTON_NO, DIALOG_KIND_MESSAGE_BOX);
    }
  }
  if (gDialogPage != nullptr) {
    ShowPage(gDialogPage, nullptr);
    CApplication *App = CApplication::GetInstance();
    // The loop starts with the button counted as up, even if a held press raised the box.
    App->leftHeld = FALSE;
    App->RunModalLoop();
  }
  ModalPopupFlag = 0;
  if (Type == MESSAGE_BOX_OK) {
    // Both buttons again for the dialogs that follow.
    DialogSetSingleButton(FALSE);
  }
  // Restored before the page is shown again, so that it reappears with its own texts.
  if (Previous == gDialogPage) {
    DialogRestoreState(&Borrowed);
  }
  PopupShowPrevious(Previous, PreviousFocus);
  return MessageBoxResult == 0 ? 0 : 1;
}

EFI_STATUS MessageBoxById(IN UINT16 TitleId, IN const CHAR16 *Message, IN UINT8 Type,
                          OUT UINT8 *Answer OPTIONAL) {
  mByIdSet.Words[DIALOG_TEXT_TITLE_WORD] = TitleId;
  PopupStoreText(&mByIdSet.Words[DIALOG_TEXT_MESSAGE_WORD], Message);
  DialogTextSet Copy = mByIdSet;
  UINT8 Result = MessageBox(&Copy, Type);
  if (Answer != nullptr) {
    *Answer = Result;
  }
  return EFI_SUCCESS;
}

EFI_STATUS MessageBoxByIds(IN UINT16 TitleId, IN UINT16 MessageId, IN UINT8 Type,
                           OUT UINT8 *Answer OPTIONAL) {
  mByIdsSet.Words[DIALOG_TEXT_TITLE_WORD] = TitleId;
  mByIdsSet.Words[DIALOG_TEXT_MESSAGE_WORD] = MessageId;
  // A nested call during the modal loop may rewrite the static set; this box keeps its own ids.
  DialogTextSet Copy = mByIdsSet;
  UINT8 Result = MessageBox(&Copy, Type);
  if (Answer != nullptr) {
    *Answer = Result;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MessageBoxText(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT8 Type,
                                 OUT UINT8 *Answer OPTIONAL) {
  // Title and message have separate slots, so storing one leaves the other's id alone.
  PopupStoreText(&mTextSet.Words[DIALOG_TEXT_TITLE_WORD], Title);
  PopupStoreText(&mTextSet.Words[DIALOG_TEXT_MESSAGE_WORD], Message);
  DialogTextSet Copy = mTextSet;
  UINT8 Result = MessageBox(&Copy, Type);
  if (Answer != nullptr) {
    *Answer = Result;
  }
  return EFI_SUCCESS;
}

UINTN MessageBoxOkByIds(IN UINT16 TitleId, IN UINT16 MessageId) {
  UINT8 Answer = 1;
  MessageBoxByIds(TitleId, MessageId, MESSAGE_BOX_OK, &Answer);
  return Answer;
}

// FocusBinding must point to a NodeBinding, as the cast checks nothing.
VOID PopupShowCurrentPage(IN VOID *FocusBinding) {
  ShowPage(gShownPage, static_cast<NodeBinding *>(FocusBinding));
}
