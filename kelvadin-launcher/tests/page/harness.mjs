// The real launcher with KD_NO_BROWSER, pointed at the fake services, and
// Debian's Chromium driven headless, for the page tests and the benchmark.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import { test as nodeTest } from 'node:test';
import { FakeServices } from './fakes.mjs';

const require = createRequire(import.meta.url);

export const launcherBin = process.env.KD_LAUNCHER_BIN || '';
export const chromiumPath = process.env.KD_CHROMIUM || '/usr/bin/chromium';
export const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--autoplay-policy=no-user-gesture-required',
  // A microphone that plays a tone, granted without asking.
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];

// Why the browser tests cannot run here, or empty.
export function browserMissing() {
  return fs.existsSync(chromiumPath) ? '' : `Chromium is not installed at ${chromiumPath} (scripts/install-deps installs it)`;
}

// Why the tests that start the stand-in emulator on an X display cannot run
// here, or empty.
export function launchRoadMissing() {
  return browserMissing()
    || (fs.existsSync(process.env.KD_STAND_IN_BIN || '') ? '' : 'the stand-in emulator is not built')
    || (fs.existsSync('/usr/bin/Xvfb') && fs.existsSync('/usr/bin/openbox') ? '' : 'Xvfb or openbox is not installed');
}

export async function freePort() {
  const srv = net.createServer();
  await new Promise((resolve) => srv.listen(0, '127.0.0.1', resolve));
  const { port } = srv.address();
  await new Promise((resolve) => srv.close(resolve));
  return port;
}

// ctest runs a suite file in parts side by side, each process with its own
// launcher, browser and display, as KD_TEST_PART="k/n": part k of n runs the
// k-th test declared in the file, the (k+n)-th and so on. Suite files declare
// their tests with this test, not node:test's. A test that leaves a process
// behind from a launcher or engine folder it started fails (unless it failed
// already), and the process is ended.
const [part, parts] = (process.env.KD_TEST_PART || '1/1').split('/').map(Number);
let declared = 0;
export function test(name, options, fn) {
  if (declared++ % parts !== part - 1) return;
  if (typeof options === 'function') [options, fn] = [{}, options];
  nodeTest(name, options, async (t) => {
    const from = marks.length;
    let passed = false;
    try {
      await fn(t);
      passed = true;
    } finally {
      const made = marks.splice(from);
      const fromTest = (p) => made.some((mark) => mark(p));
      const left = liveProcesses().filter(fromTest);
      if (left.length) await endProcesses(fromTest, 'what the test left');
      if (left.length && passed) throw new Error(`the test left processes behind: ${left.map((p) => `${p.pid} (${p.exe})`).join(', ')}`);
    }
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the processes a test starts are known by: the folder their executable
// lies in, or the session a launcher leads (setsid, spawn's detached).
const marks = [];
// The kernel names an executable by its real path.
const runsFrom = (folder) => { const real = fs.realpathSync(folder) + '/'; return (p) => p.exe.startsWith(real); };
const ledBy = (leader) => (p) => p.session === leader && p.group === leader;

// Live processes (zombies aside) with their group, session and executable.
function liveProcesses() {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    let stat, exe = '';
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch { continue; }
    // The fields after the name count from its last ')': state ppid pgrp session.
    const [state, , group, session] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (state === 'Z' || state === 'X') continue;
    try { exe = fs.readlinkSync(`/proc/${name}/exe`); } catch { /* another user's */ }
    found.push({ pid: Number(name), group: Number(group), session: Number(session), exe });
  }
  return found;
}

// Kills the live processes chosen until none is left; throws when some
// outlast the limit.
async function endProcesses(chosen, what, timeoutMs = 10000) {
  const ended = await waitFor(() => {
    const found = liveProcesses().filter(chosen);
    for (const p of found) { try { process.kill(p.pid, 'SIGKILL'); } catch { /* gone */ } }
    return found.length === 0;
  }, timeoutMs, 50);
  if (!ended) throw new Error(`${what} could not be ended: ${liveProcesses().filter(chosen).map((p) => p.pid).join(', ')}`);
}

// Waits return as soon as the check holds: the limit is for a loaded machine.
export async function waitFor(check, timeoutMs = 60000, stepMs = 25) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) return value;
    await sleep(stepMs);
  }
}

// A private X display with openbox; stop() ends both.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    xvfb.on('exit', () => reject(new Error('Xvfb ended')));
  });
  const display = ':' + number;
  const env = Object.assign({}, process.env, { DISPLAY: display });
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  await waitFor(() => {
    try { return execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env }).toString().includes('window id'); } catch { return false; }
  }, 30000, 100);
  return {
    display, env,
    stop() { wm.kill(); xvfb.kill(); },
  };
}

// A launcher in a fresh folder. options: games (catalogue rows), onDisk
// (rows whose whole image is put in the games folder), hub (a registration
// written as hub.json), env (added), holdCatalogue (the catalogue server
// answers only at fakes.releaseCatalogue()).
export class Launcher {
  static async start(options = {}) {
    const l = new Launcher();
    l.fakes = await new FakeServices().start();
    l.fakes.games = options.games || [];
    l.fakes.catalogueHeld = !!options.holdCatalogue;
    if (options.appVersion) l.fakes.appVersion = options.appVersion;
    l.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kd-page-'));
    l.gamesDir = path.join(l.folder, 'games');
    fs.mkdirSync(l.gamesDir);
    if (options.hub) fs.writeFileSync(path.join(l.folder, 'hub.json'), JSON.stringify(options.hub), { mode: 0o600 });
    for (const game of options.onDisk || []) {
      const fd = fs.openSync(path.join(l.gamesDir, game.id), 'w');
      fs.ftruncateSync(fd, game.size);
      fs.closeSync(fd);
    }
    const f = l.fakes.url;
    const env = Object.assign({}, process.env, {
      KD_GAMES_DIR: l.gamesDir, KD_ACCOUNTS: f, KD_BENCH: f, KD_THUMBNAILS: f,
      KD_SGDB: f, KD_WIKI: f, KD_BACK_COVERS: f, KD_HUB: f + '/ow/v1', KD_ONLINE_SERVER: '127.0.0.1',
      KD_NO_BROWSER: '1',
      // The build's player is the default engine, and its inis/ would make
      // its folder the data folder of every test that plays.
      KD_PCSX2: path.join(l.folder, 'engine', 'OrvanePlayer'),
    }, options.env || {});
    for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
    l.env = env;
    l.bin = options.bin || launcherBin;
    // Whichever launcher process serves it now, restarted or not, belongs to
    // whoever started this launcher.
    marks.push((p) => ledBy(l.child.pid)(p));
    await l.serve();
    // The first answers come from the built-in list until the catalogue
    // server's has been fetched: wait for ours.
    const first = (options.games || [])[0];
    if (first && !options.holdCatalogue) {
      const fetched = await waitFor(async () => {
        const games = (await (await fetch(l.url + 'api/library')).json()).games || [];
        return games.some((g) => g.id === first.id);
      }, 30000, 100);
      if (!fetched) { await l.stop(); throw new Error('the launcher never listed the fake catalogue'); }
    }
    return l;
  }

  // Starts the launcher process and waits until it serves.
  async serve() {
    // A port found free can be taken by another program before the launcher
    // binds it; the launcher then ends, or finds a launcher of another test
    // there and serves nothing. Only the launcher's own word that it serves
    // on the port counts, else a fresh port is tried.
    for (let attempt = 1; ; attempt++) {
      this.port = await freePort();
      this.stderr = '';
      // In a session of its own, which the emulators and helpers it starts
      // join: they end with it.
      this.child = spawn(this.bin, [], { env: Object.assign({}, this.env, { KD_PORT: String(this.port) }), stdio: ['ignore', 'ignore', 'pipe'], detached: true });
      this.child.stderr.on('data', (d) => { this.stderr += d; });
      this.exited = new Promise((resolve) => this.child.on('exit', resolve));
      const serving = `launcher on http://127.0.0.1:${this.port} `;
      await waitFor(() => this.stderr.includes(serving) || this.child.exitCode !== null || this.child.signalCode !== null, 30000, 50);
      if (this.stderr.includes(serving)) break;
      await this.stopChild();
      if (attempt === 3) { await this.stop(); throw new Error('the launcher did not start serving: ' + this.stderr); }
    }
    this.url = `http://127.0.0.1:${this.port}/`;
    const up = await waitFor(async () => {
      try { return (await fetch(this.url + 'whoami')).ok; } catch { return false; }
    }, 30000, 50);
    if (!up) { await this.stop(); throw new Error('the launcher did not start serving: ' + this.stderr); }
  }

  // Ends the launcher and starts it again on the same folders: what it
  // kept only in memory is gone.
  async restart() {
    await this.stopChild();
    await this.serve();
  }

  async stopChild() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      const done = await Promise.race([this.exited.then(() => true), sleep(3000).then(() => false)]);
      if (!done) { this.child.kill('SIGKILL'); await this.exited; }
    }
    await endProcesses(ledBy(this.child.pid), 'what the launcher started');
  }

  async stop() {
    await this.stopChild();
    await this.fakes.stop();
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

export async function launchBrowser() {
  const { chromium } = require('playwright-core');
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
}

// A page of the launcher's own page, 900 x 620 unless said otherwise, with
// every request it makes recorded in page.kdRequests. options.initScript runs
// in it before the page's own script.
export async function openPage(browser, launcher, options = {}) {
  const context = await browser.newContext({ viewport: options.viewport || { width: 900, height: 620 } });
  if (options.storage) {
    await context.addInitScript((items) => {
      if (sessionStorage.getItem('kd-test-seeded')) return;
      sessionStorage.setItem('kd-test-seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, options.storage);
  }
  await context.addInitScript(recordPassing);
  if (options.roomStandIn) await context.addInitScript(roomStandIn);
  if (options.initScript) await context.addInitScript(options.initScript);
  if (options.clock) await context.clock.install();
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  page.kdRequests = [];
  page.on('request', (req) => {
    const u = new URL(req.url());
    page.kdRequests.push({ at: Date.now(), method: req.method(), path: u.pathname, query: Object.fromEntries(u.searchParams) });
  });
  await page.goto(launcher.url, { waitUntil: 'domcontentloaded' });
  // Keys are ignored while the start-up splash is up.
  if (options.waitSplash !== false) await page.waitForSelector('#splash.hidden', { state: 'attached', timeout: 30000 });
  return page;
}

// What the page shows only for a while, recorded from before its scripts
// run: every toast, and each text the online start's status line and the
// connect cover went through, as {text, err} in kdShown.toast,
// kdShown.netstatus and kdShown.connectcover. Under a hurried clock or on a
// loaded machine one can come and go between two looks of a test.
function recordPassing() {
  const shown = window.kdShown = { toast: [], netstatus: [], connectcover: [] };
  const note = (list, text, err) => { if (text && list.at(-1)?.text !== text) list.push({ text, err }); };
  new MutationObserver((changes) => {
    for (const c of changes) {
      const target = c.target.nodeType === Node.ELEMENT_NODE ? c.target : c.target.parentElement;
      if (!target) continue;
      if (target.id === 'toasts') for (const n of c.addedNodes) shown.toast.push({ text: n.textContent, err: n.classList.contains('err') });
      // Each status replaces the line's text node: the added one holds it.
      if (target.id === 'netstatus') for (const n of c.addedNodes) note(shown.netstatus, n.textContent, target.classList.contains('err'));
      const cover = target.closest('#connectcover') || [...c.addedNodes].find((n) => n.id === 'connectcover');
      if (cover) note(shown.connectcover, cover.textContent, false);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

// Waits until the page has shown a `kind` of kdShown (above) whose text is
// `text`, or matches it when a RegExp, or any when undefined; with err, only
// an error one (or only another). Returns the text; fails naming what was
// shown.
// Clicks a game's card in the grid and waits for its page to show.
export async function selectGame(page, title) {
  await page.click(`#grid .cell:has(.name:text-is("${title}"))`);
  await waitFor(async () => (await page.textContent('#detail h2').catch(() => '')) === title, 15000);
}

export async function waitShown(page, kind, text, { err, timeout = 60000 } = {}) {
  const fits = (s) => (text === undefined || (text instanceof RegExp ? text.test(s.text) : s.text === text))
    && (err === undefined || s.err === err);
  // A look during a reload finds nothing yet.
  const shown = async () => { try { return await page.evaluate((k) => window.kdShown[k], kind); } catch { return []; } };
  const found = await waitFor(async () => (await shown()).find(fits), timeout, 50);
  assert.ok(found, `the page never showed the ${kind} ${text ?? ''}${err ? ' as an error' : ''}; it showed ${JSON.stringify(await shown())}`);
  return found.text;
}

// Stops the page's installed clock (openPage's clock option). The moment
// chosen can pass before the pause is asked for on a loaded machine, so it
// is chosen again.
export async function pauseClock(page) {
  for (let tries = 1; ; tries++) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      return;
    } catch (e) {
      if (tries === 10 || !/to the past/.test(e.message)) throw e;
    }
  }
}

// Runs the page's clock `factor` times faster than real time until stopped.
export function hurry(page, factor) {
  let on = true;
  const done = (async () => {
    while (on) {
      await page.clock.runFor(50 * factor).catch(() => {});
      await sleep(50);
    }
  })();
  return async () => { on = false; await done; };
}

// A recording stand-in for the voice room client, installed before the
// page's scripts: window.kdRoom.log holds what the page did with it, and
// kdRoom.speak(names) raises an active-speaker event.
function roomStandIn() {
  const log = [];
  const rooms = [];
  const RoomEvent = { TrackSubscribed: 'trackSubscribed', TrackUnsubscribed: 'trackUnsubscribed', ActiveSpeakersChanged: 'activeSpeakersChanged', Disconnected: 'disconnected' };
  class Room {
    constructor() {
      this.handlers = {};
      this.remoteParticipants = new Map();
      this.localParticipant = {
        identity: 'me', name: 'me',
        publishTrack: async (t) => { log.push({ op: 'publish', kind: t.kind }); },
        publishData: async (data) => { log.push({ op: 'data', text: new TextDecoder().decode(data) }); },
      };
      rooms.push(this);
    }
    on(event, fn) { (this.handlers[event] = this.handlers[event] || []).push(fn); return this; }
    emit(event, ...args) { for (const fn of this.handlers[event] || []) fn(...args); }
    async connect(url, token) { log.push({ op: 'connect', url, token }); }
    disconnect() { log.push({ op: 'disconnect' }); this.emit(RoomEvent.Disconnected); }
  }
  async function createLocalAudioTrack() {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const mediaStreamTrack = stream.getAudioTracks()[0];
    return {
      kind: 'audio', mediaStreamTrack,
      async mute() { log.push({ op: 'mute' }); },
      async unmute() { log.push({ op: 'unmute' }); },
      stop() { mediaStreamTrack.stop(); },
    };
  }
  window.LivekitClient = { Room, RoomEvent, createLocalAudioTrack };
  window.kdRoom = {
    log,
    speak(names) {
      const room = rooms.at(-1);
      room.emit(RoomEvent.ActiveSpeakersChanged, names.map((n) => (n === 'me' ? room.localParticipant : { identity: n, name: n })));
    },
    // A friend's audio arriving: the fake microphone stands in for it.
    async subscribe() {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      rooms.at(-1).emit(RoomEvent.TrackSubscribed, { kind: 'audio', mediaStreamTrack: stream.getAudioTracks()[0] });
    },
  };
}

// A picture of the page, or of one element of it, for a person to look at
// (KD_PICTURES_DIR; none when it is not set).
export async function keepPicture(page, name, selector) {
  const dir = process.env.KD_PICTURES_DIR;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  const clip = selector && await page.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });
  await page.screenshot({ path: path.join(dir, name), clip: clip || undefined });
}

// The requests the page made to a path.
export const requestsTo = (page, pathname) => page.kdRequests.filter((r) => r.path === pathname);

// The boot video has started and moves on; a loaded machine starts it late.
export async function assertVideoAdvances(page) {
  const videoTime = () => page.$eval('#bootvideo', (v) => v.currentTime);
  const t1 = await waitFor(videoTime);
  assert.ok(t1 > 0, 'the video does not start');
  assert.ok(await waitFor(async () => (await videoTime()) > t1), `the video does not advance from ${t1} s`);
}

// A folder laid out like the emulator's, with the stand-in emulator as its
// executable (KD_STAND_IN_BIN): inis/PCSX2.ini, a usable BIOS image, and the
// stand-in's behaviour file and start records.
export function engineFolder(behaviour) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kd-engine-'));
  marks.push(runsFrom(folder));
  const executable = path.join(folder, 'PCSX2');
  fs.copyFileSync(process.env.KD_STAND_IN_BIN, executable);
  fs.chmodSync(executable, 0o755);
  fs.mkdirSync(path.join(folder, 'inis'));
  fs.writeFileSync(path.join(folder, 'inis', 'PCSX2.ini'), '[UI]\nStartFullscreen = true\n');
  fs.mkdirSync(path.join(folder, 'bios'));
  fs.writeFileSync(path.join(folder, 'bios', 'scph.bin'), Buffer.alloc(3 << 20));
  fs.writeFileSync(path.join(folder, 'stand-in-behaviour.txt'), behaviour + '\n');
  const starts = () => {
    try {
      return fs.readFileSync(path.join(folder, 'stand-in-record.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    } catch { return []; }
  };
  return {
    folder, executable, starts,
    // A stand-in is found by its executable, even one that has not written
    // its record yet.
    async remove() {
      await endProcesses(runsFrom(folder), 'the stand-in');
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}
