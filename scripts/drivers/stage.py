#!/usr/bin/env python3
"""The station on real serial drivers: a QEMU guest running Debian's kernel, the host's root
shared read-only over virtio-9p, the station built here run inside it. The adapter is the
simulator on host pseudo-terminals, behind QEMU's FTDI USB device (the guest's ftdi_sio) and
behind a 16550 UART (the guest's 8250). QMP takes the USB plug out and puts it back.

    stage.py BIN_DIR SOURCE_DIR WORK_DIR

Every case prints its figures; anything that cannot run fails the stage with the reason.
"""
import json
import os
import re
import socket
import subprocess
import sys
import termios
import threading
import time

BIN, SRC, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
T0 = time.monotonic()
FIGURES = []


def now():
    return time.monotonic()


def log(text):
    print(f"[{now() - T0:7.2f}] {text}", flush=True)


def figure(text):
    FIGURES.append(text)
    log("FIGURE " + text)


class Failure(Exception):
    pass


def need(cond, reason):
    if not cond:
        raise Failure(reason)


def wait_until(pred, limit, what, step=0.02):
    end = now() + limit
    while now() < end:
        v = pred()
        if v:
            return v
        time.sleep(step)
    raise Failure(f"timed out after {limit} s waiting for {what}")


class Sim:
    """kx2207-sim on a host pty, driven through its standard input."""

    def __init__(self, name):
        self.name = name
        self.link = os.path.join(WORK, name)
        self.proc = subprocess.Popen(
            [os.path.join(BIN, "kx2207-sim"), "--link", self.link, "--log",
             os.path.join(WORK, name + "-sim.log")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.proc.stdout.readline()
        need(line.startswith("ready"), f"simulator {name} did not start: {line!r}")
        self.pty = os.path.realpath(self.link)
        self.lock = threading.Lock()

    def cmd(self, line):
        with self.lock:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            out = []
            while True:
                r = self.proc.stdout.readline()
                need(r, f"simulator {self.name} ended")
                r = r.rstrip("\n")
                if r.startswith("ok") or r.startswith("error"):
                    need(r.startswith("ok"), f"simulator {self.name}: {line}: {r}")
                    return out
                out.append(r)

    def frames(self):
        return self.cmd("received")

    def polls(self):
        return [f for f in self.frames() if f.startswith("frame 61")]

    def stop(self):
        try:
            self.cmd("quit")
        except Exception:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


SPEEDS = {getattr(termios, n): int(n[1:]) for n in dir(termios) if re.fullmatch(r"B\d+", n)}


class LineWatch(threading.Thread):
    """The line settings QEMU applies to the pty for the guest's driver, every change, read
    back with tcgetattr on the pty's device."""

    def __init__(self, pty):
        super().__init__(daemon=True)
        self.fd = os.open(pty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        self.changes = []
        self.running = True
        # While the station opens the port: no pause between looks, since the probe's rate
        # lasts only as long as one control request to the device.
        self.fast = False

    def run(self):
        last = None
        while self.running:
            try:
                a = termios.tcgetattr(self.fd)
            except OSError:
                time.sleep(0.01)
                continue
            state = (SPEEDS.get(a[5], a[5]), a[0], a[2], a[3])
            if state != last:
                self.changes.append((now(), state))
                last = state
            if not self.fast:
                time.sleep(0.002)

    @staticmethod
    def describe(state):
        speed, iflag, cflag, lflag = state
        size = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
        parity = "E" if cflag & termios.PARENB and not cflag & termios.PARODD else (
            "O" if cflag & termios.PARENB else "N")
        stop = 2 if cflag & termios.CSTOPB else 1
        flow = "crtscts" if cflag & termios.CRTSCTS else "-crtscts"
        xon = "ixon" if iflag & termios.IXON else "-ixon"
        raw = "raw" if not lflag & (termios.ICANON | termios.ECHO | termios.ISIG) else "cooked"
        return f"{speed} {size}{parity}{stop} {flow} {xon} {raw}"


class Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        wait_until(lambda: self._connect(path), 20, "QEMU's QMP socket")
        self.file = self.sock.makefile("rw")
        json.loads(self.file.readline())
        self.call("qmp_capabilities")
        self.events = []

    def _connect(self, path):
        try:
            self.sock.connect(path)
            return True
        except OSError:
            return False

    def call(self, name, **args):
        reply = self.try_call(name, **args)
        need("return" in reply, f"QMP {name}: {reply}")
        return reply["return"]

    def try_call(self, name, **args):
        self.file.write(json.dumps({"execute": name, "arguments": args}) + "\n")
        self.file.flush()
        while True:
            reply = json.loads(self.file.readline())
            if "event" in reply:
                self.events.append(reply)
                continue
            return reply


class DeviceLog(threading.Thread):
    """The guest's device nodes as they are made and removed (the agent looks every 20 ms),
    stamped with the host's clock when the line reaches the shared folder."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.events = []

    def run(self):
        while not os.path.exists(self.path):
            time.sleep(0.01)
        with open(self.path) as f:
            while True:
                line = f.readline()
                if not line:
                    time.sleep(0.005)
                    continue
                parts = line.split()
                if len(parts) == 3 and re.match(r"tty(S|USB)\d", parts[2]):
                    self.events.append((now(), parts[0], parts[2]))

    def made_after(self, t, prefix="ttyUSB"):
        for at, kind, name in self.events:
            if at >= t and kind == "n" and name.startswith(prefix):
                return at, name
        return None

    def gone_after(self, t, prefix="ttyUSB"):
        for at, kind, name in self.events:
            if at >= t and kind == "d" and name.startswith(prefix):
                return at, name
        return None


class Guest:
    def __init__(self, kernel, initrd, usb, uart):
        self.shared = os.path.join(WORK, "shared")
        os.makedirs(os.path.join(self.shared, "cmd"))
        self.n = 0
        accel = "kvm" if os.environ.get("KEYVANE_QEMU_KVM") == "1" else "tcg"
        self.qmp_path = os.path.join(WORK, "qmp.sock")
        cmdline = (f"console=ttyS0 quiet kv.shared={self.shared} "
                   f"kv.script={SRC}/scripts/drivers/agent.sh")
        # Two of the cores this run may use, so a run pinned elsewhere keeps to its own.
        cores = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2])
        args = ["taskset", "-c", cores, "qemu-system-x86_64", "-accel", accel, "-smp", "2",
                "-m", "1024", "-display", "none", "-no-reboot", "-nodefaults",
                "-kernel", kernel, "-initrd", initrd, "-append", cmdline,
                # The console first, on ttyS0, so that the adapter's UART is ttyS1 and the
                # kernel's messages never reach the adapter's line.
                "-chardev", f"file,id=con,path={WORK}/console.log", "-serial", "chardev:con",
                "-fsdev", "local,id=hostroot,path=/,readonly=on,security_model=none,multidevs=remap",
                "-device", "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot",
                "-fsdev", f"local,id=shared,path={self.shared},security_model=none",
                "-device", "virtio-9p-pci,fsdev=shared,mount_tag=shared",
                "-device", "qemu-xhci,id=xhci",
                "-chardev", f"serial,id=usbline,path={usb.pty}",
                "-device", "usb-serial,id=adapter,chardev=usbline,bus=xhci.0",
                "-chardev", f"serial,id=uartline,path={uart.pty}",
                "-device", "isa-serial,chardev=uartline",
                "-qmp", f"unix:{self.qmp_path},server=on,wait=off"]
        self.started = now()
        self.proc = subprocess.Popen(args, stdout=open(os.path.join(WORK, "qemu.log"), "w"),
                                     stderr=subprocess.STDOUT)
        self.qmp = Qmp(self.qmp_path)
        self.devices = DeviceLog(os.path.join(self.shared, "devices.log"))
        self.devices.start()
        wait_until(lambda: os.path.exists(os.path.join(self.shared, "agent.ready"))
                   or self.proc.poll() is not None, 120, "the guest to boot")
        need(self.proc.poll() is None, "the guest ended during boot: " + self.console_tail())
        figure(f"guest boot to its test agent ({accel}, 2 cores): {now() - self.started:.1f} s")

    def console_tail(self):
        try:
            with open(os.path.join(WORK, "console.log"), errors="replace") as f:
                return f.read()[-1500:]
        except OSError:
            return "(no console)"

    def run(self, script, limit=60, check=True):
        base = os.path.join(self.shared, "cmd", str(self.n))
        self.n += 1
        with open(base + ".sh", "w") as f:
            f.write(script)
        open(base + ".go", "w").close()
        wait_until(lambda: os.path.exists(base + ".rc") or self.proc.poll() is not None, limit,
                   f"the guest to run: {script.strip()[:60]}")
        need(self.proc.poll() is None, "the guest ended: " + self.console_tail())
        rc = int(open(base + ".rc").read())
        out = open(base + ".out", errors="replace").read()
        if check:
            need(rc == 0, f"in the guest: {script.strip()[:80]}: exit {rc}: {out[-800:]}")
        return rc, out

    def stop(self):
        open(os.path.join(self.shared, "quit"), "w").close()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def station_env(guest, name):
    s = guest.shared
    # The data folder in the guest's own memory: SQLite's locks do not hold on 9p.
    return (f"export XDG_DATA_HOME=/tmp/kv/xdg XDG_RUNTIME_DIR=/tmp/kv/run-{name} HOME=/tmp/kv "
            f"QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8\n"
            f"unset KEYVANE_PORTS\nmkdir -p $XDG_RUNTIME_DIR && chmod 700 $XDG_RUNTIME_DIR\n"
            f"db=$XDG_DATA_HOME/Quellmark/Tessary/data\n"
            f"[ -e $db/qmlocks.db ] || {{ mkdir -p $db && cp {s}/qmlocks.db $db/; }}\n")


def start_station(guest, name):
    """The station in the guest with its own port list; its trace in shared/NAME.log. The
    time returned is taken before the guest is asked."""
    asked = now()
    guest.run(station_env(guest, name) +
              f"setsid {BIN}/keyvane >{guest.shared}/{name}.log 2>&1 </dev/null &\n"
              f"echo $! >{guest.shared}/{name}.pid\n")
    return asked


def stop_station(guest, name):
    guest.run(f"pid=$(cat {guest.shared}/{name}.pid)\nkill -TERM $pid\n"
              "for i in $(seq 100); do kill -0 $pid 2>/dev/null || exit 0; sleep 0.1; done\n"
              "echo still running; exit 1\n", limit=30)


def station_text(key):
    """A text of the station's string table, by id or name, as the station traces it."""
    with open(os.path.join(SRC, "res", "strings.tsv"), encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if not line.startswith("#") and len(parts) >= 2 and key in (parts[0], parts[1]):
                return parts[-1]
    raise Failure(f"no text {key} in res/strings.tsv")


def trace_ms(line):
    """The time of a trace line (HH:MM:SS:mmm) in ms of the day."""
    m = re.match(r"(\d\d):(\d\d):(\d\d):(\d\d\d)", line)
    return ((int(m[1]) * 60 + int(m[2])) * 60 + int(m[3])) * 1000 + int(m[4]) if m else None


def search_prefix():
    """What every trace line of a port the search passed over begins with."""
    return station_text("IDS_SEARCH_PORT_NO_ANSWER").split("%s")[0]


def first_search_s(trace):
    """The first search as the station's trace shows it: from the start of its first port
    (the line of the first port passed over, less its 0.5 s wait for an answer) to the link's
    start."""
    lines = trace.splitlines()
    first = next((trace_ms(l) for l in lines if search_prefix() in l), None)
    linked = next((trace_ms(l) for l in lines if station_text("283") in l), None)
    if first is None or linked is None:
        return "?"
    return f"{(linked - first + 500) / 1000:.1f} s"


def station_log(guest, name):
    with open(os.path.join(guest.shared, name + ".log"), errors="replace") as f:
        return f.read()


def alive(guest, name):
    rc, _ = guest.run(f"kill -0 $(cat {guest.shared}/{name}.pid)", check=False)
    return rc == 0


def case_uart(guest, uart, watch):
    """The 16550: the station's own port list (the console ttyS0, the adapter on ttyS1, ttyS2
    and ttyS3 with no UART behind them), and what the 8250 driver does with 256000 baud."""
    _, out = guest.run("cat /proc/tty/driver/serial; for t in /sys/class/tty/ttyS*; do "
                       "echo \"$t type $(cat $t/type)\"; done")
    log("guest UARTs:\n" + out)
    # The driver asked for 256000 directly, as the station's probe asks, then read back.
    # From 57600, so that what the driver makes of 256000 shows on the pty.
    guest.run("stty -F /dev/ttyS1 57600 clocal")
    mark = len(watch.changes)
    _, out = guest.run(
        "python3 - <<'EOF'\n"
        "import fcntl, os, struct\n"
        "fd = os.open('/dev/ttyS1', os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)\n"
        "TCGETS2, TCSETS2, BOTHER, CBAUD = 0x802C542A, 0x402C542B, 0o010000, 0o010017\n"
        "b = bytearray(fcntl.ioctl(fd, TCGETS2, bytes(44)))\n"
        "i, o, c, l = struct.unpack_from('4I', b)\n"
        "c = (c & ~CBAUD) | BOTHER\n"
        "struct.pack_into('4I', b, 0, i, o, c, l)\n"
        "struct.pack_into('2I', b, 36, 256000, 256000)\n"
        "try:\n"
        "    fcntl.ioctl(fd, TCSETS2, bytes(b)); r = 'accepted'\n"
        "except OSError as e:\n"
        "    r = 'refused: ' + str(e)\n"
        "back = fcntl.ioctl(fd, TCGETS2, bytes(44))\n"
        "print(r, 'read back', struct.unpack_from('2I', back, 36)[1])\n"
        "EOF\n")
    seen = " -> ".join(LineWatch.describe(s) for _, s in watch.changes[mark:])
    figure(f"8250 driver (16550 ttyS1, at 57600) asked for 256000 baud: {out.strip()}; "
           f"the pty saw: {seen or 'no change'}")
    uart.cmd("clear")
    guest.run("stty -F /dev/ttyS1 57600 clocal")
    mark = len(watch.changes)
    watch.fast = True
    start = start_station(guest, "uart")
    wait_until(lambda: uart.polls(), 90, "the station to poll the adapter on the 16550")
    watch.fast = False
    first = now() - start
    # The modem lines as the 8250 driver holds them for the station (RTS and DTR absent).
    _, out = guest.run("grep '^1:' /proc/tty/driver/serial")
    figure(f"16550 while the station works: {out.strip()}")
    need("RTS" not in out and "DTR" not in out, f"DTR or RTS active on the adapter's UART: {out}")
    stop_station(guest, "uart")
    trace = station_log(guest, "uart")
    tried = [l for l in trace.splitlines() if search_prefix() in l]
    log("search trace (16550):\n" + "\n".join(tried))
    need(not any("ttyS2" in l or "ttyS3" in l for l in tried),
         "the station tried ttyS2/ttyS3, which have no UART")
    passed = sorted(set(re.findall(r"/dev/\S+", " ".join(tried)))) or ["none"]
    figure(f"own port list, adapter on the 16550: start to first poll {first:.1f} s, the "
           f"search itself {first_search_s(trace)}; passed over: {', '.join(passed)}")
    figure("16550 line as the station set it, read back from the pty: " +
           " -> ".join(LineWatch.describe(s) for _, s in watch.changes[mark:]))


def case_usb_first(guest, usb, uart, watch):
    # Only the USB adapter answers now: the 16550 one keeps quiet, as a port with no adapter.
    uart.cmd("silent on")
    # DTR and RTS on ftdi_sio, the way the station drops them: the lines cannot be read back
    # without an open of one's own, and every open raises them, so the steps are measured on
    # a descriptor of this script: open, TIOCMBIC, the working line set, a second open.
    _, out = guest.run(
        "python3 - <<'EOF'\n"
        "import fcntl, os, struct, termios\n"
        "def lines(fd):\n"
        "    m = struct.unpack('i', fcntl.ioctl(fd, 0x5415, bytes(4)))[0]\n"
        "    return ('DTR' if m & 2 else '-DTR') + ',' + ('RTS' if m & 4 else '-RTS')\n"
        "fd = os.open('/dev/ttyUSB0', os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)\n"
        "seen = ['open ' + lines(fd)]\n"
        "fcntl.ioctl(fd, 0x5417, struct.pack('i', 6))\n"
        "seen.append('TIOCMBIC ' + lines(fd))\n"
        "a = termios.tcgetattr(fd); a[4] = a[5] = termios.B115200\n"
        "termios.tcsetattr(fd, termios.TCSANOW, a)\n"
        "seen.append('115200 set ' + lines(fd))\n"
        "fd2 = os.open('/dev/ttyUSB0', os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)\n"
        "seen.append('second open ' + lines(fd))\n"
        "a[4] = a[5] = termios.B57600\n"
        "termios.tcsetattr(fd, termios.TCSANOW, a)\n"
        "print('; '.join(seen))\n"
        "EOF\n")
    figure(f"ftdi_sio DTR/RTS: {out.strip()}")
    need("TIOCMBIC -DTR,-RTS; 115200 set -DTR,-RTS" in out,
         f"ftdi_sio does not keep DTR and RTS dropped as the station drops them: {out.strip()}")
    usb.cmd("clear")
    mark = len(watch.changes)
    watch.fast = True
    start = start_station(guest, "usb")
    wait_until(lambda: usb.polls(), 90, "the station to poll the adapter behind ftdi_sio")
    watch.fast = False
    figure(f"own port list, adapter on ttyUSB0 (ftdi_sio): start to first poll "
           f"{now() - start:.1f} s, the search itself "
           f"{first_search_s(station_log(guest, 'usb'))} (ttyS0 and the quiet ttyS1 first)")
    figure("FTDI line as set, read back from the pty: " +
           " -> ".join(LineWatch.describe(s) for _, s in watch.changes[mark:]))
    speeds = [state[0] for _, state in watch.changes[mark:]]
    need(len(speeds) >= 2 and speeds[-2] > 115200,
         f"no 256000 probe before the working rate reached the pty: {speeds}")
    final = watch.changes[-1][1]
    need(final[0] == 115200, f"the working line is not 115200 baud: {LineWatch.describe(final)}")
    need(LineWatch.describe(final).endswith("8N1 -crtscts -ixon raw"),
         f"the working line is not 8N1 raw without flow control: {LineWatch.describe(final)}")


def plug_in(qmp):
    """device_add of the adapter; QEMU lets go of the line's chardev a moment after
    device_del returns, so a quick replug tries again until it is free."""
    end = now() + 10
    while True:
        reply = qmp.try_call("device_add", driver="usb-serial", id="adapter",
                             chardev="usbline", bus="xhci.0")
        if "return" in reply:
            return
        need(now() < end and "in use" in str(reply) or "Duplicate" in str(reply) and now() < end,
             f"QMP device_add: {reply}")
        time.sleep(0.01)


def replug(guest, usb, out_s, label):
    """Pulls the USB plug, keeps it out OUT_S seconds, puts it back; the time from the
    device's node appearing to the first poll after it."""
    qmp = guest.qmp
    t_del = now()
    qmp.call("device_del", id="adapter")
    if out_s > 0:
        wait_until(lambda: guest.devices.gone_after(t_del), 30, "ttyUSB to go away")
        time.sleep(out_s)
    usb.cmd("clear")
    t_add = now()
    plug_in(qmp)
    at, name = wait_until(lambda: guest.devices.made_after(t_add), 30, "ttyUSB to come back")
    wait_until(lambda: usb.polls(), 30, f"polling again after the plug was out {label}")
    polled = now()
    need(alive(guest, "usb"), "the station ended")
    figure(f"plug out {label}: back as {name}; node made {at - t_add:.3f} s after device_add, "
           f"first poll {polled - at:.3f} s after the node (no click)")
    need(polled - at < 2.0, f"polling resumed {polled - at:.2f} s after the device appeared")
    return name


def case_plug(guest, usb):
    for out_s in (1, 3, 10):
        replug(guest, usb, out_s, f"{out_s} s")
    # Pulled and put back at once: the station lets go of ttyUSB0 before the device is back.
    replug(guest, usb, 0, "0 s")
    # Pulled while the old descriptor is still held (as by a station whose reader has not
    # noticed yet; here a second opener, root passes the exclusive open): the kernel gives
    # the device the next name, which the station must find by itself.
    guest.run("setsid python3 -c 'import os,time; os.open(\"/dev/ttyUSB0\", os.O_RDONLY|os.O_NOCTTY|"
              "os.O_NONBLOCK); time.sleep(3600)' </dev/null >/dev/null 2>&1 &\n"
              f"echo $! >{guest.shared}/holder.pid\n"
              "for i in $(seq 200); do\n"
              f"  ls -l /proc/$(cat {guest.shared}/holder.pid)/fd | grep -q ttyUSB0 && exit 0\n"
              "  sleep 0.05\ndone\necho the holder did not open ttyUSB0; exit 1\n")
    name = replug(guest, usb, 1, "1 s, old descriptor held")
    need(name == "ttyUSB1", f"with ttyUSB0 held the device came back as {name}")
    guest.run(f"kill $(cat {guest.shared}/holder.pid)")
    # Each search the watch started is in the desk journal with what started it (kind 6).
    _, out = guest.run("sqlite3 /tmp/kv/xdg/Quellmark/Tessary/keyvane/journal.db "
                       "\"SELECT Detail FROM DeskEvents WHERE Kind = 6 AND Detail <> ''\"")
    rows = [l for l in out.splitlines() if l.strip()]
    figure(f"desk journal: {len(rows)} of the 5 returns found by searches the watch started, "
           f"e.g. \"{rows[-1] if rows else ''}\"")
    # The plug out 1, 3 and 10 s came back after the link's own search had ended: the watch
    # found those; a quick replug may come back within that search, which then finds it.
    need(len(rows) >= 3, f"the journal names {len(rows)} searches started by the watch, not 3")


def case_without_adapter(guest, usb):
    """The desk chooses "work without the adapter" (from the keyboard, on a display of the
    guest's own) while the USB plug is out; put back, the adapter is polled with no dialog
    and no click."""
    t = now()
    guest.qmp.call("device_del", id="adapter")
    wait_until(lambda: guest.devices.gone_after(t), 30, "ttyUSB to go away")
    guest.run("(Xvfb :5 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &)\n"
              "for i in $(seq 300); do DISPLAY=:5 xdotool getdisplaygeometry >/dev/null 2>&1 "
              "&& exit 0; sleep 0.1; done\necho no display; exit 1\n", limit=60)
    usb.cmd("clear")
    asked = now()
    guest.run(station_env(guest, "desk") + "export DISPLAY=:5 QT_QPA_PLATFORM=xcb\n"
              f"setsid {BIN}/keyvane >{guest.shared}/desk.log 2>&1 </dev/null &\n"
              f"echo $! >{guest.shared}/desk.pid\n")
    # The first pass over ttyS0 and the quiet ttyS1 ends with "not found".
    wait_until(lambda: station_log(guest, "desk").count(search_prefix()) >= 2, 90,
               "the first search to pass over ttyS0 and ttyS1")
    # The search dialog is the station's window that is not the main one ("Keyvane - ...");
    # its third button in the tab order is "work without the adapter".
    pick = (f"pid=$(cat {guest.shared}/desk.pid)\nexport DISPLAY=:5\n"
            "for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do\n"
            "  case \"$(xdotool getwindowname $w)\" in Keyvane*) ;; *) echo $w ;; esac\n"
            "done\n")
    dialog = wait_until(lambda: guest.run(pick)[1].split(), 30, "the search dialog")[0]
    time.sleep(1)  # the status line says "not found" once the pass has posted its end
    guest.run(f"DISPLAY=:5 xdotool windowfocus --sync {dialog} key Tab Tab Tab space")
    wait_until(lambda: not guest.run(pick)[1].split(), 30, "the search dialog to close")
    need(alive(guest, "desk"), "the station ended after \"work without the adapter\"")
    time.sleep(3)
    need(not usb.polls(), "polled with the plug out")
    t_add = now()
    plug_in(guest.qmp)
    at, name = wait_until(lambda: guest.devices.made_after(t_add), 30, "ttyUSB to come back")
    wait_until(lambda: usb.polls(), 30, "polling after the plug came back, working without it")
    polled = now()
    need(not guest.run(pick)[1].split(), "a dialog opened when the adapter came back")
    figure(f"working without the adapter, plug put back as {name}: first poll "
           f"{polled - at:.3f} s after the node, no dialog, no click "
           f"(station start to the dialog's end included {at - asked:.0f} s)")
    need(polled - at < 2.0, f"polling resumed {polled - at:.2f} s after the device appeared")
    stop_station(guest, "desk")


def case_udev(guest, usb):
    udevd = "/lib/systemd/systemd-udevd"
    need(os.path.exists(udevd), f"{udevd} is not installed (deps.sh drivers installs udev)")
    rule = os.path.join(SRC, "packaging", "70-keyvane-adapter.rules")
    _, out = guest.run(
        # systemd's tools do nothing in a chroot unless told that this one is the system.
        "export SYSTEMD_IGNORE_CHROOT=1\n"
        f"mkdir -p /run/udev/rules.d && cp {rule} /run/udev/rules.d/\n"
        f"{udevd} --daemon --resolve-names=never\n"
        "udevadm trigger --action=add --subsystem-match=tty --subsystem-match=usb\n"
        "udevadm settle -t 30\n"
        "ls -l /dev/serial/by-id/\n"
        "udevadm info -q property -n /dev/ttyUSB* | grep -E 'ID_MM_DEVICE_IGNORE|TAGS|DEVLINKS'\n",
        limit=90)
    log("udev:\n" + out)
    need("ID_MM_DEVICE_IGNORE=1" in out, "the package's rule did not set ID_MM_DEVICE_IGNORE")
    need(re.search(r"TAGS=.*:uaccess:", out), "the package's rule did not tag the port uaccess")
    link = re.search(r"(usb-\S+) -> \.\./\.\./(ttyUSB\d+)", out)
    need(link, "no /dev/serial/by-id link for the adapter")
    figure(f"udev rule: by-id {link.group(1)} -> {link.group(2)}, TAGS uaccess, "
           "ID_MM_DEVICE_IGNORE=1")
    # The station's own list now names the port by its by-id link; a replug makes the link anew.
    usb.cmd("clear")
    start = start_station(guest, "byid")
    wait_until(lambda: usb.polls(), 90, "the station to poll through the by-id link")
    figure(f"with udev: start to first poll {now() - start:.1f} s")
    t = now()
    guest.qmp.call("device_del", id="adapter")
    wait_until(lambda: guest.devices.gone_after(t), 30, "ttyUSB to go away")
    time.sleep(3)
    usb.cmd("clear")
    t_add = now()
    plug_in(guest.qmp)
    at, name = wait_until(lambda: guest.devices.made_after(t_add), 30, "ttyUSB to come back")
    wait_until(lambda: usb.polls(), 30, "polling again through udev's link")
    figure(f"with udev, plug out 3 s: first poll {now() - at:.2f} s after the node")
    trace = station_log(guest, "byid")
    found = re.findall(r"serial/by-id/\S+", trace)
    log("by-id in the trace: " + (found[0] if found else "none"))
    stop_station(guest, "byid")


def main():
    os.makedirs(WORK, exist_ok=True)
    made = subprocess.run(["bash", os.path.join(SRC, "scripts/drivers/guest-image.sh"),
                           os.path.join(os.path.dirname(WORK), "image")],
                          text=True, stdout=subprocess.PIPE)
    if made.returncode != 0 or len(made.stdout.split()) != 2:
        print("drivers stage FAILED: the guest's kernel and initramfs could not be made "
              "(see the lines above)", file=sys.stderr)
        return 1
    kernel, initrd = made.stdout.split()
    usb, uart = Sim("usb-adapter"), Sim("uart-adapter")
    guest = None
    watches = []
    try:
        usb_watch, uart_watch = LineWatch(usb.pty), LineWatch(uart.pty)
        watches = [usb_watch, uart_watch]
        for w in watches:
            w.start()
        guest = Guest(kernel, initrd, usb, uart)
        db = f"{guest.shared}/qmlocks.db"
        subprocess.check_call([os.path.join(BIN, "mklockerdb"), "--demo", db],
                              stdout=subprocess.DEVNULL)
        _, out = guest.run("ls /dev/ttyUSB* && uname -r")
        log("guest: " + out.replace("\n", " "))
        case_uart(guest, uart, uart_watch)
        case_usb_first(guest, usb, uart, usb_watch)
        case_plug(guest, usb)
        stop_station(guest, "usb")
        case_without_adapter(guest, usb)
        case_udev(guest, usb)
    except Failure as e:
        print(f"drivers stage FAILED: {e}", file=sys.stderr)
        if guest:
            print("--- guest console (tail)\n" + guest.console_tail(), file=sys.stderr)
            for name in ("uart", "usb", "desk", "byid"):
                p = os.path.join(guest.shared, name + ".log")
                if os.path.exists(p):
                    print(f"--- station {name} (tail)\n" + open(p, errors="replace").read()[-2500:],
                          file=sys.stderr)
        return 1
    finally:
        for w in watches:
            w.running = False
        if guest:
            guest.stop()
        usb.stop()
        uart.stop()
    print("== drivers: figures")
    for f in FIGURES:
        print("  " + f)
    print(f"== drivers: done in {now() - T0:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
