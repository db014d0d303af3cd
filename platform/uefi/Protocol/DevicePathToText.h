/** @file
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL: the text form of device paths and of
  single device path nodes. Members in the specification's order.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/**
  The text of one device path node.

  @param DisplayOnly     TRUE for the shorter display form.
  @param AllowShortcuts  TRUE to allow the shortcut forms of some nodes.

  @return New pool text the caller frees, or NULL when DeviceNode is NULL or
          no memory is left.
**/
typedef CHAR16 *(EFIAPI *EFI_DEVICE_PATH_TO_TEXT_NODE)(
    IN CONST EFI_DEVICE_PATH_PROTOCOL *DeviceNode, IN BOOLEAN DisplayOnly,
    IN BOOLEAN AllowShortcuts);

/**
  The text of a whole device path, nodes separated by '/', instances by ','.

  @return New pool text the caller frees, or NULL when DevicePath is NULL or
          no memory is left.
**/
typedef CHAR16 *(EFIAPI *EFI_DEVICE_PATH_TO_TEXT_PATH)(
    IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN BOOLEAN DisplayOnly,
    IN BOOLEAN AllowShortcuts);

typedef struct {
  EFI_DEVICE_PATH_TO_TEXT_NODE ConvertDeviceNodeToText;
  EFI_DEVICE_PATH_TO_TEXT_PATH ConvertDevicePathToText;
} EFI_DEVICE_PATH_TO_TEXT_PROTOCOL;

inline EFI_GUID gEfiDevicePathToTextProtocolGuid = {
    0x8B843E20, 0x8132, 0x4852, {0x90, 0xCC, 0x55, 0x1A, 0x4E, 0x4A, 0x7F, 0x1C}};
