/* No files in the firmware image: zlib's shared header names this for its
   file functions, which the image does not have. */
#pragma once
