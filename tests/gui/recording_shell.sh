#!/bin/sh
# A terminal shell for the GUI cases: starts a program in the background,
# writes its own pid and that program's to $NV_SHELL_PIDS, and waits. A
# program that quits must leave neither of them running.
sleep 600 &
echo "$$ $!" > "$NV_SHELL_PIDS.tmp" && mv "$NV_SHELL_PIDS.tmp" "$NV_SHELL_PIDS"
wait
