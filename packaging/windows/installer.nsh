; What the Windows installer does beyond CPack's script, included into it by windows.cmake:
; the Start-menu shortcut and the finish page start keyvane.exe in its own folder, Add/Remove
; Programs gets the size, the folder, the silent uninstall command and its NoModify/NoRepair
; numbers, a newer version is not replaced without a yes, and an older version's folder is
; removed whole.
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define KEYVANE_EXE "keyvane.exe"
!define KEYVANE_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Keyvane"
; The exit code of a silent install that refused to replace a newer version.
!define KEYVANE_EXIT_NEWER_INSTALLED 3

; The wizard's bottom line (the installer system's name and version otherwise).
BrandingText "Keyvane ${KEYVANE_VERSION}"

; The finish page's "Запустить Keyvane".
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION KeyvaneStart

; The working folder of a program started by Exec or of a shortcut is the output folder.
Function KeyvaneStart
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${KEYVANE_EXE}"'
FunctionEnd

Function KeyvaneCreateShortcut
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Keyvane.lnk" "$INSTDIR\${KEYVANE_EXE}" "" \
    "$INSTDIR\${KEYVANE_EXE}" 0
FunctionEnd

; $MUI_TEMP: the Start-menu folder the uninstaller is cleaning.
Function un.KeyvaneDeleteShortcut
  Delete "$SMPROGRAMS\$MUI_TEMP\Keyvane.lnk"
  ; The uninstaller's shortcut of a version that named it in English.
  Delete "$SMPROGRAMS\$MUI_TEMP\Uninstall.lnk"
FunctionEnd

Function KeyvaneRegisterUninstall
  WriteRegStr SHCTX "${KEYVANE_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${KEYVANE_UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\Uninstall.exe" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${KEYVANE_UNINSTALL_KEY}" "EstimatedSize" "$0"
  ; Add/Remove Programs offers neither a repair nor a change: numbers, as Windows reads them.
  WriteRegDWORD SHCTX "${KEYVANE_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${KEYVANE_UNINSTALL_KEY}" "NoRepair" 1
FunctionEnd

; A newer version installed: the user is asked; a silent install keeps it and ends with
; KEYVANE_EXIT_NEWER_INSTALLED.
Function KeyvaneRefuseDowngrade
  ReadRegStr $0 HKLM "${KEYVANE_UNINSTALL_KEY}" "DisplayVersion"
  StrCmp $0 "" keep_going
  ${VersionCompare} "$0" "${KEYVANE_VERSION}" $1
  StrCmp $1 1 0 keep_going
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
    "Уже установлена более новая версия Keyvane, $0.$\n$\nЗаменить её более старой версией ${KEYVANE_VERSION}?" \
    /SD IDNO IDYES keep_going
  SetErrorLevel ${KEYVANE_EXIT_NEWER_INSTALLED}
  Quit
  keep_going:
FunctionEnd

; After the old version's uninstaller has run in its folder (on the stack): the uninstaller
; itself and the folder, when nothing else is left in it.
Function KeyvaneRemoveOldFolder
  Exch $R0
  Delete "$R0\Uninstall.exe"
  RMDir "$R0"
  Pop $R0
FunctionEnd
