/** @file
  Byte streams: the decoders and the font host read through these.
**/
#pragma once

#include "gfx/SkRefCnt.h"

class SkStream : public SkRefCnt {
public:
  /// Back to the first byte; false when the stream cannot rewind.
  virtual bool rewind();
  /**
    Reads up to Size bytes into Buffer, or skips them when Buffer is NULL.
    With Buffer NULL and Size 0 it returns the stream's total length.

    @return The bytes read or skipped; 0 at the end.
  **/
  virtual size_t read(void *Buffer, size_t Size);
  /// The bytes behind the stream when they are in memory, else NULL.
  virtual const void *getMemoryBase() { return nullptr; }

  size_t skip(size_t Size) { return read(nullptr, Size); }
  size_t getLength() { return read(nullptr, 0); }
  /// True when Size bytes were read.
  bool readFully(void *Buffer, size_t Size) { return read(Buffer, Size) == Size; }
};

/// A stream over bytes in memory, copied or borrowed.
class SkMemoryStream : public SkStream {
public:
  SkMemoryStream();
  /// Borrows Data (the caller keeps it alive) unless Copy is set.
  SkMemoryStream(const void *Data, size_t Length, bool Copy = false);
  ~SkMemoryStream() override;

  /// Replaces the data (borrowed or copied); false when a copy cannot be made.
  bool setMemory(const void *Data, size_t Length, bool Copy = false);
  bool rewind() override;
  size_t read(void *Buffer, size_t Size) override;
  const void *getMemoryBase() override { return fData; }
  /// Bytes not read yet.
  size_t remaining() const { return fLength - fOffset; }
  const void *getAtPos() const { return fData + fOffset; }

private:
  void freeData();
  const uint8_t *fData;
  size_t fLength;
  size_t fOffset;
  bool fOwned;
};

/// A stream over a file of the file port (the framework opens its files there).
class SkFILEStream : public SkStream {
public:
  explicit SkFILEStream(const char *Path = nullptr);
  ~SkFILEStream() override;

  /// True when the file is open.
  bool isValid() const { return fFile != nullptr; }
  /// Closes the current file and opens Path (NULL only closes).
  void setPath(const char *Path);
  bool rewind() override;
  size_t read(void *Buffer, size_t Size) override;

private:
  void *fFile;
  size_t fOffset;
};
