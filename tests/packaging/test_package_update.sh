#!/usr/bin/env bash
# An update as a user gets it, on a disposable machine (root, and CI=true or
# VELMORA_INSTALL_TESTS=1): the package of this build tree (build N) is installed with apt-get; a
# package of build N+1 is built from the same sources, published with its minisign signature on
# velmora-devserver; the installed vlx is started as trelvan starts it and driven under Xvfb like
# a user ("Actualizar", then OK); it verifies the package and installs it through the package
# manager. Afterwards dpkg-query must report build N+1 and the installed trelvan must say so.
# Meanwhile the installed trelvan runs with a file waiting in its queue, and another
# installation holds the package manager's lock when the update begins: vlx waits for it, then
# installs, closes the running trelvan through its closing sequence and starts the new build,
# which must be the program running afterwards, in the same X session, with the file still queued.
# Usage: test_package_update.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ] || { [ "${CI:-}" != true ] && [ "${VELMORA_INSTALL_TESTS:-}" != 1 ]; }; then
  echo "not run: installs packages for real (needs root and CI=true or VELMORA_INSTALL_TESTS=1)"
  exit 77  # reported as skipped
fi
for tool in cpack cmake dpkg-deb apt-get xvfb-run xdotool perl pgrep; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup-deps installs it)" >&2; exit 1; }
done
if dpkg-query -W -f='${Status}' trelvan 2>/dev/null | grep -q 'ok installed'; then
  echo "FAIL: a trelvan package is installed already: this test installs and purges its own" >&2
  exit 1
fi
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ -n "$(cache_value VELMORA_UPDATE_PUBLIC_KEY)" ]; then
  echo "not run: this build trusts a publisher key, and the test can sign with the development key only"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-update.XXXXXX")
server_pid=""
installed=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$installed" ] && dpkg-query -W -f='${Status}' trelvan 2>/dev/null | grep -q 'installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q trelvan >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

section() { echo "--- $*"; }

section "package of this build"
VELMORA_UPDATE_DEVELOPMENT_KEY=1 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/old" >"$work/cpack-old.log" 2>&1 ||
  { cat "$work/cpack-old.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
old_deb=$(ls "$work"/old/*.deb)
old_version=$(dpkg-deb -f "$old_deb" Version)
old_build=$(cache_value VELMORA_BUILD)
new_build=$((old_build + 1))
echo "$(basename "$old_deb"): build $old_build"

section "package of build $new_build"
# A sibling of the build tree with the same settings: with a compiler cache, only the file that
# carries the build number compiles anew.
next="${build}-update-next"
configure=(-G Ninja -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD="$new_build"
  -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)")
launcher=$(cache_value CMAKE_CXX_COMPILER_LAUNCHER)
[ -z "$launcher" ] || configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher")
cmake -S "$source" -B "$next" "${configure[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "FAIL: configure build $new_build" >&2; exit 1; }
cmake --build "$next" --parallel "${JOBS:-2}" --target trelvan vlx localization packaging_files >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; echo "FAIL: build $new_build" >&2; exit 1; }
VELMORA_UPDATE_DEVELOPMENT_KEY=1 cpack --config "$next/CPackConfig.cmake" -G DEB -B "$work/new" >"$work/cpack-new.log" 2>&1 ||
  { cat "$work/cpack-new.log" >&2; echo "FAIL: cpack of build $new_build" >&2; exit 1; }
new_deb=$(ls "$work"/new/*.deb)
new_version=$(dpkg-deb -f "$new_deb" Version)
echo "$(basename "$new_deb")"

section "build $new_build published on velmora-devserver"
devserver="$build/bin/velmora-devserver"
data="$work/service"
"$devserver" publish-build --data "$data" "$new_build" --installer "$new_deb" \
  --secret-key "$source/keys/dev-update.key" --change "Compilación $new_build" >/dev/null
"$devserver" serve --data "$data" --listen 127.0.0.1:0 >"$work/serve.out" 2>"$work/service.log" &
server_pid=$!
url=""
for _ in $(seq 1 100); do
  url=$(head -n1 "$work/serve.out" 2>/dev/null || true)
  [[ $url == http* ]] && break
  sleep 0.1
done
[[ $url == http* ]] || { cat "$work/service.log" >&2; echo "FAIL: the service did not start" >&2; exit 1; }

section "build $old_build installed"
cp "$old_deb" "$work/"
installed=1
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./"$(basename "$old_deb")") >"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log" >&2; echo "FAIL: apt-get install of build $old_build" >&2; exit 1; }
[ "$(dpkg-query -W -f='${Version}' trelvan)" = "$old_version" ] || { echo "FAIL: build $old_build not installed" >&2; exit 1; }

section "the installed vlx updates the running trelvan"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
config="$HOME/.local/share/Velmora tools"
mkdir -p "$config"
# The service hosts point at a closed local port (no connection: handed files wait in the queue)
# and the start-up check is off; vlx is started below as trelvan starts it.
printf '[config]\nv=0\nu=http://127.0.0.1:9/es/\nwu=http://127.0.0.1:9\n' >"$config/trelvan.dat"
waiting="$work/waiting file.pdf"
echo "%PDF-1.4 waiting" >"$waiting"
cat >"$work/drive.sh" <<EOF
#!/usr/bin/env bash
set -u
# The running trelvan of build $old_build, with a file waiting in its queue.
LANG=es_ES.UTF-8 /usr/bin/trelvan >"$work/trelvan-old.log" 2>&1 &
echo \$! >"$work/trelvan-old.pid"
for _ in \$(seq 1 300); do [ -n "\$(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null)" ] && break; sleep 0.1; done
# Without a connection it waits in memory; the closing sequence writes it to the queue file.
LANG=es_ES.UTF-8 timeout 30 /usr/bin/trelvan "$waiting" || { echo "the file was not handed to trelvan" >&2; kill %1; exit 1; }
# Started as trelvan starts it: installed build, version document, change log.
LANG=es_ES.UTF-8 timeout 300 /usr/bin/vlx "$old_build" "$url/plugins/es/trelvan/versioninfo.html" "$url/plugins/es/trelvan/versiondetail.html" >"$work/vlx.log" 2>&1 &
vlx=\$!
# trelvan's window has the same title: vlx's windows are told by their process.
vlx_pid=""
for _ in \$(seq 1 100); do vlx_pid=\$(pgrep -P \$vlx -x vlx) && break; sleep 0.1; done
window() { xdotool search --all --onlyvisible --pid "\$vlx_pid" --name '^Velmora tools\$' 2>/dev/null | sort -n; }
for _ in \$(seq 1 300); do [ -n "\$(window)" ] && break; sleep 0.1; done
first=\$(window | head -n1)
[ -n "\$first" ] || { echo "no vlx window" >&2; kill \$vlx; exit 1; }
eval "\$(xdotool getwindowgeometry --shell "\$first")"
# "Actualizar" (bottom right of the 448 x 270 window).
xdotool mousemove \$((X + 403)) \$((Y + 254)) click 1
# The download ends with a message box: OK goes on to the installation.
box=""
for _ in \$(seq 1 1200); do
  box=\$(window | grep -vx "\$first" | head -n1)
  [ -n "\$box" ] && break
  kill -0 \$vlx 2>/dev/null || break
  sleep 0.1
done
[ -n "\$box" ] || { echo "no message box after Actualizar" >&2; kill \$vlx 2>/dev/null; exit 1; }
# Another installation holds the package manager's lock (as dpkg and apt take it: fcntl) for a
# few seconds; while it does, the package manager must not have been started.
perl -e 'use Fcntl; open(my \$f, ">>", "/var/lib/dpkg/lock-frontend") or die "open: \$!";
  my \$l = pack("ssx4qqix4", F_WRLCK, 0, 0, 0, 0); fcntl(\$f, F_SETLK, \$l) or die "lock: \$!";
  \$| = 1; print "held\n"; sleep 6;
  system("pgrep", "-f", "[i]nstall -y .*/_n[v]/") == 0 and print "installing while the lock was held\n";' >"$work/lock.out" 2>&1 &
holder=\$!
for _ in \$(seq 1 100); do grep -q held "$work/lock.out" && break; sleep 0.1; done
xdotool windowfocus --sync "\$box" key Return
wait \$holder
# vlx ends once the package manager has installed the package and the new trelvan has been
# started (timeout: 124 when it does not).
wait \$vlx
status=\$?
# The new trelvan runs on this X server: the caller looks at it before the server goes.
ours() {  # the trelvan processes of this test's home, but the first one
  for p in \$(pgrep -x trelvan); do
    [ "\$p" = "\$(cat "$work/trelvan-old.pid")" ] && continue
    grep -qzxF QQQ "/proc/\$p/cmdline" 2>/dev/null && continue  # a passing second start
    { tr '\\0' '\\n' <"/proc/\$p/environ"; } 2>/dev/null | grep -qxF "HOME=$HOME" && echo "\$p"
  done
}
for _ in \$(seq 1 300); do
  pid=\$(ours | head -n1)
  [ -n "\$pid" ] && [ -n "\$(find "$XDG_RUNTIME_DIR" -type s 2>/dev/null)" ] && break
  sleep 0.1
done
echo "\$pid" >"$work/trelvan-new.pid"
if [ -n "\$pid" ]; then
  readlink "/proc/\$pid/exe" >"$work/trelvan-new.exe"
  tr '\\0' '\\n' <"/proc/\$pid/environ" | sed -n 's/^DISPLAY=//p' >"$work/trelvan-new.display"
  echo "\$DISPLAY" >"$work/display"
  /usr/bin/trelvan QQQ  # closed through its channel: the queue file is written once more
  for _ in \$(seq 1 300); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.1; done
fi
exit \$status
EOF
chmod +x "$work/drive.sh"
status=0
timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" "$work/drive.sh" || status=$?
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
[ "$status" -eq 0 ] || fail "vlx run ended with $status: $(cat "$work/vlx.log")"

section "the new build runs, the queue is kept"
old_pid=$(cat "$work/trelvan-old.pid" 2>/dev/null || true)
new_pid=$(cat "$work/trelvan-new.pid" 2>/dev/null || true)
! grep -q 'while the lock was held' "$work/lock.out" 2>/dev/null || fail "the package manager was started while another installation held its lock"
grep -q held "$work/lock.out" 2>/dev/null || fail "the package manager's lock was not taken: $(cat "$work/lock.out" 2>/dev/null)"
[ -n "$old_pid" ] && ! kill -0 "$old_pid" 2>/dev/null || fail "the trelvan of build $old_build still runs"
[ -n "$new_pid" ] || fail "no trelvan was started after the update: $(cat "$work/trelvan-old.log" 2>/dev/null)"
exe=$(cat "$work/trelvan-new.exe" 2>/dev/null || true)
[ "$exe" = /usr/bin/trelvan ] || fail "the trelvan running after the update is [$exe], not /usr/bin/trelvan of build $new_build"
[ -n "$(cat "$work/display" 2>/dev/null)" ] && [ "$(cat "$work/trelvan-new.display" 2>/dev/null)" = "$(cat "$work/display")" ] ||
  fail "the new trelvan does not run on the desktop session's display"
grep -qF "$waiting" "$config/trelvan.q" 2>/dev/null || fail "the file waiting at the update left the queue: $(cat "$config/trelvan.q" 2>/dev/null)"
downloads=$(find "$HOME/.local/share/Velmora tools/_nv" -type f 2>/dev/null)
[ -z "$downloads" ] || fail "downloads kept after the installation: $downloads"
echo "trelvan $old_pid closed; $new_pid runs $exe; queue: $(tr -d '\r' <"$config/trelvan.q" 2>/dev/null | tr '\n' ' ')"

section "build $new_build installed"
got=$(dpkg-query -W -f='${Version}' trelvan 2>/dev/null || true)
[ "$got" = "$new_version" ] || fail "dpkg-query reports [$got], not $new_version"
said=$(/usr/bin/trelvan --version 2>&1 || true)
[ "$said" = "trelvan ${new_version%-*}" ] || fail "the installed trelvan says [$said]"
echo "dpkg-query: $got; trelvan --version: $said"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q trelvan >"$work/purge.log" 2>&1 || fail "apt-get purge: $(tail -n 20 "$work/purge.log")"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "update checks passed"
