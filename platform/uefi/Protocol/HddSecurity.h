/** @file
  ORN_HDD_SECURITY_PROTOCOL: the firmware's disk security driver publishes
  one interface per disk with the ATA security feature set, on the disk's
  handle, next to ORN_HDD_SECURITY_INIT_GUID. The driver turns each call into
  the ATA SECURITY command of the same name: a password travels as the
  33-byte ASCII form below, of which the drive takes the first 32 bytes
  (words 1-16 of the command's data block).

  The setup driver passes a password buffer for the length of one call only;
  the security driver keeps no pointer to it.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct ORN_HDD_SECURITY_PROTOCOL ORN_HDD_SECURITY_PROTOCOL;

/// The ASCII password: up to 32 characters, zero-filled, and a zero byte.
#define HDD_PASSWORD_SIZE 33
/// The bytes of it the drive compares.
#define HDD_ATA_PASSWORD_SIZE 32

#define HDD_PASSWORD_USER 0
#define HDD_PASSWORD_MASTER 1

// Security status (IDENTIFY DEVICE word 128).
#define HDD_STATUS_SUPPORTED 0x0001
#define HDD_STATUS_ENABLED 0x0002
#define HDD_STATUS_LOCKED 0x0004
#define HDD_STATUS_FROZEN 0x0008
#define HDD_STATUS_COUNT_EXPIRED 0x0010

// Password flags.
#define HDD_FLAG_MASTER_SET 0x00010000u
#define HDD_FLAG_USER_SET 0x00020000u

// Bus kinds.
#define HDD_BUS_CONTROLLER 1 ///< behind a controller with EFI_DISK_INFO_PROTOCOL
#define HDD_BUS_MODEL_ONLY 2 ///< named by its model alone

// IDENTIFY DEVICE words the setup driver reads.
#define ATA_IDENTIFY_MODEL_WORD 27
#define ATA_IDENTIFY_MODEL_WORDS 20
#define ATA_IDENTIFY_SECURITY_WORD 128

/// @retval EFI_SUCCESS       *Status holds the security status bits.
/// @retval EFI_DEVICE_ERROR  The drive did not answer.
typedef EFI_STATUS(EFIAPI *ORN_HDD_GET_STATUS)(IN ORN_HDD_SECURITY_PROTOCOL *This,
                                               OUT UINT16 *Status);
/// SECURITY SET PASSWORD. @retval EFI_ACCESS_DENIED  The drive aborted it.
typedef EFI_STATUS(EFIAPI *ORN_HDD_SET_PASSWORD)(IN ORN_HDD_SECURITY_PROTOCOL *This, IN UINT16 Type,
                                                 IN const UINT8 *Password, IN UINT16 Revision);
/// SECURITY UNLOCK, DISABLE PASSWORD, ERASE UNIT.
/// @retval EFI_ACCESS_DENIED  The drive aborted it (wrong password, wrong state).
typedef EFI_STATUS(EFIAPI *ORN_HDD_PASSWORD_COMMAND)(IN ORN_HDD_SECURITY_PROTOCOL *This,
                                                     IN UINT16 Type, IN const UINT8 *Password);
/// SECURITY FREEZE LOCK. @retval EFI_ACCESS_DENIED  The drive aborted it.
typedef EFI_STATUS(EFIAPI *ORN_HDD_FREEZE_LOCK)(IN ORN_HDD_SECURITY_PROTOCOL *This);
/// @retval EFI_SUCCESS  *Flags holds HDD_FLAG_*.
typedef EFI_STATUS(EFIAPI *ORN_HDD_GET_FLAGS)(IN ORN_HDD_SECURITY_PROTOCOL *This,
                                              OUT UINT32 *Flags);

struct ORN_HDD_SECURITY_PROTOCOL {
  ORN_HDD_GET_STATUS GetSecurityStatus;
  ORN_HDD_SET_PASSWORD SetPassword;
  ORN_HDD_PASSWORD_COMMAND Unlock;
  ORN_HDD_PASSWORD_COMMAND DisablePassword;
  ORN_HDD_FREEZE_LOCK FreezeLock;
  ORN_HDD_PASSWORD_COMMAND EraseUnit; ///< not used by the setup driver
  ORN_HDD_GET_FLAGS GetPasswordFlags;
  UINT32 BusKind;
  UINT16 Identify[256]; ///< the disk's IDENTIFY DEVICE data
  /// Filled by the setup driver: the addresses of its disk count (UINT16)
  /// and its disk list (HDD_DISK_ENTRY records, which hold no passwords).
  VOID *DiskCount;
  VOID *DiskList;
};

inline EFI_GUID gOrnHddSecurityProtocolGuid = {
    0xF4F63529, 0x281E, 0x4040, {0xA3, 0x13, 0xC1, 0xD6, 0x76, 0x63, 0x84, 0xBE}};
/// A NULL interface the security driver installs on each disk it serves.
inline EFI_GUID gOrnHddSecurityInitGuid = {
    0xAD77AE29, 0x4C20, 0x4FDD, {0x85, 0x04, 0x81, 0x76, 0x61, 0x9B, 0x67, 0x6A}};
