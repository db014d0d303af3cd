/** @file
  Build settings of the network client: the update-index server's host name,
  written as its three labels. A build for a real update server sets them on
  the compiler's command line.
**/
#pragma once

#ifndef NET_INDEX_HOST_LABEL
#define NET_INDEX_HOST_LABEL "update"
#endif
#ifndef NET_INDEX_DOMAIN_LABEL
#define NET_INDEX_DOMAIN_LABEL "velk"
#endif
#ifndef NET_INDEX_TOP_LABEL
#define NET_INDEX_TOP_LABEL "test"
#endif
