/** @file
  The framework's image decoder factory and its baseline JPEG decoder.

  Interface images arrive as BMP, PNG or JPEG bytes. CreateImageDecoder picks
  the kit's PNG or BMP decoder or CJpegImageDecoder for a stream. The JPEG
  decoder takes JFIF files with baseline Huffman coding, 8-bit samples and
  three components (YCbCr), chroma at 1 x 1 with luma at 1 x 1 or 2 x 2, and no
  restart intervals; it decodes the whole picture into a 24-bit RGB working
  buffer padded to 16 x 16 and lets the kit's scaled sampler fill the
  caller's 32-bit bitmap.
**/
#pragma once

#include "gfx/SkImageDecoder.h"
#include "platform/uefi/UefiBaseType.h"

class CJpegImageDecoder : public SkImageDecoder {
public:
  /// The kit's JPEG format, 4.
  Format getFormat() const override { return GetFormat(); }
  static Format GetFormat() { return kJPEG_Format; }

  /**
    Scans Data for its markers byte by byte (markers count wherever an FF byte
    stands, inside other segments too) and installs its quantisation and
    Huffman tables in the decoding state.

    Every table, the frame header and the scan header are checked against the
    segment that holds them and against the data before they are read.

    @param[in] Data    The whole file.
    @param[in] Length  Its size in bytes.

    @retval true   The file has a JFIF header, a baseline frame, a scan, two
                   quantisation and four Huffman tables, no restart interval
                   and an end-of-image marker; the tables are installed.
    @retval false  Anything else; the previous tables are gone.
  **/
  static bool ScanMarkers(const UINT8 *Data, UINTN Length);

  /**
    Decodes the whole stream into Bitmap as opaque 32-bit ARGB, scaled down by
    the sample size. The preferred configuration and the mode are not
    consulted: the decode is always full.

    @retval true   Bitmap holds the picture.
    @retval false  The stream is no baseline JFIF picture this decoder takes, a
                   table or header does not fit its segment, the entropy data
                   is damaged or ends early, or memory ran out; everything
                   allocated is freed.
  **/
  bool Decode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Config, Mode M);

protected:
  bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Config, Mode M) override {
    return Decode(Stream, Bitmap, Config, M);
  }
};

/**
  A decoder for Stream: the first decoder of the kit's registry (PNG, then
  BMP for a stream starting "BM"), else the JPEG decoder for a stream starting
  FF D8 FF, else the PNG factory once more, else a BMP decoder whatever the
  data (which then fails to decode anything that is no BMP). The stream is
  rewound after every look.

  @return A new decoder owned by the caller (delete it); NULL only when memory ran out.
**/
SkImageDecoder *CreateImageDecoder(SkStream *Stream);
