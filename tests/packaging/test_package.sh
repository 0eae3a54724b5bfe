#!/usr/bin/env bash
# The Debian package as a user gets it: CPack packs this build tree (no second build), the
# package is unpacked with dpkg -x into a temporary root and checked there: declared
# dependencies against the libraries the programs link, the archive layout, Debian's checker
# (lintian) and the AppStream validator, every desktop file, the manual pages, and trelvan itself
# started from the unpacked root (catalogues found at <root>/usr/share/trelvan/localization, a
# second start closing the first).
# Then, as root on a disposable machine (CI=true or VELMORA_INSTALL_TESTS=1), the package is
# installed for real with apt-get next to a running cupsd, its programs are run, the Velmora
# printer is tested (test_print_queue), and apt-get purge must leave nothing behind.
# Before all that, nothing is packaged with the development update key unless asked for
# (scripts/package, a Release configuration and cpack of this tree all stop without it).
# Usage: test_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")
first_pid=""
started_cupsd=""
installed_here=""
print_user=velmora-print-test
other_user=velmora-print-other
cleanup() {
  if [ -n "$first_pid" ] && kill -0 "$first_pid" 2>/dev/null; then kill "$first_pid" || true; fi
  if [ -n "$installed_here" ]; then
    # A run that stopped half-way leaves the machine as it found it.
    if dpkg-query -W -f='${Status}' trelvan 2>/dev/null | grep -q 'installed'; then
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -q trelvan >/dev/null 2>&1 || true
    fi
    userdel -r "$print_user" >/dev/null 2>&1 || true
    userdel -r "$other_user" >/dev/null 2>&1 || true
  fi
  if [ -n "$started_cupsd" ]; then kill "$started_cupsd" 2>/dev/null || true; wait "$started_cupsd" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
section() { echo "--- $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate strace readelf man lintian appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup-deps installs it)" >&2; exit 1; }
done

section "no package without a publisher key"
# vlx trusts the key it is built with; the development key's secret is public. Nothing is shipped
# with it unless asked for by name.
no_key=(env -u VELMORA_UPDATE_PUBLIC_KEY -u VELMORA_UPDATE_DEVELOPMENT_KEY)
if out=$("${no_key[@]}" PACKAGE_BUILD_DIR="$work/no-key" "$source/scripts/package" 2>&1); then
  fail "scripts/package without a key made a package"
else
  grep -q VELMORA_UPDATE_PUBLIC_KEY <<<"$out" || fail "scripts/package without a key did not say why: $out"
  [ ! -e "$work/no-key" ] || fail "scripts/package without a key went on to configure a build"
fi
if out=$("${no_key[@]}" cmake -S "$source" -B "$work/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_TESTS=OFF 2>&1); then
  fail "a Release build without a publisher key was configured"
else
  grep -q VELMORA_UPDATE_DEVELOPMENT_KEY <<<"$out" || fail "the refused Release configuration did not say why: $out"
fi
if grep -qx 'VELMORA_UPDATE_PUBLIC_KEY:STRING=' "$build/CMakeCache.txt" &&
  ! grep -qx 'VELMORA_UPDATE_DEVELOPMENT_KEY:BOOL=ON' "$build/CMakeCache.txt"; then
  # This tree's vlx trusts the development key: packing it needs the explicit request.
  if "${no_key[@]}" cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/refused" >"$work/refused.log" 2>&1; then
    fail "cpack packed a vlx that trusts the development key without being asked"
  else
    grep -q 'DEVELOPMENT update key' "$work/refused.log" || fail "cpack failed for another reason: $(cat "$work/refused.log")"
  fi
fi

section "package"
# This test's package may hold a vlx that trusts the development key: it asks for it.
VELMORA_UPDATE_DEVELOPMENT_KEY=1 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "$(basename "$deb"): $(du -h "$deb" | cut -f1)"
root="$work/root"
dpkg -x "$deb" "$root"
usr="$root/usr"

section "declared dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dep_names=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "
libs=$(ldconfig -p)
for prog in trelvan vlx; do
  [ -x "$usr/bin/$prog" ] || { fail "usr/bin/$prog missing"; continue; }
  # A build-tree run path in a shipped program would load libraries from a developer's tree.
  dynamic=$(readelf -d "$usr/bin/$prog")
  if grep -qE 'RPATH|RUNPATH' <<<"$dynamic"; then fail "$prog carries a run path"; fi
  for lib in $(sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' <<<"$dynamic"); do
    path=$(awk -v l="$lib" '$1 == l && !found {print $NF; found = 1}' <<<"$libs")
    [ -n "$path" ] || { fail "$prog needs $lib, which this machine cannot resolve"; continue; }
    # dpkg knows a library by the path its package ships, before or after the /usr merge.
    owner=""
    for candidate in "$(readlink -f "$path")" "$path"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | awk -F: 'NR == 1 {print $1}') || owner=""
      [ -z "$owner" ] || break
    done
    [ -n "$owner" ] || { fail "$prog needs $lib ($path), which no package owns"; continue; }
    case $dep_names in
      *" $owner "*) ;;
      *) fail "$prog links $lib from $owner, which Depends does not name" ;;
    esac
  done
done
case $depends in *-dev*) fail "Depends names a development package" ;; esac
# Standard buttons and dialogs speak the desktop's language only with Qt's translations, which
# Debian recommends rather than depends on.
case $dep_names in *" qt6-translations-l10n "*) fail "Depends names qt6-translations-l10n" ;; esac
dpkg-deb -f "$deb" Recommends | grep -qw qt6-translations-l10n || fail "Recommends does not name qt6-translations-l10n"

# Built with the distribution's hardening where this tree asks for it (scripts/package does).
if grep -qx 'VELMORA_HARDENING:BOOL=ON' "$build/CMakeCache.txt"; then
  for prog in trelvan vlx; do
    readelf -d "$usr/bin/$prog" | grep -q 'BIND_NOW' || fail "$prog is not bound at start (-z now)"
    readelf -lW "$usr/bin/$prog" | grep -q 'GNU_RELRO' || fail "$prog has no read-only relocations"
    readelf --dyn-syms -W "$usr/bin/$prog" | grep -q '__stack_chk_fail' || fail "$prog has no stack protector"
    readelf --dyn-syms -W "$usr/bin/$prog" | grep -qE '__[a-z]+_chk' || fail "$prog uses no checked functions"
  done
else
  echo "(this tree is not built with VELMORA_HARDENING: hardening not checked)"
fi

section "archive layout"
# Only the installed tree in the data archive (no staging leftovers such as ./control or
# ./data.tar.gz at its root); only the control files in the control archive.
data_root=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; s|/.*||' | sort -u | grep -v '^$' | tr '\n' ' ' || true)
[ "$data_root" = "etc usr " ] || fail "data archive holds at its root: $data_root"
etc_files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep '^\./etc/.*[^/]$' | tr '\n' ' ' || true)
[ "$etc_files" = "./etc/cups/cups-pdf-Velmora.conf " ] || fail "data archive holds in /etc: $etc_files"
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control_files" = "conffiles control md5sums postinst postrm preinst triggers " ] || fail "control archive holds: $control_files"
[ "$(dpkg-deb --info "$deb" conffiles)" = /etc/cups/cups-pdf-Velmora.conf ] || fail "conffiles: $(dpkg-deb --info "$deb" conffiles)"
description=$(dpkg-deb -f "$deb" Description)
echo "$description" | grep -q 'Send to Velmora' || fail "description lost its text: $description"
# A list separator where a blank belongs ("...manager's;Send;to;Velmora") is CPack splitting it.
if grep -qE '[[:alnum:]];[[:alnum:]]' <<<"$description"; then fail "description is mangled: $description"; fi

section "lintian"
# Every check, pedantic ones included: no error or warning stays unless the package's overrides
# file keeps it, and each override there says why in the comment above it.
lintian -EvIL +pedantic --show-overrides "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
unexplained=$(grep -E '^[EW]: ' "$work/lintian.log" || true)
[ -z "$unexplained" ] || fail "lintian errors or warnings without an override: $unexplained"
overrides="$root/usr/share/lintian/overrides/trelvan"
if [ -f "$overrides" ]; then
  unreasoned=$(awk '/^trelvan: / && prev !~ /^#/ {print} {prev = $0}' "$overrides")
  [ -z "$unreasoned" ] || fail "lintian overrides without a reason: $unreasoned"
else
  fail "no lintian overrides file"
fi

section "layout"
expected=(
  bin/trelvan bin/vlx
  share/trelvan/localization/Trelvan.en.po share/trelvan/localization/trvprogress.en.po
  share/trelvan/localization/vlx.en.po
  share/applications/es.velmora.Trelvan.desktop
  share/icons/hicolor/scalable/apps/es.velmora.Trelvan.svg
  share/man/man1/trelvan.1.gz share/man/man1/vlx.1.gz
  share/trelvan/autostart/es.velmora.Trelvan.desktop
  share/trelvan/nautilus-scripts/send-to-velmora
  share/nemo/actions/velmora-send.nemo_action
  share/kio/servicemenus/es.velmora.Trelvan.sendto.desktop
  share/metainfo/es.velmora.Trelvan.metainfo.xml
  share/doc/trelvan/copyright share/doc/trelvan/changelog.Debian.gz
  share/lintian/overrides/trelvan
  share/trelvan/printer/cupsd-policy.conf
  libexec/trelvan/velmora-print
)
for png in "$source"/assets/icons/trelvan-*.png; do
  size=$(basename "$png" .png); size=${size#trelvan-}
  expected+=("share/icons/hicolor/${size}x${size}/apps/es.velmora.Trelvan.png")
done
for f in "${expected[@]}"; do [ -f "$usr/$f" ] || fail "usr/$f missing"; done
for po in "$source"/localization/*.po; do
  cmp -s "$po" "$usr/share/trelvan/localization/$(basename "$po")" || fail "catalogue $(basename "$po") not installed as it stands"
done
[ -x "$usr/share/trelvan/nautilus-scripts/send-to-velmora" ] || fail "nautilus script not executable"
[ -f "$root/etc/cups/cups-pdf-Velmora.conf" ] || fail "etc/cups/cups-pdf-Velmora.conf missing"
grep -qx 'PDFVer 1.7' "$root/etc/cups/cups-pdf-Velmora.conf" && grep -qx 'LogType 1' "$root/etc/cups/cups-pdf-Velmora.conf" &&
  grep -qx 'AnonUser' "$root/etc/cups/cups-pdf-Velmora.conf" || fail "the queue's settings lost their PDF version, log level or anonymous refusal"
# Everything lives under /usr but the queue's settings; nothing of the development tools
# travels along.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr ! -name etc)
[ -z "$outside" ] || fail "files outside /usr: $outside"
strays=$(cd "$root" && find . -type f \( -name 'velmora-devserver*' -o -name 'test_*' -o -name '*bench*' -o -name '*.a' -o -name '*.h' \))
[ -z "$strays" ] || fail "development files in the package: $strays"

section "AppStream metainfo"
appstreamcli validate --no-net "$usr/share/metainfo/es.velmora.Trelvan.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q "<release version=\"$(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')\"" "$usr/share/metainfo/es.velmora.Trelvan.metainfo.xml" ||
  fail "metainfo does not name the package's release"

section "desktop files"
while IFS= read -r -d '' entry; do
  name=${entry#"$root"}
  # Errors and warnings count; hints are the validator's suggestions.
  out=$(desktop-file-validate "$entry" 2>&1 | grep -E ': (error|warning): ' || true)
  if [[ $entry == */kio/servicemenus/* ]]; then
    # KDE's service-menu type: the validator does not know it and flags only the keys that
    # belong to it; anything else is a real fault.
    out=$(echo "$out" | grep -v 'the type is "Service"' || true)
  fi
  [ -z "$out" ] || fail "$name: $out"
  # Each command a desktop file runs is an installed program; each icon it names is installed.
  while IFS= read -r exec; do
    prog=${exec%% *}
    [ -x "$usr/bin/$prog" ] || fail "$name runs $prog, which the package does not install"
  done < <(sed -n 's/^Exec=//p' "$entry")
  while IFS= read -r icon; do
    ls "$usr"/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1 || fail "$name names icon $icon, which is not installed"
  done < <(sed -n 's/^Icon=//p' "$entry")
done < <(find "$root" -name '*.desktop' -print0)
grep -qx 'Exec=trelvan %F' "$usr/share/nemo/actions/velmora-send.nemo_action" || fail "nemo action does not hand the selection to trelvan"
grep -qx 'Exec=trelvan' "$usr/share/trelvan/autostart/es.velmora.Trelvan.desktop" || fail "autostart entry must start trelvan without arguments"

section "manual pages and changelog"
pkg_version=$(dpkg-deb -f "$deb" Version)
for page in trelvan vlx; do
  th=$(zcat "$usr/share/man/man1/$page.1.gz" | grep '^\.TH')
  case $th in *"Velmora tools ${pkg_version%-*}"*) ;; *) fail "man $page names another version: $th" ;; esac
  case $th in *"\"$(date -u +%Y)-"*) ;; *) [ -n "${SOURCE_DATE_EPOCH:-}" ] || fail "man $page carries another date: $th" ;; esac
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >"$work/$page.txt") || true
  [ -z "$warnings" ] || fail "man $page: $warnings"
  grep -q '^NAME' "$work/$page.txt" && grep -q '^SYNOPSIS' "$work/$page.txt" || fail "man $page lacks NAME or SYNOPSIS"
done
# The changelog starts with this build and keeps every earlier release of the history.
zcat "$usr/share/doc/trelvan/changelog.Debian.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$pkg_version" ] || fail "changelog does not start with $pkg_version"
build_number=${pkg_version%-*}; build_number=${build_number##*.}
while read -r version; do
  n=${version%-*}; n=${n##*.}
  [ "$n" -gt "$build_number" ] && continue
  grep -q "^trelvan ($version)" "$work/changelog" || fail "changelog lost release $version"
done < <(sed -n 's/^trelvan (\([^)]*\)).*/\1/p' "$source/packaging/debian/changelog.history")

section "nautilus script hands absolute paths"
mkdir -p "$work/fake" "$work/shown dir"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done\n' >"$work/fake/trelvan"
chmod +x "$work/fake/trelvan"
script="$usr/share/trelvan/nautilus-scripts/send-to-velmora"
got=$(cd "$work/shown dir" && PATH="$work/fake:$PATH" NAUTILUS_SCRIPT_SELECTED_FILE_PATHS= "$script" "a b.pdf" QQQ /abs/c.pdf)
want=$(printf '%s\n' "$work/shown dir/a b.pdf" "$work/shown dir/QQQ" /abs/c.pdf)
[ "$got" = "$want" ] || fail "script arguments: got [$got], want [$want]"
got=$(cd "$work/shown dir" && PATH="$work/fake:$PATH" NAUTILUS_SCRIPT_SELECTED_FILE_PATHS="$(printf '/x/one two.pdf\n/x/dir\n')" "$script" ignored)
want=$(printf '%s\n' "/x/one two.pdf" /x/dir)
[ "$got" = "$want" ] || fail "script selection: got [$got], want [$want]"

section "programs start from the unpacked root"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
unset LANG LC_ALL LC_MESSAGES XDG_DATA_HOME XDG_CONFIG_HOME APPDATA DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
config="$HOME/.local/share/Velmora tools"
mkdir -p "$config"
# Both service hosts point at a closed local port and the update check is off: nothing leaves
# this machine.
printf '[config]\nv=0\nu=http://127.0.0.1:9/es/\nwu=http://127.0.0.1:9\n' >"$config/trelvan.dat"

# vlx with no arguments ends without a window: its libraries and plugins load from the package.
timeout 30 env LANG=en_US.UTF-8 "$usr/bin/vlx" || fail "vlx without arguments exited with $?"

# A lone "trelvan QQQ" starts, reads its catalogues from the installed folder and closes.
if timeout 60 strace -f -qq -e trace=openat -o "$work/open.log" env LANG=en_US.UTF-8 "$usr/bin/trelvan" QQQ >"$work/qqq.log" 2>&1; then
  for po in Trelvan.en.po trvprogress.en.po; do
    grep -qE "\"$usr/share/trelvan/localization/$po\", O_RDONLY[^)]*\) = [0-9]+" "$work/open.log" ||
      fail "trelvan did not read $usr/share/trelvan/localization/$po"
  done
  # The closing sequence saved the preferences (a save rewrites the filler key g).
  # (The file keeps the CR LF line ends that earlier builds wrote.)
  saved=$(tr -d '\r' <"$config/trelvan.dat")
  grep -qE '^g=[0-9A-F]{99}$' <<<"$saved" && grep -qx 'v=0' <<<"$saved" ||
    fail "trelvan QQQ did not save its preferences beside the kept ones: $saved"
else
  fail "trelvan QQQ exited with $?: $(cat "$work/qqq.log")"
fi

# On a Spanish desktop it reads the Spanish catalogues and Qt's Spanish texts of the dependency.
if timeout 60 strace -f -qq -e trace=openat -o "$work/open-es.log" env LANG=es_ES.UTF-8 "$usr/bin/trelvan" QQQ >"$work/qqq-es.log" 2>&1; then
  for file in "$usr/share/trelvan/localization/Trelvan.es.po" "$usr/share/trelvan/localization/trvprogress.es.po" \
    "/usr/share/qt6/translations/qtbase_es.qm"; do
    grep -qE "\"$file\", O_RDONLY[^)]*\) = [0-9]+" "$work/open-es.log" || fail "a Spanish trelvan did not read $file"
  done
else
  fail "LANG=es_ES.UTF-8 trelvan QQQ exited with $?: $(cat "$work/qqq-es.log")"
fi

# A running trelvan is closed by a second start with QQQ, through the single-instance channel.
env LANG=en_US.UTF-8 "$usr/bin/trelvan" >"$work/first.log" 2>&1 &
first_pid=$!
for _ in $(seq 1 300); do
  [ -n "$(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null)" ] && break
  kill -0 "$first_pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$first_pid" 2>/dev/null; then
  fail "trelvan ended on its own: $(cat "$work/first.log")"
else
  [ -n "$(find "$XDG_RUNTIME_DIR" -type s)" ] || fail "trelvan opened no instance channel in $XDG_RUNTIME_DIR"
  timeout 30 env LANG=en_US.UTF-8 "$usr/bin/trelvan" QQQ || fail "second start with QQQ exited with $?"
  for _ in $(seq 1 300); do kill -0 "$first_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$first_pid" 2>/dev/null; then
    fail "the running trelvan did not close on QQQ from a second start"
  else
    wait "$first_pid" || fail "the running trelvan closed with status $?: $(cat "$work/first.log")"
    first_pid=""
  fi
fi

install_for_real() {
  section "installed with apt-get"
  if dpkg-query -W -f='${Status}' trelvan 2>/dev/null | grep -q 'ok installed'; then
    fail "a trelvan package is installed already: this test installs and purges its own"
    return
  fi
  # The print system, as a desktop has it running.
  if ! LC_ALL=C lpstat -r 2>/dev/null | grep -q 'scheduler is running'; then
    /usr/sbin/cupsd -f >"$work/cupsd.log" 2>&1 &
    started_cupsd=$!
    for _ in $(seq 1 100); do LC_ALL=C lpstat -r 2>/dev/null | grep -q 'scheduler is running' && break; sleep 0.1; done
  fi
  LC_ALL=C lpstat -r | grep -q 'scheduler is running' || { fail "cupsd does not run: $(cat "$work/cupsd.log")"; return; }
  for u in "$print_user" "$other_user"; do
    userdel -r "$u" >/dev/null 2>&1 || true
    useradd -m "$u"
  done
  installed_here=1
  cupsd_conf_before=$(cat /etc/cups/cupsd.conf)

  if ! (cd "$work/out" && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./"$(basename "$deb")") >"$work/apt.log" 2>&1; then
    fail "apt-get install: $(tail -n 20 "$work/apt.log")"
    return
  fi
  version=$(dpkg-query -W -f='${Version}' trelvan)
  [ "$version" = "$(dpkg-deb -f "$deb" Version)" ] || fail "dpkg-query reports version $version"
  installed_files=$(dpkg-query -L trelvan)

  # The package set up its print queue on cups-pdf, with the queue's own settings.
  LC_ALL=C lpstat -v Velmora 2>&1 | grep -q 'cups-pdf:/Velmora' || fail "no Velmora queue: $(LC_ALL=C lpstat -v 2>&1)"
  [ -f /etc/cups/cups-pdf-Velmora.conf ] || fail "/etc/cups/cups-pdf-Velmora.conf missing"
  dpkg-query -W -f='${Conffiles}\n' trelvan | grep -q '^ /etc/cups/cups-pdf-Velmora.conf ' ||
    fail "/etc/cups/cups-pdf-Velmora.conf is not a configuration file of the package"
  grep -qx '<Policy velmora>' /etc/cups/cupsd.conf || fail "the queue's operation policy is not in cupsd.conf"

  # The installed programs run.
  got=$(/usr/bin/trelvan --version) || fail "trelvan --version exited with $?"
  [ "$got" = "trelvan ${version%-*}" ] || fail "trelvan --version says [$got]"
  timeout 30 env LANG=es_ES.UTF-8 /usr/bin/vlx || fail "installed vlx without arguments exited with $?"
  timeout 60 env LANG=es_ES.UTF-8 /usr/bin/trelvan QQQ >"$work/installed-qqq.log" 2>&1 ||
    fail "installed trelvan QQQ exited with $?: $(cat "$work/installed-qqq.log")"

  section "the Velmora printer"
  if ! VELMORA_PRINT_USER=$print_user VELMORA_PRINT_OTHER_USER=$other_user \
    "$build/tests/test_print_queue" -o "$work/print.txt,txt" >/dev/null 2>&1; then
    fail "printing to Velmora: $(cat "$work/print.txt")"
  fi
  cat "$work/print.txt"
  # A job of a user this computer does not know (only root may name one) is refused: nothing is
  # written to a shared spool folder.
  anonymous_before=$(find /var/spool/cups-pdf -type f 2>/dev/null | wc -l)
  printf 'anonimo\n' >"$work/anonymous.txt"
  lp -U velmora-no-such-user -d Velmora "$work/anonymous.txt" >/dev/null 2>&1 || true
  for _ in $(seq 1 300); do [ -z "$(lpstat -W not-completed -o Velmora 2>/dev/null)" ] && break; sleep 0.2; done
  [ "$(find /var/spool/cups-pdf -type f 2>/dev/null | wc -l)" = "$anonymous_before" ] ||
    fail "a job of an unknown user was written to /var/spool/cups-pdf: $(find /var/spool/cups-pdf -type f)"
  if [ -e /var/log/cups/cups-pdf-Velmora_log ] && grep -q "$print_user" /var/log/cups/cups-pdf-Velmora_log; then
    fail "the queue's log names the printing user: $(tail -n 5 /var/log/cups/cups-pdf-Velmora_log)"
  fi

  section "an administrator's deletion of the queue"
  lpadmin -x Velmora
  (cd "$work/out" && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall --no-install-recommends ./"$(basename "$deb")") >"$work/reinstall.log" 2>&1 ||
    fail "apt-get install --reinstall: $(tail -n 20 "$work/reinstall.log")"
  ! LC_ALL=C lpstat -v Velmora >/dev/null 2>&1 || fail "the upgrade brought back the queue the administrator deleted"
  DEBIAN_FRONTEND=noninteractive dpkg-reconfigure trelvan >"$work/reconfigure.log" 2>&1 || fail "dpkg-reconfigure: $(cat "$work/reconfigure.log")"
  LC_ALL=C lpstat -v Velmora 2>&1 | grep -q 'cups-pdf:/Velmora' || fail "dpkg-reconfigure did not set the queue up again"

  section "purged with apt-get"
  # With the print system stopped when this test started it: the queue must be gone at its next
  # start.
  if [ -n "$started_cupsd" ]; then
    kill "$started_cupsd"; wait "$started_cupsd" 2>/dev/null || true
    started_cupsd=""
  fi
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q trelvan >"$work/purge.log" 2>&1 || fail "apt-get purge: $(tail -n 20 "$work/purge.log")"
  if ! LC_ALL=C lpstat -r 2>/dev/null | grep -q 'scheduler is running'; then
    /usr/sbin/cupsd -f >>"$work/cupsd.log" 2>&1 &
    started_cupsd=$!
    for _ in $(seq 1 100); do LC_ALL=C lpstat -r 2>/dev/null | grep -q 'scheduler is running' && break; sleep 0.1; done
  fi
  [ "$(cat /etc/cups/cupsd.conf)" = "$cupsd_conf_before" ] || fail "cupsd.conf is not as before: $(diff <(echo "$cupsd_conf_before") /etc/cups/cupsd.conf)"
  ! dpkg-query -W -f='${Status}' trelvan 2>/dev/null | grep -q 'installed' || fail "trelvan still known to dpkg"
  while IFS= read -r path; do
    [ -n "$path" ] && [ "$path" != /. ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      case $path in */trelvan | */trelvan/*) [ ! -e "$path" ] || fail "$path left behind" ;; esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
      fail "$path left behind"
    fi
  done <<<"$installed_files"
  [ ! -e /etc/cups/cups-pdf-Velmora.conf ] || fail "/etc/cups/cups-pdf-Velmora.conf left behind"
  ! LC_ALL=C lpstat -v Velmora >/dev/null 2>&1 || fail "the Velmora queue is left behind"
  if ls /var/log/cups/cups-pdf-Velmora_log* >/dev/null 2>&1; then fail "the queue's log is left behind"; fi
}

if [ "$(id -u)" -eq 0 ] && { [ "${CI:-}" = true ] || [ "${VELMORA_INSTALL_TESTS:-}" = 1 ]; }; then
  install_for_real
else
  echo "--- not installed for real (needs root and CI=true or VELMORA_INSTALL_TESTS=1)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
