// The page's online start, joining a friend and voice against the launcher's
// launch road and co-play drives, with the stand-in emulator on a private X
// display, the fake gate and hub, and a recording stand-in for the room client.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { Launcher, launchRoadMissing, engineFolder, hurry, launchBrowser, openPage, requestsTo, sleep, startDisplay, test, waitFor, waitShown } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = launchRoadMissing();
if (skip) console.log(`# co-play page tests skipped: ${skip}`);

const game = row('Aurora Drift (USA)', 1024 ** 3);
const registered = { username: 'bo', secret: 'hub-secret-0', friend_code: 'FC-7' };

describe('online play from the page', { skip: skip || false }, () => {
  let display, browser;
  before(async () => {
    display = await startDisplay();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    display?.stop();
  });

  // A launcher whose engine is a stand-in behaving as told, its drives ten
  // times faster, and a page on it with the room client's stand-in.
  async function setup(behaviour, options = {}) {
    const engine = engineFolder(behaviour);
    if (options.iniUnwritable) {
      // A folder where the settings file should be: every write of it fails.
      const ini = `${engine.folder}/inis/PCSX2.ini`;
      fs.rmSync(ini);
      fs.mkdirSync(ini);
    }
    const launcher = await Launcher.start({
      games: [game], onDisk: [game], hub: registered,
      env: Object.assign({ DISPLAY: display.display, KD_PCSX2: engine.executable, KD_TEST_TIME_DIVISOR: '10', KD_GS_PROFILEID: '4242' }, options.env),
    });
    launcher.fakes.loginFrom = options.loginFrom ?? 3;
    const page = await openPage(browser, launcher, { clock: true, roomStandIn: true, storage: Object.assign({ kd_navsound: '0' }, options.storage) });
    await page.waitForSelector('#grid .cell');
    return {
      engine, launcher, page,
      funnel: () => launcher.fakes.events('funnel').map((e) => e.m && e.m.step),
      room: () => page.evaluate(() => window.kdRoom.log.map((l) => l.op)),
      async stop() { await page.context().close().catch(() => {}); await launcher.stop(); await engine.remove(); },
    };
  }
  // The online list's live titles are the shipped list's; the page is told
  // that this game is one of them.
  const playOnline = async (page) => {
    await page.click('#grid .cell:has(.name:text-is("Aurora Drift"))');
    await page.evaluate((id) => { S.byId.get(id).online = true; renderDetail(); }, game.id);
    await page.click('#detail [data-act="playonline"]');
  };

  test('Play Online starts the game for sign-in, waits for it, watches the login and ends signed in', async () => {
    const r = await setup('run hang\nwindow');
    const fast = hurry(r.page, 10);
    try {
      await playOnline(r.page);
      // A second Play during the start is refused.
      await r.page.click('#detail [data-act="playonline"]');
      await waitShown(r.page, 'toast', 'Already starting…');
      await waitShown(r.page, 'netstatus', 'Signed in. Have fun!', { timeout: 90000 });
      const play = requestsTo(r.page, '/api/play');
      assert.equal(play.length, 1);
      assert.deepEqual([play[0].query.online, play[0].query.state], ['1', '1']);
      assert.equal(r.engine.starts().length, 1);
      const drive = requestsTo(r.page, '/api/coplay/drive');
      assert.deepEqual(drive.map((d) => d.query.role), ['watch']);
      assert.ok(requestsTo(r.page, '/api/netconfig').length === 1);
      const steps = await waitFor(() => { const s = r.funnel(); return s.length >= 4 && s; }, 30000);
      assert.deepEqual(steps, ['pressed_play', 'game_up', 'signing_in', 'signed_in']);
    } finally {
      await fast();
      await r.stop();
    }
  });

  test('network settings that could not be written are warned about before signing in', async () => {
    const r = await setup('run hang\nwindow', { iniUnwritable: true });
    const fast = hurry(r.page, 10);
    try {
      await playOnline(r.page);
      await waitShown(r.page, 'toast', /network settings could not be written/, { err: true });
      assert.deepEqual(await (await fetch(r.launcher.url + 'api/netconfig')).json().then((n) => n.ok), false);
      assert.ok(await waitFor(() => r.launcher.fakes.events('neterr').length === 1));
      // The sign-in prompt follows the warning.
      await waitShown(r.page, 'netstatus', 'Press Enter on Login in the game to sign in.');
    } finally {
      await fast();
      await r.stop();
    }
  });

  test('a game that dies during an online start shows its reason', async () => {
    const r = await setup('run exit 1');
    const fast = hurry(r.page, 10);
    try {
      await playOnline(r.page);
      const why = await waitShown(r.page, 'netstatus', undefined, { err: true, timeout: 30000 });
      const died = await (await fetch(r.launcher.url + 'api/engineup')).json();
      assert.ok(died.died);
      assert.equal(why, died.why || 'The game could not start on this PC. Restart the app and try again.');
      assert.deepEqual(await waitFor(() => { const s = r.funnel(); return s.length >= 2 && s; }), ['pressed_play', 'engine_died']);
      assert.equal(requestsTo(r.page, '/api/coplay/drive').length, 0);
    } finally {
      await fast();
      await r.stop();
    }
  });

  test('joining a friend takes the connect once, covers the screen, starts the game and signs in', async () => {
    const r = await setup('run hang\nwindow');
    const fast = hurry(r.page, 10);
    try {
      const stored = await fetch(r.launcher.url + 'api/coplay/testconnect?role=guest&game=' + encodeURIComponent(game.id) + '&peer=' + encodeURIComponent('<b>rita</b>'), { method: 'POST' });
      assert.equal(stored.status, 200);
      await waitShown(r.page, 'connectcover', /<b>rita<\/b>|Starting|Logging/);
      assert.equal(await r.page.$('#connectcover b'), null);
      assert.ok(await waitFor(() => requestsTo(r.page, '/api/bootfs').find((q) => q.query.on === '1')));
      // The cover drops at the end.
      await r.page.waitForSelector('#connectcover', { state: 'detached', timeout: 90000 });
      assert.ok(requestsTo(r.page, '/api/bootfs').find((q) => q.query.on === '0'));
      const play = requestsTo(r.page, '/api/play');
      assert.equal(play.length, 1);
      assert.equal(play[0].query.online, '1');
      assert.deepEqual(requestsTo(r.page, '/api/coplay/drive').map((d) => d.query.role), ['login']);
      assert.deepEqual(await (await fetch(r.launcher.url + 'api/coplay/drivestate')).json().then((s) => [s.done, s.ok]), [true, true]);
      assert.equal(r.engine.starts().length, 1);
      assert.deepEqual(await (await fetch(r.launcher.url + 'api/coplay/pending')).json(), {});
    } finally {
      await fast();
      await r.stop();
    }
  });

  test('a sign-in that does not finish within the page\'s time says so and still drops the cover', async () => {
    // The gate never reports the login and the launcher runs at its own pace,
    // while the page's clock runs far ahead.
    const r = await setup('run hang\nwindow', { loginFrom: 0, env: { KD_TEST_TIME_DIVISOR: '1' } });
    try {
      await fetch(r.launcher.url + 'api/coplay/testconnect?role=host&game=' + encodeURIComponent(game.id), { method: 'POST' });
      await r.page.waitForSelector('#connectcover');
      const fast = hurry(r.page, 10);
      assert.ok(await waitFor(() => requestsTo(r.page, '/api/coplay/drivestate').length >= 1, 30000), 'no drive followed');
      await fast();
      await r.page.clock.runFor(521000);
      await waitShown(r.page, 'connectcover', /Could not sign you in/);
      await r.page.clock.runFor(6100);
      await r.page.waitForSelector('#connectcover', { state: 'detached' });
      assert.ok(await waitFor(() => requestsTo(r.page, '/api/bootfs').find((q) => q.query.on === '0')));
    } finally {
      await r.stop();
    }
  });

  // Starts an online game behind the page's back, as the overlay or a reload would find it.
  const startOnline = (r) => fetch(r.launcher.url + `api/play?id=${encodeURIComponent(game.id)}&online=1&state=1`, { method: 'POST' });
  // The stand-in's window and the join's requests take their time on a
  // loaded machine; the page's voice watch runs in the page's own time.
  const gameUp = (r) => waitFor(async () => {
    const eng = await (await fetch(r.launcher.url + 'api/engineup')).json();
    return eng.up && eng.online;
  }, 60000, 100);
  const voiceJoined = (r) => waitFor(async () => { await r.page.clock.runFor(2000); return (await r.room()).includes('publish'); }, 60000, 200);

  test('voice joins by itself once the online game is up, talks, reports and leaves when the game ends', async () => {
    const r = await setup('run hang\nwindow');
    try {
      await fetch(r.launcher.url + 'api/voice/prefs/set?mode=ptt', { method: 'POST' });
      assert.equal((await startOnline(r)).status, 200);
      assert.ok(await gameUp(r), 'the game never came up');
      assert.ok(await voiceJoined(r), 'voice never joined');
      const connect = await r.page.evaluate(() => window.kdRoom.log.find((l) => l.op === 'connect'));
      assert.equal(connect.token, 'voice-token-1');
      assert.equal(r.launcher.fakes.hubCalls('/voice/token')[0].query, '?auto=1');

      // Push-to-talk switches the published track.
      const before = (await r.room()).length;
      await r.page.evaluate(() => owVoicePTT(true));
      await r.page.evaluate(() => owVoicePTT(false));
      assert.deepEqual((await r.room()).slice(before), ['unmute', 'data', 'mute', 'data']);

      await r.page.evaluate(() => window.kdRoom.speak(['rita', 'me']));
      assert.ok(await waitFor(async () => (await (await fetch(r.launcher.url + 'api/voice/diag')).json()).speaking.join() === 'rita,me'));
      assert.equal(requestsTo(r.page, '/api/voice/duck').at(-1).query.on, '1');
      // Friends play at the volume (300 % here) through a gain stage, raised
      // a little while they talk since the game cannot be lowered here.
      await r.page.evaluate(() => window.kdRoom.subscribe());
      const gains = () => r.page.evaluate(() => [...V.outs.values()].map((o) => o.gain.gain.value));
      assert.ok(await waitFor(async () => (await gains()).join() === '3.75'), `${await gains()}`);
      await r.page.evaluate(() => window.kdRoom.speak([]));
      assert.ok(await waitFor(async () => (await gains())[0] === 3), `${await gains()}`);

      const here = r.launcher.fakes.hubCalls('/voice/here').length;
      // A minute of the page's time at once sends every poll of that minute
      // too: the reports queue behind them.
      await r.page.clock.runFor(60000);
      assert.ok(await waitFor(() => r.launcher.fakes.hubCalls('/voice/here').length >= here + 2, 30000), 'no "here" every 30 s');
      assert.equal(r.launcher.fakes.hubCalls('/voice/here').at(-1).query, '?host=rita');
      assert.ok(await waitFor(() => r.launcher.fakes.events('voicebeat').length >= 4, 30000), 'no voicebeat every 15 s');
      for (const e of r.launcher.fakes.requests.filter((q) => q.path === '/v1/event')) assert.ok(!e.body.includes('voice-token'), e.body);

      // The game ends: the launcher raises the epoch, and the next watch leaves.
      for (const s of r.engine.starts()) process.kill(s.pid, 'SIGKILL');
      const left = await waitFor(async () => { await r.page.clock.runFor(2000); return (await r.room()).includes('disconnect'); }, 60000, 200);
      assert.ok(left, 'voice stayed after the game');
      assert.ok(await waitFor(() => r.launcher.fakes.hubCalls('/voice/gone').length >= 1, 30000));
    } finally {
      await r.stop();
    }
  });

  test('a reloaded page rejoins at the next voice watch; switching automatic voice off leaves', async () => {
    const r = await setup('run hang\nwindow');
    try {
      // Racing without the microphone: the open microphone starts muted and stays so.
      await fetch(r.launcher.url + 'api/voice/prefs/set?mic_off=1', { method: 'POST' });
      assert.equal((await startOnline(r)).status, 200);
      assert.ok(await gameUp(r), 'the game never came up');
      assert.ok(await voiceJoined(r), 'voice never joined');
      await r.page.clock.runFor(3000);
      assert.deepEqual((await r.room()).filter((op) => op !== 'data'), ['connect', 'mute', 'publish']);
      const diag = await waitFor(async () => { const d = await (await fetch(r.launcher.url + 'api/voice/diag')).json(); return d.mic_open && d; });
      assert.ok(diag && diag.mic_muted, JSON.stringify(diag));
      await r.page.reload({ waitUntil: 'domcontentloaded' });
      assert.ok(await voiceJoined(r), 'voice not rejoined after the reload');
      assert.equal(r.launcher.fakes.hubCalls('/voice/token').length, 2);

      await r.page.click('[data-view="settings"]');
      await r.page.click('#t-kd_voiceauto');
      assert.ok(await waitFor(async () => (await r.room()).includes('disconnect')), 'voice stayed on');
      await r.page.clock.runFor(10000);
      assert.equal((await r.room()).filter((op) => op === 'connect').length, 1);
    } finally {
      await r.stop();
    }
  });

  test('voice left outside a game still joins the next online game by itself; left in a game, it stays out of that one', async () => {
    const r = await setup('run hang\nwindow');
    try {
      const connects = async () => (await r.room()).filter((op) => op === 'connect').length;
      // The voice watch runs in the page's time: a few rounds of it.
      const watchRounds = async (until) => waitFor(async () => { await r.page.clock.runFor(2000); return until(); }, 60000, 200);
      await r.page.click('[data-view="settings"]');
      const box = '#voiceprefs .voicebox';
      await r.page.click(`${box} [data-voice="join"]`);
      // Leaving asks whether an online game runs: none does.
      const asked = r.page.waitForResponse((res) => new URL(res.url()).pathname === '/api/engineup');
      await r.page.click(`${box} [data-voice="leave"]`);
      await asked;
      await r.page.waitForSelector(`${box} [data-voice="join"]`);
      assert.equal((await startOnline(r)).status, 200);
      assert.ok(await gameUp(r), 'the game never came up');
      assert.ok(await watchRounds(async () => (await connects()) === 2), 'voice did not join the online game by itself');
      assert.equal(r.launcher.fakes.hubCalls('/voice/token').at(-1).query, '?auto=1');

      await r.page.click(`${box} [data-voice="leave"]`);
      await r.page.waitForSelector(`${box} [data-voice="join"]`);
      let rounds = 0;
      await watchRounds(() => ++rounds === 5);
      assert.equal(await connects(), 2, 'voice joined again the game it was left in');
    } finally {
      await r.stop();
    }
  });

  test('a connect while a game runs offline drives nothing into it and says why', async () => {
    const r = await setup('run hang\nwindow');
    const fast = hurry(r.page, 10);
    try {
      assert.equal((await fetch(r.launcher.url + `api/play?id=${encodeURIComponent(game.id)}`, { method: 'POST' })).status, 200);
      assert.ok(await waitFor(async () => (await (await fetch(r.launcher.url + 'api/engineup')).json()).up, 60000, 100), 'the game never came up');
      await fetch(r.launcher.url + 'api/coplay/testconnect?role=guest&peer=rita&game=' + encodeURIComponent(game.id), { method: 'POST' });
      await waitShown(r.page, 'connectcover', /^A game is running offline\. Close it to join rita\./);
      await r.page.waitForSelector('#connectcover', { state: 'detached', timeout: 30000 });
      assert.equal(requestsTo(r.page, '/api/coplay/drive').length, 0);
      assert.equal(requestsTo(r.page, '/api/play').length, 0);
      // Nor would the launcher start one.
      assert.equal((await fetch(r.launcher.url + 'api/coplay/drive?role=login', { method: 'POST' })).status, 409);
    } finally {
      await fast();
      await r.stop();
    }
  });

  test('the connect cover keeps Tab inside and is left by Escape or Cancel, which stop its polls and the launcher\'s drive', async () => {
    // The gate never reports the login: the drive would be followed for minutes.
    const r = await setup('run hang\nwindow', { loginFrom: 0, env: { KD_TEST_TIME_DIVISOR: '1' } });
    const fast = hurry(r.page, 10);
    try {
      assert.equal((await startOnline(r)).status, 200);
      assert.ok(await gameUp(r), 'the game never came up');
      const polls = () => requestsTo(r.page, '/api/coplay/drivestate').length;
      const focused = () => r.page.evaluate(() => (document.activeElement.closest('#connectcover') ? document.activeElement.textContent : 'outside'));
      for (const leave of ['Escape', 'Cancel']) {
        const before = polls();
        const stops = requestsTo(r.page, '/api/coplay/stop').length;
        await fetch(r.launcher.url + 'api/coplay/testconnect?role=host&game=' + encodeURIComponent(game.id), { method: 'POST' });
        await r.page.waitForSelector('#connectcover');
        assert.ok(await waitFor(() => polls() > before, 30000), 'the cover follows no drive');
        assert.equal(await focused(), 'Cancel');
        for (const key of ['Tab', 'Tab', 'Shift+Tab']) {
          await r.page.keyboard.press(key);
          assert.equal(await focused(), 'Cancel', `after ${key}`);
        }
        if (leave === 'Escape') await r.page.keyboard.press('Escape');
        else await r.page.click('#connectcover button:text-is("Cancel")');
        await r.page.waitForSelector('#connectcover', { state: 'detached', timeout: 15000 });
        assert.equal(requestsTo(r.page, '/api/bootfs').at(-1).query.on, '0');
        // The launcher's drive ends with the cover: it presses no key after it.
        assert.ok(requestsTo(r.page, '/api/coplay/stop').length > stops, `${leave} left the launcher's drive alone`);
        const driveEnded = () => waitFor(async () => {
          const st = await (await fetch(r.launcher.url + 'api/coplay/drivestate')).json();
          return st.done && !st.running;
        }, 15000, 100);
        assert.ok(await driveEnded(), `the launcher's drive runs on after ${leave}`);
        const left = polls();
        // Some 15 s of the page's time.
        await sleep(1500);
        assert.equal(polls(), left, `the drive is still followed after ${leave}`);
      }
    } finally {
      await fast();
      await r.stop();
    }
  });
});
