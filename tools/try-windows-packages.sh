#!/usr/bin/env bash
# Usage: tools/try-windows-packages.sh [WORK]
#
# Tries the Windows packages that tools/make-windows.sh left in WORK/packages
# (build-windows/ by default) as a user of a Windows x64 meets them: in a
# fresh Wine prefix with the 32-bit side every Windows x64 has, on a virtual
# X server, at a display scale of 150 %. The zip: its folder's files, the
# texts' line ends, earth.exe's resources (icon, version, manifest) and
# subsystem, the viewer started in the unpacked folder, and its fatal line
# into a file, a pipe and a prompt's console. The installer, silent: its version resource; for every
# user, its folder, Start-menu entry and Add/Remove Programs entry, the
# viewer started there; the installer and the uninstaller beside the running
# viewer, refused; the installer again, over a newer version and into
# another folder; the quiet uninstall; the installer and the uninstaller
# just for the user; nothing left after the uninstalls.
# Exits non-zero when a check fails.
set -euo pipefail
work=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build-windows}" && pwd)
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

# Wine's 32-bit side comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_root "Adding the i386 architecture for wine32:i386"
    "${sudo[@]}" dpkg --add-architecture i386
fi
# wrestool (icoutils) lists a program's resources, xwininfo and xwd (x11-apps
# and x11-utils) look at its window, compare (imagemagick) at its picture,
# objdump (binutils-mingw-w64-x86-64) reads its subsystem, xdotool answers
# the uninstaller.
ensure_packages wine wine64 wine32:i386 xvfb x11-apps x11-utils imagemagick unzip icoutils \
    binutils-mingw-w64-x86-64 xdotool python3
# Debian's wine runs a built-in program such as taskkill or reg as the
# 32-bit one, which sees neither the 64-bit viewer nor the 64-bit registry.
wine64=/usr/lib/wine/wine64

packages=$work/packages
screenshot=$PWD/docs/screenshot.png
trial=$work/trial
rm -rf "$trial"
mkdir -p "$trial"
status=0
failed() {
    echo "FAILED: $*"
    status=1
}

trap 'wineserver -k 2>/dev/null || true; stop_process "$xvfb_pid"' EXIT
start_xvfb "$trial"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX=$work/wine-user
unset WINEPATH
rm -rf "$WINEPREFIX"
echo "Making a fresh Wine prefix for the packages"
wineboot -i
if [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    failed "the Wine prefix has no 32-bit side (wine32:i386), as no Windows x64 lacks"
fi
# 150 %: a program that does not declare itself DPI-aware is stretched.
"$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
wineserver -w
user_dir=$(winepath -u 'C:\users\Public\Desktop' 2>/dev/null)

# Runs COMMAND... in DIRECTORY in the background (the viewer, through Wine)
# and expects the Earth window to be as large as the Linux viewer's
# (docs/screenshot.png, made by tools/screenshot.sh) in device pixels and to
# show its picture, and the viewer to end with status 0 and no output once
# asked to close its window, as a user closes it.
expect_globe() {
    local what=$1 directory=$2
    shift 2
    (cd "$directory" && exec "$@") >"$trial/output" 2>&1 &
    local pid=$!
    if ! wait_until_drawn "$pid" "$trial/window.xwd" 200; then
        failed "$what: no globe was drawn; output: $(cat "$trial/output")"
        # Every process of the prefix, so that none is left for wineserver -w.
        wineserver -k
        stop_process "$pid" KILL
        return
    fi
    local size expected
    size=$(xwininfo -name Earth | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
    expected=$(identify -format '%wx%h' "$screenshot")
    # A grab can still be the first frame's partial picture; look again.
    local differing=
    for _ in $(seq 20); do
        xwd -name Earth -silent >"$trial/window.xwd"
        differing=$(compare -metric AE "xwd:$trial/window.xwd" "$screenshot" null: 2>&1) || true
        [ "$differing" = 0 ] && break
        sleep 0.2
    done
    # taskkill without /f asks the windows of the process to close (WM_CLOSE).
    "$wine64" taskkill /im earth.exe >/dev/null 2>&1 || true
    await_viewer "$pid" 100
    local ended=$viewer_status
    if [ "$ended" = timeout ]; then
        # Every process of the prefix, so that none is left for wineserver -w.
        wineserver -k
    fi
    local output
    output=$(tr -d '\r' <"$trial/output")
    if [ "$size" != "$expected" ]; then
        failed "$what: a window of $size pixels at 150 %, not $expected"
    elif [ "$differing" != 0 ]; then
        failed "$what: $differing pixels differ from docs/screenshot.png"
    elif [ "$ended" != 0 ] || [ -n "$output" ]; then
        failed "$what: ended with $ended after the close request; output: $output"
    else
        echo "$what: a window of $size pixels at 150 %, the globe pixel for pixel;" \
            "status 0 after the close request"
    fi
}

zip=$(ls "$packages"/earth-*-windows-x86_64.zip)
setup=$(ls "$packages"/earth-*-windows-x86_64-setup.exe)
folder=$(basename "$zip" .zip)
version=${folder#earth-}
version=${version%-windows-x86_64}

# ---------------------------------------------------------------------------
# The zip, unpacked on the desktop.

unzip -q "$zip" -d "$user_dir"
unpacked=$user_dir/$folder
if [ "$(ls "$unpacked" | sort | tr '\n' ' ')" != \
    "LICENSE.txt NOTICE.txt README.txt SDL2-LICENSE.txt SDL2.dll WINPTHREADS-LICENSE.txt earth.exe earth.tga " ]; then
    failed "the zip's folder holds: $(ls "$unpacked" | tr '\n' ' ')"
fi

# Every line of every text ends with CR LF, which every Notepad shows as
# lines; NOTICE.txt is for reading, with no command to run in it; README.txt
# says first to extract the whole folder.
for text in "$unpacked"/*.txt; do
    bare=$(python3 -c 'import re, sys; data = open(sys.argv[1], "rb").read()
print(len(re.findall(rb"(?<!\r)\n", data)) + (not data.endswith(b"\r\n")))' "$text")
    [ "$bare" = 0 ] || failed "$(basename "$text"): $bare lines do not end with CR LF"
done
if grep -nE '`|\$|python|convert |\.tga +[a-z]' "$unpacked/NOTICE.txt"; then
    failed "NOTICE.txt has commands or Markdown in it (the lines above)"
fi
if ! sed -n '4p' "$unpacked/README.txt" | grep -q '^First extract the whole folder'; then
    failed "README.txt does not begin by saying to extract the whole folder"
fi

# earth.exe's resources: the icon group, the version information of the
# package's version and the manifest that declares per-monitor DPI
# awareness and the Windows versions it is for.
exe=$unpacked/earth.exe
resources=$(wrestool -l "$exe" | sed 's/ \[.*//' | awk '{ print $1 }' | sort | uniq -c |
    awk '{ print $2 "*" $1 }' | tr '\n' ' ')
case $resources in
    *"--type=14*1 "*"--type=16*1 "*"--type=24*1 "*"--type=3*7 "*) ;;
    *) failed "earth.exe has the resources: ${resources:-none}" ;;
esac
icon_sizes=$(wrestool -x --raw --type=14 "$exe" 2>/dev/null | python3 -c 'import struct, sys
data = sys.stdin.buffer.read()
count = struct.unpack_from("<H", data, 4)[0] if len(data) >= 6 else 0
print(" ".join(str(data[6 + 14 * i] or 256) for i in range(count)))')
[ "$icon_sizes" = "16 24 32 48 64 128 256" ] ||
    failed "earth.exe's icon has the sizes: ${icon_sizes:-none}"
file_version=$(wrestool -x --raw --type=16 "$exe" 2>/dev/null | python3 -c 'import struct, sys
data = sys.stdin.buffer.read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at >= 0:
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, at + 8)
    print("%d.%d.%d.%d %d.%d.%d.%d" % (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16,
        file_ls & 0xFFFF, product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16,
        product_ls & 0xFFFF))')
[ "$file_version" = "$version.0 $version.0" ] ||
    failed "earth.exe's file and product versions: ${file_version:-none}, not $version.0"
manifest=$(wrestool -x --raw --type=24 "$exe" 2>/dev/null | tr -d '\r')
if ! grep -q '<dpiAwareness [^>]*>PerMonitorV2, PerMonitor</dpiAwareness>' <<<"$manifest" ||
    ! grep -q '<dpiAware [^>]*>true/pm</dpiAware>' <<<"$manifest" ||
    [ "$(grep -c '<supportedOS Id=' <<<"$manifest")" != 4 ] ||
    ! grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
    ! grep -q '<requestedExecutionLevel level="asInvoker"' <<<"$manifest" ||
    ! grep -q '<longPathAware [^>]*>true</longPathAware>' <<<"$manifest"; then
    failed "earth.exe's manifest lacks per-monitor DPI awareness, the four supported" \
        "Windows versions, Common Controls 6, asInvoker or long paths: ${manifest:-none}"
fi
# A window program: no console opens beside its window.
subsystem=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '$1 == "Subsystem" { print $2 }')
[ "$subsystem" = 00000002 ] || failed "earth.exe's subsystem is ${subsystem:-unknown}, not 2 (GUI)"
[ "$status" = 0 ] && echo "the zip: its files; the texts in CR LF; earth.exe, a window program," \
    "with its icon ($icon_sizes), version $version.0 and manifest"

# The viewer started in its folder, as a double-click starts it.
expect_globe "the viewer from the zip" "$unpacked" wine earth.exe
# Outside that folder it finds no texture, and says so: into a file, a pipe
# and the console of the prompt it was started from, status 1 each time.
expected_line="earth.tga : Error while opening file"
(cd "$trial" && wine "$unpacked/earth.exe" >"$trial/output" 2>&1) && code=0 || code=$?
[ "$code" = 1 ] && [ "$(tr -d '\r' <"$trial/output")" = "$expected_line" ] ||
    failed "the viewer without a texture, into a file: status $code, output $(cat "$trial/output")"
output=$(cd "$trial" && wine "$unpacked/earth.exe" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}") &&
    code=0 || code=$?
[ "$code" = 1 ] && [ "$output" = "$expected_line" ] ||
    failed "the viewer without a texture, into a pipe: status $code, output $output"
# cmd.exe ends with the status of the viewer, which it prints after the line.
output=$(cd "$trial" && "$wine64" cmd /c "$(winepath -w "$unpacked/earth.exe") & echo status %errorlevel%" |
    tr -d '\r') || true
[ "$output" = "$expected_line"$'\n'"status 1" ] ||
    failed "the viewer without a texture, in a prompt: $output"
[ "$status" = 0 ] && echo "the viewer without a texture: its line and status 1 into a file," \
    "a pipe and a prompt's console"

# ---------------------------------------------------------------------------
# The installer, silent, with its uninstaller: for every user, then just for
# the user; over a running viewer; again, over a newer one and into another
# folder.

# The installer's version resource, which its Properties and the elevation
# prompt show.
setup_strings=$(wrestool -x --raw --type=16 "$setup" 2>/dev/null | python3 -c 'import sys
data = sys.stdin.buffer.read().decode("utf-16-le", "replace")
for key in ("ProductName", "ProductVersion", "FileDescription"):
    at = data.find(key + "\0")
    value = data[at + len(key):].lstrip("\0").split("\0")[0] if at >= 0 else ""
    print("%s=%s" % (key, value))' | paste -sd ';')
[ "$setup_strings" = "ProductName=Earth;ProductVersion=$version;FileDescription=Earth $version installer" ] ||
    failed "the installer's version resource: ${setup_strings:-none}"

# Runs a Windows command line in cmd.exe, which waits for it, and prints its
# exit status whole (Wine's own status keeps its low 8 bits only).
windows_status() {
    printf '@%s\r\n@echo %%errorlevel%%\r\n' "$1" >"$WINEPREFIX/drive_c/status.bat"
    # cmd.exe itself ends with that status.
    "$wine64" cmd /c 'C:\status.bat' 2>/dev/null | tr -d '\r' | tail -n 1 || true
}

# A shell link's target, working folder, icon and description.
read_link() {
    python3 - "$1" <<'EOF' 2>&1
import struct, sys
data = open(sys.argv[1], "rb").read()
flags, = struct.unpack_from("<I", data, 0x14)
icon_index, = struct.unpack_from("<i", data, 0x38)
at = 0x4C
if flags & 0x1:  # the target as an item list
    at += 2 + struct.unpack_from("<H", data, at)[0]
target = ""
if flags & 0x2:  # the target as a path: the local base path of LinkInfo
    base, = struct.unpack_from("<I", data, at + 16)
    target = data[at + base:data.index(b"\0", at + base)].decode("cp1252")
    at += struct.unpack_from("<I", data, at)[0]
strings = {}
for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments"),
                  (0x40, "icon")):
    if flags & bit:
        count, = struct.unpack_from("<H", data, at)
        strings[name] = data[at + 2:at + 2 + 2 * count].decode("utf-16-le").rstrip("\0")
        at += 2 + 2 * count
print("target %s; folder %s; icon %s,%d; %s" % (target, strings.get("folder", ""),
      strings.get("icon", ""), icon_index, strings.get("name", "")))
EOF
}

# Waits up to 20 seconds for a window whose name matches the pattern $1,
# other than the window $2, and prints its id.
wait_for_window() {
    local found
    for _ in $(seq 100); do
        found=$(xdotool search --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -n 1) || true
        if [ -n "$found" ]; then
            # Drawn and ready for keys.
            sleep 0.5
            echo "$found"
            return
        fi
        sleep 0.2
    done
}

# What an installation is, to see that a refused run changed nothing: every
# file of the folder with its time and checksum, and the Add/Remove entry.
snapshot() {
    (cd "$1" && find . -type f -printf '%p %T@ ' -exec sha256sum {} \; | sort)
    "$wine64" reg query "$2" 2>&1 | tr -d '\r' | sort
}

# Checks the installation of one mode: its folder, its one Start-menu entry
# directly in Programs, and its Add/Remove Programs entry.
expect_installed() {
    local what=$1 folder_windows=$2 start_menu=$3 key=$4 mode=$5 folder
    folder=$(winepath -u "$folder_windows")
    local expected_files="LICENSE.txt NOTICE.txt README.txt SDL2-LICENSE.txt SDL2.dll Uninstall.exe WINPTHREADS-LICENSE.txt earth.exe earth.tga "
    [ "$(ls "$folder" 2>/dev/null | sort | tr '\n' ' ')" = "$expected_files" ] ||
        failed "$what: $folder_windows holds: $(ls "$folder" 2>/dev/null | tr '\n' ' ')"
    local link expected_link
    link=$(read_link "$(winepath -u "$start_menu")/Earth.lnk") || true
    expected_link="target $folder_windows\\earth.exe; folder $folder_windows; icon $folder_windows\\earth.exe,0; Globe viewer showing one hemisphere of the Earth"
    [ "$link" = "$expected_link" ] || failed "$what: the Start-menu entry Earth: $link"
    local entry kb
    entry=$("$wine64" reg query "$key" 2>&1 | tr -d '\r' | awk 'NF >= 3 { $1 = $1; print }' | sort)
    kb=$(find "$folder" -type f -printf '%s\n' |
        awk '{ bytes += $1 } END { printf "0x%x", int((bytes + 1023) / 1024) }')
    if ! diff <(echo "$entry") <(sort <<EOF
DisplayIcon REG_SZ $folder_windows\\earth.exe
DisplayName REG_SZ Earth
DisplayVersion REG_SZ $version
EstimatedSize REG_DWORD $kb
InstallLocation REG_SZ $folder_windows
NoModify REG_DWORD 0x1
NoRepair REG_DWORD 0x1
Publisher REG_SZ The earth developers
QuietUninstallString REG_SZ "$folder_windows\\Uninstall.exe" /S $mode _?=$folder_windows
UninstallString REG_SZ "$folder_windows\\Uninstall.exe" $mode _?=$folder_windows
EOF
    ) >"$trial/entry.diff"; then
        failed "$what: the Add/Remove Programs entry differs (< found, > expected): $(cat "$trial/entry.diff")"
    fi
}

# Expects nothing of ours left: the folder, the Start-menu entry, the keys
# in either registry view, for all users or this one.
expect_nothing_left() {
    local what=$1 folder_windows=$2 start_menu=$3
    # For every process of the prefix to end, and the registry to be saved.
    wineserver -w
    if [ -e "$(winepath -u "$folder_windows")" ] ||
        [ -e "$(winepath -u "$start_menu")/Earth.lnk" ]; then
        failed "$what left $folder_windows or its Start-menu entry"
    fi
    if grep -iE '^\[.*(earth developers|\\\\Uninstall\\\\Earth)' "$WINEPREFIX"/*.reg; then
        failed "$what left the registry keys above"
    fi
}

all_users='C:\Program Files\Earth'
all_users_menu='C:\ProgramData\Microsoft\Windows\Start Menu\Programs'
all_users_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Earth'
installed=$(winepath -u "$all_users")
code=$(windows_status "$(winepath -w "$setup") /S")
[ "$code" = 0 ] || failed "the installer, for every user (the default of an administrator): status $code"
expect_installed "the installer" "$all_users" "$all_users_menu" "$all_users_key" /AllUsers
[ -e "$(winepath -u 'C:\Program Files (x86)\Earth')" ] &&
    failed "the installer put files in C:\\Program Files (x86)\\Earth"
[ "$status" = 0 ] && echo "the installer: $all_users; the Start-menu entry with its" \
    "description; the Add/Remove Programs entry, quiet uninstall and size included"

# While the viewer runs, the installer and the uninstaller refuse, silent,
# with status 2, and change nothing.
(cd "$installed" && exec wine earth.exe) >"$trial/output" 2>&1 &
running=$!
if wait_until_drawn "$running" "$trial/window.xwd" 200; then
    before=$(snapshot "$installed" "$all_users_key")
    code=$(windows_status "$(winepath -w "$setup") /S")
    [ "$code" = 2 ] || failed "the installer over a running viewer: status $code, not 2"
    quiet=$("$wine64" reg query "$all_users_key" /v QuietUninstallString | tr -d '\r' |
        sed -n 's/.*REG_SZ *//p')
    code=$(windows_status "$quiet")
    [ "$code" = 2 ] || failed "the uninstaller beside a running viewer: status $code, not 2"
    # Interactively it asks to close Earth, Retry or Cancel; Cancel ends it
    # with status 2.
    (windows_status "${quiet/ \/S / }" >"$trial/interactive.status") &
    asking=$!
    wizard=$(wait_for_window 'Earth .* Uninstall')
    if [ -n "$wizard" ]; then
        # Its first page's default button: Uninstall.
        xdotool windowfocus "$wizard" key Return
        box=$(wait_for_window 'Earth .* Uninstall' "$wizard")
        [ -n "$box" ] && xdotool windowfocus "$box" key Escape
        [ -n "$box" ] || failed "the uninstaller beside a running viewer asked nothing"
    else
        failed "the uninstaller started by hand showed no window"
    fi
    wait "$asking" || true
    code=$(cat "$trial/interactive.status")
    [ "$code" = 2 ] || failed "the uninstaller beside a running viewer, cancelled: status $code, not 2"
    [ "$(snapshot "$installed" "$all_users_key")" = "$before" ] ||
        failed "the refused runs beside a running viewer changed the installation"
else
    failed "the installed viewer did not start: $(cat "$trial/output")"
fi
"$wine64" taskkill /im earth.exe >/dev/null 2>&1 || true
await_viewer "$running" 100
[ "$viewer_status" = timeout ] && wineserver -k
[ "$status" = 0 ] && echo "beside a running viewer: the installer and the uninstaller end" \
    "with status 2 and change nothing; started by hand the uninstaller asks to close Earth"

expect_globe "the installed viewer" "$installed" wine earth.exe

# The same version again repairs: a deleted file is back.
rm "$installed/earth.tga"
code=$(windows_status "$(winepath -w "$setup") /S")
[ "$code" = 0 ] && [ -f "$installed/earth.tga" ] ||
    failed "the installer again: status $code, earth.tga $(ls "$installed/earth.tga" 2>&1)"
# Over a newer version it changes nothing, silent, with status 3.
"$wine64" reg add "$all_users_key" /v DisplayVersion /d 99.0.0 /f >/dev/null
before=$(snapshot "$installed" "$all_users_key")
code=$(windows_status "$(winepath -w "$setup") /S")
[ "$code" = 3 ] || failed "the installer over a newer version: status $code, not 3"
[ "$(snapshot "$installed" "$all_users_key")" = "$before" ] ||
    failed "the installer over a newer version changed the installation"
"$wine64" reg add "$all_users_key" /v DisplayVersion /d "$version" /f >/dev/null
# Into another folder, the first copy goes whole.
elsewhere='C:\Apps\My Earth'
code=$(windows_status "$(winepath -w "$setup") /S /D=$elsewhere")
[ "$code" = 0 ] || failed "the installer into $elsewhere: status $code"
[ -e "$installed" ] && failed "the installer into $elsewhere left $(ls "$installed" | tr '\n' ' ')"
expect_installed "the installer into $elsewhere" "$elsewhere" "$all_users_menu" "$all_users_key" /AllUsers
[ "$status" = 0 ] && echo "the installer again repairs; over a newer version it ends with" \
    "status 3; into $elsewhere it removes the first copy whole"

# The quiet uninstall, run where the uninstaller is, ends with its own
# status: 0, or 3010 where its own file can only go at the next restart
# (Wine moves no running program; Windows does); after it, nothing is left.
quiet=$("$wine64" reg query "$all_users_key" /v QuietUninstallString | tr -d '\r' |
    sed -n 's/.*REG_SZ *//p')
code=$(windows_status "$quiet")
if [ "$code" = 3010 ]; then
    wineboot -r
    wineserver -w
elif [ "$code" != 0 ]; then
    failed "the quiet uninstall: status $code"
fi
expect_nothing_left "the quiet uninstall (status $code)" "$elsewhere" "$all_users_menu"

# Just for the user: no administrator rights, in the user's own folders.
user_folder=$("$wine64" cmd /c 'echo %LOCALAPPDATA%\Programs\Earth' | tr -d '\r')
user_menu=$("$wine64" cmd /c 'echo %APPDATA%\Microsoft\Windows\Start Menu\Programs' | tr -d '\r')
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Earth'
code=$(windows_status "$(winepath -w "$setup") /S /CurrentUser")
[ "$code" = 0 ] || failed "the installer just for the user: status $code"
expect_installed "the installer just for the user" "$user_folder" "$user_menu" "$user_key" /CurrentUser
"$wine64" reg query "$all_users_key" >/dev/null 2>&1 &&
    failed "the installer just for the user wrote $all_users_key"
# Uninstall.exe started by hand runs a copy of itself from the temporary
# folder and returns at once; wineserver -w waits for that copy.
wine "$(winepath -u "$user_folder")/Uninstall.exe" /S
wineserver -w
expect_nothing_left "the uninstaller just for the user" "$user_folder" "$user_menu"
[ "$status" = 0 ] && echo "the quiet uninstall, and the installer and uninstaller just for" \
    "the user ($user_folder): nothing left after them"
exit $status
