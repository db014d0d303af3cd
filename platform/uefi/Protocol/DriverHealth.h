/** @file
  Driver Health protocol: a driver reports the health of the controllers it
  manages and repairs them on request.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/UefiSpec.h"

/* A caller asks GetHealthStatus for a controller's state, acts on it, for example through Repair,
   and asks again, because a repair can leave a further step such as a reconnect or reboot. */
typedef struct _EFI_DRIVER_HEALTH_PROTOCOL EFI_DRIVER_HEALTH_PROTOCOL;

typedef enum {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired
} EFI_DRIVER_HEALTH_STATUS;

/* GetHealthStatus returns these as an array without a count; an entry whose HiiHandle is NULL ends
   it. */
typedef struct {
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
} EFI_DRIVER_HEALTH_HII_MESSAGE;

/* Progress is Value out of Limit, so 25 and 100 mean a quarter done. A Limit of 0 means the
   progress is unknown, so check it before dividing. */
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(IN UINTN Value, IN UINTN Limit);

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_GET_HEALTH_STATUS)(
    IN EFI_DRIVER_HEALTH_PROTOCOL *This, IN EFI_HANDLE ControllerHandle OPTIONAL,
    IN EFI_HANDLE ChildHandle OPTIONAL, OUT EFI_DRIVER_HEALTH_STATUS *HealthStatus,
    OUT EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList OPTIONAL,
    OUT EFI_HII_HANDLE *FormHiiHandle OPTIONAL);

typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR)(
    IN EFI_DRIVER_HEALTH_PROTOCOL *This, IN EFI_HANDLE ControllerHandle,
    IN EFI_HANDLE ChildHandle OPTIONAL, IN EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify OPTIONAL);

struct _EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR Repair;
};

inline EFI_GUID gEfiDriverHealthProtocolGuid = {
    0x2A534210, 0x9280, 0x41D8, {0xAE, 0x79, 0xCA, 0xDA, 0x01, 0xA2, 0xB1, 0x27}};
