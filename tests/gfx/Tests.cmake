orn_test(gfx_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/GfxTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkGeometryTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkBitmapTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkBlitRowTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkCanvasTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkEffectsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkImageDecoderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkTextTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gfx/SkGoldenTest.cpp
  LIBS orn_gfx orn_sim)
# The kit is driver code, built without RTTI: tests that derive from its
# classes (fake glyph sources) must not ask for its type information, and
# UBSan's vptr check cannot run without it.
target_compile_options(gfx_tests PRIVATE -fno-rtti)
if(ORN_SANITIZE)
  target_compile_options(gfx_tests PRIVATE -fno-sanitize=vptr)
endif()
