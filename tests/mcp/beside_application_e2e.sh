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
# What the running application makes of the dictated phrase with the rules it holds.
said="on a migré vers kuber netes hier"
app_cleans() { desktop_remote "clean $said"; }
before=$(app_cleans)
[ "$before" = "ok: $said" ] || desktop_fail "the application cleaned the phrase before the edit as: $before"

PELLUCAST_BIN=$bin EXPECT_CORPUS="$XDG_DATA_HOME/Pellucast/corpus/fr" AGENT_HOME="$HOME" \
  node --test "$here/beside_application.test.mjs" || desktop_fail "the agent's session failed"

# The application takes the edit: its own cleaning now writes the new target. Only then
# is the count of snapshots final: the application reloads without versioning again.
app_took_the_rule() { [ "$(app_cleans)" = "ok: on a migré vers Kubernetes hier" ]; }
desktop_poll 30 app_took_the_rule ||
  desktop_fail "the running application does not clean with the new rule: $(app_cleans)"
kill -0 "$app_pid" 2>/dev/null || desktop_fail "the application ended"
versions=$(find "$XDG_DATA_HOME/Pellucast/corpus/fr/history" -mindepth 1 -maxdepth 1 -name 'v*' | wc -l)
[ "$versions" = 1 ] || desktop_fail "expected one snapshot after one apply, found $versions"
grep -q '"corpusVersion":2' "$XDG_DATA_HOME/Pellucast/corpus/fr/.sync_state.json" \
  || desktop_fail "the rule version is not 2: $(cat "$XDG_DATA_HOME/Pellucast/corpus/fr/.sync_state.json")"
grep -qi "invalid json" "$DESKTOP_TMP/app.log" && desktop_fail "the application rejected the edit"
echo "beside the application: all checks passed"
