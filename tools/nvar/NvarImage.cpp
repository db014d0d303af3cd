// Laying out NVAR records, their chains and the GUID slots of a store image.
#include "tools/nvar/NvarImage.h"

#include <cstring>

namespace nvar {

namespace {

// Collects variables, updates and raw blocks as a list of items, and Build turns that list into
// one store image. Build first gives each distinct GUID that goes in a slot its slot number, then
// writes the items in the order they were added, and finally copies the records to the front of an
// image filled with 0xFF and the GUIDs to its end. The handle from AddVariable ties later updates
// to their chain. Build is const and works on local tables, so it can be called again after more
// items are added.
constexpr size_t kHeaderSize = 10;
constexpr size_t kGuidSize = 16;
// All 24 bits set mark the end of a chain, so a real link must stay below this value.
constexpr uint32_t kNoNext = 0xFFFFFF;
constexpr uint8_t kFlagValid = 0x80;
constexpr uint8_t kFlagExtHeader = 0x10;
constexpr uint8_t kFlagDataOnly = 0x08;
constexpr uint8_t kFlagGuidInline = 0x04;
constexpr uint8_t kFlagAsciiName = 0x02;
// Extended header: {flags, checksum byte, u16 size}.
constexpr size_t kExtHeaderSize = 4;
constexpr uint8_t kExtFlagChecksum = 0x01;

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

void PutU16(std::vector<uint8_t> &Out, size_t At, uint32_t Value) {
  Out[At] = (uint8_t)(Value & 0xFF);
  Out[At + 1] = (uint8_t)((Value >> 8) & 0xFF);
}

// The low byte goes first: 0x012345 is stored as 45 23 01.
void PutU24(std::vector<uint8_t> &Out, size_t At, uint32_t Value) {
  PutU16(Out, At, Value & 0xFFFF);
  Out[At + 2] = (uint8_t)((Value >> 16) & 0xFF);
}

} // namespace

// The handle is an index into Variables, which only grows, so it stays valid. Adding the same name
// and GUID twice starts a second, separate chain.
size_t NvarImageBuilder::AddVariable(const std::u16string &Name, const EFI_GUID &Guid,
                                     std::vector<uint8_t> Data, const RecordOptions &Options) {
  Variables.push_back({Name, Guid});
  Item Start;
  Start.Variable = Variables.size() - 1;
  Start.Start = true;
  Start.Options = Options;
  Start.Bytes = std::move(Data);
  Items.push_back(std::move(Start));
  return Variables.size() - 1;
}

void NvarImageBuilder::AddUpdate(size_t Variable, std::vector<uint8_t> Data,
                                 const RecordOptions &Options) {
  if (Variable >= Variables.size()) {
    throw BuildError(0, "update of a variable that was not added");
  }
  Item Update;
  Update.Variable = Variable;
  Update.Options = Options;
  Update.Bytes = std::move(Data);
  Items.push_back(std::move(Update));
}

// A raw block belongs to no chain, but its length counts in a link that spans it.
void NvarImageBuilder::AddRaw(std::vector<uint8_t> Bytes) {
  Item Raw;
  Raw.Raw = true;
  Raw.Bytes = std::move(Bytes);
  Items.push_back(std::move(Raw));
}

size_t NvarImageBuilder::FindVariable(const std::u16string &Name, const EFI_GUID &Guid) const {
  // Going backwards finds the newest of several equal entries; the test before the decrement ends
  // the loop at 0 without wrapping and copes with an empty list.
  for (size_t I = Variables.size(); I-- > 0;) {
    if (Variables[I].Name == Name && SameGuid(Variables[I].Guid, Guid)) {
      return I;
    }
  }
  throw BuildError(0, "no variable of that name and GUID was added before");
}

std::vector<uint8_t> NvarImageBuilder::Build(std::vector<size_t> *RecordOffsets) const {
  // GUID slots, in order of first use.
  std::vector<EFI_GUID> Slots;
  std::vector<uint8_t> SlotOf(Variables.size(), 0);
  // Variables with equal GUIDs share a slot, and an inline GUID takes none. The limit of 256 slots
  // lets the index fit the single byte written into the record.
  for (const Item &I : Items) {
    if (I.Raw || !I.Start || !I.Options.GuidInSlot) {
      continue;
    }
    const EFI_GUID &Guid = Variables[I.Variable].Guid;
    size_t Slot = 0;
    while (Slot < Slots.size() && !SameGuid(Slots[Slot], Guid)) {
      Slot++;
    }
    if (Slot == Slots.size()) {
      if (Slots.size() == 256) {
        throw BuildError(0, "more than 256 GUID slots");
      }
      Slots.push_back(Guid);
    }
    SlotOf[I.Variable] = (uint8_t)Slot;
  }

  std::vector<uint8_t> Records;
  std::vector<size_t> Offsets;
  std::vector<size_t> LastRecordOf(Variables.size(), SIZE_MAX);
  for (const Item &I : Items) {
    // Recorded before the raw check, so RecordOffsets has one entry per item, raw blocks included.
    Offsets.push_back(Records.size());
    if (I.Raw) {
      Records.insert(Records.end(), I.Bytes.begin(), I.Bytes.end());
      continue;
    }
    const Variable &V = Variables[I.Variable];
    uint8_t Flags = I.Options.MarkedValid ? kFlagValid : 0;
    std::vector<uint8_t> Body;
    // The body of a start record is GUID or slot index, terminated name, then data. An update has
    // data alone, so its name and GUID options have no effect.
    if (I.Start) {
      if (I.Options.GuidInSlot) {
        Body.push_back(SlotOf[I.Variable]);
      } else {
        Flags |= kFlagGuidInline;
        const uint8_t *G = reinterpret_cast<const uint8_t *>(&V.Guid);
        Body.insert(Body.end(), G, G + kGuidSize);
      }
      for (char16_t C : V.Name) {
        if (I.Options.AsciiName) {
          if (C == 0 || C > 0x7F) {
            throw BuildError(0, "an ASCII name holds a character outside ASCII");
          }
          Body.push_back((uint8_t)C);
        } else {
          Body.push_back((uint8_t)(C & 0xFF));
          Body.push_back((uint8_t)(C >> 8));
        }
      }
      Body.push_back(0);
      if (I.Options.AsciiName) {
        Flags |= kFlagAsciiName;
      } else {
        Body.push_back(0);
      }
    } else {
      Flags |= kFlagDataOnly;
    }
    Body.insert(Body.end(), I.Bytes.begin(), I.Bytes.end());
    if (I.Options.Checksum) {
      Flags |= kFlagExtHeader;
    }
    // The variable "Timeout" with an inline GUID, a CHAR16 name and 2 data bytes takes 10 + 16 +
    // 16 + 2 = 44 bytes.
    size_t Size = kHeaderSize + Body.size() + (I.Options.Checksum ? kExtHeaderSize : 0);
    if (Size > 0xFFFE) {
      throw BuildError(0, "a record of " + std::to_string(Size) + " bytes (at most 65534)");
    }
    std::vector<uint8_t> Record(Size, 0);
    Record[0] = 'N';
    Record[1] = 'V';
    Record[2] = 'A';
    Record[3] = 'R';
    PutU16(Record, 4, (uint32_t)Size);
    PutU24(Record, 6, kNoNext);
    Record[9] = Flags;
    std::memcpy(Record.data() + kHeaderSize, Body.data(), Body.size());
    if (I.Options.Checksum) {
      size_t Ext = Size - kExtHeaderSize;
      Record[Ext] = kExtFlagChecksum;
      PutU16(Record, Size - 2, kExtHeaderSize);
      // The flags, size and extended header must be final by now, while the checksum byte is still
      // 0. An update with data 5, 0 sums to 0x98 + 0x10 + 5 + 1 + 4 = 0xB2, so 0x4E is stored and
      // the total becomes 0 modulo 256.
      uint8_t Sum = (uint8_t)(Record[9] + Record[4] + Record[5]);
      for (size_t At = kHeaderSize; At < Size; At++) {
        Sum = (uint8_t)(Sum + Record[At]);
      }
      Record[Ext + 1] = (uint8_t)(0x100 - Sum);
    }
    // The chain's previous record points here.
    size_t Here = Records.size();
    if (!I.Start) {
      // AddVariable queues the start record before it hands out the handle, so a previous record
      // exists here.
      size_t Previous = LastRecordOf[I.Variable];
      size_t Link = Here - Previous;
      if (Link >= kNoNext) {
        throw BuildError(0, "a chain link of " + std::to_string(Link) + " bytes");
      }
      // The link (bytes 6-8) lies outside the checksum, so it can be patched.
      PutU24(Records, Previous + 6, (uint32_t)Link);
    }
    LastRecordOf[I.Variable] = Here;
    Records.insert(Records.end(), Record.begin(), Record.end());
  }

  size_t Needed = Records.size() + Slots.size() * kGuidSize;
  size_t Size = ImageSize;
  if (Size == 0) {
    // Rounds up to 16 after adding the erased gap: 56 record bytes and one slot need 72, which
    // gives 96. A fixed size may equal Needed and then leaves no gap.
    Size = (Needed + kGuidSize + 15) / 16 * 16;
  } else if (Size < Needed) {
    throw BuildError(0, "the image needs " + std::to_string(Needed) + " bytes, its size is " +
                            std::to_string(Size));
  }
  std::vector<uint8_t> Image(Size, 0xFF);
  // A builder without records gives an erased store (the description refuses it).
  if (!Records.empty()) {
    std::memcpy(Image.data(), Records.data(), Records.size());
  }
  for (size_t Slot = 0; Slot < Slots.size(); Slot++) {
    std::memcpy(Image.data() + Size - kGuidSize * (Slot + 1), &Slots[Slot], kGuidSize);
  }
  if (RecordOffsets != nullptr) {
    *RecordOffsets = Offsets;
  }
  return Image;
}

} // namespace nvar
