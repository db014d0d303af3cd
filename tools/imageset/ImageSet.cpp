/*
 * Serializes the board's control images into one byte vector: signature, record count and package
 * GUID, then the records, each a 16-byte little-endian header followed directly by its image
 * bytes. The records are gathered first because their count precedes them in the output. An image
 * or a count over the set's limits throws, so no partial set is returned.
 */
#include "tools/imageset/ImageSet.h"

#include <cstring>
#include <stdexcept>

#include "platform/efi/launcher/ImageSet.h"
#include "sim/board/ControlImages.h"

namespace imageset {
namespace {

void PutU32(std::vector<uint8_t> &Out, uint32_t Value) {
  for (int I = 0; I < 4; I++) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
}

} // namespace

std::vector<uint8_t> BoardImageSet(const EFI_GUID &Package) {
  std::vector<uint8_t> Records;
  uint32_t Count = 0;
  for (const sim::ControlImageRange &Range : sim::ControlImageRanges()) {
    // Id is wider than the 16-bit image id, so a range ending at 0xFFFF still ends the loop
    // instead of wrapping to 0.
    for (uint32_t Id = Range.First; Id <= Range.Last; Id++) {
      std::vector<uint8_t> Image = sim::ControlImage(static_cast<uint16_t>(Id), 0, 0);
      if (Image.empty() || Image.size() > kImageSetMaxImageSize) {
        throw std::runtime_error("image " + std::to_string(Id) + " does not fit a set's record");
      }
      PutU32(Records, Id); // the id and the reserved half
      PutU32(Records, 0);  // type 0: every fetch of the id
      PutU32(Records, 0);
      PutU32(Records, static_cast<uint32_t>(Image.size()));
      Records.insert(Records.end(), Image.begin(), Image.end());
      Count++;
    }
  }
  if (Count > kImageSetMaxRecords) {
    throw std::runtime_error("more images than a set holds");
  }
  std::vector<uint8_t> Set;
  PutU32(Set, kImageSetSignature);
  PutU32(Set, Count);
  const uint8_t *Guid = reinterpret_cast<const uint8_t *>(&Package);
  Set.insert(Set.end(), Guid, Guid + sizeof(EFI_GUID));
  Set.insert(Set.end(), Records.begin(), Records.end());
  return Set;
}

} // namespace imageset
