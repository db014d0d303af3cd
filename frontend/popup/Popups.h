/** @file
  The modal popups every page shares: list selection, the message box (on
  the dialog page), the progress popup and a one-line edit box. Each shows
  its page, runs the application's modal loop until one of its handlers
  ends it, and shows the page that was current before again. While setup
  runs, three post-manager operations are these popups.
**/
#pragma once

#include "frontend/dialog/DialogPage.h"
#include "frontend/nodes/PageBuilder.h"
#include "platform/uefi/Protocol/PostManager.h"

/// 1 while a popup's modal run is on; its close handlers end the run only then.
extern UINT8 ModalPopupFlag;
/// The message box's answer: 0 the first button, 1 anything else.
extern UINT32 MessageBoxResult;
/// The list popup's outcome.
extern UINT16 ListPopupChosenIndex;
extern UINT8 ListPopupChosen;
/// The progress bar's value cell (a percentage) and the dots after 100 %.
extern UINT32 ProgressValue;
extern UINT8 ProgressDotCount;

/// What RunListPopup shows (40 bytes, the text menu's layout).
typedef struct {
  UINT16 TitleId; ///< 0xFFFF: no title
  UINT16 Count;
  UINT32 Reserved1;
  LIST_MENU_ITEM *Items; ///< copies, the visible items first
  UINT16 HelpId;         ///< 0xFFFF: none
  UINT16 Reserved2[3];
  VOID *HandleRecord; ///< 64 bytes: the strings' package-list handle first
  UINT16 HiddenCount; ///< hidden items at the end of Items
  UINT16 Reserved3[3];
} LIST_POPUP_REQUEST;

static_assert(sizeof(LIST_POPUP_REQUEST) == 40, "a list request is 40 bytes");

/// The message box types.
enum : UINT8 { MESSAGE_BOX_OK = 1, MESSAGE_BOX_OK_CANCEL = 2, MESSAGE_BOX_YES_NO = 3 };

/// The list popup's rows' local ids the bridge and the tests name.
enum : UINT32 {
  LIST_POPUP_ROW_ROOT = 17,
  LIST_POPUP_ROW_TITLE = 20,
  LIST_POPUP_ROW_LIST = 21,
  LIST_POPUP_ROW_OK = 22,
  LIST_POPUP_ROW_CANCEL = 23,
  LIST_POPUP_ROW_HELP = 27,
};

/// The list popup's root binding kind (SetListPopupTexts checks it).
#define LIST_POPUP_ROOT_KIND 0x10160
/// The list popup's list: its items are the running popup's.
#define LIST_POPUP_LIST_KIND 0x1001E
/// The progress page's root binding kind and its bar's.
#define PROGRESS_ROOT_KIND 0x10120
#define PROGRESS_BAR_KIND 0x10121

/**
  Shows Request's visible items (strings of PackageList) and waits for one
  to be activated. Without a visible item the dialog page says "No Valid
  File Available in the Selected File System" instead (no modal run).

  @return The activated item's index among the visible ones; 0 when none
          (ListPopupChosen tells the two apart).
**/
UINT16 RunListPopup(IN EFI_HII_HANDLE PackageList, IN LIST_POPUP_REQUEST *Request);

/**
  The post-manager's ShowMenu while setup runs: Items (Count rows, strings of
  PackageList; NULL: the driver's own) are listed without the rows of
  attribute 2 or 3 or string 1 (those get attribute 2 in the caller's
  array). *Selection receives the chosen row's index in the caller's array
  (the first row with the chosen string).

  @retval EFI_SUCCESS            A row was chosen.
  @retval EFI_UNSUPPORTED        The popup was closed without a choice.
  @retval EFI_INVALID_PARAMETER  Items or Selection is NULL.
  @retval EFI_OUT_OF_RESOURCES   A copy could not be had; nothing was shown.
**/
EFI_STATUS EFIAPI GuiListPopup(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId,
                               IN UINT16 HelpId, IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                               IN OUT UINT16 *Selection);

/// (Re)builds the list popup page into gListPopupPage.
VOID BuildListPopup(VOID);
/// Releases the list popup page; gListPopupPage becomes NULL.
VOID FreeListPopup(VOID);
/// Forgets the last run's items (setup's end).
VOID ListPopupReleaseItems(VOID);
/**
  Gives the list node (local id 21) of Node's subtree a copy of Binding of
  kind 0x10002, remembered for later runs. NULL only walks.
**/
VOID BindListPopup(IN LayoutNode *Node, IN const NodeBinding *Binding OPTIONAL);
/// The list popup's title and help ids into nodes 20 and 27 (only on the list popup's root).
VOID SetListPopupTexts(IN UINT16 TitleId, IN UINT16 HelpId);
/**
  The visible items of the running list popup: their string ids and their package list.

  @return The count (0 while no popup lists anything).
**/
UINT16 ListPopupItems(OUT const UINT16 **Ids, OUT EFI_HII_HANDLE *PackageList);
/**
  The running list popup's items as the list box's option list (edit kind
  202, at most 255 options), each text a copy of its own.

  @return The descriptor the list will own; NULL while nothing is listed or without pool.
**/
VOID *ListPopupOptionList(VOID);
/// The list box's choice: Row becomes the chosen index, and with Chosen the popup has a choice.
VOID ListPopupTakeChoice(IN INT32 Row, IN BOOLEAN Chosen);
/// TRUE while a popup's modal run is on.
BOOLEAN PopupModalRunning(VOID);
/// A one-button message box by string ids. @return Its answer.
UINTN MessageBoxOkByIds(IN UINT16 TitleId, IN UINT16 MessageId);
/// Shows the page that is current again, FocusBinding (a control's context) focused.
VOID PopupShowCurrentPage(IN VOID *FocusBinding);
VOID OnListPopupOk(IN NodeBinding *Binding, IN VOID *Data);
VOID OnListPopupCancel(IN NodeBinding *Binding, IN VOID *Data);

/**
  Asks Set's question on the dialog page and waits for the answer.

  @param Type  MESSAGE_BOX_OK: one "Ok"; MESSAGE_BOX_YES_NO: "Yes" and "No";
               any other: "Ok" and "Cancel".

  @return 0 when the first button ended the run, 1 otherwise.
**/
UINT8 MessageBox(IN const DialogTextSet *Set, IN UINT8 Type);

/**
  The message box over texts: the texts are stored under the persistent
  ids of each entry's own text set (in every language), then MessageBox.
  The answer goes to *Answer when it is not NULL.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS MessageBoxById(IN UINT16 TitleId, IN const CHAR16 *Message, IN UINT8 Type,
                          OUT UINT8 *Answer OPTIONAL);
EFI_STATUS MessageBoxByIds(IN UINT16 TitleId, IN UINT16 MessageId, IN UINT8 Type,
                           OUT UINT8 *Answer OPTIONAL);
/// The post-manager's ShowMessageBox while setup runs.
EFI_STATUS EFIAPI MessageBoxText(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT8 Type,
                                 OUT UINT8 *Answer OPTIONAL);

/**
  The progress popup: Step 1 opens it, 2 updates it, 3 closes it; any other
  step does nothing. Legend and Attribute are not used.

  @retval EFI_SUCCESS      Done.
  @retval EFI_UNSUPPORTED  Step 2 with a NULL Handle.
**/
EFI_STATUS ProgressBox(IN UINT8 Step, IN const CHAR16 *Title, IN const CHAR16 *Message,
                       IN const CHAR16 *Legend, IN UINT8 Percent, IN VOID **Handle,
                       IN VOID *Attribute);
/**
  The post-manager's ShowProgressBox while setup runs: one loop pass per call.

  @retval EFI_NOT_READY  The system table has no console output.
  @return ProgressBox's status.
**/
EFI_STATUS EFIAPI PostMgrProgressHook(IN UINT8 Step, IN CHAR16 *Title, IN CHAR16 *Message,
                                      IN CHAR16 *Legend OPTIONAL, IN UINT8 Percent,
                                      IN OUT VOID **Handle, OUT MSGBOX_KEY *Key OPTIONAL);
/**
  The percentage text: "Progress: ", the digits (99 at most), "%", and after
  100 % the next count of dots (0, 1, 2, 3, 0 ...).

  @param Text  At least 18 characters.
**/
VOID FormatProgressText(OUT CHAR16 *Text, IN UINT8 Percent);
/// Builds the progress page into gProgressPage; FreeProgressPage releases it.
VOID BuildProgressPage(VOID);
VOID FreeProgressPage(VOID);
/// The progress texts into nodes 72, 73 and 74 (only on the progress root).
VOID OnProgressUpdate(IN const DialogTextSet *Set, IN UINT16 PercentTextId);

/**
  A one-line text entry: Buffer holds the initial text and receives the
  committed one (Size characters at most; the buffer holds Size + 1). The
  title and prompt are strings of PackageList (NULL: the popup's own 503 and
  504). A cancelled entry leaves Buffer as it was.
**/
VOID EditBoxPopup(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId, IN UINT16 PromptId,
                  IN OUT CHAR16 *Buffer, IN UINTN Size);
/// Frees the edit box page of the last call.
VOID FreeEditBoxPopup(VOID);
/// The edit box's target: the caller's buffer and its size in characters.
CHAR16 *EditBoxTarget(OUT UINTN *Size);
VOID OnEditBoxOk(IN NodeBinding *Binding, IN VOID *Data);
VOID OnEditBoxCancel(IN NodeBinding *Binding, IN VOID *Data);

/**
  Stores Text (NULL: an empty text) in every language of the driver's
  package list under *Id; 0 asks for a new id, which is written back so
  that later calls reuse it.

  @return *Id after the store (0 when no id could be had).
**/
UINT16 PopupStoreText(IN OUT UINT16 *Id, IN const CHAR16 *Text OPTIONAL);

/// Releases a popup's or the dialog's page; the page switch forgets it when it was shown.
VOID PopupFreePage(IN TEMPLATE_PAGE *Page);

/// Shows the page that was current before a popup, with its focus.
VOID PopupShowPrevious(LayoutNode *Page, NodeBinding *Focus);
