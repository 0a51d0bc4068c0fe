; The Windows installer, made by scripts/package windows with NSIS (Debian's makensis):
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> brelloq.nsi
;
; It installs for the current user alone, without administrator rights, into
; %LOCALAPPDATA%\Programs\Brelloq (or where an earlier version was installed), with a Start
; menu entry and an uninstaller registered in Settings > Apps. /S installs silently, and the
; uninstaller's /S uninstalls silently. Installing over an earlier version replaces the
; program's files; the user's settings (HKCU\Software\Brelloq, which the program writes)
; stay, also when it is uninstalled. The uninstaller removes the files it installed, by
; name, its Start menu entry and its registration; the folder only when nothing else is in
; it, so nothing the user saved is ever removed.

Unicode true
; The 64-bit stub: the programs are 64-bit, and so is the Wine the package is checked under.
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brelloq"
!define PUBLISHER "The Brelloq developers"

Name "Brelloq"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Brelloq"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Brelloq"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Brelloq ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "2026 ${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\brelloq.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; In the user's language where it is one of these, else in English.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "Brelloq" SectionProgram
    SectionIn RO
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    ; The files an uninstall removes again, by these names.
    File "${STAGE}\brelloq.exe"
    File "${STAGE}\brelloq-cli.exe"
    File "${STAGE}\sample.mp3"
    File "${STAGE}\README.txt"
    File "${STAGE}\THIRD-PARTY-NOTICES.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\Brelloq.lnk" "$INSTDIR\brelloq.exe" "" "$INSTDIR\brelloq.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Brelloq"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brelloq.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB: the files above and the uninstaller.
    SectionGetSize ${SectionProgram} $0
    IntOp $0 $0 + 100
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$INSTDIR\brelloq.exe"
    Delete "$INSTDIR\brelloq-cli.exe"
    Delete "$INSTDIR\sample.mp3"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: whatever the user put there stays, and the folder with it.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Brelloq.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
