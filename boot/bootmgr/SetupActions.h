/** @file
  Special setup actions: controls of the platform's forms that start an
  action of the boot manager instead of editing a setting (boot an override
  item, run an exit-page command, open a legacy device group, show a disk's
  security state, list or repair a driver's health, launch a firmware-volume
  file or file paths), and the deletion of boot and driver options from
  setup.

  A control is special when its condition tests a question of a varstore
  that the setup data's GUID table lists; the GUID_INFO record says what to
  do and the value the condition compares with is the action's parameter.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/Uefi.h"

/// GUID_INFO flag bits.
#define SPECIAL_FLAG_BY_KIND 0x01u
#define SPECIAL_FLAG_BOOT_FV_FILE 0x02u
#define SPECIAL_FLAG_BOOT_FILE_PATHS 0x04u

/// Kinds of GUID_INFO records with SPECIAL_FLAG_BY_KIND.
#define SPECIAL_KIND_BOOT_OVERRIDE 1
#define SPECIAL_KIND_COMMAND 2
#define SPECIAL_KIND_QUESTION_CALLBACK 3
#define SPECIAL_KIND_LEGACY_GROUP 7
#define SPECIAL_KIND_HDD_SECURITY 8
#define SPECIAL_KIND_DRIVER_HEALTH_LIST 16
#define SPECIAL_KIND_DRIVER_HEALTH_ITEM 17

/// The parameter of a control whose condition compares with nothing.
#define SPECIAL_NO_PARAMETER 0xFFFE

/// Variable-cache indexes of the boot manager's counts.
#define VARIDX_BOOT_OPTION_COUNT 11
#define VARIDX_BOOT_ITEM_COUNT 12
#define VARIDX_LEGACY_GROUP_DEVICES 15
#define VARIDX_DRIVER_OPTION_COUNT 22

/// An exit-page command's handler (the front end's); its result is ignored.
typedef EFI_STATUS(EFIAPI *SETUP_COMMAND_HANDLER)(VOID);

/// One row of the exit-page command table; SETUP_COMMAND_END ends the table.
typedef struct {
  UINT64 Command; ///< compared in its low byte
  SETUP_COMMAND_HANDLER Handler;
} SETUP_COMMAND;

static_assert(sizeof(SETUP_COMMAND) == 16, "a command row is 16 bytes");

#define SETUP_COMMAND_END 0xFF
/// Rows walked at most.
#define SETUP_COMMAND_MAX_ROWS 255

/**
  The exit-page command table. Its handlers belong to the front end, which
  lies above the boot manager, so the front end hands the table over here
  (as the driver entry hands over the hook table); NULL until then, and a
  command then does nothing.
**/
extern const SETUP_COMMAND *gCommandTable;

/**
  Carries out the action of a special control.

  @param Control  The control (its condition names the parameter and the record).

  @return TRUE when a boot or a command was carried out (also a boot override
          while booting is blocked, and a save-and-exit that ran in place of a
          boot): the caller refreshes or leaves the page. FALSE for every other
          action, a control without parameter or record, and a file boot that
          did not start.
**/
BOOLEAN SpecialRunAction(IN CONST CONTROL_INFO *Control);

/// Characters of one file path of a special record, terminator included.
#define SPECIAL_PATH_CHARS 40

/**
  The next of a special record's '|'-separated file paths, from *At on. A
  path that does not fit Path, or that runs into the end of the record's
  text without a terminator, is skipped whole (a cut path could name another
  file); empty paths are skipped too.

  @param[in]     Record  The special record.
  @param[in,out] At      Where the walk is in its text (0 at first).
  @param[out]    Path    The path, terminated.

  @return TRUE when Path holds one; FALSE at the end of the list.
**/
BOOLEAN SpecialNextFilePath(IN CONST GUID_INFO *Record, IN OUT UINTN *At,
                            OUT CHAR16 Path[SPECIAL_PATH_CHARS]);

/**
  Runs the handler of the exit-page command numbered Command (its low byte)
  in gCommandTable; an unknown number, or no table, runs nothing.

  @param[in] Command  The command number.
**/
VOID SpecialRunCommand(IN UINT16 Command);

/**
  The actions of a special record that neither boot nor run a command:
  notify the owning driver (kind 3), make a legacy group current (7), read
  a disk's security state into the cache (8), list a driver's health (16)
  or run a driver-health item (17).

  @param[in] Control    The special control.
  @param[in] Record     Its special record.
  @param[in] Parameter  The item its condition compares with.

  @return TRUE when Record's kind is one of these (and its action ran).
**/
BOOLEAN SpecialRunSideAction(IN CONST CONTROL_INFO *Control, IN CONST GUID_INFO *Record,
                             IN UINT16 Parameter);

/**
  Deletes a UEFI boot option from setup: the option leaves the option list,
  its number leaves the cached BootOrder image and the counts in cache
  indexes 11 and 12 follow. Its Boot#### variable stays until a save writes
  the new order (BootSettleDeletedOptions), so "exit without saving" keeps
  the option. A success message box follows.

  @retval EFI_SUCCESS     Deleted, or nothing to delete (no such option, or a
                          legacy option, which is never deleted).
  @retval EFI_OUT_OF_RESOURCES  No memory for the new order image; nothing changed.
  @return The post-manager lookup's failure (nothing changed), or the
          failure of the item-count write into cache index 12.
**/
EFI_STATUS BootDeleteOption(IN UINT16 OptionNumber);

/**
  The same for a driver option: the driver list, the cached DriverOrder
  image and the count in cache index 22; the Driver#### variable goes with
  the next save.

  @retval EFI_SUCCESS     Deleted, or nothing to delete.
  @retval EFI_OUT_OF_RESOURCES  No memory for the new order image; nothing changed.
  @return The post-manager lookup's failure (nothing changed), or the count
          write's failure.
**/
EFI_STATUS BootDeleteDriverOption(IN UINT16 OptionNumber);

/**
  Settles the options deleted in setup since the last save or discard. After
  a save (Saved TRUE) the Boot#### and Driver#### variables of those the
  stored BootOrder and DriverOrder no longer list are deleted, so that the
  next POST does not find them again as options; after a discard they stay.
  Either way the deletions are forgotten.

  @param[in] Saved  TRUE after a save, FALSE after a discard.
**/
VOID BootSettleDeletedOptions(IN BOOLEAN Saved);
