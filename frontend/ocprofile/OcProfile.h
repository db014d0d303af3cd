/** @file
  The O.C. Profile tool: a full-screen page, opened by another driver
  through the setup services (LaunchOcProfilePage), that saves the board's
  settings as an overclocking profile (".CMO") on a USB drive, loads one
  back, and writes a readable report of the current settings. The caller's
  profile callback makes and checks the profile's bytes; the tool supplies
  the page, the drive and file lists, the names, the transfer and the
  messages.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"
#include "platform/uefi/Protocol/OcProfile.h"
#include "platform/uefi/UefiSpec.h"

/// Node ids of the page: 702464 + (local id - 700416).
enum : UINT32 {
  OC_LOCAL_ROOT = 700416,
  OC_LOCAL_SMALL_LOGO = 700419,
  OC_LOCAL_DRIVE_LIST = 700431,
  OC_LOCAL_FILE_LIST = 700432,
  OC_NODE_BASE = 702464,
  OC_NODE_PATH_LINE = 702474,
  OC_NODE_DRIVE_LIST = 702479,
  OC_NODE_FILE_LIST = 702480,
};

/// A typed name's room: 20 characters and the terminator.
#define OC_NAME_CHARS 21
/// Characters of a report line, the terminator included: a longer line is cut.
#define OC_REPORT_LINE_CHARS 100
/// The largest profile file the tool reads.
#define OC_PROFILE_FILE_LIMIT (1024u * 1024u)

/// The page's root; NULL while it is not built.
extern LayoutNode *gOcProfilePage;

/**
  Opens the tool: refreshes the volume list; without a USB volume it says
  so and refuses. Otherwise builds the page anew, keeps Callback, shows the
  page over the current one and runs the application's modal loop until the
  user leaves the tool; the page that was current comes back.

  @param ProfileCallback  An OC_PROFILE_CALLBACK.

  @retval EFI_SUCCESS     The tool ran and was left.
  @retval EFI_LOAD_ERROR  No USB volume (the user was told).
  @retval EFI_OUT_OF_RESOURCES  The page could not be built.
**/
EFI_STATUS EFIAPI OcProfileLaunch(IN VOID *ProfileCallback);

/**
  Whether a typed name may become a file name in the current folder: not
  empty, and without "\", "/", ":" or "..", which would leave the folder or
  name another volume.
**/
BOOLEAN OcProfileNameAllowed(IN const CHAR16 *Name);

/**
  Path + Name + Suffix into Out, never past OutChars characters.

  @retval TRUE   Out holds the whole name.
  @retval FALSE  It would not fit (Out is emptied) or an argument is NULL.
**/
BOOLEAN OcProfileJoinName(OUT CHAR16 *Out, IN UINTN OutChars, IN const CHAR16 *Path,
                          IN const CHAR16 *Name, IN const CHAR16 *Suffix);

/**
  The message a load answer shows: the front end's string id of "BIOS
  settings loaded successfully!" (0), of the damaged (-1), other-platform
  (-2) and other-CPU-family (-3) failures, and of the plain failure for any
  other answer.
**/
UINT16 OcProfileLoadMessageId(IN INTN Answer);

/**
  One report line, "Prompt [Value]", cut to OC_REPORT_LINE_CHARS - 1 characters.

  @param Line  OC_REPORT_LINE_CHARS characters.
**/
VOID OcProfileFormatLine(OUT CHAR16 *Line, IN const CHAR16 *Prompt, IN const CHAR16 *Value);

/**
  The report of Count lines: the byte-order mark, "[yyyy/mm/dd hh:mm:ss]",
  CR LF, then each line followed by CR LF; no terminator.

  @param Report  Receives the pool buffer (the caller frees it).
  @param Size    Receives its size in bytes (twice its characters).

  @retval EFI_SUCCESS            Built.
  @retval EFI_INVALID_PARAMETER  Count is 0 or an argument is NULL.
  @retval EFI_OUT_OF_RESOURCES   No memory; nothing is returned.
**/
EFI_STATUS OcProfileBuildReport(IN const EFI_TIME *Time, IN CHAR16 *const *Lines, IN UINTN Count,
                                OUT CHAR16 **Report, OUT UINTN *Size);

/**
  The settings report: one line per listed question of every page but the
  flagged and left-out forms, in the page table's order, then the report
  built from them when there is at least one line.

  @param Report     Receives the report (NULL without lines); the caller frees it.
  @param Size       Receives its size in bytes.
  @param Lines      Receives the lines; free them with OcProfileFreeLines.
  @param LineCount  Receives their count.

  @retval EFI_SUCCESS           Built (no lines: nothing to write).
  @retval EFI_OUT_OF_RESOURCES  No memory; nothing is returned.
**/
EFI_STATUS WriteSettingsReport(OUT CHAR16 **Report, OUT UINTN *Size, OUT CHAR16 ***Lines,
                               OUT UINTN *LineCount);

/// Frees Count lines and their array; *Lines becomes NULL.
VOID OcProfileFreeLines(IN OUT CHAR16 ***Lines, IN UINTN Count);

/**
  Writes Bytes whole as the file Name (a volume path): an older file of the
  name is deleted first, so nothing of it stays.

  @retval EFI_SUCCESS       Written and closed.
  @retval EFI_NOT_STARTED   The file could not be created (a read-only drive).
  @retval EFI_DEVICE_ERROR  Not all bytes were written; the part written stays.
**/
EFI_STATUS OcProfileWriteFile(IN const CHAR16 *Name, IN const VOID *Bytes, IN UINTN Size);

/**
  Points the current folder at the first USB volume, builds the page and
  fills its texts: the path line, the model, version and date lines, and the
  file list.

  @retval EFI_SUCCESS           gOcProfilePage is the new page.
  @retval EFI_OUT_OF_RESOURCES  No pool for the path.
  @return The page builder's failure; gOcProfilePage is NULL then.
**/
EFI_STATUS FillOcProfileHeader(VOID);

/**
  Builds the page from its template into gOcProfilePage (the small logo left
  out when the board's feature byte says so), the lists bound to their handlers.

  @retval EFI_SUCCESS  gOcProfilePage is the new page.
  @return The page builder's failure; gOcProfilePage is NULL then.
**/
EFI_STATUS BuildOcProfileDialog(VOID);

/// The file list of the current folder (".cmo" and ".CMO" files, folders) and the path line.
VOID FillOcProfileFileList(VOID);
/// Asks whether to leave; yes ends the tool's modal run, no keeps it open.
VOID OcProfileExit(VOID);
/// TRUE while the tool's modal run is on: setup's hot keys but F12 wait for it.
BOOLEAN OcProfileRunning(VOID);
/// Releases the page, its lists and the path (setup's end).
VOID OcProfileRelease(VOID);

/// The drive list: -1 fills it with the USB paths, -2 asks to leave, a row
/// makes that drive's root the current folder.
VOID OnOcProfileDrive(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);
/// The folder list: -1 fills it, -2 asks to leave, ".." goes up, a folder is
/// entered (one too deep is refused with a message), a file is loaded.
VOID OnOcProfileFile(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);
/// The page's keys: Esc asks to leave, F2 saves a profile, Ctrl+F2 the report.
VOID OnOcProfileKey(IN NodeBinding *Binding, IN VOID *Data);
/// The Exit button asks to leave.
VOID OnOcProfileExitButton(IN NodeBinding *Binding, IN VOID *Data);
