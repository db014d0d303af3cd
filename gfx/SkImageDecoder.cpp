/*
 * Finds a decoder for a stream and runs it. Factory walks the registry, a linked list starting at
 * mHead, and takes the first decoder offered; decode then calls that decoder's onDecode hook on a
 * temporary bitmap. Walks must start from Head(), which links the built-in factories on its first
 * call. DecodeMemory wraps its bytes in a stream and goes through DecodeStream, which owns the
 * decoder and deletes it after use.
 */
#include "gfx/SkImageDecoder.h"

namespace {

// The built-in factories live in static storage and are linked on first use,
// so that nothing depends on static constructors running.
SkImageDecoder_DecodeReg *mHead;
bool mBuiltIns;

} // namespace

SkImageDecoder::SkImageDecoder()
    : fPeeker(nullptr), fChooser(nullptr), fAllocator(nullptr), fSampleSize(1), fDitherImage(true),
      fShouldCancelDecode(false) {}

SkImageDecoder::~SkImageDecoder() {}

bool SkImageDecoder::onDecode(SkStream *, SkBitmap *, SkBitmap::Config, Mode) {
  return false;
}

bool SkImageDecoder::allocPixelRef(SkBitmap *Bitmap, SkColorTable *Table) const {
  return Bitmap->allocPixels(fAllocator, Table);
}

bool SkImageDecoder::decode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Pref, Mode M) {
  if (Stream == nullptr || Bitmap == nullptr) {
    return false;
  }
  // A cancel requested before this call is forgotten; only one made while onDecode runs can be
  // seen by it.
  fShouldCancelDecode = false;
  SkBitmap Temp;
  if (!onDecode(Stream, &Temp, Pref, M)) {
    return false;
  }
  Bitmap->swap(Temp);
  return true;
}

SkImageDecoder_DecodeReg::SkImageDecoder_DecodeReg(Factory F) : fFactory(F), fChain(nullptr) {
  Append(this);
}

void SkImageDecoder_DecodeReg::Append(SkImageDecoder_DecodeReg *Node) {
  // Link points at the pointer to be filled, so an empty list and a long one are handled alike. A
  // node already in the list is left where it is.
  SkImageDecoder_DecodeReg **Link = &mHead;
  while (*Link != nullptr) {
    if (*Link == Node) {
      return;
    }
    Link = &(*Link)->fChain;
  }
  *Link = Node;
}

const SkImageDecoder_DecodeReg *SkImageDecoder_DecodeReg::Head() {
  if (!mBuiltIns) {
    mBuiltIns = true;
    // Placement into static storage: no constructor runs before the driver does.
    alignas(
        SkImageDecoder_DecodeReg) static unsigned char PngNode[sizeof(SkImageDecoder_DecodeReg)];
    alignas(
        SkImageDecoder_DecodeReg) static unsigned char BmpNode[sizeof(SkImageDecoder_DecodeReg)];
    // Nodes registered before the first call are set aside and rejoined at the tail, so a list
    // holding only X becomes PNG, BMP, X.
    SkImageDecoder_DecodeReg *Rest = mHead;
    mHead = nullptr;
    ::new (PngNode) SkImageDecoder_DecodeReg(CreatePngDecoder);
    ::new (BmpNode) SkImageDecoder_DecodeReg(CreateBmpDecoder);
    SkImageDecoder_DecodeReg **Link = &mHead;
    while (*Link != nullptr) {
      Link = &(*Link)->fChain;
    }
    *Link = Rest;
  }
  return mHead;
}

SkImageDecoder *SkImageDecoder::Factory(SkStream *Stream) {
  if (Stream == nullptr) {
    return nullptr;
  }
  for (const SkImageDecoder_DecodeReg *R = SkImageDecoder_DecodeReg::Head(); R != nullptr;
       R = R->next()) {
    SkImageDecoder *Decoder = R->factory()(Stream);
    // A factory consumes signature bytes, so the stream goes back to its start both for the next
    // factory and for the caller who receives the decoder.
    Stream->rewind();
    if (Decoder != nullptr) {
      return Decoder;
    }
  }
  return nullptr;
}

bool SkImageDecoder::DecodeStream(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Pref, Mode M,
                                  Format *FormatOut) {
  SkImageDecoder *Decoder = Factory(Stream);
  if (Decoder == nullptr) {
    return false;
  }
  bool Ok = Decoder->decode(Stream, Bitmap, Pref, M);
  // FormatOut is left untouched when decoding fails.
  if (Ok && FormatOut != nullptr) {
    *FormatOut = Decoder->getFormat();
  }
  delete Decoder;
  return Ok;
}

bool SkImageDecoder::DecodeMemory(const void *Data, size_t Size, SkBitmap *Bitmap,
                                  SkBitmap::Config Pref, Mode M, Format *FormatOut) {
  SkMemoryStream Stream(Data, Size, false);
  return DecodeStream(&Stream, Bitmap, Pref, M, FormatOut);
}
