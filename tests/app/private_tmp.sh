#!/bin/sh
# Runs the command with a /tmp of its own, in the mount namespace the caller made (unshare -m): the X
# servers' lock files and sockets, the session bus's socket and the work folders of tests that run at
# the same time then never meet, whatever display numbers they pick.
set -e
mount -t tmpfs -o mode=1777 tmpfs /tmp
exec "$@"
