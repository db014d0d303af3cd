// Property lists built in code, laid out as the page builder lays them out:
// one record per property with its value bytes right behind it. The list is
// the test's; controls only read it.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "gui/controls/Control.h"

namespace guitest {

class PropertyList {
public:
  /// A property of Length value bytes copied from Bytes.
  PropertyList &Bytes(UINT32 Id, const void *Value, UINT16 Length) {
    auto Block = std::make_unique<UINT8[]>(sizeof(PROPERTY_RECORD) + Length);
    auto *Record = reinterpret_cast<PROPERTY_RECORD *>(Block.get());
    Record->Id = Id;
    Record->Length = Length;
    Record->Next = nullptr;
    std::memcpy(Block.get() + sizeof(PROPERTY_RECORD), Value, Length);
    if (!Blocks.empty()) {
      reinterpret_cast<PROPERTY_RECORD *>(Blocks.back().get())->Next = Record;
    }
    Blocks.push_back(std::move(Block));
    return *this;
  }
  /// A 4-byte value (integers and colours).
  PropertyList &U32(UINT32 Id, UINT32 Value) { return Bytes(Id, &Value, 4); }
  /// A 2-byte value (image ids).
  PropertyList &U16(UINT32 Id, UINT16 Value) { return Bytes(Id, &Value, 2); }
  /// A one-byte flag.
  PropertyList &Flag(UINT32 Id, UINT8 Value = 1) { return Bytes(Id, &Value, 1); }
  /// A 16-byte GUID.
  PropertyList &Guid(UINT32 Id, const EFI_GUID &Value) { return Bytes(Id, &Value, 16); }

  const PROPERTY_RECORD *Head() const {
    return Blocks.empty() ? nullptr : reinterpret_cast<const PROPERTY_RECORD *>(Blocks[0].get());
  }

private:
  std::vector<std::unique_ptr<UINT8[]>> Blocks;
};

} // namespace guitest
