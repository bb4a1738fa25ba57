"""A SOAP client nobody here wrote (zeep) builds its requests from the
gateway simulator's WSDL; the simulator must accept and answer them.
Usage: zeep-against-gateway-sim.py GATEWAY_SIM"""

import os
import subprocess
import sys
import tempfile
import time

import zeep


def main():
    with tempfile.TemporaryDirectory() as tmp:
        port_file = os.path.join(tmp, "port")
        sim = subprocess.Popen([sys.executable, sys.argv[1], "--port-file", port_file,
                                "--account", "demo:demo-password:10.00"])
        try:
            for _ in range(300):
                if os.path.exists(port_file):
                    break
                time.sleep(0.02)
            port = open(port_file).read().strip()
            client = zeep.Client("http://127.0.0.1:%s/Service1.asmx?wsdl" % port)
            s = client.service
            assert s.GetUserInfo(uid="demo", pwd="demo-password") == "demo/演示账户/10.00/0"
            sent = s.SendMessages(uid="demo", pwd="demo-password", tos="13800000001,13800000002", msg="你好", otime="")
            assert len(sent) >= 4, sent
            assert s.GetUserInfo(uid="demo", pwd="demo-password") == "demo/演示账户/9.80/2"
            assert s.SendMessages(uid="demo", pwd="wrong", tos="1", msg="x", otime="") == "-1"
            assert len(s.SendFax(uid="demo", pwd="demo-password", faxno="1", men="m", title="t", Bytes=b"abc",
                                 FileName="f")) >= 4
            assert len(s.SendVoice(uid="demo", pwd="demo-password", vto="1", vtxt="t", mode="0", FileBytes=b"x",
                                   svrno="", str_time="", end_time="")) >= 4
            assert len(s.SendMMS(uid="demo", pwd="demo-password", mobno="1", title="t", content="c", Bytes=b"",
                                 mmsFileName="a")) >= 4
            assert s.EditUserPwd(uid="demo", pwd="demo-password", newpwd="n") == "1"
            print("zeep: every operation of the simulator's WSDL answered")
        finally:
            sim.terminate()
            sim.wait()


if __name__ == "__main__":
    main()
