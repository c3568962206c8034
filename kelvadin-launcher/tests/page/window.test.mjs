// The page in the launcher's own WebKitGTK window under Xvfb with openbox:
// it lists the library, plays the boot video, takes a friend's connect and
// hands the keys back to a running game, as users see it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Launcher, engineFolder, sleep, startDisplay, waitFor } from './harness.mjs';
import { row } from './fakes.mjs';
import { decodePNG } from './png.mjs';

const tools = ['Xvfb', 'openbox', 'xdotool', 'xprop'];
const missing = tools.filter((t) => !['/usr/bin/', '/bin/'].some((d) => fs.existsSync(d + t)));
if (missing.length) console.log(`# window test skipped: ${missing.join(', ')} not installed (scripts/install-deps installs them)`);

// What a screen capture shows: the share of pure black pixels (the boot
// screen's letterbox; the page itself has none) and the number of bright ones.
function looks(png) {
  let black = 0, bright = 0;
  const n = png.width * png.height;
  for (let i = 0; i < n; i++) {
    const o = i * png.bpp, r = png.px[o], g = png.px[o + 1], b = png.px[o + 2];
    if (r < 3 && g < 3 && b < 3) black++;
    if (Math.max(r, g, b) > 90) bright++;
  }
  return { black: black / n, bright };
}

const standInMissing = fs.existsSync(process.env.KD_STAND_IN_BIN || '') ? '' : 'the stand-in emulator is not built';

test('the window lists the library and plays the boot video', { skip: missing.length ? missing.join(', ') + ' missing' : standInMissing || false, timeout: 120000 }, async () => {
  const x = await startDisplay();
  const ready = row('Aurora Drift (USA)', 1024 ** 3);
  // A game that starts keeps the boot screen up for the whole video; a
  // refused one would end it 4 s before the video's end, too soon for a
  // loaded machine's captures. Its window stays out of the full-screen
  // state, which the window manager lifts above the cover.
  const engine = engineFolder('run hang\nwindow 99 99');
  const launcher = await Launcher.start({
    games: [ready, row('Beacon Tactics (USA)', 2 * 1024 ** 3)],
    onDisk: [ready],
    env: { DISPLAY: x.display, KD_NO_BROWSER: '', KD_PCSX2: engine.executable },
  });
  try {
    // Each listed case asks for its box art, which the launcher looks for
    // at the thumbnail service: the cells were laid out on screen.
    const asked = await waitFor(() => launcher.fakes.requests.some((r) => r.path.includes('Named_Boxarts') && r.path.includes('Aurora Drift')), 30000, 100);
    assert.ok(asked, 'the window never showed the library');
    const shot = async () => {
      const res = await fetch(launcher.url + 'api/shot');
      return res.ok ? looks(decodePNG(Buffer.from(await res.arrayBuffer()))) : null;
    };
    const page = await shot();
    assert.ok(page && page.black < 0.05 && page.bright > 1000, `the page does not show: ${JSON.stringify(page)}`);

    await sleep(2000);  // past the start-up splash, which takes no keys
    const key = (...keys) => execFileSync('xdotool', ['key', '--delay', '120', ...keys], { env: x.env });
    const wid = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(launcher.child.pid)], { env: x.env }).toString().trim().split('\n')[0];
    execFileSync('xdotool', ['windowactivate', '--sync', wid], { env: x.env });
    // The first arrow selects the first game; the demo game and Aurora Drift
    // are both ready, so Enter plays whichever is first.
    key('Right');
    key('Return');
    // A loaded machine is slow to start the game and to capture the screen:
    // look until the video has shown moving twice, within a bound.
    const boot = [];
    const moved = () => boot.length >= 2 && new Set(boot.map((l) => l.bright)).size >= 2;
    const end = Date.now() + 20000;
    while (Date.now() < end && !moved()) {
      const l = await shot();
      if (l && l.black > 0.2) boot.push(l);
      await sleep(200);
    }
    assert.ok(boot.length >= 2, `the boot screen showed in ${boot.length} captures`);
    const counts = new Set(boot.map((l) => l.bright));
    assert.ok(counts.size >= 2 && Math.max(...counts) > 0, `the boot video did not move: ${[...counts]}`);
  } finally {
    await launcher.stop();
    await engine.remove();
    x.stop();
  }
});

// A launcher in its window with one ready game and the stand-in engine
// behaving as told; body runs once the window shows the library (its cases
// ask for box art) and the start-up splash has gone.
async function inWindow(behaviour, body) {
  const x = await startDisplay();
  const ready = row('Aurora Drift (USA)', 1024 ** 3);
  const engine = engineFolder(behaviour);
  const launcher = await Launcher.start({
    games: [ready], onDisk: [ready],
    env: { DISPLAY: x.display, KD_NO_BROWSER: '', KD_PCSX2: engine.executable },
  });
  const xdo = (...args) => execFileSync('xdotool', args, { env: x.env }).toString().trim();
  const windowOf = (pid) => { try { return xdo('search', '--onlyvisible', '--pid', String(pid)).split('\n')[0]; } catch { return ''; } };
  try {
    const wid = await waitFor(() => windowOf(launcher.child.pid), 30000, 200);
    assert.ok(wid, 'no launcher window');
    const shown = await waitFor(() => launcher.fakes.requests.some((r) => r.path.includes('Named_Boxarts')), 30000, 100);
    assert.ok(shown, 'the window never showed the library');
    await sleep(2000);
    await body({ x, ready, engine, launcher, wid, xdo, windowOf });
  } finally {
    await launcher.stop();
    await engine.remove();
    x.stop();
  }
}

test('the window takes a pending connect, covers the screen and starts the game', { skip: missing.length ? missing.join(', ') + ' missing' : standInMissing || false, timeout: 120000 }, async () => {
  await inWindow('run hang\nwindow', async ({ ready, engine, launcher, wid, xdo }) => {
    // The page drops a connect left from before it started: ours comes
    // after the library showed, past that first read.
    const res = await fetch(launcher.url + `api/coplay/testconnect?role=guest&game=${encodeURIComponent(ready.id)}&peer=rita`, { method: 'POST' });
    assert.equal(res.status, 200);
    assert.ok(await waitFor(() => engine.starts().length === 1, 60000, 200), 'the page never started the game');
    assert.deepEqual(await (await fetch(launcher.url + 'api/coplay/pending')).json(), {});
    const size = () => {
      const shell = xdo('getwindowgeometry', '--shell', wid);
      return /WIDTH=(\d+)/.exec(shell)[1] + 'x' + /HEIGHT=(\d+)/.exec(shell)[1];
    };
    assert.ok(await waitFor(() => size() === '1280x800', 10000, 200), `the window does not cover the screen: ${size()}`);
  });
});

test('Play while a game runs brings that game back to the front with the keys on it', { skip: missing.length ? missing.join(', ') + ' missing' : standInMissing || false, timeout: 120000 }, async () => {
  await inWindow('run hang\nwindow\nkeys', async ({ x, ready, engine, launcher, wid, xdo, windowOf }) => {
    const res = await fetch(launcher.url + `api/play?id=${encodeURIComponent(ready.id)}`, { method: 'POST' });
    assert.equal(res.status, 200);
    assert.ok(await waitFor(() => engine.starts().length === 1, 30000, 200), 'the game never started');
    const game = await waitFor(() => windowOf(engine.starts()[0].pid), 30000, 200);
    assert.ok(game, 'no game window');

    // Back in the launcher, the person plays a game again: the first arrow
    // selects a ready game, Enter plays it.
    xdo('windowactivate', '--sync', wid);
    xdo('key', '--delay', '120', 'Right', 'Return');
    let covered = false;
    const focused = await waitFor(() => {
      const state = execFileSync('xprop', ['-id', wid, '_NET_WM_STATE'], { env: x.env }).toString();
      if (state.includes('_NET_WM_STATE_FULLSCREEN')) covered = true;
      try { return xdo('getwindowfocus') === game; } catch { return false; }
    }, 20000, 100);
    assert.ok(focused, 'the keyboard did not go back to the game');
    assert.ok(!covered, 'the boot cover went up over the running game');
    assert.equal(engine.starts().length, 1);

    // The game, not the page, takes the next key.
    xdo('key', 'Tab');
    const keys = path.join(engine.folder, 'stand-in-keys.log');
    const pressed = await waitFor(() => fs.existsSync(keys) && fs.readFileSync(keys, 'utf8').includes('press Tab'), 10000, 100);
    assert.ok(pressed, 'the game never saw the Tab');
  });
});
