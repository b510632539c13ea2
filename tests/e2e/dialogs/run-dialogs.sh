#!/usr/bin/env bash
# run-dialogs.sh SIM PREFIX COM WINE-RUN PROGRAM: both simulated displays of
# the dialog cases, one after the other, under one Xvfb.
set -euo pipefail
sim=$1 prefix=$2 com=$3 winerun=$4 program=$5
# An X server and the prefix's Wine session of their own, both ended when
# the cases are done.
if [ -z "${KV_DIALOGS_INNER:-}" ]; then
  export KV_DIALOGS_INNER=1
  exec "$(dirname "$winerun")/wine-xvfb-run.sh" --prefix "$prefix" --timeout 570 -- "$0" "$@"
fi
# Without a window manager Wine manages its windows itself.
"$winerun" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
display=(--type 0x74 --version 2 --set serial.number=PL40-1100123 --wineprefix "$prefix" --com "$com")
# Reminder due since June 2012, dealer 12 of the sample file.
"$sim" "${display[@]}" --set serviceinfo.record=010C00030507031E0000060A02060C0000000000 -- \
  "$winerun" "$program" --gtest_filter=Reminder.*-Reminder.DamagedRecord*
# The same record with byte 0 cleared: damaged.
"$sim" "${display[@]}" --set serviceinfo.record=000C00030507031E0000060A02060C0000000000 -- \
  "$winerun" "$program" --gtest_filter=Reminder.DamagedRecord*
