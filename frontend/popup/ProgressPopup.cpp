/*
 * Shows progress without holding up its caller: each open or update step stores the texts as
 * driver strings, points the page's rows at them and runs the modal loop with the one-pass flag
 * set, then returns. Opening remembers the shown page and its focus and hides the cursor; closing
 * brings both back. The steps fill a page that BuildProgressPage must have built before. The page,
 * the text set and the remembered page are single shared values, so one progress popup can be open
 * at a time, in the order open, update, close.
 */
#include "engine/HiiHelpers.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/dialog/DialogStyles.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/Shell.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/render/Compositor.h"
#include "resources/OrnSetupStrings.h"

UINT32 ProgressValue = 0;
UINT8 ProgressDotCount = 0;

namespace {

// The longest text is 10 lead characters, two digits, the percent sign, three dots and the
// terminator, 17 in all.
constexpr UINTN kProgressTextChars = 18;

const NodeTemplate mProgressRows[] = {
    {nullptr, 0, 0, 2001, 0, 69, 4096},
    {nullptr, 0, 0, 1005, 69, 70, 4097},
    {nullptr, 0, 0, 1005, 69, 71, 4098},
    {nullptr, STR_PROGRESS_BOX_TITLE, 105, 1001, 69, 72, 4099},
    {nullptr, STR_PROGRESS_BOX_MESSAGE, 105, 1001, 69, 73, 4100},
    {nullptr, STR_PROGRESS_BOX_MESSAGE, 105, 1001, 69, 74, 4101},
    {nullptr, 0, 113, 1012, 69, 75, 4102},
};

const StyleEntry mProgressStyles[] = {
    POPUP_ROOT_STYLE(4096),
    POPUP_BACKDROP_STYLE(4097),
    POPUP_BAND_STYLE(4098),
    POPUP_TEXT_STYLE(4099, 225, 239, 600, 30, 18, 0xFFFFFFFF),
    POPUP_TEXT_STYLE(4100, 225, 279, 600, 120, 14, 0xFFFFFFFF),
    POPUP_TEXT_STYLE(4101, 225, 440, 600, 24, 14, 0xFF1CECFE),
    StyleRow(4102, PROP_X, 225),
    StyleRow(4102, PROP_Y, 480),
    StyleRow(4102, PROP_WIDTH, 574),
    StyleRow(4102, PROP_HEIGHT, 20),
    StyleRow(4102, PROP_FILL_COLOUR, 0xFF1CECFE),
    StyleSetEnd(4102),
    StyleTableEnd(),
};

// Row 75 gets the kind RefreshBar looks for; of the others, those with a string get the text kind
// and the plain ones 0.
UINT32 ProgressRowKind(const NodeTemplate *Row) {
  return Row->LocalId == 75 ? PROGRESS_BAR_KIND : (Row->StringId != 0 ? 0x10030 : 0);
}

const PAGE_BUILD_RULES mProgressRules = {PAGE_RECORD_ROW, 0, ProgressRowKind, mProgressStyles};
TEMPLATE_PAGE mProgressPage = {};
/// The progress popup's persistent text set and percentage text id.
DialogTextSet mProgressSet = {};
// Starts at 0 so that the first store asks for a new id; the id is written back here and later
// percentages overwrite the same string.
UINT16 mPercentId = 0;
LayoutNode *mPageBefore = nullptr;
NodeBinding *mFocusBefore = nullptr;

// Looks at direct children of the root only, which is enough for rows 72 to 74. The pending mark
// is needed because the string id may stay the same while its text has changed.
VOID SetRow(UINT32 LocalId, UINT16 StringId) {
  for (LayoutNode *Child = gProgressPage != nullptr ? gProgressPage->FirstChild : nullptr;
       Child != nullptr; Child = Child->NextSibling) {
    NodeBinding *Binding = NodeGetBinding(Child);
    if (Child->LocalId == LocalId && Binding != nullptr && Binding->Data != nullptr) {
      static_cast<ROW_RECORD *>(Binding->Data)->StringId = StringId;
      Child->PendingUpdate = PENDING_TEXT;
    }
  }
}

// Marking draws nothing yet, so ProgressValue may be set after this call, as long as that happens
// before OnePass.
VOID RefreshBar(VOID) {
  for (LayoutNode *Child = gProgressPage != nullptr ? gProgressPage->FirstChild : nullptr;
       Child != nullptr; Child = Child->NextSibling) {
    if (NodeHasBinding(Child) && Child->Binding->Kind == PROGRESS_BAR_KIND) {
      Child->PendingUpdate = PENDING_FULL;
    }
  }
}

/// The title and message go under the progress box's own ids, 118 and 119.
VOID StoreTexts(const CHAR16 *Title, const CHAR16 *Message) {
  // PopupStoreText takes the id by address and may write it back, hence the local copies. Being
  // non-zero, they make it overwrite these strings instead of asking for new ids.
  UINT16 TitleId = STR_PROGRESS_BOX_TITLE;
  UINT16 MessageId = STR_PROGRESS_BOX_MESSAGE;
  mProgressSet.Words[DIALOG_TEXT_TITLE_WORD] = PopupStoreText(&TitleId, Title);
  mProgressSet.Words[DIALOG_TEXT_MESSAGE_WORD] = PopupStoreText(&MessageId, Message);
}

VOID ShowCursor(BOOLEAN Shown) {
  // The compositor's cursor and the pointer protocol's are switched independently, so either may
  // be missing.
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor != nullptr && Compositor->cursor != nullptr) {
    Compositor->cursor->SetVisible(Shown);
  }
  if (gPointerProtocol != nullptr) {
    gPointerProtocol->SetCursorVisibility(gPointerProtocol, Shown ? ORN_POINTER_CURSOR_SHOWN
                                                                  : ORN_POINTER_CURSOR_HIDDEN);
  }
}

VOID OnePass(VOID) {
  ShowPage(gProgressPage, nullptr);
  CApplication *App = CApplication::GetInstance();
  // The flag is put back afterwards so that a modal loop already running around the caller keeps
  // its own setting.
  UINT8 Saved = gModalOnePass;
  gModalOnePass = 1;
  App->RunModalLoop();
  gModalOnePass = Saved;
}

} // namespace

// For example, 7 gives "Progress: 7%" and 42 gives "Progress: 42%". Four calls with 100, starting
// from a dot count of 0, give "Progress: 99%" followed by no dot, one, two and three.
VOID FormatProgressText(OUT CHAR16 *Text, IN UINT8 Percent) {
  static const CHAR16 kLead[] = u"Progress: ";
  UINTN At = 0;
  for (; kLead[At] != 0; ++At) {
    Text[At] = kLead[At];
  }
  UINT8 Shown = Percent < 99 ? Percent : 99;
  if (Shown >= 10) {
    Text[At++] = (CHAR16)(u'0' + Shown / 10);
  }
  Text[At++] = (CHAR16)(u'0' + Shown % 10);
  Text[At++] = u'%';
  if (Percent >= 100) {
    // At is 13 after "99%", so three dots end at 16; the bound keeps one place for the terminator.
    for (UINT8 Dot = 0; Dot < ProgressDotCount && At + 1 < kProgressTextChars; ++Dot) {
      Text[At++] = u'.';
    }
    ProgressDotCount = (UINT8)((ProgressDotCount + 1) % 4);
  }
  Text[At] = 0;
}

VOID FreeProgressPage(VOID) {
  PopupFreePage(&mProgressPage);
  gProgressPage = nullptr;
}

VOID BuildProgressPage(VOID) {
  // Releasing first leaves gProgressPage null when the build fails, and the row and bar helpers
  // then do nothing.
  FreeProgressPage();
  if (!EFI_ERROR(BuildTemplatePage(mProgressRows, sizeof(mProgressRows) / sizeof(mProgressRows[0]),
                                   &mProgressRules, &mProgressPage))) {
    gProgressPage = mProgressPage.Root;
    // OnProgressUpdate refuses a root without this kind, so the texts would stay unfilled.
    gProgressPage->Binding->Kind = PROGRESS_ROOT_KIND;
  }
}

VOID OnProgressUpdate(IN const DialogTextSet *Set, IN UINT16 PercentTextId) {
  if (Set == nullptr || !NodeHasBinding(gProgressPage) ||
      gProgressPage->Binding->Kind != PROGRESS_ROOT_KIND) {
    return;
  }
  SetRow(72, Set->Words[DIALOG_TEXT_TITLE_WORD]);
  SetRow(73, Set->Words[DIALOG_TEXT_MESSAGE_WORD]);
  SetRow(74, PercentTextId);
}

EFI_STATUS ProgressBox(IN UINT8 Step, IN const CHAR16 *Title, IN const CHAR16 *Message,
                       IN const CHAR16 *Legend, IN UINT8 Percent, IN VOID **Handle,
                       IN VOID *Attribute) {
  (VOID) Legend;
  (VOID) Attribute;
  if (Step == 1) {
    mPageBefore = gShownPage;
    mFocusBefore = gShownPageBinding;
    RefreshBar();
    StoreTexts(Title, Message);
    // A null text stores an empty string: the percentage line stays blank until the first update,
    // though the bar already has its value.
    OnProgressUpdate(&mProgressSet, PopupStoreText(&mPercentId, nullptr));
    ProgressValue = Percent;
    ShowCursor(FALSE);
    OnePass();
  } else if (Step == 2) {
    RefreshBar();
    StoreTexts(Title, Message);
    // Handle is tested but not written. By this point the new title and message are stored, but no
    // pass has run to show them.
    if (Handle == nullptr) {
      return EFI_UNSUPPORTED;
    }
    ProgressValue = Percent;
    CHAR16 Text[kProgressTextChars];
    FormatProgressText(Text, Percent);
    OnProgressUpdate(&mProgressSet, PopupStoreText(&mPercentId, Text));
    OnePass();
  } else if (Step == 3) {
    ShowCursor(TRUE);
    PopupShowPrevious(mPageBefore, mFocusBefore);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrProgressHook(IN UINT8 Step, IN CHAR16 *Title, IN CHAR16 *Message,
                                      IN CHAR16 *Legend OPTIONAL, IN UINT8 Percent,
                                      IN OUT VOID **Handle, OUT MSGBOX_KEY *Key OPTIONAL) {
  if (gST == nullptr || gST->ConOut == nullptr) {
    return EFI_NOT_READY;
  }
  return ProgressBox(Step, Title, Message, Legend, Percent, Handle, Key);
}
