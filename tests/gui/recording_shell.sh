#!/bin/sh
# A terminal shell for the GUI cases: ignores the hang-up (as a program that
# traps SIGHUP does), starts a program in the background that inherits that,
# writes its own pid and that program's to $NV_SHELL_PIDS, says so on its
# terminal, and waits. A program that quits must leave neither of them
# running.
trap '' HUP
sleep 600 &
echo "$$ $!" > "$NV_SHELL_PIDS.tmp" && mv "$NV_SHELL_PIDS.tmp" "$NV_SHELL_PIDS"
echo "pids written"
wait
