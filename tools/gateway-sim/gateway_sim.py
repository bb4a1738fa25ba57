#!/usr/bin/env python3
"""An SMS gateway speaking Service1Soap (SOAP 1.1, document/literal) on
127.0.0.1, for tests and demonstrations.

Accounts have a password and a balance. GetUserInfo answers
"uid/name/balance/sent"; SendMessages deducts 0.10 per number and answers a
10-character send id, or a short code on failure (-1 login, -2 no numbers,
-3 balance too low). The WSDL is served at ?wsdl. Every request is logged.

Tests script replies through POST /_script (a JSON list, consumed in order):
  {"status": 404, "reason": "Not Found", "content_type": "text/html", "body": "..."}
  {"result": "text"}              a normal reply with this result
  {"fault": {"code": "soap:Server", "string": "..."}, "status": 500}
  {"delay": 2.5}                  answer normally after a delay
  {"hang": true}                  never answer
  {"reset_mid_body": true}        send the headers and half the body, then reset
  {"huge": 104857600}             a reply body of that many bytes, streamed
  {"huge": 104857600, "unannounced": true}
                                  the same without Content-Length, ended by
                                  closing the connection
  {"trickle": 0.5}                the normal reply one byte at a time, this many
                                  seconds apart
  {"trickle_headers": 0.4}        the normal reply, its status line and headers
                                  one byte at a time, this many seconds apart
  {"require_auth": "user:pass"}   ask for Basic credentials until given
  {"require_auth": "user:pass", "auth_scheme": "digest"}
                                  the same with Digest (RFC 7616, MD5, qop=auth);
                                  "proxy-basic" and "proxy-digest" answer as a
                                  proxy would (407, Proxy-Authenticate): point
                                  the client's http_proxy at the simulator
POST /_reset clears scripts and the log and reopens the accounts;
GET or POST /_log returns the log.
"""

import argparse
import base64
import hashlib
import re
import urllib.parse
import http.server
import json
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
OPERATIONS = [
    ("GetUserInfo", ["uid", "pwd"]),
    ("EditUserPwd", ["uid", "pwd", "newpwd"]),
    ("SendMessages", ["uid", "pwd", "tos", "msg", "otime"]),
    ("SendFax", ["uid", "pwd", "faxno", "men", "title", "Bytes:b", "FileName"]),
    ("SendVoice", ["uid", "pwd", "vto", "vtxt", "mode", "FileBytes:b", "svrno", "str_time", "end_time"]),
    ("SendMMS", ["uid", "pwd", "mobno", "title", "content", "Bytes:b", "mmsFileName"]),
]
PRICE = 0.10


class Gateway:
    def __init__(self, args):
        self.ns = args.namespace
        self.lock = threading.Lock()
        self.args = args
        self.open_accounts()
        self.scripts = []
        self.log = []
        self.require_auth = args.auth
        self.auth_scheme = "basic"
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
        self.stopping = threading.Event()

    def open_accounts(self):
        self.accounts = {}
        for entry in self.args.account:
            uid, pwd, balance = entry.split(":", 2)
            self.accounts[uid] = {"pwd": pwd, "balance": float(balance), "sent": 0, "name": "演示账户"}
        self.sequence = 0

    def record(self, entry):
        with self.lock:
            self.log.append(entry)
        if self.log_file:
            self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.log_file.flush()

    def login(self, uid, pwd):
        account = self.accounts.get(uid)
        return account if account and account["pwd"] == pwd else None

    def next_id(self):
        self.sequence += 1
        return "%010d" % (2026000000 + self.sequence)

    def call(self, operation, p):
        with self.lock:
            account = self.login(p.get("uid", ""), p.get("pwd", ""))
            if operation == "GetUserInfo":
                if not account:
                    return "-1"
                return "%s/%s/%.2f/%d" % (p["uid"], account["name"], account["balance"], account["sent"])
            if not account:
                return "-1"
            if operation == "SendMessages":
                numbers = [n for n in p.get("tos", "").split(",") if n.strip()]
                if not numbers:
                    return "-2"
                cost = PRICE * len(numbers)
                if account["balance"] + 1e-9 < cost:
                    return "-3"
                account["balance"] -= cost
                account["sent"] += len(numbers)
                return self.next_id()
            if operation == "EditUserPwd":
                if not p.get("newpwd"):
                    return "-2"
                account["pwd"] = p["newpwd"]
                return "1"
            # SendFax, SendVoice, SendMMS: accepted, charged like one message
            account["balance"] -= PRICE
            return self.next_id()

    def wsdl(self, location):
        ns = escape(self.ns)
        types, messages, port_ops, binding_ops = [], [], [], []
        for name, params in OPERATIONS:
            fields = []
            for p in params:
                pname, _, kind = p.partition(":")
                fields.append('<s:element minOccurs="0" maxOccurs="1" name="%s" type="s:%s"/>'
                              % (pname, "base64Binary" if kind == "b" else "string"))
            types.append('<s:element name="%s"><s:complexType><s:sequence>%s</s:sequence></s:complexType></s:element>'
                         % (name, "".join(fields)))
            types.append('<s:element name="%sResponse"><s:complexType><s:sequence>'
                         '<s:element minOccurs="0" maxOccurs="1" name="%sResult" type="s:string"/>'
                         '</s:sequence></s:complexType></s:element>' % (name, name))
            messages.append('<wsdl:message name="%sSoapIn"><wsdl:part name="parameters" element="tns:%s"/></wsdl:message>'
                            '<wsdl:message name="%sSoapOut"><wsdl:part name="parameters" element="tns:%sResponse"/></wsdl:message>'
                            % (name, name, name, name))
            port_ops.append('<wsdl:operation name="%s"><wsdl:input message="tns:%sSoapIn"/>'
                            '<wsdl:output message="tns:%sSoapOut"/></wsdl:operation>' % (name, name, name))
            binding_ops.append('<wsdl:operation name="%s"><soap:operation soapAction="%s%s" style="document"/>'
                               '<wsdl:input><soap:body use="literal"/></wsdl:input>'
                               '<wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>' % (name, ns, name))
        return ('<?xml version="1.0" encoding="utf-8"?>'
                '<wsdl:definitions xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" '
                'xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:tns="%s" targetNamespace="%s" '
                'xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/">'
                '<wsdl:types><s:schema elementFormDefault="qualified" targetNamespace="%s">%s</s:schema></wsdl:types>'
                '%s<wsdl:portType name="Service1Soap">%s</wsdl:portType>'
                '<wsdl:binding name="Service1Soap" type="tns:Service1Soap">'
                '<soap:binding transport="http://schemas.xmlsoap.org/soap/http"/>%s</wsdl:binding>'
                '<wsdl:service name="Service1"><wsdl:port name="Service1Soap" binding="tns:Service1Soap">'
                '<soap:address location="%s"/></wsdl:port></wsdl:service></wsdl:definitions>'
                % (ns, ns, ns, "".join(types), "".join(messages), "".join(port_ops), "".join(binding_ops),
                   escape(location)))

    def envelope(self, inner):
        return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">'
                '<soap:Body>%s</soap:Body></soap:Envelope>' % (SOAP_ENV, inner))

    def result_reply(self, operation, result):
        return self.envelope('<%sResponse xmlns="%s"><%sResult>%s</%sResult></%sResponse>'
                             % (operation, escape(self.ns), operation, escape(result), operation, operation))

    def fault_reply(self, code, string):
        return self.envelope('<soap:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring></soap:Fault>'
                             % (escape(code), escape(string)))


def parse_request(gateway, body):
    """The operation and its parameters, or raises ValueError."""
    root = ET.fromstring(body)
    if root.tag != "{%s}Envelope" % SOAP_ENV:
        raise ValueError("not a SOAP 1.1 envelope")
    soap_body = root.find("{%s}Body" % SOAP_ENV)
    if soap_body is None or len(soap_body) == 0:
        raise ValueError("no Body")
    wrapper = soap_body[0]
    ns, _, operation = wrapper.tag[1:].partition("}") if wrapper.tag.startswith("{") else ("", "", wrapper.tag)
    if ns != gateway.ns:
        raise ValueError("wrapper in namespace %r, expected %r" % (ns, gateway.ns))
    declared = dict(OPERATIONS).get(operation)
    if declared is None:
        raise ValueError("unknown operation %s" % operation)
    params = {}
    for child in wrapper:
        cns, _, name = child.tag[1:].partition("}") if child.tag.startswith("{") else ("", "", child.tag)
        if cns != gateway.ns:
            raise ValueError("parameter %s in namespace %r" % (name, cns))
        params[name] = child.text or ""
    for p in declared:
        pname, _, kind = p.partition(":")
        if kind == "b" and pname in params:
            params[pname + "_length"] = len(base64.b64decode(params[pname]))
    return operation, params


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "GatewaySim/1.0"

    def log_message(self, fmt, *args):
        pass

    def send(self, status, body, content_type="text/xml; charset=utf-8", reason=None, headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def send_headers_only(self, status, length, content_type="text/xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is None:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def stream_huge(self, length, unannounced):
        """A well-begun SOAP reply of `length` bytes whose result never ends."""
        start = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
                 '<soap:Body><R><Result>').encode("utf-8")
        self.send_headers_only(200, None if unannounced else length)
        try:
            self.wfile.write(start)
            left = length - len(start)
            piece = b"x" * 65536
            while left > 0:
                n = min(left, len(piece))
                self.wfile.write(piece[:n])
                left -= n
        except OSError:
            pass  # the client gave up
        self.close_connection = True

    def do_GET(self):
        gw = self.server.gateway
        if self.path.endswith("?wsdl") or self.path.endswith("?WSDL"):
            scheme = "https" if self.server.tls else "http"
            location = "%s://127.0.0.1:%d%s" % (scheme, self.server.server_address[1], self.path.split("?")[0])
            self.send(200, gw.wsdl(location))
        elif self.path == "/_log":
            with gw.lock:
                self.send(200, json.dumps(gw.log, ensure_ascii=False), "application/json")
        else:
            self.send(404, "not here", "text/plain", "Not Found")

    def do_POST(self):
        gw = self.server.gateway
        if self.path.startswith("http://") or self.path.startswith("https://"):
            self.path = urllib.parse.urlsplit(self.path).path or "/"  # asked as a proxy
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/_script":
            with gw.lock:
                gw.scripts.extend(json.loads(body))
            self.send(200, "{}", "application/json")
            return
        if self.path == "/_log":
            with gw.lock:
                self.send(200, json.dumps(gw.log, ensure_ascii=False), "application/json")
            return
        if self.path == "/_reset":
            with gw.lock:
                gw.scripts.clear()
                gw.log.clear()
                gw.open_accounts()
                gw.require_auth = self.server.args.auth
                gw.auth_scheme = "basic"
            self.send(200, "{}", "application/json")
            return

        entry = {"path": self.path, "headers": dict(self.headers.items()), "body": body.decode("utf-8", "replace"),
                 "length": length, "received": time.time()}
        with gw.lock:
            script = gw.scripts.pop(0) if gw.scripts else {}
            if "require_auth" in script:
                gw.require_auth = script.pop("require_auth")
                gw.auth_scheme = script.pop("auth_scheme", "basic")
            require = gw.require_auth
        if require:
            scheme = script.get("auth_scheme", gw.auth_scheme)
            proxy = scheme.startswith("proxy-")
            given = self.headers.get("Proxy-Authorization" if proxy else "Authorization", "")
            realm, nonce = "gateway", "6f1ec8c3b1e04b5a"
            if scheme.endswith("digest"):
                accepted = digest_accepted(given, self.command, require, realm, nonce)
                challenge = 'Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5' % (realm, nonce)
            else:
                accepted = given == "Basic " + base64.b64encode(require.encode()).decode()
                challenge = 'Basic realm="%s"' % realm
            if not accepted:
                entry["auth"] = "refused"
                gw.record(entry)
                with gw.lock:
                    gw.auth_scheme = scheme
                    if script:
                        gw.scripts.insert(0, script)
                if proxy:
                    self.send(407, "proxy credentials needed", "text/plain", "Proxy Authentication Required",
                              [("Proxy-Authenticate", challenge)])
                else:
                    self.send(401, "credentials needed", "text/plain", "Unauthorized", [("WWW-Authenticate", challenge)])
                return
        try:
            operation, params = parse_request(gw, body)
            entry["operation"], entry["params"] = operation, params
        except (ValueError, ET.ParseError) as e:
            entry["error"] = str(e)
            gw.record(entry)
            self.send(500, gw.fault_reply("soap:Client", "Bad request: %s" % e))
            return
        gw.record(entry)

        if script.get("hang"):
            gw.stopping.wait(600)
            self.close_connection = True
            return
        if script.get("reset_mid_body"):
            data = gw.result_reply(operation, "x" * 4000).encode("utf-8")
            self.send_headers_only(200, len(data))
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            # A linger time of zero makes the close a reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if "huge" in script:
            self.stream_huge(int(script["huge"]), bool(script.get("unannounced")))
            return
        if "trickle" in script or "trickle_headers" in script:
            data = gw.result_reply(operation, gw.call(operation, params)).encode("utf-8")
            head = ("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                    % len(data)).encode("ascii")
            # Either the body or the status line and headers trickle, one
            # byte at a time; the other part goes at once.
            if "trickle" in script:
                first, slow, last, pause = head, data, b"", float(script["trickle"])
            else:
                first, slow, last, pause = b"", head, data, float(script["trickle_headers"])
            try:
                self.wfile.write(first)
                for i in range(len(slow)):
                    self.wfile.write(slow[i:i + 1])
                    self.wfile.flush()
                    if gw.stopping.wait(pause):
                        break
                self.wfile.write(last)
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return
        if script.get("delay"):
            time.sleep(float(script["delay"]))
        if "body" in script:
            self.send(script.get("status", 200), script["body"], script.get("content_type", "text/xml; charset=utf-8"),
                      script.get("reason"))
            return
        if "fault" in script:
            fault = script["fault"]
            self.send(script.get("status", 500), gw.fault_reply(fault.get("code", "soap:Server"), fault.get("string", "")))
            return
        status = script.get("status", 200)
        result = script["result"] if "result" in script else gw.call(operation, params)
        self.send(status, gw.result_reply(operation, result), script.get("content_type", "text/xml; charset=utf-8"),
                  script.get("reason"))


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def digest_accepted(header, method, user_pass, realm, nonce):
    """True when a Digest authorization header answers our challenge."""
    if not header.startswith("Digest "):
        return False
    fields = dict((k, v1 or v2) for k, v1, v2 in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', header[7:]))
    user, password = user_pass.split(":", 1)
    if fields.get("username") != user or fields.get("realm") != realm or fields.get("nonce") != nonce:
        return False
    ha1 = md5("%s:%s:%s" % (user, realm, password))
    ha2 = md5("%s:%s" % (method, fields.get("uri", "")))
    if fields.get("qop"):
        wanted = md5(":".join([ha1, nonce, fields.get("nc", ""), fields.get("cnonce", ""), fields["qop"], ha2]))
    else:
        wanted = md5("%s:%s:%s" % (ha1, nonce, ha2))
    return fields.get("response") == wanted


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--port-file", help="file that receives the port once listening")
    parser.add_argument("--log", help="JSON lines of every request")
    parser.add_argument("--account", action="append", default=[], metavar="UID:PWD:BALANCE")
    parser.add_argument("--namespace", default="http://tempuri.org/")
    parser.add_argument("--auth", default="", metavar="USER:PASS", help="ask for Basic credentials")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    if not args.account:
        args.account = ["demo:demo-password:100.00"]

    if sys.platform.startswith("linux"):
        import ctypes
        import signal
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # end with the parent

    server = Server(("127.0.0.1", args.port), Handler)
    server.gateway = Gateway(args)
    server.args = args
    server.tls = bool(args.tls_cert)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        import os
        os.replace(args.port_file + ".tmp", args.port_file)
    print("gateway on %s://127.0.0.1:%d/Service1.asmx" % ("https" if server.tls else "http", port), flush=True)
    try:
        server.serve_forever()
    finally:
        server.gateway.stopping.set()


if __name__ == "__main__":
    main()
