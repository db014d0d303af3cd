# The C libraries of the graphics kit and of firmware update, compiled
# freestanding into the efi build from Debian's source packages: FreeType
# (TrueType, the smooth rasteriser and the auto-hinter, no files), libpng (reading, errors by
# setjmp), zlib (inflate and deflate) and liblzma (decoders). Their sources
# are fetched at build time into clib/ of the build folder and kept there, so
# a second build, or a new configure of the same folder, fetches nothing.
# Nothing of them is in the tree but the configuration beside this file.
# Included from platform/efi/CMakeLists.txt.

set(ORN_CLIB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORN_CLIB_CACHE ${CMAKE_BINARY_DIR}/clib)
set(ORN_CLIB_SRC ${ORN_CLIB_CACHE}/src)
set(ORN_CLIB_PACKAGES freetype=freetype png=libpng1.6 zlib=zlib lzma=xz-utils)

set(ORN_ZLIB_FILES adler32.c compress.c crc32.c deflate.c inffast.c inflate.c inftrees.c trees.c
                   uncompr.c zutil.c)
set(ORN_PNG_FILES png.c pngerror.c pngget.c pngmem.c pngread.c pngrio.c pngrtran.c pngrutil.c
                  pngset.c pngtrans.c)
set(ORN_FREETYPE_FILES src/base/ftbase.c src/base/ftinit.c src/base/ftdebug.c src/base/ftbitmap.c
                       src/truetype/truetype.c src/sfnt/sfnt.c src/smooth/smooth.c
                       src/autofit/autofit.c)
set(ORN_LZMA_FILES
  check/check.c check/crc32_fast.c check/crc32_table.c check/crc64_fast.c check/crc64_table.c
  check/sha256.c
  common/alone_decoder.c common/auto_decoder.c common/block_buffer_decoder.c
  common/block_decoder.c common/block_header_decoder.c common/block_util.c common/common.c
  common/filter_buffer_decoder.c common/filter_common.c common/filter_decoder.c
  common/filter_flags_decoder.c common/index.c common/index_decoder.c common/index_hash.c
  common/stream_buffer_decoder.c common/stream_decoder.c common/stream_flags_common.c
  common/stream_flags_decoder.c common/vli_decoder.c common/vli_size.c
  lz/lz_decoder.c lzma/lzma_decoder.c lzma/lzma2_decoder.c)

list(TRANSFORM ORN_ZLIB_FILES PREPEND ${ORN_CLIB_SRC}/zlib/)
list(TRANSFORM ORN_PNG_FILES PREPEND ${ORN_CLIB_SRC}/png/)
list(TRANSFORM ORN_FREETYPE_FILES PREPEND ${ORN_CLIB_SRC}/freetype/)
list(TRANSFORM ORN_LZMA_FILES PREPEND ${ORN_CLIB_SRC}/lzma/src/liblzma/)
set(ORN_PNG_CONFIG ${ORN_CLIB_CACHE}/include/png/pnglibconf.h)

# One fetch gives every source file; it runs again only when one is missing.
add_custom_command(
  OUTPUT ${ORN_ZLIB_FILES} ${ORN_PNG_FILES} ${ORN_FREETYPE_FILES} ${ORN_LZMA_FILES}
  COMMAND ${ORN_CLIB_DIR}/fetch-sources.sh ${ORN_CLIB_CACHE} ${ORN_CLIB_PACKAGES}
  COMMENT "Fetching the C libraries' Debian sources into ${ORN_CLIB_CACHE}"
  VERBATIM USES_TERMINAL)
# libpng's options: its own prebuilt table less writing, the simplified API,
# stdio, the progressive reader, floating-point arithmetic and the one
# chunk that needs a text-to-number conversion (sCAL).
add_custom_command(
  OUTPUT ${ORN_PNG_CONFIG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORN_CLIB_CACHE}/include/png
  COMMAND sed -E
          "/^#define PNG_(WRITE_|SIMPLIFIED_|STDIO_|CONSOLE_IO_|TIME_RFC1123_|CONVERT_tIME_|PROGRESSIVE_READ_|FLOATING_ARITHMETIC_|SAVE_INT_32_|READ_sCAL_|sCAL_)/d"
          ${ORN_CLIB_SRC}/png/scripts/pnglibconf.h.prebuilt > ${ORN_PNG_CONFIG}
  DEPENDS ${ORN_CLIB_SRC}/png/png.c ${CMAKE_CURRENT_LIST_FILE}
  VERBATIM)
add_custom_target(orn_clib_sources DEPENDS ${ORN_PNG_CONFIG} ${ORN_ZLIB_FILES} ${ORN_FREETYPE_FILES}
                                           ${ORN_LZMA_FILES})

# The shim's headers, and the sources of the libraries found beside them.
set(ORN_CLIB_INCLUDE ${ORN_CLIB_DIR}/include)
set(ORN_CLIB_HEADERS_zlib ${ORN_CLIB_SRC}/zlib)
set(ORN_CLIB_HEADERS_png ${ORN_CLIB_SRC}/png ${ORN_CLIB_CACHE}/include/png)
set(ORN_CLIB_HEADERS_freetype ${ORN_CLIB_SRC}/freetype/include)
set(ORN_CLIB_HEADERS_lzma ${ORN_CLIB_SRC}/lzma/src/liblzma/api)

# Outside code is compiled as it is: its warnings are its own, and assertions off.
set(ORN_CLIB_FLAGS -w -DNDEBUG -DORN_CLIB_ALLOCATION)
# The target's Windows macros would have zlib and libpng reach for Windows
# headers; liblzma keeps them, where they leave out the signal masks of POSIX.
set(ORN_CLIB_NOT_WINDOWS -U_WIN32 -U_WIN64 -U_MSC_VER)

# orn_clib_library(NAME SOURCES ... [INCLUDES ...] [PRIVATE_INCLUDES ...] [DEFINES ...]
#                  [OPTIONS ...] [DEPENDS ...])
function(orn_clib_library NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;PRIVATE_INCLUDES;DEFINES;OPTIONS;DEPENDS" ${ARGN})
  add_library(${NAME} STATIC ${ARG_SOURCES})
  target_compile_options(${NAME} PRIVATE ${ORN_CLIB_FLAGS} ${ARG_OPTIONS})
  target_compile_definitions(${NAME} PRIVATE ${ARG_DEFINES})
  target_include_directories(${NAME} SYSTEM PUBLIC ${ARG_INCLUDES} ${ORN_CLIB_INCLUDE})
  target_include_directories(${NAME} PRIVATE ${ARG_PRIVATE_INCLUDES})
  target_link_libraries(${NAME} PUBLIC orn_clib ${ARG_DEPENDS})
  add_dependencies(${NAME} orn_clib_sources)
endfunction()

# The shim itself: driver code, on the pool.
orn_driver_library(orn_clib SOURCES ${ORN_CLIB_DIR}/CLib.cpp ${ORN_CLIB_DIR}/Math.cpp
                   DEPENDS orn_platform)
target_include_directories(orn_clib SYSTEM PUBLIC ${ORN_CLIB_INCLUDE})

orn_clib_library(orn_zlib SOURCES ${ORN_ZLIB_FILES} INCLUDES ${ORN_CLIB_HEADERS_zlib}
                 # No gz* file functions.
                 DEFINES NO_GZCOMPRESS OPTIONS ${ORN_CLIB_NOT_WINDOWS})
orn_clib_library(orn_png SOURCES ${ORN_PNG_FILES} INCLUDES ${ORN_CLIB_HEADERS_png}
                 DEFINES PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0 OPTIONS ${ORN_CLIB_NOT_WINDOWS}
                 DEPENDS orn_zlib)
orn_clib_library(orn_freetype SOURCES ${ORN_FREETYPE_FILES} ${ORN_CLIB_DIR}/ftsystem.c
                 INCLUDES ${ORN_CLIB_DIR}/config/freetype ${ORN_CLIB_HEADERS_freetype}
                 DEFINES FT2_BUILD_LIBRARY OPTIONS ${ORN_CLIB_NOT_WINDOWS})
orn_clib_library(orn_lzma SOURCES ${ORN_LZMA_FILES} INCLUDES ${ORN_CLIB_HEADERS_lzma}
                 PRIVATE_INCLUDES ${ORN_CLIB_DIR}/config/lzma ${ORN_CLIB_SRC}/lzma/src/common
                   ${ORN_CLIB_SRC}/lzma/src/liblzma/common ${ORN_CLIB_SRC}/lzma/src/liblzma/check
                   ${ORN_CLIB_SRC}/lzma/src/liblzma/lz ${ORN_CLIB_SRC}/lzma/src/liblzma/lzma
                   ${ORN_CLIB_SRC}/lzma/src/liblzma/rangecoder ${ORN_CLIB_SRC}/lzma/src/liblzma/delta
                   ${ORN_CLIB_SRC}/lzma/src/liblzma/simple
                 DEFINES HAVE_CONFIG_H LZMA_API_STATIC)
# Its callers link it statically too: without this lzma.h declares its
# functions as imported from a DLL.
target_compile_definitions(orn_lzma INTERFACE LZMA_API_STATIC)
# FreeType finds its options and modules through its own configuration macros.
target_compile_definitions(orn_freetype PUBLIC "FT_CONFIG_OPTIONS_H=<orn/ftoption.h>"
                                               "FT_CONFIG_MODULES_H=<orn/ftmodule.h>")
