/** @file
  The option list of an engine selection control as the front end keeps it
  in the control's binding: the option string ids and values the engine
  lists, and the package list their strings live in.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Uefi.h"

/// One option: its text and the value it stores.
struct OPTION_ITEM {
  UINT16 StringId;
  UINT64 Value;
};

/// One pool block: the head, then Count items; a single free releases it.
struct OPTION_LIST {
  UINT16 Count;
  OPTION_ITEM *Items; ///< right after the head; NULL for none
  EFI_HII_HANDLE PackageList;
};

/**
  Sets Binding->Options to a new option list of its engine control. The
  caller frees an existing list first.

  @retval EFI_SUCCESS            Binding->Options holds the list (maybe of no items).
  @retval EFI_INVALID_PARAMETER  No binding or no engine control.
  @retval EFI_OUT_OF_RESOURCES   No pool; Binding->Options is NULL.
**/
EFI_STATUS BuildOptionList(NodeBinding *Binding);

/**
  Frees the binding's option list and builds it again, so that it follows
  options the forms have changed since.

  @return BuildOptionList's status.
**/
EFI_STATUS RebuildOptionList(NodeBinding *Binding);
