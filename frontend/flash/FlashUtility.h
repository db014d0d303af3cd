/** @file
  The flash update utility's pages: the full-screen page on which the user
  picks a ".CAP" image on any file-system volume, sees what the running
  firmware and the chosen image are, confirms and watches the flash, and the
  small update-method page in front of it when the board offers the
  internet road.

  The pages only read the file and ask; checking the image, running its
  flash driver and resetting belong to the flash core above the front end,
  which the pages reach through FLASH_PAGE_SERVICES and which reaches the
  pages through the FLASH_PAGE_* operations below (the driver entry wires
  both).
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"
#include "platform/uefi/UefiSpec.h"

/// What the pages need of the flash core; a NULL member leaves its step out.
typedef struct {
  /// The checks, questions, flash and reset of an image read into memory.
  EFI_STATUS (*FlashImageBuffer)(const VOID *Image, UINTN Length);
  /// The flash update boot's capsule road (nothing at other boot modes).
  EFI_STATUS (*FlashFromCapsule)(VOID);
  /// The boot mode of the HOB list's hand-off table.
  UINT32 (*BootMode)(VOID);
  /// The running flash service's board model, bounded and terminated in
  /// Size bytes; FALSE when there is no flash service.
  BOOLEAN (*RunningModel)(CHAR8 *Model, UINTN Size);
} FLASH_PAGE_SERVICES;

/// Node ids of the flash page: 702464 + (local id - 700416).
enum : UINT32 {
  FLASH_LOCAL_ROOT = 700416,
  FLASH_LOCAL_SMALL_LOGO = 700418,
  FLASH_LOCAL_INTERNET_HOLDER = 700429,
  FLASH_LOCAL_INTERNET_BUTTON = 700430,
  FLASH_LOCAL_INTERNET_SEPARATOR = 700431,
  FLASH_LOCAL_DRIVE_LIST = 700437,
  FLASH_LOCAL_FILE_LIST = 700438,
  FLASH_LOCAL_EXIT_BUTTON = 700452,
  FLASH_NODE_BASE = 702464,
  FLASH_NODE_PATH_LINE = 702474,
  FLASH_NODE_INTERNET_BUTTON = 702478,
  FLASH_NODE_INFO_PANEL = 702487,
  FLASH_NODE_HELP_PANEL = 702493,
  FLASH_NODE_STATUS_LINE = 702497,
  FLASH_NODE_PROGRESS = 702498,
  /// The update-method page: 702501 + (local id - 700453).
  METHOD_LOCAL_ROOT = 700453,
  METHOD_LOCAL_DIVIDER = 700462,
  METHOD_LOCAL_INTERNET = 700463,
  METHOD_NODE_BASE = 702501,
};

/// Bytes of "SIBoardItemControl" and the two the utility reads.
#define FLASH_ITEM_CONTROL_SIZE 29
#define FLASH_ITEM_NO_SMALL_LOGO 9
#define FLASH_ITEM_INTERNET 24

/// The path buffer's room: 349 characters and the terminator.
#define FLASH_PATH_CHARS 350

/// The largest image file the utility reads.
#define FLASH_IMAGE_LIMIT (64u * 1024u * 1024u)

/// The update-method selection.
enum : UINT8 { FLASH_METHOD_NONE = 0, FLASH_METHOD_STORAGE = 1, FLASH_METHOD_INTERNET = 2 };

/// The flash page's root and the update-method page's root; NULL while not built.
extern LayoutNode *gFlashPage;
extern LayoutNode *gUpdateMethodPage;

/**
  Hands the pages the flash core's services; the record is copied.

  @param Services  The record, or NULL to forget it.
**/
VOID FlashPageSetServices(IN const FLASH_PAGE_SERVICES *Services OPTIONAL);

/**
  Opens the utility: the volume list, the board's feature bytes, the path
  "fs0:\", the flash page with the running firmware's lines and the file
  list, shown over the page that was current (remembered for the way out);
  then the capsule road at a flash update boot, the update-method page when
  the board offers it, and EnterZoUpdate written 0. It does not wait: the
  application's loop drives the page.

  @return The status of the write of EnterZoUpdate.
**/
EFI_STATUS FlashUtilityOpen(VOID);

/**
  Writes EnterZoUpdate (non-volatile, boot-service access; a stored request
  keeps its attributes when they include those).

  @param Value  1 opens the utility at the next setup entry, 0 consumes the request.

  @return SetVariable's status.
**/
EFI_STATUS FlashWriteEnterZoUpdate(IN UINT8 Value);

/**
  Moves the current folder: ".." goes up one level, a folder name goes into
  it. Path always ends with a backslash and never holds more than 349
  characters; a move that would pass them changes nothing.

  @param Path  FLASH_PATH_CHARS characters, a volume path ("fs0:\a\").
  @param Name  The chosen directory entry.

  @retval TRUE   Path moved.
  @retval FALSE  Path is unchanged (the limit, a ".." at the root, or no name).
**/
BOOLEAN FlashPathEnter(IN OUT CHAR16 *Path, IN const CHAR16 *Name);

/**
  One line of the file list: "%02d/%02d/%d %02d:%02d" of the time, then
  "<DIR>" and the name for a directory, or the size and the name for a file.

  @param Line   Receives the line.
  @param Chars  Line's room in characters.
**/
VOID FlashFormatListLine(OUT CHAR16 *Line, IN UINTN Chars, IN const EFI_TIME *Time,
                         IN BOOLEAN IsDirectory, IN UINT64 Size, IN const CHAR16 *Name);

/**
  The path line after the last yes: "File Path: ", the current folder and the
  name the image's own information gives ("<model>-VELK-<v1><v2>.CAP").

  @param Line   Receives the line.
  @param Chars  Line's room in characters.
**/
VOID FlashFormatTargetLine(OUT CHAR16 *Line, IN UINTN Chars, IN const CHAR16 *Path,
                           IN const CHAR8 *Model, IN const CHAR8 *Version1,
                           IN const CHAR8 *Version2);

/**
  Reads a chosen image file whole into a new pool buffer. A file over
  FLASH_IMAGE_LIMIT is refused before anything is allocated for it; the file
  is closed on every path.

  @param FullPath  The file's volume path ("fs0:\a\X570.CAP").
  @param Image     Receives the buffer (the caller frees it); NULL on failure.
  @param Length    Receives the bytes read.

  @retval EFI_SUCCESS     *Image holds the whole file.
  @retval EFI_LOAD_ERROR  The file did not open (nothing was shown), or it is
                          over the limit, empty or not read whole ("Reading
                          failed!" was shown).
**/
EFI_STATUS FlashReadImageFile(IN const CHAR16 *FullPath, OUT VOID **Image, OUT UINT64 *Length);

/**
  Builds the flash page from its template (rows trimmed by the feature
  bytes; no lists without a volume) into gFlashPage.

  @retval EFI_SUCCESS  gFlashPage is the new root.
  @return The page builder's failure; gFlashPage is NULL then.
**/
EFI_STATUS BuildZoFlashPage(VOID);

/**
  Builds the update-method page into gUpdateMethodPage.

  @retval EFI_SUCCESS  gUpdateMethodPage is the new root.
  @return The page builder's failure; gUpdateMethodPage is NULL then.
**/
EFI_STATUS BuildUpdateMethodPage(VOID);

/// The running firmware's model (from the flash service), version and date lines.
VOID FillCurrentBiosInfo(VOID);

/// The file list of the current folder, and the path line; nothing changes when it cannot be read.
VOID FillFlashFileList(VOID);

/**
  The file list's lines of a folder: one per directory (".." included) and
  per file holding one of Filters, as FlashFormatListLine makes them.

  @param Count  Receives the number of lines.

  @return The lines (free them with FlashFreeLines); NULL when the folder
          cannot be read or no memory.
**/
CHAR16 **FlashListLines(IN const CHAR16 *Path, IN const CHAR16 *const *Filters,
                        IN UINTN FilterCount, OUT UINT32 *Count);

/**
  What every drive and file list's handler does first: the fill event (-1)
  hands the list Lines, the leave event (-2) runs Leave.

  @return The chosen row; -1 for the fill, the leave, any other negative row
          or no event.
**/
INT32 FlashListEventRow(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event, IN CHAR16 **Lines,
                        IN UINT32 Count, IN VOID (*Leave)(VOID));

/// Frees Count lines and their array; *Lines becomes NULL and *Count 0.
VOID FlashFreeLines(IN OUT CHAR16 ***Lines, IN OUT UINT32 *Count);

/// The progress bar: Mode 2 hides it, any other shows it.
VOID ShowFlashProgress(IN UINT8 Mode);

/// "Processing..." in the status line, the help panel gone, the bar shown, one modal pass.
VOID ShowFlashProcessing(VOID);

/// "Do you want to leave ZO Flash 3?": yes restores the page the utility opened over.
VOID ZoFlashExitConfirm(VOID);

/// Releases both pages and the path (setup's end).
VOID FlashUtilityRelease(VOID);

// ---- the operations the flash core calls (FLASH_UI_SERVICES) --------------------

/**
  A message box of the flash core: titles and texts by id where it has one.

  @return 0 for the first button (Ok, Yes), 1 for anything else.
**/
UINTN FlashPageMessageBox(IN UINT16 TitleId, IN const CHAR16 *Title, IN UINT16 TextId,
                          IN const CHAR16 *Text, IN BOOLEAN YesNo);
/// One pass of the modal loop, so that the screen follows.
VOID FlashPageModalPass(VOID);
/// Shows the flash page again (focus as the page keeps it).
VOID FlashPageShow(VOID);
/// The progress bar's value: Done steps out of Total.
VOID FlashPageSetProgress(IN UINT32 Done, IN UINT32 Total);
/// The chosen image's model, version and date lines.
VOID FlashPageShowImageInfo(IN const CHAR8 *Model, IN const CHAR8 *Version1,
                            IN const CHAR8 *Version2, IN const CHAR8 *Date);
/// The path line names the image by its own information.
VOID FlashPageShowFlashName(IN const CHAR8 *Model, IN const CHAR8 *Version1,
                            IN const CHAR8 *Version2);

// ---- row, button and page handlers -------------------------------------------------

/// The drive list: -1 fills it with the volume titles, -2 asks to leave, n opens volume n.
VOID OnFlashDriveChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);
/// The file list: -1 fills it, -2 asks to leave, n enters a folder or takes the file road.
VOID OnFlashFileChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);
/// The Exit button: asks whether to leave.
VOID OnFlashExit(IN NodeBinding *Binding, IN VOID *Data);
/// The page root: Esc (and only Esc) asks whether to leave.
VOID OnFlashEsc(IN NodeBinding *Binding, IN VOID *Data);
/// Storage: a first press selects, a second shows the flash page with the drive list focused.
VOID OnUpdateMethodStorage(IN NodeBinding *Binding, IN VOID *Data);
/// Internet: a first press selects, a second opens the network road (SelectUpdateServer).
VOID OnUpdateMethodInternet(IN NodeBinding *Binding, IN VOID *Data);
/// Next: proceeds as the second press of the selected button; nothing without one.
VOID OnUpdateMethodNext(IN NodeBinding *Binding, IN VOID *Data);
// The internet button's handler, SelectUpdateServer, is the network pages' (NetPages.h).
