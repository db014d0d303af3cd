# The BMP and JPEG decoders of logos and pictures.
list(APPEND ORN_BOOT_SOURCES
  image/ImageDecode.cpp
  image/BmpDecode.cpp
  image/JpegCodec.cpp
  image/JpegDecode.cpp
)
