#!/bin/sh
# Runs one Windows program under Wine in the build tree's own prefix:
#   wine-run.sh PREFIX PROGRAM ARGS...
# Wine's server and its services are started first, with their input and output going nowhere.
# Started by a test program instead, they would inherit CTest's pipe, and CTest would wait for
# that pipe to close for ever. The prefix belongs to one build tree, so `wineserver -k` with it
# stops only that build's server; scripts/windows/test-core.sh does so when the tests end.
# A new prefix gets one test port, COM41 (its device would be the link PREFIX/ports/com41), so
# the registry's SERIALCOMM list has an entry; the serial tests themselves run against the
# serial driver model. Wine lists a port of its Ports key in SERIALCOMM only from the next
# start of its server, so the first start is done twice.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No browser or .NET installer prompts when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$prefix"
(
    # Test programs start in parallel: one of them starts the server, the others wait for it.
    flock 9
    # -p keeps the server up between programs (a server that ended itself while the next
    # program starts would be started again by that program, with CTest's pipe); it answers 2
    # when a server already runs.
    if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
        if [ ! -f "$prefix/.test-port" ]; then
            wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
            mkdir -p "$prefix/ports"
            wine reg add 'HKLM\Software\Wine\Ports' /v COM41 /d "$prefix/ports/com41" /f \
                </dev/null >/dev/null 2>&1 9>&-
            wineserver -k || true
            wineserver -w || true
            touch "$prefix/.test-port"
            wineserver -p </dev/null >/dev/null 2>&1 9>&-
        fi
        wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$prefix.lock"
exec wine "$@"
