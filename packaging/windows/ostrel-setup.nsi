; The setup program of the suite for Windows (Debian's nsis builds it: tools/build-windows).
; makensis -DVERSION=1.1 -DFOLDER=<program folder> -DFILES=<uninstall list> -DOUTFILE=<setup.exe> ostrel-setup.nsi
; Installs the 64-bit program folder into Program Files with start-menu entries for
; both programs, the guide, the member workbook template and the demonstration, for
; every account of the computer. Each operator's data (settings, workbooks, send logs)
; is kept by the programs themselves under %APPDATA%\ostrel-suite, and the
; uninstaller leaves it. Silent with /S.
Unicode true
; A 64-bit setup program for 64-bit programs (and a Wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "短信群发器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OstrelSuite"
!define MENU "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Ostrel"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "短信群发器需要 64 位的 Windows。" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${FOLDER}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\短信群发器.lnk" "$INSTDIR\ostrel.exe"
  CreateShortcut "${MENU}\软件信息设置.lnk" "$INSTDIR\vindle.exe"
  CreateShortcut "${MENU}\使用说明.lnk" "$INSTDIR\docs\使用说明.html"
  CreateShortcut "${MENU}\会员名单模板.lnk" "$INSTDIR\Xls\会员记录.xls"
  CreateShortcut "${MENU}\演示.lnk" "$INSTDIR\demo\start-demo.cmd"
  CreateShortcut "${MENU}\卸载短信群发器.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ostrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ostrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the setup program put there goes (the list of its files, made with
; the program folder): an operator's own files there, and every operator's data
; under %APPDATA%, stay.
Section "Uninstall"
  SetShellVarContext all
  Delete "${MENU}\短信群发器.lnk"
  Delete "${MENU}\软件信息设置.lnk"
  Delete "${MENU}\使用说明.lnk"
  Delete "${MENU}\会员名单模板.lnk"
  Delete "${MENU}\演示.lnk"
  Delete "${MENU}\卸载短信群发器.lnk"
  RMDir "${MENU}"
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
