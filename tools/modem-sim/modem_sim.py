#!/usr/bin/env python3
"""A GSM modem on a pseudo-terminal, for tests and demonstrations.

Answers AT commands as a modem does (3GPP TS 27.007 / 27.005), takes
messages with AT+CMGS in PDU mode, decodes each PDU and logs destination and
text as one JSON line. Its behaviour can be scripted from the command line.

    modem_sim.py --link /tmp/modem --log /tmp/sent.jsonl
    modem_sim.py --link /tmp/modem --cms-error 13800000002 --silent 13800000003
    modem_sim.py --link /tmp/modem --unplug-after 5 --replug-after 2

A modem that is unplugged closes its pseudo-terminal and removes the link,
as a USB modem's device goes away; plugged back in, it appears under the
same link as a new device, freshly started.
"""

import argparse
import json
import os
import random
import select
import signal
import sys
import time
import tty

GSM_DEFAULT = ("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ\x1bÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
               "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà")
GSM_EXTENSION = {0x0A: "\f", 0x14: "^", 0x28: "{", 0x29: "}", 0x2F: "\\", 0x3C: "[",
                 0x3D: "~", 0x3E: "]", 0x40: "|", 0x65: "€"}
CTRL_Z = 0x1A
ESC = 0x1B


def unpack_septets(data, count):
    septets = []
    acc = 0
    nbits = 0
    for byte in data:
        acc |= byte << nbits
        nbits += 8
        while nbits >= 7:
            septets.append(acc & 0x7F)
            acc >>= 7
            nbits -= 7
    return septets[:count]


def gsm7_text(septets):
    out = []
    escape = False
    for s in septets:
        if escape:
            out.append(GSM_EXTENSION.get(s, "?"))
            escape = False
        elif s == 0x1B:
            escape = True
        else:
            out.append(GSM_DEFAULT[s])
    return "".join(out)


def decode_number(length, toa, octets):
    digits = ""
    for b in octets:
        digits += "%d" % (b & 0x0F)
        if (b >> 4) != 0x0F:
            digits += "%d" % (b >> 4)
    digits = digits[:length]
    return ("+" if (toa & 0x70) == 0x10 else "") + digits


def decode_submit(pdu_hex):
    """Decodes an SMS-SUBMIT PDU (with its service centre part)."""
    data = bytes.fromhex(pdu_hex)
    i = 0
    sca_len = data[i]
    i += 1
    smsc = ""
    if sca_len:
        smsc = decode_number((sca_len - 1) * 2, data[i], data[i + 1:i + sca_len])
        i += sca_len
    tpdu_start = i
    first = data[i]; i += 1
    if first & 0x03 != 0x01:
        raise ValueError("not an SMS-SUBMIT")
    i += 1  # message reference
    da_len = data[i]; i += 1
    toa = data[i]; i += 1
    number = decode_number(da_len, toa, data[i:i + (da_len + 1) // 2])
    i += (da_len + 1) // 2
    i += 1  # protocol identifier
    dcs = data[i]; i += 1
    vpf = (first >> 3) & 0x03
    i += {0: 0, 1: 7, 2: 1, 3: 7}[vpf]
    udl = data[i]; i += 1
    ud = data[i:]
    udhi = bool(first & 0x40)
    alphabet = (dcs >> 2) & 0x03 if (dcs & 0xC0) == 0 else (1 if dcs & 0x04 else 0)
    header_octets = 0
    if udhi:
        header_octets = ud[0] + 1
    if alphabet == 2:  # UCS2
        text = ud[header_octets:udl].decode("utf-16-be", errors="replace")
        kind = "ucs2"
    elif alphabet == 1:
        text = ud[header_octets:udl].hex()
        kind = "8bit"
    else:
        fill_septets = (header_octets * 8 + 6) // 7 if udhi else 0
        septets = unpack_septets(ud, udl)
        text = gsm7_text(septets[fill_septets:])
        kind = "gsm7"
    return {"number": number, "text": text, "alphabet": kind, "smsc": smsc,
            "tpdu_octets": len(data) - tpdu_start}


class Modem:
    def __init__(self, fd, args):
        self.fd = fd
        self.args = args
        self.echo = True
        self.pdu_mode = True
        self.line = bytearray()
        self.pdu = None          # bytes of a PDU being received, or None
        self.pdu_length = 0
        self.sent = 0
        self.received = 0
        self.answers = 0
        self.reference = 0
        self.dropped = args.mute
        self.pin_ok = not args.pin
        self.log = open(args.log, "a", encoding="utf-8") if args.log else None
        self.hang_until = 0.0    # answers nothing, and drops what comes, until then
        self.hung = False        # a hang has happened (--hang-after hangs once)
        self.unplug_now = False  # set by a fault; the main loop unplugs
        self.pace = args.pace    # seconds each message takes to go out
        self.hung_up = False     # --hang-up-at happens once
        self.unplugged = False   # --unplug-after happens once
        self.unplug_pending = False
        self.taken = 0           # messages taken, answered or not

    def hanging(self):
        return time.monotonic() < self.hang_until

    def write(self, data):
        if self.dropped or self.hanging() or self.unplug_now:
            return
        if isinstance(data, str):
            data = data.encode("latin-1")
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)

    def refusal(self, number):
        for entry in self.args.cms_error:
            refused, _, code = entry.partition(":")
            if refused == number:
                return code or "500"
        return None

    def respond(self, *lines, final="OK"):
        self.answers += 1
        if self.args.delay and (not self.args.delay_count or self.answers <= self.args.delay_count):
            time.sleep(self.args.delay)
        if self.args.chatty:
            # Start-up notices and unsolicited codes, as a modem that has just
            # powered up prints them between its answers.
            lines = ("RDY", "+CFUN: 1", "+CPIN: READY", "Call Ready") + lines + ("SMS Ready", '+CMTI: "SM",1', "RING")
        out = "".join("\r\n%s\r\n" % l for l in lines)
        if final:
            out += "\r\n%s\r\n" % final
        self.write(out)

    def feed(self, data):
        if self.unplug_pending:
            self.unplug_now = True
            return
        for b in data:
            if self.dropped or self.hanging() or self.unplug_now:
                return
            if self.pdu is not None:
                self.feed_pdu(b)
            else:
                self.feed_command(b)

    def feed_command(self, b):
        if b in (ESC, CTRL_Z):
            return
        if self.args.garbage_after and self.sent >= self.args.garbage_after:
            if b == 0x0D:
                self.write(bytes(random.randrange(256) for _ in range(random.randrange(1, 40))))
            return
        if self.echo:
            self.write(bytes([b]))
        if b == 0x0D:
            line = self.line.decode("latin-1").strip()
            self.line = bytearray()
            if line:
                self.command(line)
        elif b == 0x0A:
            pass
        elif b in (0x08, 0x7F):
            self.line = self.line[:-1]
        else:
            self.line.append(b)

    def feed_pdu(self, b):
        if b == ESC:
            self.pdu = None
            self.respond()
            return
        if b != CTRL_Z:
            if self.echo:
                self.write(bytes([b]))
            if b not in (0x0D, 0x0A):
                self.pdu.append(b)
            return
        pdu_hex = self.pdu.decode("latin-1").strip()
        self.pdu = None
        try:
            message = decode_submit(pdu_hex)
        except Exception as e:  # noqa: BLE001 - any bad PDU is an error answer
            self.respond(final="+CMS ERROR: 304")
            self.note({"error": "bad pdu: %s" % e, "pdu": pdu_hex})
            return
        if message["tpdu_octets"] != self.pdu_length:
            self.respond(final="+CMS ERROR: 304")
            self.note({"error": "length %d announced, %d sent" % (self.pdu_length, message["tpdu_octets"]),
                       "pdu": pdu_hex})
            return
        bare = message["number"].lstrip("+")
        message["pdu"] = pdu_hex
        self.taken += 1
        if bare in self.args.silent or message["number"] in self.args.silent or self.taken == self.args.silent_at:
            message["result"] = "silent"
            self.note(message)
            return
        refused = self.refusal(bare) or self.refusal(message["number"])
        if refused:
            message["result"] = "error"
            self.note(message)
            self.respond(final="+CMS ERROR: %s" % refused)
            return
        if self.args.hang_up_at and self.received + 1 >= self.args.hang_up_at and not self.hung_up:
            message["result"] = "hung up"
            self.note(message)
            self.hung_up = True
            self.unplug_now = True
            return
        self.received += 1
        self.reference = (self.reference + 1) % 256
        self.sent += 1
        message["result"] = "sent"
        self.note(message)
        if self.pace:
            time.sleep(self.pace)  # the network takes its time
        self.respond("+CMGS: %d" % self.reference)
        if self.args.drop_after and self.sent >= self.args.drop_after:
            self.dropped = True
        if self.args.hang_after and self.sent >= self.args.hang_after and not self.hung:
            self.hung = True
            self.hang_until = time.monotonic() + (self.args.hang_for or 10 ** 9)
        if self.args.unplug_after and self.sent >= self.args.unplug_after and not self.unplugged:
            self.unplugged = True
            # Unplugged as the next command comes, so that the answer above
            # has been read (a pseudo-terminal that closes drops what it held).
            self.unplug_pending = True

    def note(self, record):
        if self.log:
            self.log.write(json.dumps(record, ensure_ascii=False) + "\n")
            self.log.flush()

    def command(self, line):
        self.note({"command": line})
        upper = line.upper()
        if upper.startswith("A/"):
            return
        if not upper.startswith("AT"):
            self.respond(final="ERROR")
            return
        cmd = upper[2:]
        a = self.args
        simple = {
            "": None, "Z": None, "&F": None, "Q0": None, "V1": None, "+CMEE=1": None, "+CMEE=2": None,
            "+CMEE=0": None, "+CNMI=0,0,0,0,0": None, "+CSCS=\"GSM\"": None, "+CSCS=\"UCS2\"": None,
            "+CSCS=\"IRA\"": None, "+CMGF=0": None, "+CFUN=1": None, "+CNMI=?": None,
        }
        if cmd in simple:
            self.respond()
        elif cmd in ("E0", "E1"):
            self.echo = cmd == "E1" or self.args.stuck_echo
            self.respond()
        elif cmd in ("+CGMI", "+GMI"):
            self.respond(a.manufacturer)
        elif cmd in ("+CGMM", "+GMM"):
            self.respond(a.model)
        elif cmd in ("I", "I0"):
            self.respond("%s %s" % (a.manufacturer, a.model))
        elif cmd in ("+CGMR", "+GMR"):
            self.respond("1.0-sim")
        elif cmd in ("+CGSN", "+GSN"):
            self.respond("356938035643809")
        elif cmd == "+CIMI":
            self.respond("460001234567890")
        elif cmd == "+CPIN?":
            self.respond("+CPIN: READY" if self.pin_ok else "+CPIN: SIM PIN")
        elif cmd.startswith("+CPIN="):
            self.pin_ok = True
            self.respond()
        elif cmd == "+CMGF?":
            self.respond("+CMGF: %d" % (0 if self.pdu_mode else 1))
        elif cmd == "+CMGF=?":
            self.respond("+CMGF: (0,1)")
        elif cmd == "+CMGF=1":
            self.pdu_mode = False
            self.respond()
        elif cmd == "+CSCA?":
            self.respond('+CSCA: "+8613800100500",145')
        elif cmd == "+CSCS?":
            self.respond('+CSCS: "GSM"')
        elif cmd == "+CSCS=?":
            self.respond('+CSCS: ("GSM","UCS2","IRA")')
        elif cmd == "+CFUN?":
            self.respond("+CFUN: 1")
        elif cmd == "+CSQ":
            self.respond("+CSQ: 24,99")
        elif cmd == "+CREG?":
            self.respond("+CREG: 0,1")
        elif cmd == "+CPMS=?":
            self.respond('+CPMS: ("SM"),("SM"),("SM")')
        elif cmd.startswith("+CPMS"):
            self.respond('+CPMS: 0,30,0,30,0,30')
        elif cmd == "+CSMS?":
            self.respond("+CSMS: 0,1,1,1")
        elif cmd.startswith("+CMGS="):
            if not self.pdu_mode or not self.pin_ok:
                self.respond(final="+CMS ERROR: 302")
                return
            try:
                self.pdu_length = int(cmd[6:])
            except ValueError:
                self.respond(final="+CMS ERROR: 304")
                return
            self.pdu = bytearray()
            self.write("\r\n> ")
        else:
            print("unknown command: %s" % line, file=sys.stderr, flush=True)
            self.respond(final="ERROR")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--link", help="symbolic link to the pseudo-terminal, made at start")
    parser.add_argument("--log", help="JSON lines of every message received")
    parser.add_argument("--cms-error", action="append", default=[], metavar="NUMBER[:CODE]",
                        help="answer +CMS ERROR (500, or CODE) for this number")
    parser.add_argument("--silent", action="append", default=[], metavar="NUMBER",
                        help="never answer a message to this number")
    parser.add_argument("--silent-at", type=int, default=0, metavar="N",
                        help="never answer the N-th message it takes, whatever its number")
    parser.add_argument("--delay", type=float, default=0.0, help="seconds before every answer")
    parser.add_argument("--delay-count", type=int, default=0, metavar="N",
                        help="delay only the first N answers (0: all)")
    parser.add_argument("--hang-up-at", type=int, default=0, metavar="N",
                        help="hang up (unplug) on receiving the N-th message, before answering it")
    parser.add_argument("--chatty", action="store_true",
                        help="mix start-up notices and unsolicited codes into the answers")
    parser.add_argument("--pin", action="store_true", help="the SIM asks for its PIN")
    parser.add_argument("--drop-after", type=int, default=0, metavar="N",
                        help="stop answering altogether after N messages")
    parser.add_argument("--mute", action="store_true", help="never answer anything")
    parser.add_argument("--hang-after", type=int, default=0, metavar="N",
                        help="after N messages, answer nothing and drop what comes for --hang-for seconds")
    parser.add_argument("--hang-for", type=float, default=0.0, metavar="S",
                        help="how long the hang of --hang-after lasts (default: for good)")
    parser.add_argument("--unplug-after", type=int, default=0, metavar="N",
                        help="after answering N messages, unplug as the next command comes: the pseudo-terminal"
                             " closes and the link goes")
    parser.add_argument("--replug-after", type=float, default=0.0, metavar="S",
                        help="S seconds after an unplug (or --hang-up-at), plug back in as a new device under the"
                             " same link (default: never)")
    parser.add_argument("--pace", type=float, default=0.0, metavar="S",
                        help="seconds each message takes before the modem confirms it, as a real network's")
    parser.add_argument("--garbage-after", type=int, default=0, metavar="N",
                        help="after N messages, answer every line with noise, as a modem at the wrong speed")
    parser.add_argument("--stuck-echo", action="store_true", help="keep echoing what it receives, ATE0 notwithstanding")
    parser.add_argument("--manufacturer", default="Ostrel-Sim")
    parser.add_argument("--model", default="GSM-Modem-900")
    args = parser.parse_args()

    if sys.platform.startswith("linux"):
        # End together with whoever started the simulator, even if it crashed.
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

    def plug_in():
        master, slave = os.openpty()
        tty.setraw(slave)
        os.set_blocking(master, False)
        path = os.ttyname(slave)
        if args.link:
            if os.path.lexists(args.link):
                os.unlink(args.link)
            os.symlink(path, args.link)
        print("modem on %s" % path, flush=True)
        return master, slave

    def unplug(master, slave):
        # The device goes: its link first, as udev removes the node, then
        # the line itself, so that whoever holds it open sees it hang up.
        if args.link and os.path.islink(args.link):
            os.unlink(args.link)
        os.close(master)
        os.close(slave)
        print("modem unplugged", flush=True)

    def stop(*_):
        if args.link and os.path.islink(args.link):
            os.unlink(args.link)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    master, slave = plug_in()
    modem = Modem(master, args)
    while True:
        if modem.unplug_now:
            unplug(master, slave)
            if not args.replug_after:
                while True:  # gone for good
                    time.sleep(3600)
            time.sleep(args.replug_after)
            old = modem
            master, slave = plug_in()
            modem = Modem(master, args)
            if modem.log:
                modem.log.close()
            modem.log = old.log
            # A new device, freshly started; the counts go on, and a fault
            # that happened does not come again.
            for kept in ("sent", "received", "taken", "reference", "hung", "hung_up", "unplugged"):
                setattr(modem, kept, getattr(old, kept))
            continue
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            continue
        try:
            data = os.read(master, 4096)
        except (BlockingIOError, InterruptedError):
            continue
        except OSError:
            time.sleep(0.05)  # no one has the line open
            continue
        modem.feed(data)


if __name__ == "__main__":
    main()
