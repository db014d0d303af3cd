# The BMP and JPEG decoders of logos and pictures.
list(APPEND ORN_BOOT_SOURCES
  image/ImageDecode.cpp
  image/BmpDecode.cpp
  image/JpegDecode.cpp
)
# The baseline JPEG pieces POST's decoder shares with the widget framework's.
set(ORN_JPEG_CODEC_SOURCES image/JpegCodec.cpp)
