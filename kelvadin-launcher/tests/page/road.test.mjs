// The page's launch against the launcher's launch road with the stand-in
// emulator on a private X display: the boot sequence's timings as they play
// out, Play refused while a game runs, and Enter starting a ready game.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Launcher, assertVideoAdvances, launchRoadMissing, engineFolder, launchBrowser, openPage, requestsTo, startDisplay, test, waitFor, waitShown } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = launchRoadMissing();
if (skip) console.log(`# launch tests skipped: ${skip}`);

const ready = row('Aurora Drift (USA)', 1024 ** 3);

describe('launch through the road', { skip: skip || false }, () => {
  let display, browser;
  before(async () => {
    display = await startDisplay();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    display?.stop();
  });

  // What the page asked and heard, recorded in the page's own clock: a loaded
  // machine delays what the test sees, never the page's record. The launch
  // and the engine's first question in the video's time, the engine answers
  // and the cover's drop in the page's milliseconds.
  function recordRoad() {
    const video = document.querySelector('#bootvideo');
    const send = window.fetch;
    window.kdRoad = { launchedAt: null, engineAskedAt: null, engineAnswers: [], coverOffAt: null };
    window.fetch = (url, ...rest) => {
      const r = window.kdRoad;
      if (String(url).includes('/api/play') && r.launchedAt === null) r.launchedAt = video.currentTime;
      if (String(url).includes('/api/bootfs?on=0') && r.coverOffAt === null) r.coverOffAt = performance.now();
      // Play's own question, whether a game runs already, comes before the boot.
      if (String(url).includes('/api/engineup') && r.engineAskedAt === null && r.launchedAt !== null) {
        r.engineAskedAt = video.ended ? video.duration : video.currentTime;
      }
      const sent = send(url, ...rest);
      if (String(url).includes('/api/engineup')) {
        // Taken as the answer arrives, before the page reads its body.
        sent.then((res) => {
          const at = performance.now();
          return res.clone().json().then((answer) => r.engineAnswers.push({ at, answer }));
        }).catch(() => {});
      }
      return sent;
    };
  }

  // A launcher whose engine is a stand-in behaving as told, and a page on it
  // that records the road (automatic voice off: its watch would ask the
  // engine too).
  async function road(behaviour, storage) {
    const engine = engineFolder(behaviour);
    const launcher = await Launcher.start({
      games: [ready], onDisk: [ready],
      env: { DISPLAY: display.display, KD_PCSX2: engine.executable },
    });
    const page = await openPage(browser, launcher, { storage: Object.assign({ kd_navsound: '0', kd_voiceauto: '0' }, storage) });
    await page.evaluate(recordRoad);
    await page.waitForSelector('#grid .cell');
    await page.click(`#grid .cell:has(.name:text-is("Aurora Drift"))`);
    return {
      engine, launcher, page,
      recorded: () => page.evaluate(() => window.kdRoad),
      async stop() { await page.context().close(); await launcher.stop(); await engine.remove(); },
    };
  }

  test('the boot video plays, the game starts with 4 s of it left, and the cover drops 600 ms after it is up', async () => {
    const r = await road('window\nrun hang');
    try {
      await r.page.click('#detail [data-act="play"]');
      const on = await waitFor(() => requestsTo(r.page, '/api/bootfs').find((q) => q.query.on === '1'), 15000);
      assert.ok(on, 'no cover asked for');
      await assertVideoAdvances(r.page);
      const duration = await r.page.$eval('#bootvideo', (v) => v.duration);

      const play = await waitFor(() => requestsTo(r.page, '/api/play')[0], 30000);
      assert.ok(play, 'no launch');
      const { launchedAt } = await r.recorded();
      assert.ok(launchedAt >= duration - 4, `launched at ${launchedAt} s of a ${duration} s video`);
      assert.ok(await waitFor(() => r.engine.starts().length === 1, 30000), 'the emulator never started');
      assert.equal(r.engine.starts()[0].argv.at(-1), `${r.launcher.gamesDir}/${ready.id}`);

      const off = await waitFor(() => requestsTo(r.page, '/api/bootfs').find((q) => q.query.on === '0'), 20000);
      assert.ok(off, 'the cover was never dropped');
      const up = await waitFor(async () => (await r.recorded()).engineAnswers.find((a) => a.answer.up), 15000);
      const seen = await r.recorded();
      assert.ok(up, `the engine never came up: ${JSON.stringify(seen.engineAnswers.map((a) => a.answer))}`);
      assert.ok(seen.engineAskedAt >= duration - 0.5, `the engine was asked at ${seen.engineAskedAt} s of a ${duration} s video`);
      assert.ok(seen.coverOffAt - up.at >= 550, `the cover dropped ${seen.coverOffAt - up.at} ms after "up"`);
      assert.ok(await r.page.$eval('#boot', (b) => b.classList.contains('hidden')));
    } finally {
      await r.stop();
    }
  });

  test('an engine that dies at boot reveals the page with the reason', async () => {
    const r = await road('run exit 1');
    try {
      await r.page.click('#detail [data-act="play"]');
      const off = await waitFor(() => requestsTo(r.page, '/api/bootfs').find((q) => q.query.on === '0'), 20000);
      assert.ok(off, 'the cover was never dropped');
      const died = await waitFor(async () => (await r.recorded()).engineAnswers.find((a) => a.answer.died), 15000);
      assert.ok(died, 'no engine answer said it died');
      await waitShown(r.page, 'toast', died.answer.why || 'The game could not start on this PC. Restart the app and try again.', { err: true });
    } finally {
      await r.stop();
    }
  });

  test('Play while a game runs is refused at once, without the boot screen', async () => {
    const r = await road('window\nrun hang');
    try {
      const first = await fetch(r.launcher.url + `api/play?id=${encodeURIComponent(ready.id)}`, { method: 'POST' });
      assert.equal(first.status, 200);
      assert.ok(await waitFor(() => r.engine.starts().length === 1, 30000), 'the emulator never started');
      await r.page.click('#detail [data-act="play"]');
      await waitShown(r.page, 'toast', 'Couldn\'t start this game: already running', { err: true, timeout: 15000 });
      const refused = requestsTo(r.page, '/api/play');
      assert.equal(refused.length, 1);
      assert.equal(requestsTo(r.page, '/api/bootfs').length, 0);
      assert.ok(await r.page.$eval('#boot', (b) => b.classList.contains('hidden')));
      assert.equal(r.engine.starts().length, 1);
    } finally {
      await r.stop();
    }
  });

  test('Enter plays a ready game', async () => {
    const r = await road('window\nrun hang', { kd_fullboot: '0' });
    try {
      await r.page.evaluate(() => document.activeElement.blur());
      await r.page.keyboard.press('Enter');
      assert.ok(await waitFor(() => r.engine.starts().length === 1, 30000), 'the emulator never started');
      assert.equal(r.engine.starts()[0].argv.at(-1), `${r.launcher.gamesDir}/${ready.id}`);
      assert.equal(requestsTo(r.page, '/api/bootfs').length, 0);
    } finally {
      await r.stop();
    }
  });
});
