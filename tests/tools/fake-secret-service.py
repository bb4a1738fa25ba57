#!/usr/bin/python3
"""A Secret Service of our own on the session bus, for the answers that
gnome-keyring never gives: one that refuses the encrypted session, or
answers it with a key or a value that is no use. Its encrypted session is
made independently of the client's code, with Python's `cryptography`
module (Debian's python3-cryptography).

It owns org.freedesktop.secrets, runs the command given with
OSTREL_FAKE_SECRET_SERVICE=1 in its environment, and exits with the
command's status. The command steers it over the bus, through
org.ostrel.FakeSecretService at /fake:
  SetAnswer(s mode, s secret)  how the next calls are answered (below)
  Calls() -> as                every call since the last SetAnswer,
                               as "<Member> <first argument>"

Modes:
  encrypted       the dh-ietf1024-sha256-aes128-cbc-pkcs7 session, right
  leading-zero    the same, with a shared secret whose first byte is zero
  refuse          OpenSession of that algorithm fails with NotSupported
  bad-key         OpenSession answers the public key 1
  not-bytes       OpenSession answers a string for the public key
  bad-padding     the value's last block does not end in PKCS#7 padding
  short-iv        the IV is 8 bytes
  other-key       the value is encrypted under a key of another agreement

Usage: dbus-run-session -- fake-secret-service.py command [args...]
"""
import os
import secrets
import subprocess
import sys

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from gi.repository import Gio, GLib

ALGORITHM = "dh-ietf1024-sha256-aes128-cbc-pkcs7"
# RFC 2409, 6.2 (the Second Oakley Group), generator 2.
PRIME = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"
    "29024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"
    "E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
    "FFFFFFFFFFFFFFFF",
    16,
)
PRIME_BYTES = 128
ITEM = "/org/freedesktop/secrets/collection/fake/1"

XML = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg type="o" direction="in"/><arg type="(oayays)" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.ostrel.FakeSecretService">
    <method name="SetAnswer">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="Calls"><arg type="as" direction="out"/></method>
  </interface>
</node>
"""
NODE = Gio.DBusNodeInfo.new_for_xml(XML)


def interface(name):
    return next(i for i in NODE.interfaces if i.name == name)


def aes_key(shared):
    return HKDF(algorithm=hashes.SHA256(), length=16, salt=None, info=b"").derive(shared.to_bytes(PRIME_BYTES, "big"))


def encrypt(key, iv, plain):
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def has_padding(key, iv, value):
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    plain = decryptor.update(value) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        unpadder.update(plain)
        unpadder.finalize()
        return True
    except ValueError:
        return False


def ay(data):
    # A list: PyGObject takes bytes for "ay" as a string ended by NUL.
    return GLib.Variant("ay", list(data))


class Service:
    def __init__(self, connection):
        self.connection = connection
        self.mode = "encrypted"
        self.secret = ""
        self.calls = []
        self.sessions = {}  # path -> AES key, or None for a plain session
        self.registrations = []

    def register(self, path, name):
        self.registrations.append(self.connection.register_object(path, interface(name), self.handle, None, None))

    def handle(self, connection, sender, path, interface_name, member, parameters, invocation):
        arguments = parameters.unpack()
        if interface_name != "org.ostrel.FakeSecretService":
            first = arguments[0] if arguments else ""
            self.calls.append(f"{member} {first}")
        try:
            getattr(self, member)(path, arguments, invocation)
        except Exception as error:  # reported to the caller, not swallowed
            invocation.return_dbus_error("org.ostrel.FakeSecretService.Error", repr(error))

    def SetAnswer(self, path, arguments, invocation):
        self.mode, self.secret = arguments
        self.calls = []
        invocation.return_value(None)

    def Calls(self, path, arguments, invocation):
        invocation.return_value(GLib.Variant("(as)", (self.calls,)))

    def SearchItems(self, path, arguments, invocation):
        invocation.return_value(GLib.Variant("(aoao)", ([ITEM], [])))

    def OpenSession(self, path, arguments, invocation):
        algorithm = arguments[0]
        session = f"/org/freedesktop/secrets/session/s{len(self.sessions) + 1}"
        if algorithm == "plain":
            self.sessions[session] = None
            self.register(session, "org.freedesktop.Secret.Session")
            invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""), session)))
            return
        if algorithm != ALGORITHM or self.mode == "refuse":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "no such algorithm")
            return
        theirs = int.from_bytes(bytes(arguments[1]), "big")
        own = secrets.randbits(256) | (1 << 255)
        if self.mode == "leading-zero":
            while pow(theirs, own, PRIME) >= 1 << (8 * (PRIME_BYTES - 1)):
                own = secrets.randbits(256) | (1 << 255)
        key = aes_key(pow(theirs, own, PRIME))
        self.sessions[session] = key
        if self.mode == "other-key":
            self.sessions[session] = (aes_key(pow(theirs, own + 1, PRIME)), key)
        self.register(session, "org.freedesktop.Secret.Session")
        public = pow(2, own, PRIME).to_bytes(PRIME_BYTES, "big")
        if self.mode == "bad-key":
            output = ay(b"\x01")
        elif self.mode == "not-bytes":
            output = GLib.Variant("s", public.hex())
        else:
            output = ay(public)
        invocation.return_value(GLib.Variant("(vo)", (output, session)))

    def GetSecret(self, path, arguments, invocation):
        session = arguments[0]
        key = self.sessions[session]
        plain = self.secret.encode("utf-8")
        if key is None:
            iv, value = b"", plain
        elif self.mode == "other-key":
            # Encrypted under another key, with an IV under which the right
            # key finds no padding either (else 1 in some 200 would pass).
            other, right = key
            while True:
                iv = secrets.token_bytes(16)
                value = encrypt(other, iv, plain)
                if not has_padding(right, iv, value):
                    break
        else:
            iv = secrets.token_bytes(16)
            value = encrypt(key, iv, plain)
            if self.mode == "bad-padding":
                # The last block decrypts to zeros, which no padding ends in.
                previous = value[-32:-16] if len(value) >= 32 else iv
                encryptor = Cipher(algorithms.AES(key), modes.CBC(previous)).encryptor()
                value = value[:-16] + encryptor.update(b"\x00" * 16) + encryptor.finalize()
            elif self.mode == "short-iv":
                iv = iv[:8]
        invocation.return_value(GLib.Variant("((oayays))", ((session, ay(iv), ay(value), "text/plain"),)))

    def Close(self, path, arguments, invocation):
        invocation.return_value(None)


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service = Service(connection)
    service.register("/org/freedesktop/secrets", "org.freedesktop.Secret.Service")
    service.register(ITEM, "org.freedesktop.Secret.Item")
    service.register("/fake", "org.ostrel.FakeSecretService")
    status = {"code": 1}

    def run_command(*_):
        environment = dict(os.environ, OSTREL_FAKE_SECRET_SERVICE="1")
        child = subprocess.Popen(command, env=environment)

        def ended(pid, wait_status):
            status["code"] = os.waitstatus_to_exitcode(wait_status)
            loop.quit()

        GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)

    def lost(*_):
        sys.stderr.write("fake-secret-service: org.freedesktop.secrets is taken on this bus\n")
        loop.quit()

    Gio.bus_own_name_on_connection(
        connection, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.DO_NOT_QUEUE, run_command, lost
    )
    loop.run()
    sys.exit(status["code"])


if __name__ == "__main__":
    main()
