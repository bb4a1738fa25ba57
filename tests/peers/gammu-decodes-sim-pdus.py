#!/usr/bin/python3
"""The modem simulator's status reports and messages, read by gammu's own
PDU decoder (python3-gammu): reference, recipient, status and times of a
report; sender, text and the parts of a long message, in GSM 7-bit and
UCS2. Exits 1 with what differs.
Usage: gammu-decodes-sim-pdus.py MODEM_SIM
"""
import runpy
import sys
import time
import types

import gammu

# The simulator's functions, without running it as a program.
sim = types.SimpleNamespace(**runpy.run_path(sys.argv[1], run_name="modem_sim"))
failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append("%s: %r, not %r" % (what, got, wanted))


when = time.mktime((2026, 12, 19, 10, 0, 5, 0, 0, -1))
for reference, recipient, status in ((0, "+8613800000001", 0x00), (255, "13800000002", 0x43), (17, "+8613800000003", 0x62)):
    pdu, _ = sim.status_report_pdu(reference, recipient, status, when, when)
    d = gammu.DecodePDU(bytes.fromhex(pdu))
    expect("report type", d["Type"], "Status_Report")
    expect("report reference", d["MessageReference"], reference)
    expect("report recipient", d["Number"], recipient)
    expect("report status", d["DeliveryStatus"], status)
    expect("report time", str(d["DateTime"]), "2026-12-19 10:00:05")

for sender, text in (("+8613900000002", "退订"), ("13900000001", "TD"), ("13900000003", "你好，收到了")):
    pdus = sim.deliver_pdus(sender, text, None, when)
    expect("parts of %r" % text, len(pdus), 1)
    d = gammu.DecodePDU(bytes.fromhex(pdus[0][0]))
    expect("sender", d["Number"], sender)
    expect("text", d["Text"], text)

for text, parts in (("会" * 100, 2), ("a" * 400, 3)):
    pdus = sim.deliver_pdus("13900000004", text, 42, when)
    expect("parts of a long text", len(pdus), parts)
    joined = ""
    for n, (pdu, _) in enumerate(pdus, 1):
        d = gammu.DecodePDU(bytes.fromhex(pdu))
        expect("part number", d["UDH"]["PartNumber"], n)
        expect("parts", d["UDH"]["AllParts"], parts)
        expect("reference", d["UDH"]["ID8bit"], 42)
        joined += d["Text"]
    expect("the long text joined", joined, text)

if failures:
    sys.exit("\n".join(failures))
print("gammu reads the simulator's reports and messages alike")
