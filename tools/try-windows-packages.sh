#!/usr/bin/env bash
# Usage: tools/try-windows-packages.sh [WORK]
#
# Tries the Windows packages that tools/make-windows.sh left in WORK/packages
# (build-windows/ by default) as a user of a Windows x64 meets them: in a
# fresh Wine prefix with the 32-bit side every Windows x64 has, on a virtual
# X server, at a display scale of 150 %. The zip: its folder's files, the
# texts' line ends, earth.exe's resources (icon, version, manifest) and the
# viewer started in the unpacked folder. The installer, silent: the folder,
# the Start-menu entry, the Add/Remove Programs entry, the viewer started in
# the installed folder, then the silent uninstall and what it leaves.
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
# and x11-utils) look at its window, compare (imagemagick) at its picture.
ensure_packages wine wine64 wine32:i386 xvfb x11-apps x11-utils imagemagick unzip icoutils \
    python3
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
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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
    "LICENSE.txt NOTICE.txt README.txt SDL2-LICENSE.txt SDL2.dll earth.exe earth.tga " ]; then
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
    [ "$(grep -c '<supportedOS Id=' <<<"$manifest")" != 4 ]; then
    failed "earth.exe's manifest declares no per-monitor DPI awareness or not the four" \
        "supported Windows versions: ${manifest:-none}"
fi
[ "$status" = 0 ] && echo "the zip: its files; the texts in CR LF; earth.exe's icon" \
    "($icon_sizes), version $version.0 and DPI-aware manifest"

# The viewer started in its folder, as a double-click starts it.
expect_globe "the viewer from the zip" "$unpacked" wine earth.exe
# Outside that folder it finds no texture.
(cd "$trial" && wine "$unpacked/earth.exe" >"$trial/output" 2>&1) && code=0 || code=$?
if [ "$code" != 1 ] || [ "$(tr -d '\r' <"$trial/output")" != "earth.tga : Error while opening file" ]; then
    failed "the zip's viewer without a texture: status $code, output $(cat "$trial/output")"
fi

# ---------------------------------------------------------------------------
# The installer, silent.

installed=$(winepath -u 'C:\Program Files\Earth')
installed_x86=$(winepath -u 'C:\Program Files (x86)\Earth')
start_menu=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Earth')
wine "$setup" /S
wineserver -w
for file in earth.exe SDL2.dll earth.tga Uninstall.exe; do
    [ -f "$installed/$file" ] || failed "the installer left no $file in C:\\Program Files\\Earth"
done
[ -e "$installed_x86" ] && failed "the installer put files in C:\\Program Files (x86)\\Earth"

# The Start-menu folder holds the one entry, which starts the viewer in its
# folder with its icon: a shell link's target, working folder and icon.
entries=$(ls "$start_menu" 2>/dev/null | tr '\n' ' ')
[ "$entries" = "Earth.lnk " ] || failed "the Start-menu folder Earth holds: ${entries:-nothing}"
link=$(python3 - "$start_menu/Earth.lnk" <<'EOF' 2>&1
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
print("target %s; folder %s; icon %s,%d" % (target, strings.get("folder", ""),
                                            strings.get("icon", ""), icon_index))
EOF
)
expected_link='target C:\Program Files\Earth\earth.exe; folder C:\Program Files\Earth; icon C:\Program Files\Earth\earth.exe,0'
if [ "$link" != "$expected_link" ]; then
    failed "the Start-menu entry Earth: $link"
fi

# The Add/Remove Programs entry, in the 64-bit registry.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Earth'
entry=$("$wine64" reg query "$uninstall_key" 2>&1 | tr -d '\r' | awk 'NF >= 3 { $1 = $1; print }' |
    sort)
installed_kb=$(find "$installed" -type f ! -name Uninstall.exe -printf '%s\n' |
    awk '{ kb += int(($1 + 1023) / 1024) } END { printf "0x%x", kb }')
expected_entry=$(sort <<EOF
DisplayIcon REG_SZ C:\\Program Files\\Earth\\earth.exe
DisplayName REG_SZ Earth
DisplayVersion REG_SZ $version
EstimatedSize REG_DWORD $installed_kb
InstallLocation REG_SZ C:\\Program Files\\Earth
NoModify REG_DWORD 0x1
NoRepair REG_DWORD 0x1
Publisher REG_SZ The earth developers
UninstallString REG_SZ "C:\\Program Files\\Earth\\Uninstall.exe"
EOF
)
if ! diff <(grep -vE '^(StartMenu|InstallToDesktop|DoNotAddToPath|AddToPath)' <<<"$entry") \
    <(echo "$expected_entry") >"$trial/entry.diff"; then
    failed "the Add/Remove Programs entry differs (- found, + expected): $(cat "$trial/entry.diff")"
fi
[ "$status" = 0 ] && echo "the installer: C:\\Program Files\\Earth; the Start-menu entry alone," \
    "with the viewer's icon; the Add/Remove Programs entry"

expect_globe "the installed viewer" "$installed" wine earth.exe

# The uninstaller runs a copy of itself from the temporary folder and returns
# at once; wineserver -w waits for that copy, and for the registry's save.
wine "$installed/Uninstall.exe" /S
wineserver -w
if [ -e "$installed" ] || [ -e "$start_menu" ]; then
    failed "the uninstaller left $(find "$installed" "$start_menu" 2>/dev/null | tr '\n' ' ')"
fi
# Every key of ours, in either registry view, for all users or this one.
if grep -iE '^\[.*(earth developers|\\\\Uninstall\\\\Earth)' "$WINEPREFIX"/*.reg; then
    failed "the uninstaller left the registry keys above"
fi
[ "$status" = 0 ] && echo "the uninstaller removed the folder, the Start-menu entry and the keys"
exit $status
