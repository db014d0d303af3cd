// Zip archives built in code with zlib for the download tests and benches:
// a deflated entry with its sizes in the local header, a streamed one (bit 3,
// sizes in a data descriptor after the data) or a stored one, followed by
// the central directory and its end record so that unzip(1) reads them too.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nettest {

enum class ZipKind { Deflated, Streamed, Stored };

inline void PutU16(std::vector<uint8_t> &Out, uint32_t Value) {
  Out.push_back((uint8_t)Value);
  Out.push_back((uint8_t)(Value >> 8));
}

inline void PutU32(std::vector<uint8_t> &Out, uint32_t Value) {
  PutU16(Out, Value & 0xFFFF);
  PutU16(Out, Value >> 16);
}

/// Raw DEFLATE of Data (no zlib header), at Level.
inline std::vector<uint8_t> RawDeflate(const std::vector<uint8_t> &Data, int Level = 6) {
  z_stream Stream = {};
  deflateInit2(&Stream, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> Out(deflateBound(&Stream, Data.size()) + 16);
  Stream.next_in = const_cast<Bytef *>(Data.data());
  Stream.avail_in = (uInt)Data.size();
  Stream.next_out = Out.data();
  Stream.avail_out = (uInt)Out.size();
  deflate(&Stream, Z_FINISH);
  Out.resize(Stream.total_out);
  deflateEnd(&Stream);
  return Out;
}

inline uint32_t Crc32Of(const std::vector<uint8_t> &Data) {
  return (uint32_t)crc32(0, Data.data(), (uInt)Data.size());
}

/// A zip holding one entry Name with Data.
inline std::vector<uint8_t> MakeZip(const std::string &Name, const std::vector<uint8_t> &Data,
                                    ZipKind Kind = ZipKind::Deflated) {
  std::vector<uint8_t> Packed = Kind == ZipKind::Stored ? Data : RawDeflate(Data);
  uint32_t Crc = Crc32Of(Data);
  uint16_t Flags = Kind == ZipKind::Streamed ? 0x0008 : 0;
  uint16_t Method = Kind == ZipKind::Stored ? 0 : 8;
  bool SizesHere = Kind != ZipKind::Streamed;
  auto Common = [&](std::vector<uint8_t> &Out, bool Local) {
    PutU16(Out, 20); // version needed
    PutU16(Out, Flags);
    PutU16(Out, Method);
    PutU16(Out, 0);    // time
    PutU16(Out, 0x21); // date 1980-01-01
    PutU32(Out, Local && !SizesHere ? 0 : Crc);
    PutU32(Out, Local && !SizesHere ? 0 : (uint32_t)Packed.size());
    PutU32(Out, Local && !SizesHere ? 0 : (uint32_t)Data.size());
    PutU16(Out, (uint32_t)Name.size());
    PutU16(Out, 0); // extra
  };
  std::vector<uint8_t> Zip;
  PutU32(Zip, 0x04034B50);
  Common(Zip, true);
  Zip.insert(Zip.end(), Name.begin(), Name.end());
  Zip.insert(Zip.end(), Packed.begin(), Packed.end());
  if (!SizesHere) {
    PutU32(Zip, 0x08074B50);
    PutU32(Zip, Crc);
    PutU32(Zip, (uint32_t)Packed.size());
    PutU32(Zip, (uint32_t)Data.size());
  }
  uint32_t Central = (uint32_t)Zip.size();
  PutU32(Zip, 0x02014B50);
  PutU16(Zip, 20); // version made by
  Common(Zip, false);
  PutU16(Zip, 0); // comment
  PutU16(Zip, 0); // disk
  PutU16(Zip, 0); // internal attributes
  PutU32(Zip, 0); // external attributes
  PutU32(Zip, 0); // local header offset
  Zip.insert(Zip.end(), Name.begin(), Name.end());
  uint32_t CentralSize = (uint32_t)Zip.size() - Central;
  PutU32(Zip, 0x06054B50);
  PutU16(Zip, 0);
  PutU16(Zip, 0);
  PutU16(Zip, 1);
  PutU16(Zip, 1);
  PutU32(Zip, CentralSize);
  PutU32(Zip, Central);
  PutU16(Zip, 0);
  return Zip;
}

/// Size bytes of an image that compresses like firmware: runs and noise.
inline std::vector<uint8_t> MakeImageBytes(size_t Size, uint32_t Seed = 1) {
  std::vector<uint8_t> Image(Size);
  uint32_t State = Seed;
  for (size_t At = 0; At < Size; At++) {
    State = State * 1103515245u + 12345u;
    Image[At] = (At / 4096) % 3 == 0 ? 0xFF : (uint8_t)(State >> 24);
  }
  return Image;
}

} // namespace nettest
