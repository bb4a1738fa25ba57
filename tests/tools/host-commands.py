#!/usr/bin/python3
"""The bridge through which the Windows tests under Wine start programs of
the Linux machine they run on: python3 with the fixture scripts, cjpeg and
djpeg, ImageMagick (tests/support/HostCommandWindows.cpp is its client).

One request a line on 127.0.0.1, as JSON: {"token", "program", "arguments",
"input"}; one answer: {"started", "exit", "out", "err"}, the bytes in base64.
A Windows path among the arguments ("C:\\users\\...", "Z:/tmp/...") becomes
the Linux path of the same file, through the prefix's drive links.

Usage: host-commands.py WINEPREFIX PORT_FILE
Writes "PORT:TOKEN" to PORT_FILE once it listens; the token keeps every
other program of the machine out. Runs until it is ended.
"""

import base64
import json
import os
import re
import secrets
import socketserver
import subprocess
import sys

PROGRAMS = {"/usr/bin/python3", "cjpeg", "djpeg", "/usr/bin/convert"}
WINDOWS_PATH = re.compile(r"^([A-Za-z]):[\\/]")
PREFIX = None
TOKEN = secrets.token_hex(16)


def linux_path(argument):
    match = WINDOWS_PATH.match(argument)
    if not match:
        return argument
    drive = os.path.realpath(os.path.join(PREFIX, "dosdevices", match.group(1).lower() + ":"))
    rest = argument[3:].replace("\\", "/")
    return os.path.join(drive, rest)


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        request = json.loads(self.rfile.readline(64 * 1024 * 1024))
        answer = {"started": False, "exit": -1, "out": "", "err": ""}
        if request.get("token") != TOKEN:
            answer["err"] = base64.b64encode(b"wrong token").decode()
        elif request.get("program") not in PROGRAMS:
            answer["err"] = base64.b64encode(b"not a program the tests may start").decode()
        else:
            try:
                done = subprocess.run([request["program"]] + [linux_path(a) for a in request.get("arguments", [])],
                                      input=base64.b64decode(request.get("input", "")), capture_output=True,
                                      timeout=300)
                answer = {"started": True, "exit": done.returncode, "out": base64.b64encode(done.stdout).decode(),
                          "err": base64.b64encode(done.stderr).decode()}
            except (OSError, subprocess.TimeoutExpired) as error:
                answer["err"] = base64.b64encode(str(error).encode()).decode()
        self.wfile.write(json.dumps(answer).encode() + b"\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global PREFIX
    PREFIX = sys.argv[1]
    with Server(("127.0.0.1", 0), Handler) as server:
        with open(sys.argv[2] + ".part", "w") as f:
            f.write("%d:%s" % (server.server_address[1], TOKEN))
        os.rename(sys.argv[2] + ".part", sys.argv[2])
        server.serve_forever()


if __name__ == "__main__":
    main()
