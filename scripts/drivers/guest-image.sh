#!/usr/bin/env bash
# Makes the guest for the driver stage in OUT (default build/drivers/image): Debian's own
# kernel, its package only unpacked (never installed), and a small initramfs of busybox with
# the modules the guest needs (virtio-9p for the host's root, xHCI and ftdi_sio for the USB
# adapter; the 8250 UART driver is built in). Made once, kept while the kernel package stays.
#   guest-image.sh [OUT]    prints "KERNEL INITRD"
set -euo pipefail
out=${1:-build/drivers/image}
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$pkg" ] || { echo "guest-image: no kernel package behind linux-image-amd64" >&2; exit 1; }
ver=${pkg#linux-image-}
kernel=$out/vmlinuz-$ver
initrd=$out/initrd-$ver.gz
if [ ! -f "$kernel" ] || [ ! -f "$initrd" ] || [ "$here/init" -nt "$initrd" ]; then
  ( cd "$out" && ls "$pkg"_*.deb >/dev/null 2>&1 || apt-get -o APT::Sandbox::User=root download "$pkg" >&2 )
  rm -rf "$out/kernel" "$out/root"
  dpkg-deb -x "$(ls "$out/$pkg"_*.deb | head -n 1)" "$out/kernel"
  busybox depmod -b "$out/kernel" "$ver"
  mods=$out/kernel/lib/modules/$ver
  root=$out/root
  mkdir -p "$root"/{bin,proc,sys,dev,host,lib/modules/$ver}
  cp /bin/busybox "$root/bin/busybox"
  cp "$here/init" "$root/init"
  chmod 755 "$root/init"
  # The modules asked for and everything they depend on, as modules.dep names them.
  wanted="virtio_pci 9pnet_virtio 9p xhci-pci ftdi_sio"
  : >"$root/lib/modules/$ver/modules.dep"
  for m in $wanted; do
    line=$(grep -E "/$m\.ko:" "$mods/modules.dep") || { echo "guest-image: no module $m" >&2; exit 1; }
    echo "$line" >>"$root/lib/modules/$ver/modules.dep"
    for f in ${line%%:*} ${line#*:}; do
      mkdir -p "$root/lib/modules/$ver/$(dirname "$f")"
      cp "$mods/$f" "$root/lib/modules/$ver/$f"
      grep -qE "^$f:" "$root/lib/modules/$ver/modules.dep" ||
        grep -E "^$f:" "$mods/modules.dep" >>"$root/lib/modules/$ver/modules.dep"
    done
  done
  sort -u -o "$root/lib/modules/$ver/modules.dep" "$root/lib/modules/$ver/modules.dep"
  cp "$out/kernel/boot/vmlinuz-$ver" "$kernel"
  ( cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1 ) >"$initrd"
fi
echo "$kernel $initrd"
