/* The one system type zlib's header names: file offsets (zlib's own file
   functions are not in the image). */
#pragma once

typedef long long off_t;
