"""短信群发器的演示 (Windows): 在本机的模拟短信网关上运行短信群发器, 不需要网关账号.
演示用的程序文件夹在 %LOCALAPPDATA%\\ostrel-suite-demo (每次重新准备), 里面有演示会员名单;
模拟网关收到的短信记在那里的 gateway.log. 短信猫页要接真的短信猫 (Windows 上没有模拟短信猫).

Ostrel's demonstration on Windows: Ostrel on a simulated SMS gateway on this
computer, in a program folder of its own under %LOCALAPPDATA%\\ostrel-suite-demo
(made anew each time) with five demo members. The modem simulator needs a
pseudo-terminal, which Windows lacks: the modem tab needs a real modem here.
Started by start-demo.cmd with Python 3 for Windows.
"""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.dirname(HERE)


def main():
    demo = os.path.join(os.environ.get("LOCALAPPDATA", os.path.expanduser("~")), "ostrel-suite-demo")
    shutil.rmtree(demo, ignore_errors=True)
    # The programs and what they load, beside the demonstration's own files.
    shutil.copytree(PROGRAM, demo, ignore=shutil.ignore_patterns("demo", "docs", "Xls", "uninstall.exe", "msm.ini"))
    os.makedirs(os.path.join(demo, "Xls"), exist_ok=True)
    shutil.copy(os.path.join(HERE, "会员记录.xls"), os.path.join(demo, "Xls", "会员记录.xls"))
    port_file = os.path.join(demo, "gateway.port")
    gateway = subprocess.Popen([sys.executable, os.path.join(HERE, "gateway_sim.py"), "--port-file", port_file,
                                "--account", "demo:demo-password:100.00", "--log", os.path.join(demo, "gateway.log")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            if os.path.exists(port_file):
                break
            time.sleep(0.05)
        else:
            print("模拟网关没有启动")
            return 1
        with open(port_file) as f:
            port = f.read().strip()
        settings = ("[InitParams]\r\nMsmPor=1\r\naccount=demo\r\npsw=demo-password\r\n"
                    "wsdl=http://127.0.0.1:%s/Service1.asmx\r\nxlsfilePath=%s\r\n"
                    # A simulated gateway: the demonstration sends at any hour.
                    "[Limits]\r\nPerSimHour=100000\r\nPerSimDay=100000\r\nHours=00:00-24:00\r\n"
                    % (port, os.path.join(demo, "Xls", "会员记录.xls")))
        with open(os.path.join(demo, "msm.ini"), "wb") as f:
            f.write(settings.encode("gbk"))
        print("演示: 短信群发器在模拟网关 (账号 demo) 上运行.")
        print("网关收到的短信: " + os.path.join(demo, "gateway.log"))
        env = dict(os.environ, NO_PROXY="127.0.0.1,localhost", no_proxy="127.0.0.1,localhost")
        return subprocess.call([os.path.join(demo, "ostrel.exe")], env=env)
    finally:
        gateway.terminate()


if __name__ == "__main__":
    sys.exit(main())
