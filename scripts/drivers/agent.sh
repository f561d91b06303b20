#!/bin/bash
# Runs in the guest, in a chroot of the host's root: the host's hand inside the guest. The
# host drops numbered scripts into SHARED/cmd (N.sh, then N.go); each runs in turn, its output
# in N.out and its exit code in N.rc. "SHARED/quit" ends the guest. Beside it a watch writes
# every appearance and disappearance of a serial device node to SHARED/devices.log.
shared=$1
cd "$shared" || exit 1
mkdir -p /run/lock
# The serial device nodes, looked at every 20 ms without a fork: "n NAME" made, "d NAME" gone.
watch_devices() {
  shopt -s nullglob
  local -A was=() now=()
  local d
  mkfifo /run/never && exec 9<>/run/never
  while :; do
    now=()
    for d in /dev/ttyUSB* /dev/ttyS*; do now[${d#/dev/}]=1; done
    for d in "${!now[@]}"; do [ -n "${was[$d]:-}" ] || echo "n /dev $d"; done
    for d in "${!was[@]}"; do [ -n "${now[$d]:-}" ] || echo "d /dev $d"; done
    was=()
    for d in "${!now[@]}"; do was[$d]=1; done
    read -r -t 0.02 -u 9 || true
  done
}
watch_devices >>"$shared/devices.log" 2>&1 &
: >"$shared/agent.ready"
n=0
while [ ! -e "$shared/quit" ]; do
  if [ -e "cmd/$n.go" ]; then
    bash "cmd/$n.sh" >"cmd/$n.out" 2>&1
    echo $? >"cmd/$n.rc.tmp"
    mv "cmd/$n.rc.tmp" "cmd/$n.rc"
    n=$((n + 1))
    continue
  fi
  sleep 0.05
done
