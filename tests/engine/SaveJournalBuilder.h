// Save journals laid out byte by byte, as the engine's save leaves one in
// the variable store (engine/vars/SaveJournal.h), with the faults a damaged or
// forged one can carry. Independent of the engine's own encoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uefi/UefiBaseType.h"

namespace save_journal_test {

using Bytes = std::vector<uint8_t>;

/// One record: vendor GUID, u32 attributes, u32 data size, u16 name length
/// (CHAR16 with the terminator), the name, the data.
struct JournalRecord {
  std::u16string Name;
  EFI_GUID Guid;
  uint32_t Attributes;
  Bytes Data;
  // Faults the record can carry.
  int NameLengthDelta = 0;   // added to the name length field
  int64_t DataSizeDelta = 0; // added to the data size field
  bool Unterminated = false; // the last CHAR16 is not 0
};

inline void PutLe(Bytes &B, uint64_t Value, size_t Width) {
  for (size_t I = 0; I < Width; I++) {
    B.push_back((uint8_t)(Value >> (8 * I)));
  }
}

inline Bytes RecordBytes(const JournalRecord &R) {
  Bytes B(reinterpret_cast<const uint8_t *>(&R.Guid),
          reinterpret_cast<const uint8_t *>(&R.Guid) + sizeof(EFI_GUID));
  PutLe(B, R.Attributes, 4);
  PutLe(B, (uint32_t)((int64_t)R.Data.size() + R.DataSizeDelta), 4);
  PutLe(B, (uint16_t)(R.Name.size() + 1 + R.NameLengthDelta), 2);
  for (char16_t C : R.Name) {
    PutLe(B, C, 2);
  }
  PutLe(B, R.Unterminated ? u'x' : 0, 2);
  B.insert(B.end(), R.Data.begin(), R.Data.end());
  return B;
}

inline uint32_t Crc32(const uint8_t *Data, size_t Size) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (size_t At = 0; At < Size; At++) {
    Crc ^= Data[At];
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
  }
  return ~Crc;
}

/// Header: "ORNJ", CRC-32 of everything after it, u16 version 1, u16 count,
/// u32 total size, u32 reserved 0; then the records.
inline Bytes Journal(const std::vector<JournalRecord> &Records, int CountDelta = 0) {
  Bytes Body;
  for (const JournalRecord &R : Records) {
    Bytes One = RecordBytes(R);
    Body.insert(Body.end(), One.begin(), One.end());
  }
  Bytes After;
  PutLe(After, 1, 2);
  PutLe(After, Records.size() + CountDelta, 2);
  PutLe(After, 20 + Body.size(), 4);
  PutLe(After, 0, 4);
  After.insert(After.end(), Body.begin(), Body.end());
  Bytes J = {'O', 'R', 'N', 'J'};
  PutLe(J, Crc32(After.data(), After.size()), 4);
  J.insert(J.end(), After.begin(), After.end());
  return J;
}

/// The checksum made right again after a change behind it.
inline Bytes Resealed(Bytes J) {
  uint32_t Crc = Crc32(J.data() + 8, J.size() - 8);
  std::memcpy(J.data() + 4, &Crc, 4);
  return J;
}

} // namespace save_journal_test
