// The agent's side of beside_application_e2e.sh: the official client starts the server
// the way agents do, with only a home, a PATH and the session's runtime folder — no
// language, no XDG data or settings folder — while the application runs in French on
// custom folders.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client, StdioClientTransport, call } from './client.mjs';

test('the server works on the running application\'s profile and folder', async () => {
  const env = { HOME: process.env.AGENT_HOME, PATH: process.env.PATH, XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR };
  const client = new Client({ name: 'pellucast-e2e', version: '1.0.0' }, { versionNegotiation: { mode: 'auto' } });
  await client.connect(new StdioClientTransport({ command: process.env.PELLUCAST_BIN, args: ['mcp'], env, stderr: 'pipe' }));
  try {
    const status = (await call(client, 'status')).structuredContent;
    assert.equal(status.profile, 'fr');
    assert.equal(status.corpusDirectory, process.env.EXPECT_CORPUS);
    assert.match(status.profileOrigin, /running application/);
    assert.equal(status.logLines, 1);
    const { revision } = (await call(client, 'get_rules')).structuredContent;
    const applied = await call(client, 'apply_rules', {
      baseRevision: revision,
      ops: [{ op: 'add_variants', to: 'Kubernetes', from: ['kuber netes'] }],
    });
    assert.equal(applied.isError, false, JSON.stringify(applied.content));
    assert.equal(applied.structuredContent.version, 2);
  } finally {
    await client.close();
  }
});
