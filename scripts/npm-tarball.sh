# Sourced by the fetch scripts: verified npm tarballs in a download cache.
# The caller sets `cache` (the cache folder), may set `npm_client` (default: npm), and
# defines `fail MESSAGE`, which must not return.

# npm's integrity form: "sha512-" and the base64 of the binary digest.
integrity_of() {
  echo "sha512-$(sha512sum "$1" | cut -c1-128 | tr a-f A-F | basenc --base16 -d | base64 -w0)"
}

# tarball NAME VERSION INTEGRITY — prints the path of the verified tarball of
# NAME@VERSION in the cache, fetching it with `npm pack` when it is missing. Nothing of
# the package runs; a tarball whose hash differs from the pinned one is refused and not
# kept.
tarball() {
  local name=$1 version=$2 expected=$3
  local file
  file="$cache/$(echo "${name#@}" | tr / -)-$version.tgz"
  if [ -f "$file" ] && [ "$(integrity_of "$file")" = "$expected" ]; then
    echo "$file"
    return
  fi
  mkdir -p "$cache"
  local incoming
  incoming=$(mktemp -d "$cache/.incoming.XXXXXX")
  echo "Downloading $name@$version" >&2
  if ! (cd "$incoming" && "${npm_client:-npm}" pack --silent "$name@$version" >/dev/null); then
    rm -rf "$incoming"
    fail "npm could not fetch $name@$version"
  fi
  local got
  got=$(find "$incoming" -maxdepth 1 -name '*.tgz' | head -n1)
  if [ -z "$got" ]; then
    rm -rf "$incoming"
    fail "npm produced no tarball for $name@$version"
  fi
  local actual
  actual=$(integrity_of "$got")
  if [ "$actual" != "$expected" ]; then
    rm -rf "$incoming"
    fail "refused $name@$version: its integrity hash $actual does not match the pinned $expected"
  fi
  mv "$got" "$file"
  rm -rf "$incoming"
  echo "$file"
}
