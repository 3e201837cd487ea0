#!/usr/bin/env bash
# Installs the built package into a clean Debian 12 root and uses it there (see
# in_root.sh): the command line, a transcription, the MCP handshake, a dictation on a
# private desktop, and the removal. Needs root, mmdebstrap and the Debian archive.
#
#   install_test.sh build/deb/pellucast_<version>_amd64.deb
#
# The bootstrapped root (minbase, with its package lists) is kept as a tarball in
# ${XDG_CACHE_HOME:-~/.cache}/pellucast/roots, named after what made it, and the .debs
# apt fetches are kept beside it, so a second run downloads nothing. The tarball is made
# again each week, so that its package lists follow the archive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

[ $# -eq 1 ] || fail "usage: install_test.sh PACKAGE.deb"
deb=$(realpath "$1" 2>/dev/null) && [ -f "$deb" ] || fail "no package at $1 (run make deb first)"
[ "$(id -u)" -eq 0 ] || fail "needs root (chroot and mounts)"
command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing (scripts/install-deps.sh --test installs it)"
recording=/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav
[ -f "$recording" ] || fail "the recording $recording is missing (pocketsphinx-testdata)"

# The machine's Debian sources, as deb822 stanzas: the root sees the archive this
# machine builds against, security updates included.
sources=$(mktemp)
for f in /etc/apt/sources.list.d/*.sources; do
  grep -q 'debian\.org/debian' "$f" && { cat "$f"; echo; }
done >"$sources"
[ -s "$sources" ] || fail "no Debian archive in /etc/apt/sources.list.d/*.sources"

cache=${XDG_CACHE_HOME:-$HOME/.cache}/pellucast/roots
mkdir -p "$cache/archives/partial"
key=$( (echo "bookworm minbase"; cat "$sources"; date +%G-%V) | sha256sum | cut -c1-16)
base="$cache/bookworm-minbase-$key.tar"
start=$SECONDS
if [ ! -f "$base" ]; then
  echo "[package] bootstrapping a Debian 12 minbase root" >&2
  rm -f "$cache"/bookworm-minbase-*.tar
  # mmdebstrap writes a tarball when the name ends in .tar.
  mmdebstrap --quiet --variant=minbase --skip=cleanup/apt/lists --dpkgopt=force-unsafe-io bookworm "$cache/partial.tar" "$sources" ||
    fail "mmdebstrap"
  mv "$cache/partial.tar" "$base"
fi
rm -f "$sources"

root=$(mktemp -d /tmp/pellucast-root.XXXXXX)
cleanup() {
  # Whatever still runs in the root was started by this test.
  local p
  for p in $(find /proc -mindepth 2 -maxdepth 2 -name root -lname "$root" 2>/dev/null | cut -d/ -f3); do
    kill -9 "$p" 2>/dev/null
  done
  sleep 0.2
  for m in var/cache/apt/archives dev sys proc; do
    mountpoint -q "$root/$m" && umount -R "$root/$m"
  done
  # Never delete through a mount that is still there.
  findmnt -rn -o TARGET | grep -q "^$root/" || rm -rf "$root"
}
trap cleanup EXIT
tar -xf "$base" -C "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
cp "$recording" "$root/tmp/recording.wav"
cp "$here/in_root.sh" "$here/../e2e/desktop.sh" "$root/tmp/"
echo "[package] root ready after $((SECONDS - start)) s" >&2

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
  bash /tmp/in_root.sh "/tmp/$(basename "$deb")" /tmp/recording.wav
echo "PASS: $(basename "$deb") installed, used and removed in a clean Debian 12 root in $((SECONDS - start)) s"
