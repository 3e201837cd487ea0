// The official MCP TypeScript client, as scripts/fetch-mcp-client.sh installs it
// (PELLUCAST_MCP_CLIENT_DIR, else the folder that script installs into).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

assert.ok(Number(process.versions.node.split('.')[0]) >= 20, 'the MCP client needs Node.js 20 or later');

function clientDir() {
  if (process.env.PELLUCAST_MCP_CLIENT_DIR) return process.env.PELLUCAST_MCP_CLIENT_DIR;
  if (process.getuid() === 0) return '/usr/local/share/pellucast/mcp-client';
  return path.join(process.env.XDG_DATA_HOME || path.join(os.homedir(), '.local/share'), 'Pellucast/mcp-client');
}

const dist = path.join(clientDir(), 'node_modules/@modelcontextprotocol/client/dist');
assert.ok(fs.existsSync(dist), `the MCP client is not installed in ${clientDir()} (run scripts/fetch-mcp-client.sh)`);
export const { Client } = await import(pathToFileURL(path.join(dist, 'index.mjs')));
export const { StdioClientTransport } = await import(pathToFileURL(path.join(dist, 'stdio.mjs')));

// A tool call whose result, when it is no error, carries the same JSON as text and as
// structured content.
export async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  if (!result.isError) assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result;
}
