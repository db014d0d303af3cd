/** @file
  Transfer modes: how a source colour meets the destination pixel. The kit
  implements clear, source, destination and source-over.
**/
#pragma once

struct SkXfermode {
  enum Mode {
    kClear_Mode,
    kSrc_Mode,
    kDst_Mode,
    kSrcOver_Mode,
  };
};
