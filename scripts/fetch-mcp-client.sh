#!/usr/bin/env bash
# Installs the official MCP TypeScript client (@modelcontextprotocol/client) with the
# packages it loads, for the end-to-end tests of `pellucast mcp`.
#
# As with the speech assets, everything comes from `npm pack` (never `npm install`:
# nothing of a package runs here) of tarballs pinned in mcp-client.lock. Each tarball is
# checked against its integrity hash before it is unpacked, and kept in a cache folder
# so that a second run downloads nothing. The tree is built in a temporary folder and
# renamed into place, so a folder that exists is complete.
#
# Where:  PELLUCAST_MCP_CLIENT_DIR if set; else /usr/local/share/pellucast/mcp-client for
#         root; else ${XDG_DATA_HOME:-~/.local/share}/Pellucast/mcp-client. The packages
#         land in its node_modules/.
# Cache:  PELLUCAST_DOWNLOAD_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/pellucast/npm.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lock=$here/mcp-client.lock
if [ -n "${PELLUCAST_MCP_CLIENT_DIR:-}" ]; then
  dest=$PELLUCAST_MCP_CLIENT_DIR
elif [ "$(id -u)" -eq 0 ]; then
  dest=/usr/local/share/pellucast/mcp-client
else
  dest=${XDG_DATA_HOME:-$HOME/.local/share}/Pellucast/mcp-client
fi
cache=${PELLUCAST_DOWNLOAD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellucast/npm}

fail() { echo "fetch-mcp-client: $*" >&2; exit 1; }

[ -r "$lock" ] || fail "cannot read the lock file $lock"
stamp=$(sha256sum "$lock" | cut -d' ' -f1)
if [ -f "$dest/installed.stamp" ] && [ "$(cat "$dest/installed.stamp")" = "$stamp" ]; then
  exit 0
fi

. "$here/npm-tarball.sh"

mkdir -p "$(dirname "$dest")"
build=$(mktemp -d "$(dirname "$dest")/.mcp-client.XXXXXX")
trap 'rm -rf "$build"' EXIT
while read -r name version integrity; do
  case "$name" in ''|'#'*) continue ;; esac
  file=$(tarball "$name" "$version" "$integrity")
  mkdir -p "$build/node_modules/$name"
  tar -xzf "$file" -C "$build/node_modules/$name" --strip-components=1 --no-same-owner \
    || fail "cannot unpack $(basename "$file")"
done <"$lock"
echo "$stamp" >"$build/installed.stamp"
chmod -R a+rX "$build"
rm -rf "$dest"
mv "$build" "$dest"
trap - EXIT
echo "Installed the MCP client in $dest" >&2
