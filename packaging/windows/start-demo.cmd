@echo off
rem 短信群发器的演示: 需要 Python 3 (Windows 版).
rem The demonstration: needs Python 3 for Windows.
where py >nul 2>nul
if not errorlevel 1 (
  py -3 "%~dp0start-demo.py"
  goto :eof
)
where python >nul 2>nul
if not errorlevel 1 (
  python "%~dp0start-demo.py"
  goto :eof
)
echo 演示需要 Python 3, 请先安装 Windows 版的 Python 3 (python.org), 然后再启动演示.
pause
