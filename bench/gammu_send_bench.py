"""Sends COUNT messages through python-gammu (one session) to DEVICE and
prints the median time per message in milliseconds and the failures."""
import statistics
import sys
import time

import gammu

device, count = sys.argv[1], int(sys.argv[2])
sm = gammu.StateMachine()
sm.SetConfig(0, {"Device": device, "Connection": "at", "Model": ""})
sm.Init()
times, failed = [], 0
for i in range(count):
    message = {"Text": "Bench message 0123456789", "SMSC": {"Location": 1},
               "Number": "1380000%04d" % i}
    t = time.perf_counter()
    try:
        sm.SendSMS(message)
    except gammu.GSMError:
        failed += 1
    times.append((time.perf_counter() - t) * 1000)
sm.Terminate()
print("%.3f %d" % (statistics.median(times), failed))
