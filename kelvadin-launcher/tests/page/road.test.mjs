// The page's launch against the launcher's launch road with the stand-in
// emulator on a private X display: the boot sequence's timings as they play
// out, and Enter starting a ready game.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Launcher, assertVideoAdvances, launchRoadMissing, engineFolder, launchBrowser, openPage, requestsTo, startDisplay, test, waitFor } from './harness.mjs';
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

  // A launcher whose engine is a stand-in behaving as told, and a page on it
  // that records the engine answers it got (automatic voice off: its watch
  // would ask the engine too).
  async function road(behaviour, storage) {
    const engine = engineFolder(behaviour);
    const launcher = await Launcher.start({
      games: [ready], onDisk: [ready],
      env: { DISPLAY: display.display, KD_PCSX2: engine.executable },
    });
    const page = await openPage(browser, launcher, { storage: Object.assign({ kd_navsound: '0', kd_voiceauto: '0' }, storage) });
    page.engineAnswers = [];
    page.on('response', async (res) => {
      if (!res.url().includes('/api/engineup')) return;
      try { page.engineAnswers.push({ at: Date.now(), answer: await res.json() }); } catch { /* page gone */ }
    });
    await page.waitForSelector('#grid .cell');
    await page.click(`#grid .cell:has(.name:text-is("Aurora Drift"))`);
    return {
      engine, launcher, page,
      async stop() { await page.context().close(); await launcher.stop(); engine.remove(); },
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
      assert.ok((play.at - on.at) / 1000 >= duration - 4 - 0.5, `launched after ${(play.at - on.at) / 1000} s`);
      assert.ok(await waitFor(() => r.engine.starts().length === 1, 30000), 'the emulator never started');
      assert.equal(r.engine.starts()[0].argv.at(-1), `${r.launcher.gamesDir}/${ready.id}`);

      const off = await waitFor(() => requestsTo(r.page, '/api/bootfs').find((q) => q.query.on === '0'), 20000);
      assert.ok(off, 'the cover was never dropped');
      // The answers' bodies are read after their requests are seen.
      const up = await waitFor(() => r.page.engineAnswers.find((a) => a.answer.up), 3000);
      assert.ok(up, `the engine never came up: ${JSON.stringify(r.page.engineAnswers.map((a) => a.answer))}`);
      assert.ok(r.page.engineAnswers[0].at - on.at >= (duration - 0.5) * 1000, 'the engine was asked before the video ended');
      assert.ok(off.at - up.at >= 550, `the cover dropped ${off.at - up.at} ms after "up"`);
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
      const died = await waitFor(() => r.page.engineAnswers.find((a) => a.answer.died), 3000);
      assert.ok(died, 'no engine answer said it died');
      const toast = await r.page.waitForSelector('.toast.err');
      assert.equal(await toast.textContent(), died.answer.why || 'The game could not start on this PC. Restart the app and try again.');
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
