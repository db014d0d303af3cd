/** @file
  The variable policy protocol of EDK2-based firmware (EDKII_VARIABLE_POLICY_PROTOCOL):
  rules the variable services enforce on every SetVariable, whoever calls it.

  A policy names one variable (or, with '#' in its name, a family of them, each
  '#' one hexadecimal digit; with no name, every variable of its namespace) and
  says which sizes and attributes a write may have and when the variable is
  locked:

  - no lock: only the size and attribute rules apply;
  - lock now: nothing may create, change or delete it from the moment the
    policy is registered;
  - lock on create: it may be created; once it exists it cannot be changed or
    deleted;
  - lock on variable state: it is locked while another variable (the state
    variable) exists, is one byte long and holds a given value.

  Policies apply from their registration on. The firmware locks the interface
  itself at the end of the DXE phase (EndOfDxe, at the latest at
  ReadyToBoot): after that no policy can be added and enforcement can no
  longer be switched off. So a driver registers its policies at its entry and
  arms a lock-on-state policy later by writing the state variable.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

inline EFI_GUID gEdkiiVariablePolicyProtocolGuid = {
    0x81D1675C, 0x86F6, 0x48DF, {0xBD, 0x95, 0x9A, 0x6E, 0x4F, 0x09, 0x25, 0xC3}};

/// The PI event group the platform signals at the end of the DXE phase.
inline EFI_GUID gEfiEndOfDxeEventGroupGuid = {
    0x02CE967A, 0xDD7E, 0x4FFC, {0x9E, 0xE7, 0x81, 0x0C, 0xF0, 0x47, 0x08, 0x80}};

/// The revision of the five operations below.
#define EDKII_VARIABLE_POLICY_PROTOCOL_REVISION 0x0000000000010000ULL

#define VARIABLE_POLICY_ENTRY_REVISION 0x00010000u

#define VARIABLE_POLICY_NO_MIN_SIZE 0u
#define VARIABLE_POLICY_NO_MAX_SIZE 0xFFFFFFFFu
#define VARIABLE_POLICY_NO_MUST_ATTR 0u
#define VARIABLE_POLICY_NO_CANT_ATTR 0u

#define VARIABLE_POLICY_TYPE_NO_LOCK 0
#define VARIABLE_POLICY_TYPE_LOCK_NOW 1
#define VARIABLE_POLICY_TYPE_LOCK_ON_CREATE 2
#define VARIABLE_POLICY_TYPE_LOCK_ON_VAR_STATE 3

#pragma pack(push, 1)
/**
  One policy. Size counts the whole entry: this header, then the lock
  policy (only for lock-on-variable-state: a VARIABLE_LOCK_ON_VAR_STATE_POLICY
  with its name), then, from OffsetToName, the variable's CHAR16 name with its
  terminator (none when OffsetToName equals Size).
**/
typedef struct {
  UINT32 Version; ///< VARIABLE_POLICY_ENTRY_REVISION
  UINT16 Size;
  UINT16 OffsetToName;
  EFI_GUID Namespace;
  UINT32 MinSize;
  UINT32 MaxSize;
  UINT32 AttributesMustHave;
  UINT32 AttributesCantHave;
  UINT8 LockPolicyType;
  UINT8 Padding[3];
} VARIABLE_POLICY_ENTRY;

/// The lock policy of lock-on-variable-state; the state variable's CHAR16 name
/// with its terminator follows.
typedef struct {
  EFI_GUID Namespace;
  UINT8 Value;
  UINT8 Reserved;
} VARIABLE_LOCK_ON_VAR_STATE_POLICY;
#pragma pack(pop)

static_assert(sizeof(VARIABLE_POLICY_ENTRY) == 44, "the policy entry header is 44 bytes");
static_assert(sizeof(VARIABLE_LOCK_ON_VAR_STATE_POLICY) == 18, "the state lock is 18 bytes");

/**
  Switches enforcement off for the rest of the boot.

  @retval EFI_SUCCESS          Enforcement is off.
  @retval EFI_ALREADY_STARTED  It was off already.
  @retval EFI_WRITE_PROTECTED  The interface is locked.
**/
typedef EFI_STATUS(EFIAPI *DISABLE_VARIABLE_POLICY)(VOID);

/**
  @retval EFI_SUCCESS            *State is TRUE while policies are enforced.
  @retval EFI_INVALID_PARAMETER  State is NULL.
**/
typedef EFI_STATUS(EFIAPI *IS_VARIABLE_POLICY_ENABLED)(OUT BOOLEAN *State);

/**
  Adds a policy; it applies at once.

  @retval EFI_SUCCESS            Registered.
  @retval EFI_INVALID_PARAMETER  NULL, or an entry that is not well formed.
  @retval EFI_ALREADY_STARTED    A policy for the same name and namespace exists.
  @retval EFI_WRITE_PROTECTED    The interface is locked.
  @retval EFI_OUT_OF_RESOURCES   No room for it.
**/
typedef EFI_STATUS(EFIAPI *REGISTER_VARIABLE_POLICY)(IN const VARIABLE_POLICY_ENTRY *PolicyEntry);

/**
  Copies every registered entry, one after the other, into Policy.

  @retval EFI_SUCCESS            *Size bytes were copied.
  @retval EFI_BUFFER_TOO_SMALL   *Size is the size needed.
  @retval EFI_INVALID_PARAMETER  Size is NULL, or Policy is NULL with a non-zero *Size.
**/
typedef EFI_STATUS(EFIAPI *DUMP_VARIABLE_POLICY)(OUT UINT8 *Policy OPTIONAL, IN OUT UINT32 *Size);

/**
  Locks the interface: no more policies, no disabling.

  @retval EFI_SUCCESS          Locked.
  @retval EFI_WRITE_PROTECTED  It was locked already.
**/
typedef EFI_STATUS(EFIAPI *LOCK_VARIABLE_POLICY)(VOID);

typedef struct {
  UINT64 Revision;
  DISABLE_VARIABLE_POLICY DisableVariablePolicy;
  IS_VARIABLE_POLICY_ENABLED IsVariablePolicyEnabled;
  REGISTER_VARIABLE_POLICY RegisterVariablePolicy;
  DUMP_VARIABLE_POLICY DumpVariablePolicy;
  LOCK_VARIABLE_POLICY LockVariablePolicy;
} EDKII_VARIABLE_POLICY_PROTOCOL;
