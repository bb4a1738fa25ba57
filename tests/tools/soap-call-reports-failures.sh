#!/usr/bin/env bash
# soap-call reports every failure the way the window would: kind and
# message on standard error, exit code 1, never an abort.
# Usage: soap-call-reports-failures.sh SOAP_CALL
set -uo pipefail
call=$1
failed=0
check() {  # expected-stderr args...
  local want=$1 out rc
  shift
  out=$("$call" "$@" 2>&1 >/dev/null)
  rc=$?
  if [ "$rc" -ne 1 ] || [ "$out" != "$want" ]; then
    echo "FAIL: soap-call $* -> exit $rc, \"$out\" (expected exit 1, \"$want\")"
    failed=1
  else
    echo "ok:   soap-call $*"
  fi
}
check "ESOAPHTTPException: Invalid url 'ftp://127.0.0.1/s' - only supports 'http' and 'https' schemes" \
  ftp://127.0.0.1/s GetUserInfo a b
check "ESOAPHTTPException: Invalid url '127.0.0.1/Service1.asmx' - only supports 'http' and 'https' schemes" \
  127.0.0.1/Service1.asmx GetUserInfo a b
check "ESOAPHTTPException: No WSDL or URL property was set in the THTTPRIO component. You must set the WSDL or URL property before invoking the Web Service" \
  "" GetUserInfo a b
# Port 9 on 127.0.0.1 (discard) has no listener here: refused at once.
out=$("$call" --connect-timeout 2 http://127.0.0.1:9/s GetUserInfo a b 2>&1 >/dev/null)
case "$out" in
  "ESOAPHTTPException: "*" - URL:http://127.0.0.1:9/s - SOAPAction:http://tempuri.org/GetUserInfo") echo "ok:   refused connection" ;;
  *) echo "FAIL: refused connection reported as \"$out\""; failed=1 ;;
esac
# libcurl is opened when first needed: one that cannot be loaded is a
# failure of the exchange, with the loader's reason.
broken=$(mktemp -d)
trap 'rm -rf "$broken"' EXIT
echo "not a library" >"$broken/libcurl.so.4"
out=$(LD_LIBRARY_PATH="$broken" "$call" --connect-timeout 2 http://127.0.0.1:9/s GetUserInfo a b 2>&1 >/dev/null)
case "$out" in
  "ESOAPHTTPException: 无法加载网络库 libcurl.so.4: "*"libcurl.so.4"*" - URL:http://127.0.0.1:9/s - SOAPAction:http://tempuri.org/GetUserInfo") echo "ok:   libcurl not loadable" ;;
  *) echo "FAIL: libcurl not loadable reported as \"$out\""; failed=1 ;;
esac
# libxml2 is opened with the first reply to read: one that cannot be loaded
# is a failure of the exchange, with the loader's reason, and with libxml2
# in place the same reply reads. A gateway of one reply on 127.0.0.1:
/usr/bin/python3 -c '
import http.server
reply = (b"<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         b"<soap:Body><GetUserInfoResponse xmlns=\"http://tempuri.org/\"><GetUserInfoResult>a/b/12.5/</GetUserInfoResult>"
         b"</GetUserInfoResponse></soap:Body></soap:Envelope>")
class Reply(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Reply)
print(server.server_port, flush=True)
server.serve_forever()
' >"$broken/port" &
gateway=$!
trap 'kill $gateway 2>/dev/null; rm -rf "$broken"' EXIT
for _ in $(seq 100); do [ -s "$broken/port" ] && break; sleep 0.05; done
url=http://127.0.0.1:$(cat "$broken/port")/s
rm "$broken/libcurl.so.4"
echo "not a library" >"$broken/libxml2.so.2"
out=$(LD_LIBRARY_PATH="$broken" "$call" "$url" GetUserInfo a b 2>&1 >/dev/null)
case "$out" in
  "Failure: 无法加载 XML 库 libxml2.so.2: "*"libxml2.so.2"*) echo "ok:   libxml2 not loadable" ;;
  *) echo "FAIL: libxml2 not loadable reported as \"$out\""; failed=1 ;;
esac
rm "$broken/libxml2.so.2"
out=$("$call" "$url" GetUserInfo a b 2>&1)
if [ "$out" = "a/b/12.5/" ]; then echo "ok:   the reply read with libxml2 in place"; else echo "FAIL: the reply read as \"$out\""; failed=1; fi
exit $failed
