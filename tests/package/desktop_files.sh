#!/usr/bin/env bash
# What the package installs beside the program, checked with the tools desktops and
# software centres use: the version against debian/changelog, the desktop file, the
# AppStream metainfo, the manual page and the shell completions against the command
# table, and where `cmake --install` puts each of them.
# Usage: desktop_files.sh PELLUCAST SOURCE_DIR BUILD_DIR
set -u
bin=$1
src=$2
build=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$src/tests/cli/checks.sh"
export LC_ALL=C.UTF-8

# One version: the changelog's, read by dpkg's own parser.
check "version" "pellucast $(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" "$("$bin" --version)"

# Every subcommand, as --help lists it.
commands=$("$bin" --help | sed -n 's/^  pellucast \([a-z]\+\).*/\1/p' | sort -u)
check "help lists the subcommands" 1 "$([ "$(echo "$commands" | wc -l)" -ge 15 ] && echo 1)"

desktop="$src/resources/desktop/io.pellucast.Pellucast.desktop"
check "desktop-file-validate" "" "$(desktop-file-validate "$desktop" 2>&1)"
check "desktop Exec" "Exec=/usr/bin/pellucast" "$(grep '^Exec=' "$desktop")"
check "desktop fake input" 1 "$(grep -c '^X-KDE-Wayland-Interfaces=.*org_kde_kwin_fake_input' "$desktop")"

metainfo="$build/resources/io.pellucast.Pellucast.metainfo.xml"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)
check "appstreamcli validate ($out)" 0 "$(status appstreamcli validate --no-net "$metainfo")"
check "metainfo release" 1 "$(grep -c "<release version=\"$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)\"" "$metainfo")"
for shot in $(sed -n 's|.*<image[^>]*>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo"); do
  check "screenshot $shot is committed" 1 "$([ -f "$src/resources/screenshots/$shot" ] && echo 1)"
done

# The manual page: clean for groff, and every command has its entry.
man="$build/resources/pellucast.1"
check "groff warnings" "" "$(groff -man -Tutf8 -ww -z "$man" 2>&1)"
page=$(groff -man -Tutf8 "$man" 2>/dev/null | col -b)
for c in $commands; do
  check "man page: $c" 1 "$(printf '%s\n' "$page" | grep -cE "^ {7}$c( |\$)")"
done

# bash: the first word offers every command, a command's options and fixed words.
complete_bash() { # WORDS...
  bash -c '. "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pellucast; printf "%s\n" "${COMPREPLY[@]}"' \
    "$build/resources/pellucast.bash" "$@"
}
check "bash completion: commands" "$commands" "$(complete_bash pellucast '' | grep -v '^--' | sort)"
check "bash completion: options" "--json" "$(complete_bash pellucast status --)"
check "bash completion: engine" "--engine" "$(complete_bash pellucast transcribe --en)"
check "bash completion: models" "import install" "$(complete_bash pellucast models i | sort | xargs)"

# fish: the same questions through fish's own completion engine.
complete_fish() { fish --no-config -c "source '$build/resources/pellucast.fish'; complete -C '$1'" | cut -f1; }
check "fish completion: commands" "$commands" "$(complete_fish 'pellucast ' | grep -v '^-' | sort)"
check "fish completion: options" "--profile" "$(complete_fish 'pellucast clean --pro')"
check "fish completion: models" "import install" "$(complete_fish 'pellucast models i' | sort | xargs)"

# zsh: the script parses, and offers every command.
check "zsh syntax" 0 "$(status zsh -n "$build/resources/_pellucast")"
for c in $commands; do
  check "zsh completion: $c" 1 "$(grep -c "^    '$c:" "$build/resources/_pellucast")"
done

# `cmake --install` to another prefix: the launcher names the binary installed there.
DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/pc >/dev/null 2>&1
root="$tmp/stage/opt/pc"
check "installed Exec" "Exec=/opt/pc/bin/pellucast" "$(grep '^Exec=' "$root/share/applications/io.pellucast.Pellucast.desktop")"
for f in bin/pellucast share/metainfo/io.pellucast.Pellucast.metainfo.xml share/man/man1/pellucast.1 \
  share/bash-completion/completions/pellucast share/zsh/vendor-completions/_pellucast \
  share/fish/vendor_completions.d/pellucast.fish share/icons/hicolor/scalable/apps/pellucast.svg \
  share/pellucast/voice-packs.json; do
  check "installed $f" 1 "$([ -s "$root/$f" ] && echo 1)"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/pellucast.png"
  check "icon ${size}px" "PNG ${size}x${size}" "$(identify -format 'PNG %wx%h' "$png" 2>&1)"
done

finish "desktop files"
