/** @file
  The flash update utility's core: it finds the flash driver an update image
  carries, has the board's running flash service check the image, and, once
  the user said yes, starts the image's own driver, lets it check and flash
  the image with progress, and resets the board. The capsule road at a flash
  update boot runs the same steps without a question.

  Nothing of an image runs before the running service accepted it and the
  caller asked: CheckFlashImage only looks, ValidateFlashImage asks the
  running service, and FlashImage is the first step that loads the image's
  driver. A failed FlashImage unloads that driver and puts the running
  instances back.

  The pages that show all this are not part of the core; it reaches them
  through one services record (FLASH_UI_SERVICES) the driver entry fills.
**/
#pragma once

#include "platform/uefi/Protocol/FlashUpdate.h"
#include "platform/uefi/UefiSpec.h"

/// The title and text ids of the utility's messages (the front end's strings).
#define FLASH_STR_UPDATE_SUCCESS 555
#define FLASH_STR_REALLY_UPDATE 556
#define FLASH_STR_NOT_UEFI_BIOS 557
#define FLASH_STR_TITLE 591
#define FLASH_STR_EMPTY_TITLE 592

/// Buttons of a message box.
#define FLASH_BOX_OK 1
#define FLASH_BOX_YES_NO 2

/// Bounds of the texts read from a FLASH_UPDATE_INFO record (characters).
#define FLASH_INFO_TEXT_MAX 63
#define FLASH_REASON_MAX 255

/// What the image's information says, copied out of the service's record.
typedef struct {
  CHAR8 Model[FLASH_INFO_TEXT_MAX + 1];
  CHAR8 Version1[FLASH_INFO_TEXT_MAX + 1];
  CHAR8 Version2[FLASH_INFO_TEXT_MAX + 1];
  CHAR8 Date[FLASH_INFO_TEXT_MAX + 1];
} FLASH_BIOS_INFO;

/// An update image after its checks: where its firmware and its flash driver lie.
typedef struct {
  const UINT8 *Image; ///< the firmware image (after any capsule wrapper)
  UINTN Length;       ///< bytes of the firmware image
  const VOID *Driver; ///< the flash driver's image (the PE32 section's data)
  UINTN DriverSize;   ///< its size
  VOID *DriverHolder; ///< pool buffer Driver lies in when it was decompressed; NULL otherwise
} FLASH_CANDIDATE;

/// One message box: title and text by the front end's string id, with the
/// English text beside it; an id of 0 means the text is given only as text.
typedef struct {
  UINT16 TitleId;
  const CHAR16 *Title;
  UINT16 TextId;
  const CHAR16 *Text;
  UINT8 Buttons; ///< FLASH_BOX_OK or FLASH_BOX_YES_NO
} FLASH_MESSAGE;

/// What the core needs of the pages that show it; a NULL member is done without.
typedef struct {
  /// Shows a message box and waits for it; answers 0 for the first button
  /// (Ok, Yes) and 1 for anything else.
  UINTN (*MessageBox)(const FLASH_MESSAGE *Message);
  /// One pass of the modal loop, so that the screen follows.
  VOID (*ModalPass)(VOID);
  /// Shows the flash page again.
  VOID (*ShowFlashPage)(VOID);
  /// The status line says "Processing...", the help panel goes, the bar shows.
  VOID (*ShowProcessing)(VOID);
  /// The progress bar's value: the counter's steps done out of its start value.
  VOID (*SetProgress)(UINT32 Done, UINT32 Total);
  /// The chosen image's model, version and date on the page.
  VOID (*ShowImageInfo)(const FLASH_BIOS_INFO *Info);
  /// After the last yes: the path line names the image by its own information.
  VOID (*ShowFlashName)(const FLASH_BIOS_INFO *Info);
} FLASH_UI_SERVICES;

/**
  Hands the core the pages' record; it is copied. The driver entry calls it once.

  @param Services  The record, or NULL to forget it.
**/
VOID FlashSetUiServices(IN const FLASH_UI_SERVICES *Services OPTIONAL);

/**
  Checks an update image: unwraps a capsule wrapper whose size field equals
  Length and finds the flash driver's file and its PE32 section. Changes
  nothing and runs nothing.

  @param[out] Candidate  Filled on success; the caller ends it with FlashReleaseCandidate.

  @retval EFI_SUCCESS            The image carries a flash driver.
  @retval EFI_INVALID_PARAMETER  A NULL pointer or an empty image.
  @retval EFI_VOLUME_CORRUPTED   A wrapper whose image offset lies past its end.
  @return The image search's status (EFI_NOT_FOUND, EFI_VOLUME_CORRUPTED ...).
**/
EFI_STATUS CheckFlashImage(IN const VOID *Image, IN UINTN Length, OUT FLASH_CANDIDATE *Candidate);

/// Frees what CheckFlashImage kept for a candidate; the record is cleared.
VOID FlashReleaseCandidate(IN OUT FLASH_CANDIDATE *Candidate);

/**
  Asks a flash service whether the image suits this board: stores the option
  word and calls its validation operation.

  @param Protocol  The service to ask.

  @retval EFI_SUCCESS            The service accepted the image.
  @retval EFI_UNSUPPORTED        The service refused the image.
  @retval EFI_INVALID_PARAMETER  No service or no image.
**/
EFI_STATUS ValidateFlashImage(IN const VOID *Image, IN FLASH_UPDATE_PROTOCOL *Protocol);

/**
  The image's model, version and date as the service read them, each text
  bounded and terminated.

  @retval EFI_SUCCESS            Info is filled (texts the service leaves out are empty).
  @retval EFI_INVALID_PARAMETER  No service, no record or no Info.
**/
EFI_STATUS FillFlashBiosInfo(IN FLASH_UPDATE_PROTOCOL *Protocol, OUT FLASH_BIOS_INFO *Info);

/**
  Flashes a checked image: removes the running flash services, loads and
  starts the image's driver, has that instance validate the image, locks the
  console input and calls the flash operation with OnFlashProgressTick. On
  any failure the image's driver is unloaded, the running services are put
  back, the input is unlocked and Message holds the reason.

  @param Message      At least MessageChars characters; the reason of a failure.
                      NULL when the caller shows no reason.
  @param MessageChars Characters of Message (0 with a NULL Message).

  @retval EFI_SUCCESS      The flash was written.
  @retval EFI_NOT_FOUND    The image's driver installed no flash service.
  @retval EFI_UNSUPPORTED  The image's service refused the image or failed to flash it.
  @return LoadImage's or StartImage's failure when the driver did not start.
  @return The failure of taking a running service off its handle
          (EFI_ACCESS_DENIED when it is held open): the image's driver never
          started and every running service is back.
**/
EFI_STATUS FlashImage(IN const FLASH_CANDIDATE *Candidate, OUT CHAR16 *Message,
                      IN UINTN MessageChars);

/// The flash service's progress callback: moves the bar to the steps done.
VOID EFIAPI OnFlashProgressTick(VOID);

/**
  The file and download roads after the image was read: checks it, asks the
  running service, shows what it read and asks the user; on yes flashes it
  and resets the board. Failures are reported in message boxes.

  @retval EFI_SUCCESS      The user said no (the image's code never ran).
  @retval EFI_NOT_FOUND    The image carries no flash driver ("not a UEFI BIOS!").
  @retval EFI_UNSUPPORTED  No running service, or it refused ("not a proper BIOS!").
  @return FlashImage's failure ("BIOS update failed!").
  Does not return after a successful flash.
**/
EFI_STATUS ZoFlashImageBuffer(IN const VOID *Image, IN UINTN Length);

/**
  ZoFlashImageBuffer for an image the network road downloaded: the question
  leads with "Download successfully!" before the image's information, and
  the page's file lines stay as they are.

  @retval EFI_SUCCESS      The user said no (the image's code never ran).
  @retval EFI_NOT_FOUND    The image carries no flash driver ("not a UEFI BIOS!").
  @retval EFI_UNSUPPORTED  No running service, or it refused ("not a proper BIOS!").
  @return FlashImage's failure ("BIOS update failed!").
  Does not return after a successful flash.
**/
EFI_STATUS ZoFlashDownloadedImage(IN const VOID *Image, IN UINTN Length);

/**
  Finds the update capsule the firmware handed over in the HOB list: the
  outer capsule (GUID from the "FwUpdCapGuid" variable, else the built-in
  one) is skipped, then the firmware image wrapper must follow with a size
  not larger than what is left.

  @retval EFI_SUCCESS    *Image and *Length are set.
  @retval EFI_NOT_FOUND  No HOB list or no matching capsule; the outputs are unchanged.
**/
EFI_STATUS FindFwUpdateCapsule(OUT VOID **Image, OUT UINTN *Length);

/**
  The flash update boot's road: at boot mode 0x12 flashes the capsule handed
  over, without a question, and resets; reports "Update failed!" otherwise.

  @retval EFI_SUCCESS      Not a flash update boot: nothing ran.
  @retval EFI_NOT_FOUND    No capsule.
  @return The failing step's status. Does not return after a successful flash.
**/
EFI_STATUS ZoFlashFromCapsule(VOID);

/**
  The boot mode of the HOB list's hand-off table.

  @return The mode; BOOT_WITH_FULL_CONFIGURATION without a HOB list.
**/
UINT32 FlashBootMode(VOID);

/**
  After a successful flash: arms a 5-second reset, locks the input, shows
  the success message and resets; should ResetSystem return, writes 0x55 to
  the POST-code port forever. Does not return.
**/
VOID FlashResetSequence(VOID);
