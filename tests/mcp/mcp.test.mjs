// `pellucast mcp` driven by the official MCP TypeScript client, as an agent would start
// it: a fresh home, none of the variables an agent leaves out (no LANG, no XDG_*), and
// `pellucast watch` beside it standing in for the running application.
//
//   PELLUCAST_BIN=build/debug/app/pellucast node --test tests/mcp/mcp.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { Client, StdioClientTransport, call } from './client.mjs';

const bin = process.env.PELLUCAST_BIN;
assert.ok(bin && fs.existsSync(bin), 'PELLUCAST_BIN must name the built pellucast');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pellucast-mcp-'));
const home = path.join(tmp, 'home');
const runtime = path.join(tmp, 'run');
fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
// What an agent passes: a home and a PATH. The runtime folder is private to the test, so
// an application the developer runs is never taken for the one beside the server.
const env = { HOME: home, PATH: process.env.PATH, XDG_RUNTIME_DIR: runtime };
const corpus = path.join(home, '.local/share/Pellucast/corpus/fr');
const negativeFile = path.join(corpus, 'negative_corpus.json');
const positiveFile = path.join(corpus, 'positive_corpus.json');

function pellucast(...args) {
  return execFileSync(bin, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function rules() {
  return fs.readFileSync(negativeFile, 'utf8') + '\u0000' + fs.readFileSync(positiveFile, 'utf8');
}

async function connect(versionNegotiation) {
  const client = new Client({ name: 'pellucast-e2e', version: '1.0.0' }, versionNegotiation ? { versionNegotiation } : {});
  const transport = new StdioClientTransport({ command: bin, args: ['mcp'], env, stderr: 'pipe' });
  await client.connect(transport);
  return client;
}

function errorText(result) {
  assert.equal(result.isError, true, JSON.stringify(result));
  return result.content.map((c) => c.text).join('\n');
}

// `pellucast watch --json` beside the server: every state it prints, as it prints it.
class Watcher {
  constructor() {
    this.states = [];
    this.process = spawn(bin, ['watch', '--json'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => this.states.push(JSON.parse(line)));
  }
  async until(what, predicate, ms = 15000) {
    const deadline = Date.now() + ms;
    while (Date.now() < deadline) {
      const found = this.states.find(predicate);
      if (found) return found;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.fail(`pellucast watch never showed ${what}; it printed ${JSON.stringify(this.states.slice(-3))}`);
  }
  stop() {
    this.process.kill('SIGTERM');
  }
}

let watcher;

before(async () => {
  // The speech language is set in the settings; the server finds it without LANG or XDG_*.
  fs.mkdirSync(path.join(home, '.config/Pellucast'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config/Pellucast/settings.json'), JSON.stringify({ 'pl.locale': 'fr-FR' }));
  for (const line of ['euh donc le serveur postgre est tombé', 'on a migré vers kuber netes hier', 'bon ben voilà'])
    pellucast('append', line);
  watcher = new Watcher();
  await watcher.until('the first state', (s) => s.corpusVersion === 1);
});

after(() => {
  watcher?.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('the handshake, the discovery probe and a pinned revision all reach the tools', async () => {
  const cases = [
    { mode: undefined, version: '2025-11-25' },
    { mode: { mode: 'auto' }, version: '2026-07-28' },
    { mode: { mode: { pin: '2026-07-28' } }, version: '2026-07-28' },
  ];
  for (const c of cases) {
    const client = await connect(c.mode);
    try {
      assert.equal(client.getNegotiatedProtocolVersion(), c.version, JSON.stringify(c.mode));
      assert.equal(client.getServerVersion()?.name, 'pellucast');
      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((t) => t.name), ['status', 'read_log', 'get_rules', 'preview_rules', 'apply_rules', 'undo']);
      const status = await call(client, 'status');
      assert.equal(status.structuredContent.profile, 'fr');
      assert.equal(status.structuredContent.corpusDirectory, corpus);
      assert.match(status.structuredContent.profileOrigin, /fr-FR/);
      assert.equal(status.structuredContent.logLines, 3);
    } finally {
      await client.close();
    }
  }
});

test('an agent reads, previews, applies, conflicts and undoes through the tools', async () => {
  const client = await connect({ mode: 'auto' });
  try {
    const log = (await call(client, 'read_log', { window: 'allRecent', maxLines: 300 })).structuredContent;
    assert.equal(log.lines.length, 3);
    assert.equal(log.lines[1].text, 'on a migré vers kuber netes hier');
    assert.match(log.lines[0].time, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

    const rulesBefore = (await call(client, 'get_rules')).structuredContent;
    assert.equal(rulesBefore.version, 1);
    const ops = [
      { op: 'add_variants', to: 'Kubernetes', from: ['kuber netes'] },
      { op: 'set_note', to: 'Kubernetes', note: 'orchestrator' },
      { op: 'add', list: 'catchphrases', value: 'bon ben voilà' },
    ];

    // A preview writes nothing and shows what cleaning would make of the log.
    const bytes = rules();
    const preview = (await call(client, 'preview_rules', { baseRevision: rulesBefore.revision, ops })).structuredContent;
    assert.deepEqual(preview.ops.map((o) => o.status), ['valid', 'valid', 'valid']);
    assert.equal(preview.countsAfter.positiveEntries, preview.countsBefore.positiveEntries + 1);
    const change = preview.cleaningChanges.find((c) => c.text.includes('kuber netes'));
    assert.ok(change, JSON.stringify(preview.cleaningChanges));
    assert.match(change.after, /Kubernetes/);
    assert.equal(rules(), bytes);

    // An invalid op refuses the whole batch, naming each problem.
    const invalid = errorText(await call(client, 'apply_rules', {
      baseRevision: rulesBefore.revision,
      ops: [...ops, { op: 'add_variants', to: 'Kubernetes', from: ['Kubernetes'] }, { op: 'add', list: 'nope', value: 'x' }],
    }));
    assert.match(invalid, /operation 3 \(add_variants\).*equals the target/);
    assert.match(invalid, /operation 4 \(add\): unknown list/);
    assert.equal(rules(), bytes);

    // The edit is one new version with one snapshot, for the server and for the watcher.
    const snapshotsBefore = watcher.states.at(-1).snapshots.length;
    const applied = (await call(client, 'apply_rules', { baseRevision: rulesBefore.revision, ops, markReviewed: log.mark }))
      .structuredContent;
    assert.equal(applied.version, 2);
    assert.ok(applied.snapshot, 'a snapshot of the rules before the edit');
    assert.equal(applied.markedReviewed, true);
    assert.notEqual(rules(), bytes);
    const seen = await watcher.until('version 2', (s) => s.corpusVersion === 2);
    assert.equal(seen.snapshots.length, snapshotsBefore + 1);
    assert.equal(seen.pendingIncrementalCount, 0);
    // Past the watcher's longest debounce: no second version, no second snapshot.
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(watcher.states.at(-1).corpusVersion, 2);
    assert.equal(watcher.states.at(-1).snapshots.length, snapshotsBefore + 1);
    const status = (await call(client, 'status')).structuredContent;
    assert.equal(status.revision, applied.revision);
    assert.deepEqual(status.problems, { negative: [], positive: [] });
    const rulesAfter = (await call(client, 'get_rules')).structuredContent;
    const entry = rulesAfter.positive.find((e) => e.to === 'Kubernetes');
    assert.deepEqual(entry.from, ['kuber netes']);
    assert.equal(entry.note, 'orchestrator');
    assert.ok(rulesAfter.negative.catchphrases.includes('bon ben voilà'));

    // The old revision is stale now: refused with the conflict named, nothing written.
    const written = rules();
    for (const tool of ['preview_rules', 'apply_rules']) {
      const conflict = errorText(await call(client, tool, { baseRevision: rulesBefore.revision, ops }));
      assert.match(conflict, /conflict/);
      assert.match(conflict, new RegExp(applied.revision));
    }
    assert.equal(rules(), written);

    // Undo checks the version it is asked to undo.
    assert.match(errorText(await call(client, 'undo', { expectedVersion: 1 })), /conflict.*version 2/);
    const undone = (await call(client, 'undo', { expectedVersion: 2 })).structuredContent;
    assert.equal(undone.version, 1);
    assert.equal(undone.revision, rulesBefore.revision);
    assert.equal(rules(), bytes);
    await watcher.until('the undo', (s) => s.corpusVersion === 1 && s.snapshots.length === snapshotsBefore);
    assert.equal(JSON.parse(pellucast('status', '--json')).corpusVersion, 1);
  } finally {
    await client.close();
  }
});

test('the command line undoes what the tools applied', async () => {
  const client = await connect();
  try {
    const { revision } = (await call(client, 'get_rules')).structuredContent;
    const applied = (await call(client, 'apply_rules', { baseRevision: revision, ops: [{ op: 'add_never_replace', value: 'Rust' }] }))
      .structuredContent;
    assert.equal(applied.counts.neverReplace, 1);
    const before = applied.version;
    pellucast('undo');
    const after = (await call(client, 'get_rules')).structuredContent;
    assert.equal(after.version, before - 1);
    assert.deepEqual(after.never_replace, []);
    assert.equal(after.revision, revision);
  } finally {
    await client.close();
  }
});

test('lines that are not messages are answered and the server goes on', async () => {
  const server = spawn(bin, ['mcp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const replies = [];
  readline.createInterface({ input: server.stdout }).on('line', (l) => replies.push(JSON.parse(l)));
  const exited = new Promise((resolve) => server.on('exit', resolve));
  server.stdin.write('{"jsonrpc":\n');
  server.stdin.write('x'.repeat(1024 * 1024 + 10) + '\n');
  server.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 7, method: 'ping' }) + '\n');
  server.stdin.end();
  assert.equal(await exited, 0, 'the server ends when its input closes');
  assert.deepEqual(replies.map((r) => r.error?.code ?? 'ok'), [-32700, -32600, 'ok']);
  assert.equal(replies[2].id, 7);
});
