#!/usr/bin/env bash
# The part of install_test.sh that runs inside the clean Debian 12 root, as root:
# installs the package with apt (which resolves its dependencies), uses every entry
# point, dictates a recording on a private desktop, removes the package and checks what
# is left. Usage: in_root.sh PACKAGE.deb RECORDING.wav
set -uo pipefail
deb=$1
recording=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "[root] $*" >&2; }
export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 LC_ALL=C.UTF-8
# A throw-away root: dpkg need not sync every file it unpacks.
apt_get() { apt-get -o Dpkg::Use-Pty=0 -o APT::Sandbox::User=root -o Dpkg::Options::=--force-unsafe-io -qq "$@"; }

# The bootstrapped root keeps its package lists; fetch them should it have none.
ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1 || apt_get update || fail "apt-get update"

# Depends alone must be enough to run everything below, so Recommends stay out.
step "apt-get install $(basename "$deb")"
apt_get install -y --no-install-recommends "$deb" >/tmp/apt-install.log 2>&1 ||
  { tail -20 /tmp/apt-install.log >&2; fail "apt-get install of the package"; }
version=$(dpkg-query -W -f='${Version}' pellucast)

# The user's own data, which removing the package must leave alone.
export HOME=/home/tester XDG_RUNTIME_DIR=/tmp/run
unset XDG_DATA_HOME XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

out=$(pellucast --version) || fail "pellucast --version"
[ "$out" = "pellucast $version" ] || fail "--version says '$out', the package is $version"

step "transcribe"
text=$(timeout 300 pellucast transcribe --locale en-US "$recording" 2>/tmp/transcribe.err) ||
  { cat /tmp/transcribe.err >&2; fail "pellucast transcribe"; }
words=$(printf '%s' "$text" | tr 'A-Z' 'a-z')
for w in disposed young man; do
  [[ $words == *"$w"* ]] || fail "the transcript lacks \"$w\": $text"
done
echo "transcript: $text" >&2

step "mcp"
request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"package-test","version":"1"}}}'
reply=$(printf '%s\n' "$request" | timeout 30 pellucast mcp 2>/tmp/mcp.err) || { cat /tmp/mcp.err >&2; fail "pellucast mcp"; }
[[ $reply == *'"id":1'* && $reply == *'"serverInfo"'* && $reply == *'"tools"'* ]] ||
  fail "no initialize answer from pellucast mcp: $reply"

pellucast settings pl.locale en-US >/dev/null || fail "settings pl.locale"
pellucast settings pl.hasCompletedOnboarding true >/dev/null || fail "settings pl.hasCompletedOnboarding"

# --- The desktop application on a private X display, hearing the recording ------------
step "desktop dictation"
apt_get install -y --no-install-recommends xvfb x11-utils xdotool openbox pulseaudio pulseaudio-utils lxterminal \
  >/tmp/apt-tools.log 2>&1 || { tail -20 /tmp/apt-tools.log >&2; fail "installing the desktop test tools"; }
(
  # The harness makes its own HOME and XDG folders: the dictation logs there.
  . /tmp/desktop.sh
  desktop_start --wm --pulse
  export LANG=C.UTF-8
  pellucast settings pl.locale en-US >/dev/null
  pellucast settings pl.hasCompletedOnboarding true >/dev/null
  # doctor reads the desktop it runs on: Xvfb has the X extensions auto-paste needs.
  report=$(pellucast doctor) || desktop_fail "pellucast doctor on X11: $report"
  echo "$report" >&2
  received="$DESKTOP_TMP/received.txt"
  desktop_spawn receiver lxterminal --title=Receiver -e "sh -c 'cat > $received'"
  desktop_wait 30 "receiver window" xdotool search --name '^Receiver$'
  xdotool search --name '^Receiver$' windowactivate --sync 2>/dev/null
  desktop_spawn app pellucast
  desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"
  pellucast begin >/dev/null || desktop_fail "pellucast begin"
  desktop_wait 120 "capture started" desktop_capturing
  desktop_play "$recording"
  sleep 0.3
  pellucast end >/dev/null || desktop_fail "pellucast end"
  desktop_wait 60 "capture ended" desktop_not_capturing
  raw="$XDG_DATA_HOME/Pellucast/corpus/en/raw_corpus.txt"
  desktop_wait 120 "the dictation in the raw log" test -s "$raw"
  # The terminal holds the pasted line until Return hands it to cat; the paste may land
  # a moment after the log line, so Return is pressed until the text is there.
  delivered() { xdotool key Return && sleep 0.5 && grep -q disposed "$received"; }
  desktop_wait 60 "dictated text in the receiver" delivered
  echo "received: $(cat "$received")" >&2
  [ "$(desktop_log_lines "$raw")" = 1 ] || desktop_fail "the dictation was not logged once in $raw"
) || fail "desktop dictation"

# --- Removal -----------------------------------------------------------------------
step "apt-get remove"
pellucast append "a line of my own" >/dev/null || fail "pellucast append"
pellucast settings pl.autoPaste false >/dev/null || fail "pellucast settings"
user_files=$(find "$HOME/.local/share/Pellucast" "$HOME/.config/Pellucast" -type f | sort)
[ -n "$user_files" ] || fail "no user data was written"
before=$(printf '%s\n' "$user_files" | xargs sha256sum)
dpkg -L pellucast | sort >/tmp/package-paths
apt_get remove -y pellucast >/tmp/apt-remove.log 2>&1 || { cat /tmp/apt-remove.log >&2; fail "apt-get remove"; }
[ "$(printf '%s\n' "$user_files" | xargs sha256sum)" = "$before" ] || fail "removing the package changed the user's data"
left=$(while read -r path; do
  if [ -L "$path" ] || [ -f "$path" ]; then echo "$path"; fi
done </tmp/package-paths)
[ -z "$left" ] || fail "files of the package left after removal: $left"
dpkg-query -W -f='${Status}' pellucast 2>/dev/null | grep -q " installed$" && fail "dpkg still lists pellucast as installed"
echo "in-root checks passed ($(wc -l </tmp/package-paths) paths of pellucast $version)" >&2
