// The outside services of the launcher as the page tests need them, in one
// HTTP server on 127.0.0.1: the catalogue ("/games"), the account server
// ("/v1/...") with its co-play gate records, the friends hub ("/ow/v1/..."),
// the encyclopedia's search and summaries, and 404 for every cover service.
// Every request is recorded.
import http from 'node:http';

export class FakeServices {
  constructor() {
    this.games = [];
    // While held, the catalogue's answers wait for releaseCatalogue().
    this.catalogueHeld = false;
    this.heldCatalogue = [];
    // Disc images the download route offers, by game id: {size, chunk,
    // delayMs}, with key naming the stored file (a ".chd" one is a
    // compressed image) and cutAt the byte at which the connection is
    // dropped; or {size, status} for an address that answers only that status.
    this.files = {};
    this.appVersion = { version: '1.3.1' };
    this.requests = [];
    // Routes ("POST /v1/login", "POST /ow/v1/friends/add") whose answers
    // wait for release(route): a slow server.
    this.held = new Map();
    this.anon = 0;
    // What the account server says of any token.
    this.me = { hasPassword: false, email: '' };
    // The gate reports the sign-in from this login poll on (0: never).
    this.loginFrom = 0;
    this.loginPolls = 0;
    // What the hub's heartbeat answers; replies by hub path override the defaults.
    this.heartbeat = { ok: true, friends: [], invites: [] };
    this.hubReplies = {};
    this.voiceTokens = 0;
    // Encyclopedia summaries by title; a search finds no page. Down, it
    // drops every connection unanswered, as a service out of reach.
    this.wikiSummaries = {};
    this.wikiDown = false;
    this.server = http.createServer((req, res) => this.answer(req, res));
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  hold(route) {
    if (!this.held.has(route)) this.held.set(route, []);
  }

  // Answers what waited, and answers at once from now on.
  release(route) {
    const waiting = this.held.get(route) || [];
    this.held.delete(route);
    for (const answer of waiting) answer();
  }

  // The requests that reached a path ("/v1/login", "/ow/v1/friends/add").
  requestsTo(path) {
    return this.requests.filter((r) => r.path === path);
  }

  releaseCatalogue() {
    this.catalogueHeld = false;
    for (const answer of this.heldCatalogue.splice(0)) answer();
  }

  stop() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }

  // Serves again on the port it had before stop().
  async restart() {
    const port = Number(new URL(this.url).port);
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', () => { this.server.off('error', reject); resolve(); });
    });
  }

  // The usage events posted so far, as decoded bodies.
  events(type) {
    return this.requests
      .filter((r) => r.method === 'POST' && r.path === '/v1/event')
      .map((r) => { try { return JSON.parse(r.body); } catch { return null; } })
      .filter((e) => e && (!type || e.type === type));
  }

  // The hub calls made to a path ("/voice/here"), with decoded bodies.
  hubCalls(path) {
    return this.requests.filter((r) => r.path === '/ow/v1' + path)
      .map((r) => { let body = null; try { body = JSON.parse(r.body); } catch { /* not JSON */ } return Object.assign({}, r, { json: body }); });
  }

  // query: the request's search parameters.
  hubAnswer(path, reqBody, query) {
    if (this.hubReplies[path]) return this.hubReplies[path];
    if (path === '/register') return { status: 200, body: { ok: true, username: reqBody && reqBody.username, secret: 'hub-secret-1', friend_code: 'FC-100' } };
    if (path === '/heartbeat') return { status: 200, body: this.heartbeat };
    // The room of the friend asked for, else rita's.
    if (path === '/voice/token') return { status: 200, body: { ok: true, url: 'wss://voice.test.invalid', token: `voice-token-${++this.voiceTokens}`, host: query.get('host') || 'rita' } };
    return { status: 200, body: { ok: true } };
  }

  answer(req, res) {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      const url = new URL(req.url, 'http://x');
      this.requests.push({ method: req.method, path: decodeURIComponent(url.pathname), query: url.search, body });
      const held = this.held.get(`${req.method} ${url.pathname}`);
      if (held) held.push(() => this.dispatch(req, res, url, body));
      else this.dispatch(req, res, url, body);
    });
  }

  dispatch(req, res, url, body) {
    const json = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    const route = `${req.method} ${url.pathname}`;
    if (route === 'GET /games') {
      if (this.catalogueHeld) return this.heldCatalogue.push(() => json(200, this.games));
      return json(200, this.games);
    }
    if (route === 'POST /v1/anon') return json(200, { token: `anon-${++this.anon}` });
    if (route === 'GET /v1/me') return json(200, this.me);
    if (route === 'POST /v1/login' || route === 'POST /v1/register') return json(200, { token: 'user-token' });
    if (route === 'POST /v1/claim') return json(200, {});
    if (route === 'GET /v1/manifest') return json(200, { games: [] });
    if (route === 'GET /v1/appversion') return json(200, this.appVersion);
    const summary = url.pathname.startsWith('/api/rest_v1/page/summary/');
    if (req.method === 'GET' && (summary || url.pathname === '/w/rest.php/v1/search/page')) {
      if (this.wikiDown) return req.socket.destroy();
      if (!summary) return json(200, { pages: [] });
      const extract = this.wikiSummaries[decodeURIComponent(url.pathname.slice(26))];
      if (extract) return json(200, { type: 'standard', extract });
    }
    if (route === 'POST /v1/download') {
      let id = '';
      try { id = JSON.parse(body).id; } catch { /* no id: nothing offered */ }
      const file = this.files[id];
      return json(200, file ? { url: `${this.url}/files/${encodeURIComponent(id)}`, size: file.size, key: file.key || id } : {});
    }
    if (req.method === 'GET' && url.pathname.startsWith('/files/')) return this.serveFile(decodeURIComponent(url.pathname.slice(7)), res);
    if (route === 'POST /v1/event') { res.writeHead(204); return res.end(); }
    if (route === 'GET /v1/gate') return json(200, { logged_in: this.loginFrom > 0 && ++this.loginPolls >= this.loginFrom });
    if (route === 'GET /v1/gate/hosting') return json(200, { hosting: false });
    if (route === 'GET /v1/gate/room') return json(200, { found: false });
    if (route === 'GET /v1/gate/room/lan') return json(200, {});
    if (req.method === 'POST' && url.pathname.startsWith('/ow/v1/')) {
      let parsed = null;
      try { parsed = JSON.parse(body); } catch { /* not JSON */ }
      const a = this.hubAnswer(url.pathname.slice(6), parsed, url.searchParams);
      return json(a.status, a.body);
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  }
}

// Sends the offered image in chunks with a pause between them, so a
// download can be watched and cancelled.
FakeServices.prototype.serveFile = function serveFile(id, res) {
  const file = this.files[id];
  if (!file || file.status) { res.writeHead(file ? file.status : 404); res.end(); return; }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.size });
  let sent = 0;
  const end = file.cutAt || file.size;
  const next = () => {
    if (res.destroyed) return;
    const n = Math.min(file.chunk, end - sent);
    sent += n;
    if (sent >= file.size) { res.end(Buffer.alloc(n)); return; }
    if (sent >= end) { res.write(Buffer.alloc(n), () => res.destroy()); return; }
    res.write(Buffer.alloc(n));
    setTimeout(next, file.delayMs);
  };
  next();
};

// A catalogue row as the catalogue server sends it.
export function row(name, size, extra = {}) {
  return Object.assign({ id: `${name}.iso`, name, size }, extra);
}
