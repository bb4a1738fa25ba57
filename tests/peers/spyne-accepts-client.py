"""A SOAP framework nobody here wrote (spyne, validating each request
against the contract's schema) serves Service1Soap; Ostrel's SOAP client
(soap-call) must get correct answers from it.
Usage: spyne-accepts-client.py SOAP_CALL"""

import logging
import subprocess
import sys
import threading
from wsgiref.simple_server import WSGIRequestHandler, make_server

from spyne import Application, ByteArray, ServiceBase, Unicode, rpc
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

logging.disable(logging.CRITICAL)


def text(value):
    return value if value is not None else ""


class Service1Soap(ServiceBase):
    @rpc(Unicode, Unicode, _returns=Unicode)
    def GetUserInfo(ctx, uid, pwd):
        return "%s/spyne/%s/0" % (text(uid), "42.00" if text(pwd) == "pw" else "-")

    @rpc(Unicode, Unicode, Unicode, _returns=Unicode)
    def EditUserPwd(ctx, uid, pwd, newpwd):
        return "1"

    @rpc(Unicode, Unicode, Unicode, Unicode, Unicode, _returns=Unicode)
    def SendMessages(ctx, uid, pwd, tos, msg, otime):
        return "sent %d [%s] otime=%r" % (len(text(tos).split(",")), text(msg), text(otime))

    @rpc(Unicode, Unicode, Unicode, Unicode, Unicode, ByteArray, Unicode, _returns=Unicode)
    def SendFax(ctx, uid, pwd, faxno, men, title, Bytes, FileName):
        return "fax %d bytes %s" % (len(b"".join(Bytes or [])), text(FileName))

    @rpc(Unicode, Unicode, Unicode, Unicode, Unicode, ByteArray, Unicode, Unicode, Unicode, _returns=Unicode)
    def SendVoice(ctx, uid, pwd, vto, vtxt, mode, FileBytes, svrno, str_time, end_time):
        return "voice"

    @rpc(Unicode, Unicode, Unicode, Unicode, Unicode, ByteArray, Unicode, _returns=Unicode)
    def SendMMS(ctx, uid, pwd, mobno, title, content, Bytes, mmsFileName):
        return "mms"


class Quiet(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    soap_call = sys.argv[1]
    app = Application([Service1Soap], tns="http://tempuri.org/", name="Service1",
                      in_protocol=Soap11(validator="lxml"), out_protocol=Soap11())
    server = make_server("127.0.0.1", 0, WsgiApplication(app), handler_class=Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_port

    def call(*args):
        done = subprocess.run([soap_call, url] + list(args), capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise SystemExit("soap-call %s failed: %s" % (args[0], done.stderr.strip()))
        return done.stdout.rstrip("\n")

    checks = [
        (call("GetUserInfo", "demo", "pw"), "demo/spyne/42.00/0"),
        (call("SendMessages", "demo", "pw", "13800000001,13800000002", "会员日<八折>&", ""),
         "sent 2 [会员日<八折>&] otime=''"),
        (call("SendFax", "demo", "pw", "010", "me", "t", "abcd", "f.tif"), "fax 4 bytes f.tif"),
        (call("EditUserPwd", "demo", "pw", "new"), "1"),
        (call("SendVoice", "demo", "pw", "1", "t", "0", "x", "", "", ""), "voice"),
        (call("SendMMS", "demo", "pw", "1", "t", "c", "", "a.gif"), "mms"),
    ]
    for got, want in checks:
        if got != want:
            raise SystemExit("spyne answered %r, expected %r" % (got, want))
    print("spyne accepted all %d requests of Ostrel's client" % len(checks))


if __name__ == "__main__":
    main()
