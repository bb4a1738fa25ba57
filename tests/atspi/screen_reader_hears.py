#!/usr/bin/python3
"""What a screen reader hears of Ostrel and Vindle, over AT-SPI.

Starts both programs from a fresh program folder (Ostrel on the gateway
simulator) with accessibility on, and reads their windows as a screen
reader does, through the accessibility bus:
  - every button and edit has a name and a description;
  - a live label (a result, the balance, a count, the progress) is heard by
    what it shows, nothing while it is empty, and each change of it is
    announced as a change of its name;
  - a send started through the bus (text typed, 发送短信 pressed, the box
    answered) is heard: the count, the box, the new balance;
  - a modem run started through the bus (连接, text, numbers, 发送) whose
    modem is unplugged and plugged back in mid-run is heard as it goes:
    the numbers done of how many, the wait for the modem, the summary box;
  - 退出 pressed through the bus ends the program.
Runs inside an X server and a session bus of its own (see CMakeLists.txt).
Usage: screen_reader_hears.py PROGRAM_DIR GATEWAY_SIM_SCRIPT MODEM_SIM_SCRIPT
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

program_dir, gateway_sim, modem_sim = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
renamed = []  # (description, name) of every name change announced


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)


def pump(seconds=0.0):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def wait_for(predicate, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        try:
            found = predicate()
        except Exception:  # a window being rebuilt: ask again
            found = None
        if found:
            return found
        time.sleep(0.05)
    return None


def on_name_change(event):
    try:
        renamed.append((event.source.description, event.source.name))
    except Exception:
        pass


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(app, role, description=None, name=None):
    for node in descendants(app):
        if node.getRoleName() != role:
            continue
        if description is not None and node.description != description:
            continue
        if name is not None and node.name != name:
            continue
        return node
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def controls_without_texts(app):
    """Buttons and edits of the form without a name or a description."""
    missing = []
    for node in descendants(app):
        role = node.getRoleName()
        if role not in ("push button", "text", "password text", "check box"):
            continue
        # Qt's own parts: a tab bar's scroll buttons.
        if node.parent is not None and node.parent.getRoleName() == "page tab list":
            continue
        if not node.name or not node.description:
            missing.append("%s %r %r" % (role, node.name, node.description))
    return missing


def start(folder, program, env):
    return subprocess.Popen(["./" + program], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ended(process, seconds):
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False


def main():
    work = tempfile.mkdtemp()
    gateway = None
    modem = None
    try:
        port_file = os.path.join(work, "port")
        gateway = subprocess.Popen(
            ["/usr/bin/python3", gateway_sim, "--port-file", port_file, "--account", "demo:demo-password:100.00"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip(), 10):
            check(False, "the gateway simulator started")
            return
        port = open(port_file).read().strip()
        # A modem at a real one's pace, unplugged after its second message
        # and back two seconds later.
        link = os.path.join(work, "modem")
        modem = subprocess.Popen(
            ["/usr/bin/python3", modem_sim, "--link", link, "--pace", "0.5", "--unplug-after", "2", "--replug-after", "2"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.islink(link), 10):
            check(False, "the modem simulator started")
            return
        folder = os.path.join(work, "程序")
        os.mkdir(folder)
        for name in ("ostrel", "vindle", "libsms.so"):
            shutil.copy2(os.path.join(program_dir, name), folder)
        with open(os.path.join(folder, "sms.ini"), "wb") as ini:
            ini.write(("[Ports]\r\n1=%s\r\n" % link).encode("utf-8"))
        with open(os.path.join(folder, "msm.ini"), "wb") as ini:
            # The simulators send at any hour, without a real SIM's budgets.
            ini.write(("[InitParams]\r\naccount=demo\r\npsw=demo-password\r\n"
                       "wsdl=http://127.0.0.1:%s/Service1.asmx\r\n"
                       "[Limits]\r\nPerSimHour=100000\r\nPerSimDay=100000\r\nHours=00:00-24:00\r\n" % port
                       ).encode("ascii"))

        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   NO_PROXY="127.0.0.1,localhost", no_proxy="127.0.0.1,localhost")
        env.pop("QT_QPA_PLATFORM", None)  # a real window, on the X server
        pyatspi.Registry.registerEventListener(on_name_change, "object:property-change:accessible-name")

        # Ostrel.
        ostrel = start(folder, "ostrel", env)
        app = wait_for(lambda: application("短信群发器V1.0"))
        check(app is not None, "Ostrel is on the accessibility bus")
        if app is None:
            ostrel.kill()
            return
        balance = wait_for(lambda: find(app, "label", description="短信网关账户的余额", name="当前余额:100.00元"))
        check(balance is not None, "the balance label is heard as 当前余额:100.00元")
        check(wait_for(lambda: ("短信网关账户的余额", "当前余额:100.00元") in renamed, 5) is not None,
              "the balance was announced when it came")
        missing = controls_without_texts(app)
        check(not missing, "every button and edit has a name and a description" + (": missing " + "; ".join(missing) if missing else ""))
        for description in ("连接GSM MODEM的结果", "短信猫短信内容的字符数", "短信猫发送的进度", "网站群发短信内容的字符数"):
            label = find(app, "label", description=description)
            check(label is not None and label.name == "",
                  "the empty live label '%s' says nothing (heard: %r)" % (description, label and label.name))

        content = find(app, "text", description="网站群发的短信内容, 最大60-70字")
        content.queryEditableText().setTextContents("你好")
        check(wait_for(lambda: ("网站群发短信内容的字符数", "字符数:4") in renamed, 5) is not None,
              "typing announces the count 字符数:4")
        numbers = find(app, "text", description="网站群发的手机号码, 多个号用逗号分隔")
        numbers.queryEditableText().setTextContents("13800000001")
        press(find(app, "push button", name="发送短信"))
        box_text = wait_for(lambda: find(app, "label", name="短信发送成功!"))
        check(box_text is not None, "the box 短信发送成功! is heard")
        if box_text is not None:
            ok = wait_for(lambda: find(app, "push button", name="OK") or find(app, "push button", name="确定"))
            press(ok)
        check(wait_for(lambda: ("短信网关账户的余额", "当前余额:99.90元") in renamed, 10) is not None,
              "the new balance 当前余额:99.90元 is announced after the send")

        # A modem run, heard as it goes.
        press(find(app, "page tab", name="短信猫"))
        find(app, "text", description="短信猫所接的端口号: 0为红外接口, 1,2,3,...为串口").queryEditableText().setTextContents("1")
        press(find(app, "push button", name="连接"))
        check(wait_for(lambda: any(d == "连接GSM MODEM的结果" and n.startswith("连接成功") for d, n in renamed), 15) is not None,
              "连接 is answered with 连接成功 on the result label")
        find(app, "text", description="用短信猫发送的短信内容, 最大60-70字").queryEditableText().setTextContents("会员日快乐")
        find(app, "text", description="用短信猫发送的手机号码, 多个号用逗号分隔").queryEditableText().setTextContents(
            "13800000001,13800000002,13800000003,13800000004")
        del renamed[:]
        press(find(app, "push button", name="发送"))
        progress = lambda: [n for d, n in renamed if d == "短信猫发送的进度"]
        check(wait_for(lambda: any(n.startswith("发送中,请不要重复点击 1/4") for n in progress()), 20) is not None,
              "the progress is heard as the numbers done of 4 (heard: %r)" % progress())
        check(wait_for(lambda: any(n.startswith("等待短信猫恢复… ") and n.endswith("/4") for n in progress()), 20) is not None,
              "the wait for the unplugged modem is heard with the count (heard: %r)" % progress())
        summary = "发送完成,成功发送号码:4个;发送失败:0个"
        box_text = wait_for(lambda: find(app, "label", name=summary), 40)
        check(box_text is not None, "the summary box %s is heard (progress heard: %r)" % (summary, progress()))
        if box_text is not None:
            press(wait_for(lambda: find(app, "push button", name="OK") or find(app, "push button", name="确定")))
        check(wait_for(lambda: find(app, "label", description="短信猫发送的进度", name="发送完成"), 5) is not None,
              "after the summary the progress label says 发送完成")
        heard = progress()
        check(all(a != b for a, b in zip(heard, heard[1:])), "each change of the progress is heard once (heard: %r)" % heard)
        # The status reports come: how the run's messages stand is heard.
        delivered = "送达: 已送达 4 个, 未送达 0 个, 等待报告 0 个"
        check(wait_for(lambda: ("短信猫最近一次发送的送达情况", delivered) in renamed, 15) is not None,
              "the deliveries are announced as they come (heard: %r)"
              % [n for d, n in renamed if d == "短信猫最近一次发送的送达情况"])
        press(find(app, "push button", name="退出"))
        check(ended(ostrel, 10), "退出 pressed through the bus ends Ostrel")

        # Vindle.
        vindle = start(folder, "vindle", env)
        app = wait_for(lambda: application("软件信息设置"))
        check(app is not None, "Vindle is on the accessibility bus")
        if app is not None:
            wait_for(lambda: find(app, "push button", name="退出"))
            missing = controls_without_texts(app)
            check(not missing, "every Vindle button and edit has a name and a description"
                  + (": missing " + "; ".join(missing) if missing else ""))
            press(find(app, "push button", name="退出"))
            check(ended(vindle, 10), "退出 pressed through the bus ends Vindle")
        else:
            vindle.kill()
    finally:
        for simulator in (gateway, modem):
            if simulator is not None:
                simulator.kill()
                simulator.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    print("%d of the checks failed" % len(failures))
    sys.exit(1)
