#!/usr/bin/python3
"""The Windows modem library, sms.dll, driving the modem simulator under Wine.

sms_call.exe (tests/windows) loads sms.dll from its folder by name, calls
its functions in the order given and prints what each returned. Wine maps
COM1 to the simulator's pseudo-terminal (HKLM\\Software\\Wine\\Ports, which
Wine's mount manager turns into the dosdevices link at start), so the
library's Win32 serial line, its sms.ini read through the profile API and
its code page 936 conversion all run as they do on Windows.

Usage: sms-dll-under-wine.py FOLDER MODEM_SIM
  FOLDER     holds sms.dll and sms_call.exe of one Windows build
  MODEM_SIM  tools/modem-sim/modem_sim.py
Exits 77 (skipped) when this machine cannot run the build's programs under
Wine, with the reason.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

FOLDER = None
MODEM_SIM = None
SKIPPED = 77


def pe_machine(path):
    """The machine field of a PE file: 0x14c for i386, 0x8664 for x86-64."""
    with open(path, "rb") as f:
        data = f.read(4096)
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        raise ValueError(path + " is no PE file")
    return struct.unpack_from("<H", data, offset + 4)[0]


def why_wine_cannot_run(machine):
    """None when Wine can start programs of this machine type here."""
    if not shutil.which("wine"):
        return "wine is not installed"
    if machine == 0x14C:
        loader = "/usr/lib/wine/wine"
        if not os.path.exists(loader):
            return "32-bit Windows programs need wine32 (i386), which is not installed"
        try:
            subprocess.run([loader, "--version"], capture_output=True, timeout=30)
        except OSError as error:
            return "this machine's kernel runs no 32-bit programs (%s)" % error.strerror
    return None


def cp936(text):
    """Code page 936 as Windows has it: GBK, with the euro sign at 0x80."""
    return b"".join(b"\x80" if c == "\u20ac" else c.encode("gbk") for c in text)


def from_cp936(data):
    return "\u20ac".join(part.decode("gbk") for part in data.split(b"\x80"))


def hexed(text):
    return cp936(text).hex() if text else "-"


class Wine:
    """A Wine prefix of its own, with COM1 led to `device`, kept running."""

    def __init__(self, root, device, second_device):
        self.env = dict(os.environ, WINEPREFIX=os.path.join(root, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="")
        if pe_machine(os.path.join(FOLDER, "sms_call.exe")) == 0x14C:
            self.env["WINEARCH"] = "win32"
        self.quietly(["wine", "wineboot", "-i"], timeout=300)
        self.quietly(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/t", "REG_SZ", "/d", device, "/f"])
        self.quietly(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM2", "/t", "REG_SZ", "/d", second_device,
                      "/f"])
        self.quietly(["wineserver", "-w"])
        # One server, with Wine's own services, for the whole run: every
        # program then starts in a second. The server and the services live
        # on after the programs that started them, so nothing of theirs may
        # hold a pipe of this script's (a read would wait for them).
        self.quietly(["wineserver", "-p"])
        self.quietly(["wine", "reg", "query", r"HKLM\Software\Wine\Ports"])

    def quietly(self, command, timeout=120):
        subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=True)

    def run(self, program, arguments, timeout):
        """Exit code, standard output and standard error of the program."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(["wine", program] + arguments, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            return code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")

    def close(self):
        self.quietly(["wineserver", "-k"], timeout=30)


class Modem:
    """The simulator on a pseudo-terminal behind `link`, for a with-block."""

    def __init__(self, link, log, options=()):
        self.link, self.log = link, log
        for path in (link, log):
            if os.path.lexists(path):
                os.unlink(path)
        self.process = subprocess.Popen([sys.executable, MODEM_SIM, "--link", link, "--log", log] + list(options),
                                        stdout=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.islink(link):
                return
            time.sleep(0.02)
        raise RuntimeError("the modem simulator did not start")

    def messages(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [m for m in map(json.loads, filter(str.strip, f)) if "number" in m]

    def numbers(self):
        return [m["number"] for m in self.messages()]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(5)


def parse(line):
    verb, *fields = line.split()
    call = {"verb": verb}
    for field in fields:
        key, _, value = field.partition("=")
        if key in ("chip", "error", "text"):
            call[key] = from_cp936(bytes.fromhex(value))
        else:
            call[key] = int(value)
    return call


class SmsDllUnderWine(unittest.TestCase):
    wine = None
    root = None

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="sms-dll-wine-")
        cls.link = os.path.join(cls.root, "modem")
        cls.log = os.path.join(cls.root, "messages.jsonl")
        cls.second_link = os.path.join(cls.root, "modem2")
        cls.second_log = os.path.join(cls.root, "messages2.jsonl")
        cls.wine = Wine(cls.root, cls.link, cls.second_link)

    @classmethod
    def tearDownClass(cls):
        if cls.wine:
            cls.wine.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        # The library and its caller in a program folder of their own, with
        # the sms.ini of the test beside them.
        self.folder = tempfile.mkdtemp(dir=self.root)
        for name in ("sms.dll", "sms_call.exe"):
            shutil.copy(os.path.join(FOLDER, name), self.folder)
        self.configure("")

    def configure(self, ini):
        with open(os.path.join(self.folder, "sms.ini"), "w", encoding="gbk", newline="\r\n") as f:
            f.write(ini)

    def modem(self, *options):
        return Modem(self.link, self.log, options)

    def second_modem(self, *options):
        return Modem(self.second_link, self.second_log, options)

    def call(self, *arguments, timeout=120):
        code, out, err = self.wine.run(os.path.join(self.folder, "sms_call.exe"), [str(a) for a in arguments], timeout)
        self.assertEqual(code, 0, err)
        return [parse(line) for line in out.splitlines() if line.strip()]

    @staticmethod
    def sends(*pairs):
        arguments = []
        for number, text in pairs:
            arguments += ["send", hexed(number), hexed(text)]
        return arguments

    def test_connect_describes_the_chip(self):
        with self.modem():
            connect, disconnect = self.call("connect", 1, 9600, "disconnect")
        self.assertEqual(connect["result"], 1, connect["error"])
        self.assertEqual(connect["chip"], "Ostrel-Sim GSM-Modem-900 信号 4/5")
        self.assertEqual(connect["reserved"], 1)
        self.assertEqual(connect["error"], "")
        self.assertEqual(disconnect["result"], 1)

    def test_texts_arrive_decoded(self):
        cases = [  # number, text, alphabet, number on the wire
            ("13800000001", "Hello, world! 123", "gsm7", "13800000001"),
            ("+8613800000002", "你好，会员！周末八折。", "ucs2", "+8613800000002"),
            ("10086", "{[~]} | \\ ^ €", "gsm7", "10086"),
            ("10086", "ab\r\ncd", "gsm7", "10086"),
            ("10086", "x" * 160, "gsm7", "10086"),
            ("10086", "短" * 70, "ucs2", "10086"),
            (" 10086 ", "x", "gsm7", "10086"),
            ("10086", "", "gsm7", "10086"),
        ]
        with self.modem() as modem:
            calls = self.call("connect", 1, 9600, *self.sends(*[(n, t) for n, t, _, _ in cases]))
            messages = modem.messages()
        self.assertEqual(calls[0]["result"], 1, calls[0]["error"])
        self.assertEqual([c["result"] for c in calls[1:]], [1] * len(cases), [c["error"] for c in calls[1:]])
        self.assertEqual(len(messages), len(cases))
        for (number, text, alphabet, wire), message in zip(cases, messages):
            with self.subTest(text=text):
                self.assertEqual(message["number"], wire)
                self.assertEqual(message["text"], text)
                self.assertEqual(message["alphabet"], alphabet)

    def test_sends_that_never_reach_the_modem(self):
        cases = [  # what is sent, result, reason
            (["send", hexed("12a"), hexed("a")], -1, "号码无效或短信内容超过一条短信: 12a"),
            (["send", hexed("10086"), hexed("x" * 161)], -1, "号码无效或短信内容超过一条短信: 10086"),
            (["send", hexed("10086"), hexed("短" * 71)], -1, "号码无效或短信内容超过一条短信: 10086"),
            (["send-null"], -1, "号码或短信内容为空指针"),
        ]
        with self.modem() as modem:
            arguments = ["connect", 1, 9600]
            for sent, _, _ in cases:
                arguments += sent
            calls = self.call(*arguments)
            self.assertEqual(modem.numbers(), [])
        for (sent, result, reason), call in zip(cases, calls[1:]):
            with self.subTest(sent=sent):
                self.assertEqual((call["result"], call["error"]), (result, reason))

    def test_send_without_a_connection(self):
        send, disconnect = self.call(*self.sends(("10086", "a")), "disconnect")
        self.assertEqual((send["result"], send["error"]), (-2, "未连接调制解调器"))
        self.assertEqual(disconnect["result"], 1)

    def test_refused_number_fails_and_the_run_goes_on(self):
        with self.modem("--cms-error", "13800000002:331") as modem:
            calls = self.call("connect", 1, 9600,
                              *self.sends(("13800000001", "a"), ("13800000002", "a"), ("13800000003", "a")))
            self.assertEqual(modem.numbers(), ["13800000001", "13800000002", "13800000003"])
        self.assertEqual([c["result"] for c in calls], [1, 1, 0, 1])
        self.assertEqual(calls[2]["error"], "无网络服务 (+CMS ERROR: 331)")
        self.assertEqual(calls[3]["error"], "")

    def test_silent_modem_leaves_that_number_unknown_within_the_time_out(self):
        self.configure("[Timeouts]\nCommandSeconds=2\nSendSeconds=2\n")
        with self.modem("--silent", "13800000002") as modem:
            connect, silent, after = self.call("connect", 1, 9600,
                                               *self.sends(("13800000002", "a"), ("13800000003", "b")))
            # Never sent twice: the silent number reached the modem once.
            self.assertEqual(modem.numbers(), ["13800000002", "13800000003"])
        self.assertEqual(silent["result"], 2)  # may have been sent; never again
        self.assertEqual(silent["error"], "调制解调器在 2 秒内没有确认发送到 13800000002")
        self.assertLess(silent["ms"], 4000)
        self.assertEqual(after["result"], 1, after["error"])

    def test_modem_that_drops_off_fails_the_rest_at_once(self):
        self.configure("[Timeouts]\nCommandSeconds=1\nSendSeconds=1\nReconnectSeconds=0\n")
        with self.modem("--drop-after", "1"):
            calls = self.call("connect", 1, 9600, *self.sends(*[(str(n), "a") for n in range(1, 24)]))
        self.assertEqual([c["result"] for c in calls[:2]], [1, 1])
        self.assertTrue(all(c["result"] == 0 for c in calls[2:]), calls)
        self.assertLess(sum(c["ms"] for c in calls[2:4]), 15000)
        self.assertTrue(calls[-1]["error"].startswith("调制解调器不再应答 (COM1)"), calls[-1]["error"])
        self.assertLess(sum(c["ms"] for c in calls[4:]), 500, "once gone, every send fails at once")

    def test_modem_unplugged_and_back_gets_the_number_it_missed(self):
        # COM1 comes back as a USB modem does: the same name, a new device.
        self.configure("[Timeouts]\nCommandSeconds=1\nSendSeconds=2\nReconnectSeconds=20\n")
        with self.modem("--unplug-after", "2", "--replug-after", "2") as modem:
            calls = self.call("connect", 1, 9600, *self.sends(*[(str(n), "a") for n in range(1, 5)]), "status")
            self.assertEqual(modem.numbers(), ["1", "2", "3", "4"])
        self.assertEqual([c["result"] for c in calls[:5]], [1, 1, 1, 1, 1], calls)
        self.assertGreater(calls[3]["ms"], 1500, "the third number waited for the modem")
        self.assertEqual(calls[5]["result"], 0)

    def test_modem_gone_for_good_costs_one_wait(self):
        self.configure("[Timeouts]\nCommandSeconds=1\nSendSeconds=1\nReconnectSeconds=2\n")
        with self.modem("--unplug-after", "1"):
            calls = self.call("connect", 1, 9600, *self.sends(*[(str(n), "a") for n in range(1, 8)]), "status")
        self.assertEqual([c["result"] for c in calls[:8]], [1, 1, 0, 0, 0, 0, 0, 0], calls)
        self.assertTrue(calls[2]["error"].startswith("短信猫没有响应,请检查后重新连接"), calls[2]["error"])
        self.assertLess(sum(c["ms"] for c in calls[3:8]), 1000, "once gone, every send fails at once")
        self.assertEqual((calls[8]["result"], calls[8]["limit"]), (2, 2))

    def test_a_port_of_two_modems(self):
        # COM1;COM2: both readied. One caller at a time takes the first
        # modem; once COM1 has gone away, the numbers go to COM2, each to
        # one modem, none lost.
        self.configure("[Ports]\n1=COM1;COM2\n[Timeouts]\nCommandSeconds=1\nSendSeconds=2\nReconnectSeconds=5\n")
        with self.modem("--unplug-after", "2") as first, self.second_modem() as second:
            calls = self.call("connect", 1, 9600, *self.sends(*[(str(n), "a") for n in range(1, 7)]))
            on_first, on_second = first.numbers(), second.numbers()
        self.assertEqual(calls[0]["result"], 1, calls[0]["error"])
        self.assertEqual(calls[0]["chip"], "2/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 4/5)")
        self.assertEqual([c["result"] for c in calls[1:]], [1] * 6, calls)
        self.assertEqual(on_first, ["1", "2"])
        self.assertEqual(on_second, ["3", "4", "5", "6"])

    def test_what_the_library_knows_of_each_modem_and_holds(self):
        # COM1;COM2: Sms_Modem tells each one's IMSI and signal; a hold
        # moves the sends to COM2, a release brings them back; the device
        # number says which took each.
        self.configure("[Ports]\n1=COM1;COM2\n[Timeouts]\nCommandSeconds=1\nSendSeconds=2\nReconnectSeconds=5\n")
        with self.modem("--imsi", "460011111111111", "--signal", "12") as first, self.second_modem() as second:
            calls = self.call("connect", 1, 9600, "modem", 0, "modem", 1, "modem", 2, "hold", 0, 1, "hold", 2, 1, "modem", 0,
                              *self.sends(("1", "a")), "device-number", "hold", 0, 0, *self.sends(("2", "a")), "device-number")
            on_first, on_second = first.numbers(), second.numbers()
        connect, first_modem, second_modem, none, held, no_such, first_held = calls[:7]
        self.assertEqual(connect["result"], 1, connect["error"])
        self.assertEqual(connect["chip"], "2/2 个: Ostrel-Sim GSM-Modem-900 (信号 2/5, 4/5)")
        self.assertEqual(first_modem["text"], "device=COM1\nready=1\nimsi=460011111111111\nsignal=12\nregistered=1\nheld=0\nhanded=0\nallowed=-1\n")
        self.assertEqual(first_modem["result"], len(first_modem["text"]))
        self.assertEqual(second_modem["text"], "device=COM2\nready=1\nimsi=460001234567890\nsignal=24\nregistered=1\nheld=0\nhanded=0\nallowed=-1\n")
        self.assertEqual((none["result"], none["text"]), (0, ""))
        self.assertEqual((held["result"], no_such["result"]), (1, 0))
        self.assertIn("ready=0\n", first_held["text"])
        self.assertIn("held=1\n", first_held["text"])
        sent, number, released, sent_again, number_again = calls[7:]
        self.assertEqual((sent["result"], number["result"]), (1, 1))
        self.assertEqual(released["result"], 1)
        self.assertEqual((sent_again["result"], number_again["result"]), (1, 0))
        self.assertEqual((on_first, on_second), (["2"], ["1"]))

    def test_an_allowance_moves_the_sends_on(self):
        # COM1 is allowed one send: the second goes to COM2, and Sms_Modem
        # counts what each was handed.
        self.configure("[Ports]\n1=COM1;COM2\n[Timeouts]\nCommandSeconds=1\nSendSeconds=2\nReconnectSeconds=5\n")
        with self.modem() as first, self.second_modem() as second:
            calls = self.call("connect", 1, 9600, "allow", 0, 1, "allow", 2, 1, *self.sends(("1", "a")), "device-number",
                              *self.sends(("2", "a")), "device-number", "modem", 0, "modem", 1)
            on_first, on_second = first.numbers(), second.numbers()
        connect, allowed, no_such, sent, number, sent_again, number_again, first_modem, second_modem = calls
        self.assertEqual(connect["result"], 1, connect["error"])
        self.assertEqual((allowed["result"], no_such["result"]), (1, 0))
        self.assertEqual((sent["result"], number["result"], sent_again["result"], number_again["result"]), (1, 0, 1, 1))
        self.assertEqual((on_first, on_second), (["1"], ["2"]))
        self.assertIn("handed=1\nallowed=1\n", first_modem["text"])
        self.assertIn("ready=0\n", first_modem["text"])
        self.assertIn("handed=1\nallowed=-1\n", second_modem["text"])

    def test_a_barred_card_refuses_with_its_code(self):
        with self.modem("--bar-after", "1") as modem:
            calls = self.call("connect", 1, 9600, *self.sends(("1", "a")), "refusal", *self.sends(("2", "a")), "refusal",
                              "device-number")
            self.assertEqual(modem.numbers(), ["1", "2"])
        self.assertEqual([c["result"] for c in calls], [1, 1, -1, 0, 21, 0])

    def test_connect_failure_reasons(self):
        cases = [  # sms.ini, port, simulator options, reason
            ("[Ports]\n7=COM99\n", 7, [], "无法打开端口 COM99: 没有这个端口"),
            ("", 1, ["--pin"], "SIM 卡要求输入 PIN 码 (+CPIN: SIM PIN)"),
            ("[Timeouts]\nCommandSeconds=1\n", 1, ["--mute"], "调制解调器没有应答 (COM1)"),
        ]
        for ini, port, options, reason in cases:
            with self.subTest(reason=reason):
                self.configure(ini)
                with self.modem(*options):
                    connect, send = self.call("connect", port, 9600, *self.sends(("10086", "a")))
                self.assertEqual((connect["result"], connect["error"]), (0, reason))
                self.assertEqual((send["result"], send["error"]), (-2, "未连接调制解调器"))

    def test_port_number_led_elsewhere_by_sms_ini(self):
        self.configure("[Ports]\n3=COM1\n")
        with self.modem() as modem:
            connect, send = self.call("connect", 3, 9600, *self.sends(("10086", "a")))
            self.assertEqual(modem.numbers(), ["10086"])
        self.assertEqual((connect["result"], connect["reserved"]), (1, 3))
        self.assertEqual(send["result"], 1)


def main():
    global FOLDER, MODEM_SIM
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    FOLDER, MODEM_SIM = sys.argv[1], sys.argv[2]
    reason = why_wine_cannot_run(pe_machine(os.path.join(FOLDER, "sms.dll")))
    if reason:
        print("skipped: " + reason)
        return SKIPPED
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
