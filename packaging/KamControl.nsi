; The KamControl installer, one per target: makensis -DARCH=win32|win64 -DVERSION=1.0.7
; -DBIN=<build>/bin -DINCLUDE=<build>/typelib -DDOCS=<docs> -DOUTFILE=<setup.exe> KamControl.nsi
;
; Installs KamControl.DLL, KamView, the manual and the interface header; the simulated camera
; library KAM.dll is a component of its own, left out when a camera maker's library is
; installed (or with /NOSIM in a silent install). The controls are registered through the
; DLL's own DllRegisterServer (regsvr32), so the registry holds exactly what the module writes
; and DllUnregisterServer removes; the installer adds only its uninstall entry.
;
; Silent: setup.exe /S [/NOSIM] [/D=folder]; uninstall.exe /S
Unicode true
SetCompressor /SOLID lzma
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define PRODUCT "KamControl"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KamControl-${ARCH}"

Name "${PRODUCT} ${VERSION} (${ARCH})"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
!if ${ARCH} == "win64"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; regsvr32 of the DLL's own bitness: on 64-bit Windows the 32-bit installer's $SYSDIR is
; SysWOW64; the 64-bit one turns the redirection off to reach System32.
!macro Views
!if ${ARCH} == "win64"
  SetRegView 64
  ${DisableX64FSRedirection}
!endif
!macroend

Section "KamControl: controls, KamView, manual" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${BIN}\KamControl.DLL"
  File "${BIN}\kamview.exe"
  SetOutPath "$INSTDIR\docs"
  File "${DOCS}\*.md"
  SetOutPath "$INSTDIR\include"
  File "${INCLUDE}\KamControl_h.h"
  File "${INCLUDE}\KamControl_i.c"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT} ${VERSION} (${ARCH})"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Simulated camera library (KAM.dll)" SecSim
  SetOutPath "$INSTDIR"
  File "${BIN}\KAM.dll"
SectionEnd

; Last, once every file is in place. KamControl.DLL loads KAM.dll: without the simulated
; library the camera maker's must be on the DLL search path, or registration fails.
Section "-Register"
  ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\KamControl.DLL"' $0
  ${If} $0 != 0
    DetailPrint "regsvr32 KamControl.DLL failed ($0): is a KAM.dll installed?"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The controls could not be registered (regsvr32: $0). Install a KAM.dll and run regsvr32 on $INSTDIR\KamControl.DLL." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
SectionEnd

Function .onInit
!if ${ARCH} == "win64"
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "These are the 64-bit controls: install the 32-bit ones on 32-bit Windows." /SD IDOK
    Abort
  ${EndIf}
!endif
  !insertmacro Views
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NOSIM" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecSim} 0
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro Views
FunctionEnd

Section "Uninstall"
  ; Unregistered while KAM.dll, which the DLL loads, is still there.
  ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\KamControl.DLL"' $0
  ${If} $0 != 0
    DetailPrint "regsvr32 /u KamControl.DLL: $0"
  ${EndIf}
  Delete "$INSTDIR\KamControl.DLL"
  Delete "$INSTDIR\KAM.dll"
  Delete "$INSTDIR\kamview.exe"
  Delete "$INSTDIR\docs\*.md"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\include\KamControl_h.h"
  Delete "$INSTDIR\include\KamControl_i.c"
  RMDir "$INSTDIR\include"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
