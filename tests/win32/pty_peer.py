#!/usr/bin/env python3
"""The far end of the Windows test port: a pseudo-terminal that sends back what it receives.

    pty_peer.py start LINK PIDFILE   make the pseudo-terminal, point LINK at its slave side,
                                     echo in the background; returns once LINK is in place
    pty_peer.py stop PIDFILE         end the echo started with that PIDFILE, remove LINK
The echo also ends by itself after ten minutes, so a run that never stops it leaves nothing.
"""
import os
import select
import signal
import sys
import time
import tty

LIFETIME_S = 600


def start(link, pidfile):
    master, slave = os.openpty()
    tty.setraw(slave)  # no echo or line editing by the line discipline: only ours
    name = os.ttyname(slave)
    ready_r, ready_w = os.pipe()
    if os.fork() > 0:
        os.close(ready_w)
        os.read(ready_r, 1)  # the daemon has linked the port
        return
    os.setsid()
    if os.fork() > 0:
        os._exit(0)
    with open(pidfile, "w") as f:
        f.write(f"{os.getpid()}\n{link}\n")
    tmp = f"{link}.{os.getpid()}"
    os.symlink(name, tmp)
    os.replace(tmp, link)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    os.write(ready_w, b"1")
    os.close(ready_w)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    end = time.monotonic() + LIFETIME_S
    while time.monotonic() < end:
        r, _, _ = select.select([master], [], [], 1.0)
        if r:
            try:
                data = os.read(master, 4096)
            except OSError:
                time.sleep(0.05)  # no one has the slave side open just now
                continue
            if data:
                os.write(master, data)
    os._exit(0)


def stop(pidfile):
    try:
        with open(pidfile) as f:
            pid, link = f.read().split("\n")[:2]
    except OSError:
        return
    try:
        os.kill(int(pid), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for path in (link, pidfile):
        try:
            os.remove(path)
        except OSError:
            pass


if __name__ == "__main__":
    if sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3])
    else:
        stop(sys.argv[2])
