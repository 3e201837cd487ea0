#!/usr/bin/env bash
# `pellucast mcp` beside the running application: the agent starts the server with
# none of the application's language or folder variables, yet the server works on the
# application's profile and folder, and an apply is taken by the application as one
# version with one snapshot.
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/desktop.sh"

desktop_start
# The application's own session: French, and data and settings in custom folders
# (desktop.sh points XDG_DATA_HOME and XDG_CONFIG_HOME into its temporary folder).
session=(env LANG=fr_FR.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES= PELLUCAST_SPEECH_ENGINE=pocketsphinx)
"${session[@]}" "$bin" settings pl.hasCompletedOnboarding true >/dev/null
"${session[@]}" "$bin" append "on a migré vers kuber netes hier" >/dev/null
desktop_spawn app "${session[@]}" "$bin"
app_pid=$DESKTOP_PID_app
desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"

PELLUCAST_BIN=$bin EXPECT_CORPUS="$XDG_DATA_HOME/Pellucast/corpus/fr" AGENT_HOME="$HOME" \
  node --test "$here/beside_application.test.mjs" || desktop_fail "the agent's session failed"

# The application reloads the edit (at most a second after it) without versioning it again.
sleep 2
kill -0 "$app_pid" 2>/dev/null || desktop_fail "the application ended"
versions=$(find "$XDG_DATA_HOME/Pellucast/corpus/fr/history" -mindepth 1 -maxdepth 1 -name 'v*' | wc -l)
[ "$versions" = 1 ] || desktop_fail "expected one snapshot after one apply, found $versions"
grep -q '"corpusVersion":2' "$XDG_DATA_HOME/Pellucast/corpus/fr/.sync_state.json" \
  || desktop_fail "the rule version is not 2: $(cat "$XDG_DATA_HOME/Pellucast/corpus/fr/.sync_state.json")"
grep -qi "invalid json" "$DESKTOP_TMP/app.log" && desktop_fail "the application rejected the edit"
echo "beside the application: all checks passed"
