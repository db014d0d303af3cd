#!/bin/sh
# Runs a test program in a user and network namespace of its own (unshare -rn),
# so whatever it sends stays inside. ORN_NETNS_PARENT names the namespace it
# came from: the hosted network opens sockets only when the program's
# namespace is another one. Where no namespace can be made the program runs
# as it is and its namespace tests skip.
parent=$(stat -L -c %i /proc/self/ns/net)
if unshare -rn true 2>/dev/null; then
  exec unshare -rn env ORN_NETNS_PARENT="$parent" "$@"
fi
exec env ORN_NETNS_PARENT="$parent" "$@"
