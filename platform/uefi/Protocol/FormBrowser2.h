/** @file
  Form Browser 2 protocol: shows the forms of HII package lists and lets the
  drivers behind them read and change the browser's pending (not yet
  submitted) question values. Members in the specification's order.
**/
#pragma once

#include "platform/uefi/HiiIfr.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/UefiSpec.h"

typedef struct EFI_FORM_BROWSER2_PROTOCOL EFI_FORM_BROWSER2_PROTOCOL;

/// The part of the screen the browser may use; all zero means the whole screen.
typedef struct {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
} EFI_SCREEN_DESCRIPTOR;

struct EFI_FORM_BROWSER2_PROTOCOL {
  /// Shows FormId of the form set FormSetGuid (NULL: the first form set) of
  /// the HandleCount package lists until the user leaves it.
  EFI_STATUS(EFIAPI *SendForm)
  (IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN EFI_HII_HANDLE *Handle, IN UINTN HandleCount,
   IN EFI_GUID *FormSetGuid OPTIONAL, IN EFI_FORM_ID FormId OPTIONAL,
   IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions OPTIONAL,
   OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest OPTIONAL);
  /// RetrieveData TRUE: the browser's pending configuration of the storage
  /// (VariableGuid, VariableName; NULL: the current one) is copied into
  /// ResultsData. FALSE: ResultsData is applied to the pending values.
  /// *ResultsDataSize is in bytes.
  /// @retval EFI_BUFFER_TOO_SMALL  Retrieve only; *ResultsDataSize is the size needed.
  /// @retval EFI_NOT_FOUND         No such storage in the forms being shown.
  EFI_STATUS(EFIAPI *BrowserCallback)
  (IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN OUT UINTN *ResultsDataSize,
   IN OUT EFI_STRING ResultsData, IN BOOLEAN RetrieveData, IN CONST EFI_GUID *VariableGuid OPTIONAL,
   IN CONST CHAR16 *VariableName OPTIONAL);
};

inline EFI_GUID gEfiFormBrowser2ProtocolGuid = {
    0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};
