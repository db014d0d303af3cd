/** @file
  What the variable cache's and the varstores' sources share.
**/
#pragma once

#include "engine/vars/VariableCache.h"
#include "platform/ByteReader.h"

/// Entries of a cache array that are valid for the current variable table.
UINTN VarCacheArrayCount(const VAR_CACHE_ENTRY *Array);

/// The record's attributes, 0 replaced by NV+BS+RT in the record.
UINT32 VarGetAttributes(VARIABLE_INFO *Info);

/// The option of List with Number; NULL when none.
BOOT_OPTION *VarFindOrderOption(BOOT_OPTION *List, UINTN Count, UINT16 Number);

inline VOID WriteU16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = (UINT8)(Value & 0xFF);
  Bytes[1] = (UINT8)(Value >> 8);
}
