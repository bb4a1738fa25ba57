#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora into tests/fuzz/corpus/<fuzzer>/seed-*.
Inputs a fuzzer once broke on are kept beside them as found-* files and are
never written here. Needs python3-xlwt and python3-xlrd (Debian),
and cjpeg from libjpeg-turbo-progs.
Usage: tests/fuzz/make-seeds.py
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")


def put(fuzzer, name, data):
    folder = os.path.join(CORPUS, fuzzer)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def ini_seeds():
    gbk = lambda s: s.encode("gb18030")
    put("ini", "msm", b"s\tk\tvalue\n[SmsCount]\r\nMsmPor=3\r\nSmsBaud=9600\r\nNameID=shop\r\nPassWord=\r\nSmsMode=1\r\n")
    put("ini", "init", b"SoftInfo\tSoftName\tnew name\n" + gbk("[SoftInfo]\r\nSoftName=会员管理\r\nSoftEdition=1.0\r\n"
        "CompanyName=小店\r\nqdtp=qdtp.jpg\r\nbjtp=bjtp.jpg\r\n\r\n[Other]\r\n; comment\r\nx = \"quoted\" \r\n"))
    put("ini", "new-section", b"Added\tKey\tv\n[A]\nk=1\n[B]\rk=2")
    put("ini", "duplicates", b"a\tk\tz\n[a]\nk=1\nk=2\n[A]\nk=3\n  [ a ]  \n=empty\nnovalue\n")
    put("ini", "lead-byte-at-end", b"a\tb\tc\n[a]\nb=\x81")
    put("ini", "empty-file", b"x\ty\tz\n")


def http(status, reason, content_type, body, extra=b""):
    head = b"HTTP/1.1 %d %s\r\n" % (status, reason)
    if content_type is not None:
        head += b"Content-Type: " + content_type + b"\r\n"
    return head + extra + b"Content-Length: %d\r\n\r\n" % len(body) + body


def envelope(inner):
    return (b'<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" '
            b'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soap:Body>' + inner + b"</soap:Body></soap:Envelope>")


def soap_seeds():
    ok = envelope(b'<GetUserInfoResponse xmlns="http://tempuri.org/"><GetUserInfoResult>demo/\xe6\xbc\x94\xe7\xa4\xba/100.00/0'
                  b"</GetUserInfoResult></GetUserInfoResponse>")
    put("soapreply", "result", http(200, b"OK", b"text/xml; charset=utf-8", ok))
    put("soapreply", "fault", http(500, b"Internal Server Error", b"text/xml; charset=utf-8", envelope(
        b"<soap:Fault><faultcode>soap:Server</faultcode><faultstring>stopped</faultstring><detail><x/></detail></soap:Fault>")))
    put("soapreply", "not-found", http(404, b"Not Found", b"text/html", b"<html><body>gone</body></html>"))
    put("soapreply", "text-plain", http(200, b"OK", b"TEXT/PLAIN", b"busy"))
    put("soapreply", "dtd", http(200, b"OK", b"text/xml", b'<!DOCTYPE x [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]>'
                                 + envelope(b"<R><Result>&b;</Result></R>")))
    put("soapreply", "continue-then-ok", b"HTTP/1.1 100 Continue\r\n\r\n" + http(200, b"OK", b"text/xml", ok))
    put("soapreply", "must-understand", http(200, b"OK", b"text/xml", ok.replace(
        b"<soap:Body>", b'<soap:Header><h soap:mustUnderstand="1" xmlns="urn:x"/></soap:Header><soap:Body>')))
    put("soapreply", "nil-result", http(200, b"OK", b"text/xml", envelope(
        b'<SendMessagesResponse xmlns="http://tempuri.org/"><SendMessagesResult xsi:nil="true"/></SendMessagesResponse>')))
    put("soapreply", "challenge", http(401, b"Unauthorized", b"text/plain", b"",
                                       b'WWW-Authenticate: Digest realm="g", nonce="1", qop="auth"\r\n'))


def modem_seeds():
    ok = b"\r\nOK\r\n"
    connect = [b"", ok, b"ATE0\r\r\nOK\r\n", ok, b"\r\n+CPIN: READY\r\n\r\nOK\r\n", ok,
               b"\r\nOstrel-Sim\r\n\r\nOK\r\n", b"\r\nGSM-Modem-900\r\n\r\nOK\r\n"]
    send = [b"\r\n> ", b"\r\n+CMGS: 7\r\n\r\nOK\r\n"]
    put("modem", "good-run", b"\n~\n".join(connect + send * 3))
    put("modem", "refusals", b"\n~\n".join(connect + [b"\r\n+CMS ERROR: 500\r\n", b"\r\n> ", b"\r\nERROR\r\n",
                                                     b"\r\n> ", b"\r\n+CMS ERROR: Unknown error\r\n"]))
    put("modem", "pin", b"\n~\n".join([b"", ok, ok, ok, b"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"]))
    put("modem", "chatty", b"\n~\n".join([b"\r\nRDY\r\n", b"\r\n+CREG: 1\r\nOK\r\n", ok, ok, b"\r\nRING\r\n+CPIN: READY\r\nOK\r\n",
                                         ok, b"+CGMI: Maker\r\nOK\r\n", b"+CGMM: Model\r\nOK\r\n", b">", b"+CMTI: \"SM\",1\r\n+CMGS: 1\r\nOK\r\n"]))
    put("modem", "silent", b"")
    # A connect that reads the SIM and the network (AT+CREG=1, AT+CIMI,
    # AT+CSQ, AT+CREG?), a registration lost by a code beside an answer,
    # a send refused for want of the network, and one by a barred card.
    incoming = [b"\r\n+CSMS: 0,1,1,1\r\n\r\nOK\r\n", b"\r\n+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n", ok]
    health = [ok, b"\r\n460001234567890\r\n\r\nOK\r\n", b"\r\n+CSQ: 17,99\r\n\r\nOK\r\n",
              b"\r\n+CREG: 0\r\n\r\n+CREG: 1,1\r\n\r\nOK\r\n"]
    identity = [b"\r\nOstrel-Sim\r\n\r\nOK\r\n", b"\r\nGSM-Modem-900\r\n\r\n+CREG: 2,\"00A1\",\"1234\"\r\nOK\r\n", ok]
    put("modem", "health", b"\n~\n".join(connect[:6] + incoming + health + identity
                                          + [b"\r\n+CREG: 1,1\r\n\r\nOK\r\n", b"\r\n+CMS ERROR: 331\r\n",
                                             b"\r\n+CREG: 1,0\r\n\r\nOK\r\n", b"\r\n+CREG: 1\r\nOK\r\n",
                                             b"\r\n> ", b"\r\n+CMS ERROR: 21\r\n"]))


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def pdu_seeds():
    put("smspdu", "gsm7", b"13800138000\0" + utf16("hellohello"))
    put("smspdu", "international-ucs2", b"+8613800138000\0" + utf16("你好，会员"))
    put("smspdu", "extension", b"10086\0" + utf16("{€}[~]\\^|\f@£$¥"))
    put("smspdu", "160-septets", b"1\0" + utf16("a" * 160))
    put("smspdu", "70-ucs2", b"1\0" + utf16("汉" * 70))
    put("smspdu", "bad-number", b"138-0013\0" + utf16("x"))
    put("smspdu", "unpaired-surrogate", b"1\0" + b"\x00\xd8a\x00")


def xls_seeds():
    import xlrd.compdoc
    import xlwt
    for name in ["members.xls"]:
        data = open(os.path.join(ROOT, "tests", "fixtures", "office", name), "rb").read()
        put("xls", name, data)
        put("xls", name + ".stream", bytes(xlrd.compdoc.CompDoc(data, logfile=open(os.devnull, "w")).get_named_stream("Workbook")))
    book_description = {"sheets": [
        {"name": "会员", "rows": [["姓名", "手机号码", "会员"], ["张三", {"n": 13800000001}, "是"],
                                 ["李四", "13800000002", {"b": True}], [{"d": "2024-01-02"}, {"e": "#N/A"}, {"hidden": 5}],
                                 [{"n": 0.5}, {"f": "A1&\"\"", "v": "姓名"}, {"blank": True}]]},
        {"name": "Sheet2", "rows": [[{"n": -1.25e10}]]}]}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "book.xls")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "fixtures", "make-workbook.py"), out, "-"],
                       input=json.dumps(book_description).encode(), check=True)
        data = open(out, "rb").read()
        put("xls", "typed.xls.stream", bytes(xlrd.compdoc.CompDoc(data, logfile=open(os.devnull, "w")).get_named_stream("Workbook")))
        # Excel 5.0/95: a GBK member list, whole and as its "Book" stream.
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "fixtures", "make-biff5.py"), tmp], check=True)
        data = open(os.path.join(tmp, "gbk-members.xls"), "rb").read()
        put("xls", "biff5-gbk.xls", data)
        put("xls", "biff5-gbk.xls.stream", bytes(xlrd.compdoc.CompDoc(data, logfile=open(os.devnull, "w")).get_named_stream("Book")))


def bmp(width, height, bits, palette, rows, compression=0):
    """A Windows bitmap; rows bottom first, each already padded."""
    pixels = b"".join(rows)
    header_size = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835, len(palette) // 4, 0)
    return b"BM" + struct.pack("<IHHI", header_size + len(pixels), 0, 0, header_size) + info + palette + pixels


def bmp_seeds():
    put("bmp", "24bit", bmp(3, 2, 24, b"", [bytes([255, 0, 0] * 3) + b"\0" * 3, bytes([0, 255, 0] * 3) + b"\0" * 3]))
    gray = b"".join(bytes([i, i, i, 0]) for i in range(256))
    put("bmp", "8bit", bmp(4, 2, 8, gray, [bytes([0, 64, 128, 255]), bytes([255, 128, 64, 0])]))
    put("bmp", "1bit", bmp(8, 2, 1, b"\0\0\0\0\xff\xff\xff\0", [b"\xaa\0\0\0", b"\x55\0\0\0"]))
    put("bmp", "rle8", bmp(4, 2, 8, gray, [b"\x04\x10\x00\x00\x02\x20\x02\x30\x00\x01"], compression=1))
    put("bmp", "top-down", bmp(2, -2, 24, b"", [bytes(6) + b"\0\0", bytes([9] * 6) + b"\0\0"]))


def jpeg_seeds():
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "p.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n16 12\n255\n" + bytes((x * 16 + y * 7) % 256 for y in range(12) for x in range(16) for _ in range(3)))
        pgm = os.path.join(tmp, "p.pgm")
        with open(pgm, "wb") as f:
            f.write(b"P5\n13 9\n255\n" + bytes((x * 19 + y * 5) % 256 for y in range(9) for x in range(13)))
        for name, source, options in [("baseline", ppm, []), ("gray", pgm, ["-grayscale"]),
                                      ("progressive", ppm, ["-progressive"]), ("restart", ppm, ["-restart", "1B"]),
                                      ("arithmetic", ppm, ["-arithmetic"]), ("h1v1", ppm, ["-sample", "1x1"]),
                                      ("quality-5", pgm, ["-quality", "5"])]:
            put("jpeg", name, subprocess.run(["cjpeg"] + options + [source], check=True, capture_output=True).stdout)


MAIN = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')


def xlsx_seeds():
    """Parts separated by lines "====": sheet, shared strings, styles, workbook."""
    sheet = lambda cells: "<worksheet %s><sheetData>%s</sheetData></worksheet>" % (MAIN, cells)
    put("xlsx", "members", "\n====\n".join([
        sheet('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="I1" t="s"><v>2</v></c></row>'
              '<row r="2"><c r="A2" t="s"><v>3</v></c><c r="B2" t="inlineStr"><is><t>张三</t></is></c>'
              '<c r="C2" s="1"><v>45293</v></c><c r="I2" t="str"><f>IF(1,"是","")</f><v>是</v></c></row>'
              '<row><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c><c s="2"><v>7</v></c></row>'),
        '<sst %s><si><t>手机号码</t></si><si><r><t>姓</t></r><r><rPr><b/></rPr><t>名</t></r></si><si><t/></si>'
        '<si><t>13800000001</t><rPh sb="0" eb="1"><t>x</t></rPh></si></sst>' % MAIN,
        '<styleSheet %s><numFmts><numFmt numFmtId="164" formatCode=";;;"/></numFmts><cellStyleXfs><xf numFmtId="164"/>'
        '</cellStyleXfs><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>' % MAIN,
        '<workbook %s><workbookPr date1904="1"/><sheets><sheet name="会员" sheetId="1" r:id="rId1"/></sheets>'
        '<definedNames><definedName name="名">S!$A$1</definedName></definedNames></workbook>' % MAIN,
    ]).encode())
    put("xlsx", "escapes", sheet('<row r="3"><c r="AB3" t="inlineStr"><is><t>a_x000D_b_x005F_x0009_</t></is></c>'
                                 '<c r="XFD3" t="d"><v>2024-01-02T10:00:00</v></c></row>').encode())
    put("xlsx", "strict", ('<worksheet xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"><sheetData><row r="1">'
                           '<c r="A1"><f>1+1</f><v>5</v></c></row></sheetData></worksheet>').encode())


def ods_seeds():
    head = ('<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0">'
            '<office:body><office:spreadsheet>')
    tail = '</office:spreadsheet></office:body></office:document-content>'
    put("ods", "members", (head + '<table:table table:name="会员"><table:table-header-rows><table:table-row>'
        '<table:table-cell office:value-type="string"><text:p>手机号码</text:p></table:table-cell></table:table-row>'
        '</table:table-header-rows><table:table-row table:number-rows-repeated="2"><table:table-cell '
        'office:value-type="string"><text:p>138 <text:s text:c="2"/>0001</text:p></table:table-cell>'
        '<table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p><text:span>张</text:span>'
        '三</text:p><office:annotation><text:p>n</text:p></office:annotation></table:table-cell>'
        '<table:covered-table-cell/><table:table-cell table:number-columns-repeated="5"/><table:table-cell '
        'office:value-type="string"><text:p><text:s/></text:p></table:table-cell></table:table-row><table:table-row>'
        '<table:table-cell office:value-type="date" office:date-value="2024-01-02"><text:p>2024-01-02</text:p>'
        '</table:table-cell><table:table-cell office:value-type="time" office:time-value="PT10H30M00S"/>'
        '<table:table-cell office:value-type="boolean" office:boolean-value="true"/><table:table-cell '
        'office:value-type="string" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>'
        '</table:table-row><table:table-row table:number-rows-repeated="1048570"><table:table-cell '
        'table:number-columns-repeated="16384"/></table:table-row></table:table>' + tail).encode())
    put("ods", "two-sheets", (head + '<table:table table:name="a"><table:table-row><table:table-cell '
        'office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>'
        '</table:table><table:table table:name="b"/>' + tail).encode())


def secretvalue_seeds():
    # The values of tests/fixtures/make-secret-transfer-vectors.py, under
    # its IV (the first byte gives the IV's length).
    iv = bytes(range(16))
    vector = lambda digits: b"\x10" + iv + bytes.fromhex(digits)
    put("secretvalue", "text", vector("b103899a5fe36dd10cbee177f6eed951"))
    put("secretvalue", "empty", vector("1e95793ffdce745c21965af60500229d"))
    put("secretvalue", "one-block", vector("2f20bb25fc02e3674493cccbaac6f6f6316c7dddd9490c4a0a48cc20a1d53242"))
    put("secretvalue", "padding-17", vector("67118938f5530bf3958df063bde5e585"))
    put("secretvalue", "padding-uneven", vector("cb61ddee7153bfa15f59dc4036f6da82"))
    put("secretvalue", "no-whole-block", vector("b103899a5fe36dd10cbee177f6eed9"))
    put("secretvalue", "short-iv", b"\x08" + iv[:8] + bytes.fromhex("b103899a5fe36dd10cbee177f6eed951"))


def main():
    ini_seeds()
    soap_seeds()
    modem_seeds()
    pdu_seeds()
    xls_seeds()
    xlsx_seeds()
    ods_seeds()
    bmp_seeds()
    jpeg_seeds()
    secretvalue_seeds()


if __name__ == "__main__":
    main()
