#!/usr/bin/env python3
"""Plays the far end of a COM port for a Windows program under Wine.

Creates a pty, links <wineprefix>/dosdevices/com<n> to its slave, runs the
command with KV_PTY_COM=<n> and answers the program's requests, one byte each:

  S  check the line settings: 19200 baud, 8 data bits, odd parity (a Linux pty
     always clears PARENB, PARODD survives), one stop bit, no RTS/CTS and no
     XON/XOFF; answers Y, or N followed by what differs and a line feed
  B  check that the line runs at 38400 baud now; answers as for S
  F  sends four bytes 01 02 03 04
  Q  sends nothing

Exits with the command's status, or 1 when the command asked for nothing.
"""
import os
import select
import subprocess
import sys
import termios
import time
import tty

SPEEDS = {termios.B9600: 9600, termios.B19200: 19200, termios.B38400: 38400, termios.B57600: 57600}


def check(master, want_speed, full):
    attrs = termios.tcgetattr(master)
    speed = SPEEDS.get(attrs[5], attrs[5])
    ispeed = SPEEDS.get(attrs[4], attrs[4])
    cflag, iflag = attrs[2], attrs[0]
    wrong = []
    if speed != want_speed or ispeed != want_speed:
        wrong.append("speed %s/%s" % (ispeed, speed))
    if full:
        if cflag & termios.CSIZE != termios.CS8:
            wrong.append("not 8 data bits")
        if not cflag & termios.PARODD:
            wrong.append("parity not odd")
        if cflag & termios.CSTOPB:
            wrong.append("two stop bits")
        if cflag & termios.CRTSCTS:
            wrong.append("RTS/CTS on")
        if iflag & (termios.IXON | termios.IXOFF):
            wrong.append("XON/XOFF on")
    return b"Y" if not wrong else b"N" + ", ".join(wrong).encode() + b"\n"


def guard_line(master):
    # A pty clears PARENB but keeps PARODD; Wine's GetCommState finds no
    # parity for that pair and hands back whatever its buffer held, so the
    # next SetCommState may fail. Once checked, the line shows no parity.
    attrs = termios.tcgetattr(master)
    if attrs[2] & termios.PARODD:
        attrs[2] &= ~termios.PARODD
        termios.tcsetattr(master, termios.TCSANOW, attrs)


def idle_line(master):
    # Every open must really change the line (see DESIGN.md): 9600 7N2.
    attrs = termios.tcgetattr(master)
    attrs[0] = attrs[1] = attrs[3] = 0
    attrs[2] = (attrs[2] & ~(termios.CSIZE | termios.PARENB | termios.PARODD | termios.CRTSCTS)) \
        | termios.CS7 | termios.CSTOPB | termios.CLOCAL | termios.CREAD
    attrs[4] = attrs[5] = termios.B9600
    termios.tcsetattr(master, termios.TCSANOW, attrs)


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        print("usage: com_over_pty.py <wineprefix> <com> -- <command>...", file=sys.stderr)
        return 2
    prefix, com, command = sys.argv[1], int(sys.argv[2]), sys.argv[4:]
    master, slave = os.openpty()
    slave_path = os.ttyname(slave)
    tty.setraw(slave)
    os.close(slave)  # the program under test is the only one to hold the slave
    idle_line(master)
    link = os.path.join(prefix, "dosdevices", "com%d" % com)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(slave_path, link)
    requests = 0
    try:
        env = dict(os.environ, KV_PTY_COM=str(com))
        child = subprocess.Popen(command, env=env)
        while child.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(master, 256)
            except OSError:
                time.sleep(0.01)  # no slave open: the program has not opened the port yet
                continue
            for byte in data:
                requests += 1
                if byte == ord("S"):
                    answer = check(master, 19200, True)
                    guard_line(master)
                    os.write(master, answer)
                elif byte == ord("B"):
                    os.write(master, check(master, 38400, False))
                elif byte == ord("F"):
                    os.write(master, bytes([1, 2, 3, 4]))
                elif byte == ord("Q"):
                    pass
        status = child.returncode
    finally:
        os.unlink(link)
        os.close(master)
    if status == 0 and requests == 0:
        print("com_over_pty: the program asked for nothing", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
