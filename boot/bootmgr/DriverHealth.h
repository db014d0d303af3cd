/** @file
  Driver health: the drivers that implement the Driver Health protocol, the
  health of each controller they manage, the actions on one item (repair,
  messages, configuration form, reconnect, reboot), and one repair chance for
  the driver of a boot device whose image would not load.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/Protocol/DriverHealth.h"
#include "platform/uefi/Uefi.h"

/// One controller (child NULL) or child of the current driver with its health.
typedef struct DRIVER_HEALTH_NODE {
  EFI_HANDLE Controller;
  EFI_HANDLE Child;
  UINT32 Status; ///< EFI_DRIVER_HEALTH_STATUS
  UINT32 Reserved;
  struct DRIVER_HEALTH_NODE *Next;
} DRIVER_HEALTH_NODE;

static_assert(sizeof(DRIVER_HEALTH_NODE) == 32, "a health node is 32 bytes");

extern DRIVER_HEALTH_NODE *gDrvHealthNodes;
extern EFI_HANDLE gDrvHealthDriver;
extern EFI_DRIVER_HEALTH_PROTOCOL *gDrvHealth;

/// DrvHealthCtrlCnt's vendor GUID.
#define ORN_DRV_HEALTH_COUNT_GUID                                                                  \
  {                                                                                                \
    0x58279C2D, 0xFB19, 0x466E, {                                                                  \
      0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25                                               \
    }                                                                                              \
  }
inline EFI_GUID gOrnDrvHealthCountGuid = ORN_DRV_HEALTH_COUNT_GUID;

/// Messages read from one message list at most.
#define DRV_HEALTH_MAX_MESSAGES 16

/**
  The display text of the n-th handle with the Driver Health protocol: its
  name, five blanks and the status text of its overall health.

  @return New pool text; the name alone when the health query fails; NULL
          when there is no n-th driver or no memory.
**/
CHAR16 *DrvHealthGetDriverText(UINT32 Index);

/**
  Makes the n-th driver the current one and lists every controller and child
  for which its health query succeeds.

  @return Nodes added.
**/
UINT16 DrvHealthCollect(UINT32 Index);

/**
  Frees the node list, collects the n-th driver's nodes and publishes their
  count in DrvHealthCtrlCnt.

  @return The variable write's status.
**/
EFI_STATUS DrvHealthBuildList(UINT32 Index);

/**
  The display text of one node: the controller's name, five blanks and the
  status text. The node's status is refreshed by the query.

  @return New pool text; NULL when the query fails or no memory.
**/
CHAR16 *DrvHealthGetControllerText(DRIVER_HEALTH_NODE *Node);

/**
  Appends a node at the list's tail.

  @return The node; NULL when out of memory.
**/
DRIVER_HEALTH_NODE *DrvHealthAddNode(EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Status);

/// Frees every node of the list.
VOID DrvHealthFreeNodes(VOID);

/**
  Acts on the item-th node by its status: show the driver's messages, repair,
  open the driver's configuration page through the control, reconnect or
  reboot after the user agrees. An item past the list's end does nothing.

  @param Control  The driver health control that runs the item; its target
                  page becomes the driver's form page for a configuration.
**/
VOID DrvHealthRunItem(CONTROL_INFO *Control, UINT32 Item);

/// Shows up to 16 messages of a list ended by a NULL HII handle in one message box.
VOID DrvHealthShowMessages(EFI_DRIVER_HEALTH_HII_MESSAGE *Messages);

/**
  TRUE when a driver with the Driver Health protocol relates to the device
  through the open-protocol records of its handle.

  @param Driver  Out (optional): the driver's handle.
**/
BOOLEAN DrvHealthIsManaged(EFI_HANDLE Device, EFI_HANDLE *Driver);

/**
  One repair chance for the device of a boot path whose image would not load.

  @retval EFI_SUCCESS      The device's driver calls it healthy after a repair.
  @retval EFI_UNSUPPORTED  No driver manages the device, the repair failed or
                           the device stays unhealthy.
  @return The failure of LocateDevicePath, of the health query or of the
          Form Browser 2 locate.
**/
EFI_STATUS DrvHealthCheckBootDevice(EFI_DEVICE_PATH_PROTOCOL *DevicePath);
