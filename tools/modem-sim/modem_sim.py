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
same link as a new device, freshly started (its SIM's store kept).

It also plays the network's side of what comes back: status reports for
messages that ask for one (forwarded as +CDS, or stored with +CDSI, as
AT+CNMI says; in order, reversed or shuffled; dropped; with a chosen
status), and messages members send (stored with +CMTI or forwarded as +CMT,
in several parts when long, stored already when the modem starts). Its
store holds --store-size items; what does not fit waits, as the network
keeps it, until there is room. The log says so ({"store full": kind}, once
per item) and follows the store's fill ({"store": used, "high": most so
far}, each time it changes).

With AT+CSMS=1 (--csms 1) a forwarded item waits for AT+CNMA: the modem
forwards nothing more until then, and what it had not been acknowledged for
when it is unplugged goes back to the network, which sends it again. A
modem plugged back in registers on the network anew: what the network holds
reaches it once a program has set AT+CNMI (or after 5 s).

    modem_sim.py --link /tmp/modem --report-order reverse --report-batch 5
    modem_sim.py --link /tmp/modem --reply-after 3:13800000002:退订

Its SIM and the network: an IMSI (--imsi), a signal (--signal, AT+CSQ's
rssi), a card the carrier bars after some messages (--bar-after: every
later message refused with +CMS ERROR 21, or --bar-code), and a
registration lost after some messages (--unregister-after: AT+CREG? says
0,0, a modem set to AT+CREG=1 tells "+CREG: 0", and every message is
refused with +CMS ERROR 331 until --register-again-after seconds later).
The log says when ({"registration": "lost" | "back"}; a refused message
has "result": "barred" or "no network" and its "code").

    modem_sim.py --link /tmp/modem --imsi 460019876543210 --signal 12 --bar-after 5
    modem_sim.py --link /tmp/modem --unregister-after 3 --register-again-after 20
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


SMSC = "+8613800100500"


def semi_octets(digits):
    if len(digits) % 2:
        digits += "F"
    return bytes(int(digits[i + 1] + digits[i], 16) for i in range(0, len(digits), 2))


def encode_address(number, smsc=False):
    """An address field: TP-OA / TP-RA (digits counted), or the service
    centre (octets counted)."""
    toa = 0x91 if number.startswith("+") else 0x81
    digits = number.lstrip("+")
    body = bytes([toa]) + semi_octets(digits)
    if smsc:
        return bytes([len(body)]) + body
    return bytes([len(digits)]) + body


def time_stamp(when=None):
    """The local time with this machine's offset from UTC, in quarters of
    an hour (bit 3 of the last octet set west of Greenwich)."""
    t = time.localtime(when if when is not None else time.time())
    fields = [t.tm_year % 100, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec]
    out = bytes(((v % 10) << 4) | (v // 10) for v in fields)
    quarters = abs(t.tm_gmtoff) // 900
    zone = ((quarters % 10) << 4) | (quarters // 10) | (0x08 if t.tm_gmtoff < 0 else 0)
    return out + bytes([zone])


def pack_septets(septets):
    out = bytearray()
    acc = 0
    nbits = 0
    for s in septets:
        acc |= (s & 0x7F) << nbits
        nbits += 7
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gsm7_septets(text):
    """Septets of the text, or None when a character is not in the GSM
    alphabet."""
    out = []
    reverse = {v: k for k, v in GSM_EXTENSION.items()}
    for ch in text:
        if ch in GSM_DEFAULT and ch != "\x1b":
            out.append(GSM_DEFAULT.index(ch))
        elif ch in reverse:
            out += [0x1B, reverse[ch]]
        else:
            return None
    return out


def status_report_pdu(reference, recipient, status, submitted=None, discharged=None):
    """An SMS-STATUS-REPORT as a modem gives it (service centre first)."""
    now = time.time()
    tpdu = bytes([0x06, reference & 0xFF]) + encode_address(recipient) + time_stamp(submitted or now) \
        + time_stamp(discharged or now) + bytes([status & 0xFF])
    return (encode_address(SMSC, smsc=True) + tpdu).hex().upper(), len(tpdu)


def deliver_pdus(sender, text, concat_reference=None, sent=None):
    """The SMS-DELIVER PDUs of a message from `sender`: one, or the parts
    of a longer one (8-bit concatenation reference)."""
    septets = gsm7_septets(text)
    if septets is not None:
        chunks, limit, part = [septets], 160, 153
        if len(septets) > limit:
            chunks = [septets[i:i + part] for i in range(0, len(septets), part)]
    else:
        units = text.encode("utf-16-be")
        chunks, limit, part = [units], 140, 134
        if len(units) > limit:
            chunks = [units[i:i + part] for i in range(0, len(units), part)]
    reference = concat_reference if concat_reference is not None else random.randrange(256)
    pdus = []
    for n, chunk in enumerate(chunks, 1):
        header = b""
        if len(chunks) > 1:
            header = bytes([5, 0x00, 3, reference & 0xFF, len(chunks), n])
        if septets is not None:
            fill = (len(header) * 8 + 6) // 7 if header else 0
            packed = pack_septets([0] * fill + chunk)
            # The fill septets' bits lie where the header is.
            ud = header + packed[len(header):] if header else packed
            udl = fill + len(chunk)
            dcs = 0x00
        else:
            ud = header + chunk
            udl = len(ud)
            dcs = 0x08
        first = 0x04 | (0x40 if header else 0)
        tpdu = bytes([first]) + encode_address(sender) + bytes([0x00, dcs]) + time_stamp(sent) + bytes([udl]) + ud
        pdus.append(((encode_address(SMSC, smsc=True) + tpdu).hex().upper(), len(tpdu)))
    return pdus


class Network:
    """What outlives a replug: the SIM's store, what the network still holds
    for it, and the message references."""

    def __init__(self, args):
        self.args = args
        self.store = {}     # index -> {"kind", "pdu", "length", "stat"}
        self.waiting = []   # [due time, kind, pdu, length, refused]: not yet handed to the modem
        self.high = 0       # the most items the store held at once
        self.held = []      # reports held back to come as a batch
        self.concat = random.randrange(256)
        self.registered = True
        self.unregistered_at = None  # when the registration was lost (it is lost once)

    def lose_registration(self):
        self.registered = False
        self.unregistered_at = time.monotonic()

    def registration_due(self):
        """The registration comes back --register-again-after seconds after it went."""
        again = self.args.register_again_after
        return not self.registered and again and time.monotonic() >= self.unregistered_at + again

    def free_index(self):
        for i in range(1, self.args.store_size + 1):
            if i not in self.store:
                return i
        return None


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
        self.network = None      # set by the main loop
        self.cnmi = (0, 0, 0, 0, 0)
        self.csms = args.csms
        self.unacknowledged = []  # forwarded items (kind, pdu, length) that wait for AT+CNMA
        self.registered_at = 0.0  # a modem plugged back in: when it is on the network again
        self.creg = 0             # AT+CREG=<n>: 1 and 2 tell of registration changes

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
        if not self.network.registered:
            message["result"], message["code"] = "no network", 331
            self.note(message)
            self.respond(final="+CMS ERROR: 331")
            return
        if self.args.bar_after and self.sent >= self.args.bar_after:
            message["result"], message["code"] = "barred", self.args.bar_code
            self.note(message)
            self.respond(final="+CMS ERROR: %d" % self.args.bar_code)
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
        message["reference"] = self.reference
        message["report"] = bool(int(pdu_hex[2 + 2 * int(pdu_hex[0:2], 16):][0:2], 16) & 0x20)
        self.note(message)
        if message["report"]:
            self.report_for(message)
        for entry in self.args.reply_after:
            after, _, rest = entry.partition(":")
            sender, _, text = rest.partition(":")
            if int(after) == self.sent:
                self.message_from(sender, text, 0.1)
        if self.pace:
            time.sleep(self.pace)  # the network takes its time
        if self.args.unregister_after and self.sent >= self.args.unregister_after \
                and self.network.unregistered_at is None:
            # The network lets the SIM go as this message's answer comes.
            self.network.lose_registration()
            self.note({"registration": "lost"})
            self.tell_registration()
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

    def tell_registration(self):
        """The unsolicited code of a registration change, where AT+CREG=1 or 2 asked for it."""
        if self.creg in (1, 2):
            self.write("\r\n+CREG: %d\r\n" % (1 if self.network.registered else 0))

    def offered_cnmi(self):
        if self.args.no_reports:
            ds = "(0)"
        elif self.args.reports_forwarded_only:
            ds = "(0,1)"
        else:
            ds = "(0-2)"
        mt = "(0,2)" if self.args.messages_forwarded_only else "(0-3)"
        return "+CNMI: (0-2),%s,(0,2),%s,(0,1)" % (mt, ds)

    def accepts_cnmi(self, values):
        if len(values) < 2 or values[0] not in (0, 1, 2) or values[1] not in (0, 1, 2, 3):
            return False
        ds = values[3] if len(values) > 3 else 0
        if ds not in (0, 1, 2) or (self.args.no_reports and ds != 0) or (self.args.reports_forwarded_only and ds == 2):
            return False
        if self.args.messages_forwarded_only and values[1] in (1, 3):
            return False
        return True

    def store_changed(self):
        used = len(self.network.store)
        self.network.high = max(self.network.high, used)
        self.note({"store": used, "high": self.network.high})

    def store_full(self):
        return len(self.network.store) >= self.args.store_size

    def hand_over(self, kind, pdu, length):
        """A report or message reaches the modem: stored or forwarded as
        AT+CNMI says. False when it cannot take it now (store full)."""
        mt, ds = self.cnmi[1], self.cnmi[3]
        setting = ds if kind == "report" else mt
        if setting == 0 and kind == "report":
            self.note({"dropped report": pdu, "why": "the modem takes no reports"})
            return True
        if setting in (2, 3) or (setting == 1 and kind == "report"):
            # ds=1 / mt=2: forwarded to whoever reads the line.
            if (kind == "report" and ds == 1) or (kind == "message" and mt in (2, 3)):
                if self.csms == 1 and self.unacknowledged:
                    return False  # the last one forwarded waits for AT+CNMA
                code = "+CDS: %d" % length if kind == "report" else "+CMT: ,%d" % length
                self.write("\r\n%s\r\n%s\r\n" % (code, pdu))
                self.note({"forwarded": kind, "pdu": pdu})
                if self.csms == 1:
                    self.unacknowledged.append((kind, pdu, length))
                return True
        index = self.network.free_index()
        if index is None:
            return None
        self.network.store[index] = {"kind": kind, "pdu": pdu, "length": length, "stat": 0}
        if setting != 0:
            self.write('\r\n%s: "SM",%d\r\n' % ("+CDSI" if kind == "report" else "+CMTI", index))
        self.note({"stored": kind, "index": index, "pdu": pdu})
        self.store_changed()
        return True

    def tick(self):
        """What the network has for the modem, when it is due."""
        if self.network is None or self.dropped or self.hanging() or self.unplug_now:
            return
        if self.network.registration_due():
            self.network.registered = True
            self.note({"registration": "back"})
            self.tell_registration()
        now = time.monotonic()
        if now < self.registered_at:
            return
        kept = []
        for entry in self.network.waiting:
            due, kind, pdu, length, refused = entry
            if due > now:
                kept.append(entry)
                continue
            taken = self.hand_over(kind, pdu, length)
            if taken is None and not refused:
                entry[4] = True
                self.note({"store full": kind, "pdu": pdu})
            if not taken:
                kept.append(entry)
        self.network.waiting = kept

    def report_for(self, message):
        """The status report of a message that asked for one, scheduled."""
        a = self.args
        if self.taken in a.drop_report:
            self.note({"dropped report": message["number"], "reference": self.reference})
            return
        status = 0
        for entry in a.report_status:
            number, _, code = entry.partition(":")
            if number in (message["number"], message["number"].lstrip("+")):
                status = int(code, 0)
        recipient = message["number"]
        if self.taken in a.report_elsewhere:
            recipient = "+8613999999999"  # a report that names another number
        pdu, length = status_report_pdu(self.reference, recipient, status)
        self.network.held.append(("report", pdu, length))
        if len(self.network.held) >= a.report_batch:
            batch = self.network.held
            self.network.held = []
            if a.report_order == "reverse":
                batch.reverse()
            elif a.report_order == "random":
                random.shuffle(batch)
            due = time.monotonic() + a.report_delay
            for kind, pdu, length in batch:
                self.network.waiting.append([due, kind, pdu, length, False])

    def message_from(self, sender, text, delay=0.0):
        self.network.concat = (self.network.concat + 1) % 256
        due = time.monotonic() + delay
        for pdu, length in deliver_pdus(sender, text, self.network.concat):
            self.network.waiting.append([due, "message", pdu, length, False])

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
            "+CMEE=0": None, "+CSCS=\"GSM\"": None, "+CSCS=\"UCS2\"": None,
            "+CSCS=\"IRA\"": None, "+CMGF=0": None, "+CFUN=1": None,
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
            if a.imsi == "none":
                self.respond(final="ERROR")
            else:
                self.respond(a.imsi)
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
            self.respond("+CSQ: %d,99" % a.signal)
        elif cmd == "+CREG?":
            self.respond("+CREG: %d,%d" % (self.creg, 1 if self.network.registered else 0))
        elif cmd == "+CREG=?":
            self.respond("+CREG: (0-2)")
        elif cmd in ("+CREG=0", "+CREG=1", "+CREG=2", "+CREG="):
            self.creg = int(cmd[6:] or 0)
            self.respond()
        elif cmd == "+CPMS=?":
            self.respond('+CPMS: ("SM"),("SM"),("SM")')
        elif cmd.startswith("+CPMS"):
            used = len(self.network.store)
            size = self.args.store_size
            self.respond('+CPMS: %d,%d,%d,%d,%d,%d' % (used, size, used, size, used, size))
        elif cmd == "+CSMS?":
            self.respond("+CSMS: %d,1,1,1" % self.csms)
        elif cmd.startswith("+CSMS="):
            self.csms = int(cmd[6:] or 0)
            self.respond("+CSMS: 1,1,1")
        elif cmd == "+CNMA":
            if self.csms == 1:
                if not self.unacknowledged:
                    self.respond(final="+CMS ERROR: 340")  # no acknowledgement expected
                    return
                self.note({"acknowledged": self.unacknowledged.pop(0)[0]})
            self.respond()
        elif cmd == "+CNMI=?":
            self.respond(self.offered_cnmi())
        elif cmd == "+CNMI?":
            self.respond("+CNMI: %d,%d,%d,%d,%d" % self.cnmi)
        elif cmd.startswith("+CNMI="):
            try:
                values = [int(v or 0) for v in cmd[6:].split(",")]
            except ValueError:
                values = []
            if not self.accepts_cnmi(values):
                self.respond(final="+CMS ERROR: 303")
                return
            self.cnmi = tuple((values + [0] * 5)[:5])
            self.registered_at = 0.0
            self.respond()
        elif cmd.startswith("+CMGL"):
            if a.no_store:
                self.respond(final="ERROR")
                return
            lines = []
            for index in sorted(self.network.store):
                item = self.network.store[index]
                lines += ["+CMGL: %d,%d,,%d" % (index, item["stat"], item["length"]), item["pdu"]]
                item["stat"] = 1
            self.respond(*lines)
        elif cmd.startswith("+CMGR="):
            item = self.network.store.get(int(cmd[6:] or -1))
            if item is None:
                self.respond(final="+CMS ERROR: 321")
                return
            self.respond("+CMGR: %d,,%d" % (item["stat"], item["length"]), item["pdu"])
            item["stat"] = 1
        elif cmd.startswith("+CMGD="):
            index = int(cmd[6:].split(",")[0] or -1)
            if self.network.store.pop(index, None) is None:
                self.respond(final="+CMS ERROR: 321")
                return
            self.note({"deleted": index})
            self.store_changed()
            self.respond()
        elif cmd.startswith("+CMGS="):
            if not self.pdu_mode or not self.pin_ok:
                self.respond(final="+CMS ERROR: 302")
                return
            if a.full_refuses_send and self.store_full():
                self.note({"refused send": "store full"})
                self.respond(final="+CMS ERROR: 322")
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
    parser.add_argument("--no-reports", action="store_true", help="the modem takes no status reports (AT+CNMI ds=0 only)")
    parser.add_argument("--reports-forwarded-only", action="store_true",
                        help="the modem forwards reports (+CDS), never stores them")
    parser.add_argument("--messages-forwarded-only", action="store_true",
                        help="the modem forwards messages (+CMT), never stores them")
    parser.add_argument("--report-elsewhere", action="append", type=int, default=[], metavar="N",
                        help="the report of the N-th message taken names another recipient")
    parser.add_argument("--no-store", action="store_true", help="the modem knows no AT+CMGL")
    parser.add_argument("--csms", type=int, default=0, help="message service (1: forwarded items want AT+CNMA)")
    parser.add_argument("--report-status", action="append", default=[], metavar="NUMBER:TP-ST",
                        help="the status report for this number says TP-ST (0x43: unobtainable; default 0, delivered)")
    parser.add_argument("--drop-report", action="append", type=int, default=[], metavar="N",
                        help="the N-th message taken gets no status report")
    parser.add_argument("--report-delay", type=float, default=0.2, metavar="S",
                        help="seconds after a message (or its batch) until its report comes")
    parser.add_argument("--report-batch", type=int, default=1, metavar="K",
                        help="reports come K at a time, once K messages had theirs")
    parser.add_argument("--report-order", choices=("normal", "reverse", "random"), default="normal",
                        help="the order of the reports of a batch")
    parser.add_argument("--first-reference", type=int, default=0, metavar="MR",
                        help="the message reference before the first message (it wraps from 255 to 0)")
    parser.add_argument("--reply-after", action="append", default=[], metavar="N:NUMBER:TEXT",
                        help="after the N-th message sent, a message from NUMBER comes (several parts when long)")
    parser.add_argument("--stored-at-start", action="append", default=[], metavar="NUMBER:TEXT",
                        help="a message from NUMBER stored before any program reads the modem")
    parser.add_argument("--store-size", type=int, default=30, metavar="N",
                        help="items the SIM's store holds; what does not fit waits")
    parser.add_argument("--full-refuses-send", action="store_true",
                        help="while the store is full, AT+CMGS is answered +CMS ERROR: 322, as some modems do")
    parser.add_argument("--imsi", default="460001234567890",
                        help="the SIM's IMSI, as AT+CIMI answers it ('none': AT+CIMI answers ERROR)")
    parser.add_argument("--signal", type=int, default=24, metavar="RSSI",
                        help="AT+CSQ's <rssi>: 0-31, 99 unknown")
    parser.add_argument("--bar-after", type=int, default=0, metavar="N",
                        help="after N messages sent, the carrier bars the card: every message is refused"
                             " with +CMS ERROR --bar-code")
    parser.add_argument("--bar-code", type=int, default=21, metavar="C",
                        help="the +CMS ERROR of a barred card (21: short message transfer rejected)")
    parser.add_argument("--unregister-after", type=int, default=0, metavar="N",
                        help="after N messages sent, the registration is lost: AT+CREG? answers <n>,0, an unsolicited"
                             " +CREG: 0 comes where AT+CREG=1 asked for it, and every message is refused with"
                             " +CMS ERROR: 331")
    parser.add_argument("--register-again-after", type=float, default=0.0, metavar="S",
                        help="S seconds after it was lost, the registration is back (default: never)")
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
    network = Network(args)
    for entry in args.stored_at_start:
        sender, _, text = entry.partition(":")
        for pdu, length in deliver_pdus(sender, text):
            index = network.free_index()
            if index is not None:
                network.store[index] = {"kind": "message", "pdu": pdu, "length": length, "stat": 0}
    master, slave = plug_in()
    modem = Modem(master, args)
    modem.network = network
    modem.reference = args.first_reference
    if network.store:
        modem.store_changed()
    while True:
        if modem.unplug_now:
            unplug(master, slave)
            if not args.replug_after:
                while True:  # gone for good
                    time.sleep(3600)
            time.sleep(args.replug_after)
            old = modem
            # What the old one was never acknowledged for, the network sends
            # again.
            for kind, pdu, length in old.unacknowledged:
                network.waiting.append([time.monotonic() + 0.5, kind, pdu, length, False])
            master, slave = plug_in()
            modem = Modem(master, args)
            modem.network = network
            modem.registered_at = time.monotonic() + 5.0
            if modem.log:
                modem.log.close()
            modem.log = old.log
            # A new device, freshly started; the counts go on, and a fault
            # that happened does not come again.
            for kept in ("sent", "received", "taken", "reference", "hung", "hung_up", "unplugged"):
                setattr(modem, kept, getattr(old, kept))
            continue
        modem.tick()
        ready, _, _ = select.select([master], [], [], 0.05)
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
