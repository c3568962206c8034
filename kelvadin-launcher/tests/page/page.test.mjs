// The launcher page in headless Chromium against the real launcher and the
// fake services.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Launcher, assertVideoAdvances, browserMissing, launchBrowser, openPage, pauseClock, requestsTo, selectGame, sleep, test, waitFor, waitShown } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = browserMissing();
if (skip) console.log(`# page tests skipped: ${skip}`);

const GB = 1024 ** 3;
const ready = row('Aurora Drift (USA)', 2 * GB);
const remote = row('Beacon Tactics (USA)', 3 * GB);
const fetched = row('Dune Courier (USA)', 4 << 20);
const catalogue = [
  ready, remote, fetched,
  row('Grand Tidal Arena (USA)', 4 * GB),
  row('Megtanks Arena (Europe)', 2 * GB),
  row('Vegtables Attack (Japan)', 1 * GB),
  row('Comet Racer (USA)', 1 * GB),
  row('Huge Archive (USA)', 4000 * 1024 * GB),
];

// The titles of the listed cells, in order.
const listedTitles = (page) => page.$$eval('#grid .cell .name', (cells) => cells.map((c) => c.textContent));

async function search(page, text) {
  await page.fill('#search', text);
  await waitFor(() => page.evaluate((q) => S.query === q, text), 15000);
}

describe('launcher page', { skip: skip || false }, () => {
  let launcher, browser;
  before(async () => {
    launcher = await Launcher.start({ games: catalogue, onDisk: [ready] });
    launcher.fakes.files[fetched.id] = { size: fetched.size, chunk: 64 << 10, delayMs: 60 };
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });

  test('a download shows its progress, can be cancelled, finishes ready to play and can be deleted', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Dune Courier');
    assert.equal(await page.textContent('#detail [data-act="download"]'), 'Download · 4 MB');
    await page.click('#detail [data-act="download"]');
    await page.waitForSelector('#detail .progress .pct:text-matches("^[1-9]")', { timeout: 30000 });
    assert.ok(await page.$('#detail [data-act="cancel"]'));
    // A library answer taken while it runs lists the game as downloading.
    await page.evaluate(() => loadLibrary(false));
    assert.equal(await page.evaluate((id) => S.byId.get(id).state, fetched.id), 'downloading');
    assert.match(await page.textContent('#grid .cell.sel .st'), /^\d+%$/);
    await page.click('#detail [data-act="cancel"]');
    await page.waitForSelector('#detail [data-act="download"]', { timeout: 30000 });

    // Again, to the end: the game is ready to play.
    await page.click('#detail [data-act="download"]');
    await page.waitForSelector('#detail [data-act="play"]', { timeout: 20000 });
    assert.equal(await page.textContent('#grid .cell.sel .st'), 'READY');

    await page.click('#detail [data-act="delete"]');
    await page.click('#dialog .btn.primary');
    await page.waitForSelector('#detail [data-act="download"]', { timeout: 30000 });
    assert.ok(requestsTo(page, '/api/delete').length === 1);
    // Changes go as POST: the launcher refuses them as GET.
    for (const path of ['/api/download', '/api/cancel', '/api/delete'])
      for (const r of requestsTo(page, path)) assert.equal(r.method, 'POST', path);
    await page.context().close();
  });

  test('search ranks, forgives a typo and falls back to similar games', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    const cases = [
      // Title words beginning with g, t, a rank above titles that merely hold the letters.
      { q: 'gta', first: 'Grand Tidal Arena', after: ['Megtanks Arena', 'Vegtables Attack'], similar: false },
      // One wrong letter in a five-letter word still finds the title.
      { q: 'ricer', first: 'Comet Racer', similar: false },
      { q: 'cmet racer', first: 'Comet Racer', similar: false },
      { q: 'qqqqzzzz', similar: true },
    ];
    for (const c of cases) {
      await search(page, c.q);
      const titles = await listedTitles(page);
      const notice = await page.textContent('#notice');
      if (c.similar) {
        assert.equal(notice, 'No exact match. Similar games:', c.q);
        assert.ok(titles.length > 0 && titles.length <= 24, c.q);
        continue;
      }
      assert.notEqual(notice, 'No exact match. Similar games:', c.q);
      assert.equal(titles[0], c.first, `${c.q}: ${titles}`);
      for (const other of c.after || []) assert.ok(titles.indexOf(other) > 0, `${c.q}: ${other} in ${titles}`);
    }
    // A query without searchable characters lists nothing.
    await search(page, '!!!');
    assert.deepEqual(await listedTitles(page), []);
    await page.context().close();
  });

  test('a typed search is reported once, after typing stops', async () => {
    // Typing and its pauses happen in the page's own time: a loaded machine
    // can stretch a keystroke past the report's delay in wall time.
    const page = await openPage(browser, launcher, { clock: true });
    await page.waitForSelector('#grid .cell');
    await pauseClock(page);
    for (const key of 'comet') {
      await page.type('#search', key);
      await page.clock.runFor(30);
    }
    await page.clock.runFor(1400);
    const searches = () => requestsTo(page, '/api/track').filter((r) => r.query.type === 'search');
    const reported = await waitFor(() => searches()[0]);
    assert.ok(reported, 'no search report');
    assert.equal(reported.method, 'POST');
    assert.equal(reported.query.q, 'comet');
    assert.equal(reported.query.n, '1');
    await page.clock.runFor(1600);
    await sleep(500);
    assert.equal(searches().length, 1);
    await page.context().close();
  });

  test('a download refused for lack of space shows the launcher\'s whole message', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Huge Archive');
    await page.click('#detail [data-act="download"]');
    const text = await waitShown(page, 'toast', undefined, { err: true });
    assert.match(text, /^Not enough space to download and play this game\. It needs .+ and this drive has .+ free, so please free up about .+\.$/);
    // The queued mark is taken back.
    await waitFor(async () => (await page.$('#detail [data-act="download"]')) !== null, 15000);
    assert.ok(await page.$('#detail [data-act="download"]'));
    await page.context().close();
  });

  test('with the boot animation off, Play launches at once and asks for no cover', async () => {
    const page = await openPage(browser, launcher, { storage: { kd_fullboot: '0' } });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Aurora Drift');
    await page.click('#detail [data-act="play"]');
    // On a loaded machine the click and the request seen by the test take their time.
    assert.ok(await waitFor(() => requestsTo(page, '/api/play').length === 1, 60000), 'no launch');
    assert.equal(requestsTo(page, '/api/prepare').length, 1);
    assert.equal(requestsTo(page, '/api/prepare')[0].query.id, ready.id);
    await sleep(1000);
    assert.equal(requestsTo(page, '/api/bootfs').length, 0);
    assert.ok(await page.$eval('#boot', (b) => b.classList.contains('hidden')));
    const recent = await page.evaluate(() => JSON.parse(localStorage.getItem('kd_recent')));
    assert.ok(recent[ready.id] > 0);
    await page.context().close();
  });

  test('Enter plays a ready game and downloads one that is not on disk', async () => {
    const page = await openPage(browser, launcher, { storage: { kd_fullboot: '0', kd_navsound: '0' } });
    await page.waitForSelector('#grid .cell');
    await page.selectOption('#sort', 'az');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('ArrowRight');  // the first arrow selects the first game
    assert.equal(await page.textContent('#detail h2'), 'Aurora Drift');
    await page.keyboard.press('Enter');
    assert.ok(await waitFor(() => requestsTo(page, '/api/play').length === 1, 15000), 'Enter did not play');
    assert.equal(requestsTo(page, '/api/play')[0].query.id, ready.id);
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.textContent('#detail h2'), 'Beacon Tactics');
    await page.keyboard.press('Enter');
    assert.ok(await waitFor(() => requestsTo(page, '/api/download').length === 1, 15000), 'Enter did not download');
    // No wrap-around: left of the first game stays on it.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.textContent('#detail h2'), 'Aurora Drift');
    // Down goes to the game right below, Up back.
    await page.keyboard.press('ArrowDown');
    const below = await page.$eval('#grid .cell.sel', (c) => [c.offsetLeft, c.offsetTop, document.querySelector('#grid .cell').offsetLeft, document.querySelector('#grid .cell').offsetTop]);
    assert.equal(below[0], below[2]);
    assert.ok(below[1] > below[3]);
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.textContent('#detail h2'), 'Aurora Drift');
    // Keys typed in the search field do not move the selection.
    await page.focus('#search');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.textContent('#detail h2'), 'Aurora Drift');
    await page.context().close();
  });

  test('Enter and Space on a focused button press that button, not the selected game', async () => {
    const cases = [
      { focus: '#supportbtn', key: 'Enter', pressed: () => !!document.querySelector('#supportform') },
      { focus: '#nav [data-view="settings"]', key: 'Enter', pressed: () => S.view === 'settings' },
      { focus: '#nav [data-view="controls"]', key: ' ', pressed: () => S.view === 'controls' },
      { focus: '#detail [data-act="delete"]', key: 'Enter', pressed: () => !document.querySelector('#dialog').classList.contains('hidden') },
    ];
    for (const c of cases) {
      const page = await openPage(browser, launcher, { storage: { kd_fullboot: '0', kd_navsound: '0' } });
      await page.waitForSelector('#grid .cell');
      await selectGame(page, 'Aurora Drift');
      await page.focus(c.focus);
      await page.keyboard.press(c.key === ' ' ? 'Space' : c.key);
      assert.ok(await waitFor(() => page.evaluate(c.pressed), 15000), `${c.key} on ${c.focus} did not press it`);
      // The game's own Enter would have asked for the launch at once.
      await sleep(500);
      for (const route of ['/api/prepare', '/api/play', '/api/download']) assert.equal(requestsTo(page, route).length, 0, `${c.focus}: ${route}`);
      await page.context().close();
    }
    // A sidebar entry clicked before the arrows walk the games keeps no hold on Enter.
    const page = await openPage(browser, launcher, { storage: { kd_fullboot: '0', kd_navsound: '0' } });
    await page.waitForSelector('#grid .cell');
    await page.selectOption('#sort', 'az');
    await page.click('#nav [data-lens="all"]');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.textContent('#detail h2'), 'Aurora Drift');
    await page.keyboard.press('Enter');
    assert.ok(await waitFor(() => requestsTo(page, '/api/play').length === 1, 15000), 'Enter did not play');
    await page.context().close();
  });

  test('the update bar stays hidden for a version put off with Later', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await page.evaluate(() => {
      window.fetch = ((real) => (url, opts) => (String(url).startsWith('/api/update') && !String(url).includes('apply')
        ? Promise.resolve(new Response(JSON.stringify({ available: true, version: '9.9.9', current: '1.3.1', notes: 'Faster start.', bar: '', bar_button: 'Get it' }), { headers: { 'Content-Type': 'application/json' } }))
        : real(url, opts)))(window.fetch);
    });
    await page.evaluate(() => checkUpdate());
    await page.waitForSelector('#updatebar:not(.hidden)');
    assert.equal(await page.textContent('#updatebar .msg'), 'A new version (9.9.9) is ready.Faster start.');
    assert.equal(await page.textContent('#updatego'), 'Get it');
    await page.click('#updatelater');
    assert.ok(await page.$eval('#updatebar', (b) => b.classList.contains('hidden')));
    await page.evaluate(() => checkUpdate());
    await sleep(200);
    assert.ok(await page.$eval('#updatebar', (b) => b.classList.contains('hidden')), 'the bar came back');
    await page.context().close();
  });

  test('page errors are reported once each, at most 8 per page load', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await page.evaluate(() => {
      for (let i = 0; i < 6; i++) setTimeout(() => { throw new Error('broken ' + i); });
      setTimeout(() => { throw new Error('broken 0'); });
      for (let i = 0; i < 6; i++) Promise.reject(new Error('refused ' + i));
      setTimeout(() => { throw new Error('x'.repeat(300)); });
    });
    const pageErrors = () => requestsTo(page, '/api/track').filter((r) => r.query.type === 'pageerr');
    await waitFor(() => pageErrors().length >= 8, 15000);
    // A ninth would follow the eighth closely.
    await sleep(800);
    const reports = pageErrors();
    assert.equal(reports.length, 8);
    const whys = reports.map((r) => r.query.why);
    assert.equal(new Set(whys).size, 8);
    assert.ok(reports.some((r) => r.query.step === 'js') && reports.some((r) => r.query.step === 'reject'));
    for (const why of whys) assert.ok(why.length <= 120);
    await page.context().close();
  });

  test('a periodic library answer redraws the list only when it changed and no field has focus', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    const mark = () => page.evaluate(() => { document.querySelector('#grid .cell').kdMark = 1; });
    const marked = () => page.evaluate(() => document.querySelector('#grid .cell').kdMark === 1);
    await mark();
    await page.evaluate(() => loadLibrary(false));
    assert.ok(await marked(), 'an unchanged answer redrew the list');
    // A changed answer while typing leaves the list alone...
    await page.focus('#search');
    await page.evaluate(() => { fav.add(S.list[0].id); return loadLibrary(false); });
    assert.ok(await marked(), 'the list was redrawn under a focused field');
    // ...and redraws it once the field has let go.
    await page.evaluate(() => document.activeElement.blur());
    await page.evaluate(() => loadLibrary(false));
    assert.ok(!(await marked()), 'a changed list was not redrawn');
    await page.context().close();
  });

  test('the Online view lists live games first with their card', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    assert.equal(await page.textContent('#b-online'), '1');
    await page.click('#nav [data-view="online"]');
    await page.waitForSelector('#online .ocard h2');
    const shelf = await page.$$eval('#online .shelf .name', (els) => els.map((e) => e.textContent));
    const list = (await (await fetch(launcher.url + 'api/online')).json()).games;
    assert.equal(shelf[0], list.find((o) => o.status === 'live').title);
    assert.equal(await page.textContent('#online .ocard h2'), shelf[0]);
    assert.equal(await page.textContent('#online .ostat'), 'ONLINE');
    assert.equal(await page.textContent('#online .steps b'), 'Play with Friends');
    assert.ok(await page.$('#online .voicebox [data-voice="join"]'), 'the voice box offers no joining');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.textContent('#online .ocard h2'), shelf[1]);
    assert.equal(await page.textContent('#online .ostat'), 'COMING SOON');
    assert.ok(await page.$('#online .ocard button[disabled]'));
    await page.context().close();
  });

  test('the filters and the grid or list choice show only in the library, where they act', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    const shown = () => page.$$eval('#top select:not(#choicesizer), #modebtn', (els) => els.filter((e) => e.getClientRects().length).map((e) => e.id));
    const all = ['f-region', 'f-language', 'f-genre', 'f-players', 'modebtn'];
    for (const [nav, expected] of [['[data-view="online"]', []], ['[data-view="friends"]', []], ['[data-view="settings"]', []], ['[data-lens="all"]', all]]) {
      await page.click('#nav ' + nav);
      assert.deepEqual(await shown(), expected, nav);
    }
    await page.context().close();
  });

  test('the Account view signs in and shows the e-mail', async () => {
    const page = await openPage(browser, launcher);
    // The view asks for the account as it opens; an answer that comes in
    // while the form is being filled must not empty it.
    await page.waitForFunction(() => S.account);
    let answer;
    const held = new Promise((resolve) => { answer = resolve; });
    await page.route('**/api/account/status', async (route) => {
      const real = await (await route.fetch()).json();
      await held;
      await route.fulfill({ json: { ...real, email: 'earlier@example.com', hasPassword: true } });
    });
    await page.click('#nav [data-view="account"]');
    await page.fill('#loginform [name=email]', 'Player@Example.com');
    await page.fill('#loginform [name=password]', 'secret-words');
    answer();
    await page.waitForFunction(() => S.account.email === 'earlier@example.com');
    assert.equal(await page.inputValue('#loginform [name=email]'), 'Player@Example.com');
    await page.unroute('**/api/account/status');
    await page.click('#loginform button');
    await waitShown(page, 'toast', undefined, { err: false });
    const login = launcher.fakes.requests.find((r) => r.path === '/v1/login');
    assert.ok(login, 'the account server was not asked');
    assert.deepEqual(JSON.parse(login.body), { email: 'Player@Example.com', password: 'secret-words' });
    assert.equal(await page.textContent('#pages .box h3'), 'player@example.com');
    await page.context().close();
  });

  test('the Controls view rebinds a key, and a selected game shows its key map', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Aurora Drift');
    await page.waitForSelector('#detail .keymap table.keys');
    assert.ok((await page.$$('#detail .keymap tr')).length > 5);
    assert.equal(requestsTo(page, '/api/controls')[0].query.id, ready.id);

    await page.click('#nav [data-view="controls"]');
    await page.click('.keycap[data-input="Square"]');
    await page.keyboard.press('p');
    await page.waitForSelector('.keycap[data-input="Square"]:text-is("P")');
    const set = requestsTo(page, '/api/controls/set').at(-1);
    assert.deepEqual(set.query, { input: 'Square', key: 'P' });
    // Back to the preset's key.
    await page.click('[data-clear="Square"]');
    await page.waitForSelector('.keycap[data-input="Square"]:text-is("J")');
    await page.context().close();
  });

  test('a game\'s KEYS list follows the preset and every rebinding', async () => {
    const page = await openPage(browser, launcher, { viewport: { width: 1280, height: 800 } });
    const keysShown = () => page.$$eval('#detail .keymap tr', (rows) => Object.fromEntries(rows.map((r) => [r.cells[1].textContent, r.cells[0].textContent])));
    const showsKeys = async (expected) => waitFor(async () => {
      const shown = await keysShown();
      return Object.entries(expected).every(([action, kbd]) => shown[action] === kbd);
    }, 15000);
    try {
      await page.waitForSelector('#grid .cell');
      await selectGame(page, 'Aurora Drift');
      assert.ok(await showsKeys({ Back: 'Backspace / L', 'Move up': 'W', Triangle: 'I' }), JSON.stringify(await keysShown()));

      // Changed in the Controls view, beside the game's page.
      await page.click('#nav [data-view="controls"]');
      await page.selectOption('#preset', 'arrows');
      assert.ok(await showsKeys({ Back: 'X', 'Move up': '↑', Triangle: 'S' }), JSON.stringify(await keysShown()));
      await page.selectOption('#preset', 'universal');
      await page.waitForSelector('.keycap[data-input="Circle"]:text-is("Backspace / L")');
      await page.click('.keycap[data-input="Circle"]');
      await page.keyboard.press('z');
      assert.ok(await showsKeys({ Back: 'Z', 'Move up': 'W' }), JSON.stringify(await keysShown()));

      // Changed from outside the page, as the in-game overlay does: shown
      // once the window is back.
      await fetch(launcher.url + 'api/controls/set?input=LUp&key=G', { method: 'POST' });
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      assert.ok(await showsKeys({ Back: 'Z', 'Move up': 'G' }), JSON.stringify(await keysShown()));
      await page.click('#nav [data-lens="all"]');
      await page.$eval('#detail .keymap', (box) => box.scrollIntoView());
      if (process.env.KD_PICTURES_DIR) await page.screenshot({ path: path.join(process.env.KD_PICTURES_DIR, 'launcher-game-rebound-keys.png') });
    } finally {
      await fetch(launcher.url + 'api/controls/set?reset=1', { method: 'POST' });
      await page.context().close();
    }
  });

  test('a description asked while the encyclopedia is out of reach is asked again once it answers', async () => {
    const page = await openPage(browser, launcher);
    try {
      await page.waitForSelector('#grid .cell');
      launcher.fakes.wikiDown = true;
      await selectGame(page, 'Megtanks Arena');
      await page.waitForSelector('#detail .desc:text-is("No description yet.")');
      launcher.fakes.wikiDown = false;
      launcher.fakes.wikiSummaries['Megtanks Arena'] = 'A game of tanks in an arena.';
      await selectGame(page, 'Comet Racer');
      await selectGame(page, 'Megtanks Arena');
      await page.waitForSelector('#detail .desc:text-is("A game of tanks in an arena.")');
    } finally {
      launcher.fakes.wikiDown = false;
      await page.context().close();
    }
  });

  test('Settings keep their toggles and clear the recent list on a second click', async () => {
    const page = await openPage(browser, launcher, { storage: { kd_recent: JSON.stringify({ [ready.id]: 5 }) } });
    await page.click('#nav [data-view="settings"]');
    await page.click('#t-kd_fullboot');
    assert.equal(await page.evaluate(() => localStorage.getItem('kd_fullboot')), '0');
    await page.click('#clearrecent');
    assert.equal(await page.evaluate(() => localStorage.getItem('kd_recent')), JSON.stringify({ [ready.id]: 5 }));
    await page.click('#clearrecent');
    assert.equal(await page.evaluate(() => localStorage.getItem('kd_recent')), '{}');
    // The picture quality is the launcher's.
    await page.waitForSelector('#picture');
    await page.selectOption('#picture', 'smoothest');
    await page.waitForSelector('#picnow:text-is("Now: Smoothest")');
    assert.equal((await (await fetch(launcher.url + 'api/picture')).json()).choice, 'smoothest');
    // So is the mouse camera speed.
    await page.waitForSelector('#mouse:not([disabled])');
    await page.$eval('#mouse', (el) => { el.value = '70'; el.dispatchEvent(new Event('change')); });
    await waitFor(async () => (await (await fetch(launcher.url + 'api/mousespeed')).json()).speed === 70, 15000);
    assert.equal((await (await fetch(launcher.url + 'api/mousespeed')).json()).speed, 70);
    await page.context().close();
  });

  test('the splash stays at least 1.5 s and goes soon after the first library answer; the boot video is fetched only then', async () => {
    // The splash's and the video's changes in the page's own clock, watched
    // from before its script runs: a loaded machine delays what the test
    // sees, never the page's record.
    const page = await openPage(browser, launcher, {
      waitSplash: false,
      initScript: () => {
        window.kdDocumentAt = performance.now();
        window.kdSeen = [];
        new MutationObserver((changes) => {
          for (const c of changes) {
            const what = c.target.id + ':' + (c.target.id === 'splash' ? c.target.className : c.target.getAttribute('src'));
            window.kdSeen.push({ what, at: performance.now() });
          }
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class', 'src'] });
      },
    });
    await page.waitForSelector('#bootvideo[src]', { state: 'attached', timeout: 15000 });
    const { documentAt, parsedAt, changes } = await page.evaluate(() => ({
      documentAt: window.kdDocumentAt,
      parsedAt: performance.getEntriesByType('navigation')[0].domInteractive,
      changes: window.kdSeen,
    }));
    const seen = changes.filter((s) => s.what.startsWith('splash:') || s.what.startsWith('bootvideo:'));
    // The page's script starts after the document did and before its parsing ended.
    const fadedAt = seen.find((s) => s.what === 'splash:fade')?.at;
    assert.ok(fadedAt, `the splash never went: ${JSON.stringify(seen)}`);
    assert.ok(fadedAt - documentAt >= 1500, `the splash went ${fadedAt - documentAt} ms after the page started`);
    assert.ok(fadedAt - parsedAt < 6000, `the splash stayed ${fadedAt - parsedAt} ms`);
    assert.deepEqual(seen.slice(0, 2).map((s) => s.what), ['splash:fade', 'bootvideo:boot.mp4']);
    await page.context().close();
  });

  test('the library shows the launcher\'s games with their states and lenses', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    const titles = await listedTitles(page);
    for (const name of ['Aurora Drift', 'Beacon Tactics', 'Comet Racer']) assert.ok(titles.includes(name), name);
    await page.click('#nav [data-lens="installed"]');
    const installed = await listedTitles(page);
    assert.ok(installed.includes('Aurora Drift') && !installed.includes('Beacon Tactics'), String(installed));
    await page.click('#nav [data-lens="fav"]');
    assert.deepEqual(await listedTitles(page), []);
    await page.click('#nav [data-lens="all"]');
    await selectGame(page, 'Comet Racer');
    await page.click('#detail [data-act="fav"]');
    await page.click('#nav [data-lens="fav"]');
    assert.deepEqual(await listedTitles(page), ['Comet Racer']);
    // A genre card narrows All games to that genre.
    await page.click('#nav [data-lens="genres"]');
    const genre = await page.textContent('#genres .gcard b');
    await page.click('#genres .gcard');
    assert.equal(await page.$eval('#f-genre', (s) => s.value), genre);
    assert.ok((await listedTitles(page)).length > 0);
    assert.ok((await page.$$eval('#grid .cell .sub', (els) => els.map((e) => e.textContent))).every((t) => t.includes(genre)));
    const screens = requestsTo(page, '/api/track').filter((r) => r.query.type === 'screen').map((r) => r.query.view);
    assert.ok(screens.includes('library:installed') && screens.includes('library:fav'), String(screens));
    await page.context().close();
  });
});

// The boot sequence with the launch and engine routes answered by a small
// stand-in in the browser: the stand-in says "up" from the third question on.
describe('boot sequence', { skip: skip || false }, () => {
  let launcher, browser;
  before(async () => {
    launcher = await Launcher.start({ games: catalogue, onDisk: [ready] });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });

  // Automatic voice off: its watch would ask the engine too.
  async function bootPage(engine, storage = {}) {
    const page = await openPage(browser, launcher, { storage: { kd_navsound: '0', kd_voiceauto: '0', ...storage } });
    let asked = 0, launched = false;
    page.engineAnswers = [];
    await page.route('**/api/play?*', (route) => {
      launched = true;
      route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' });
    });
    await page.route('**/api/engineup', (route) => {
      // Play's own question, whether a game runs already, comes before the boot.
      if (!launched) return route.fulfill({ status: 200, contentType: 'application/json', body: '{"up":false,"died":false,"online":false,"running":false}' });
      const answer = engine(++asked);
      page.engineAnswers.push({ at: Date.now(), answer });
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) });
    });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Aurora Drift');
    return page;
  }

  test('the video plays, the launch comes with 4 s left, and "up" reveals 600 ms later', async () => {
    const page = await bootPage((n) => ({ up: n >= 3, died: false, online: false }));
    // Where the video stood when the launch went out, read in the page: a
    // loaded machine delays what the test sees, never the video's own clock.
    await page.evaluate(() => {
      const video = document.querySelector('#bootvideo');
      const send = window.fetch;
      window.kdLaunchedAt = null;
      window.kdEngineAskedAt = null;
      window.fetch = (url, ...rest) => {
        if (String(url).includes('/api/play') && window.kdLaunchedAt === null) window.kdLaunchedAt = video.currentTime;
        if (String(url).includes('/api/engineup') && window.kdEngineAskedAt === null && window.kdLaunchedAt !== null) {
          window.kdEngineAskedAt = video.ended ? video.duration : video.currentTime;
        }
        return send(url, ...rest);
      };
    });
    await page.click('#detail [data-act="play"]');
    const on = await waitFor(() => requestsTo(page, '/api/bootfs').find((r) => r.query.on === '1'), 15000);
    assert.ok(on, 'no cover asked for');
    assert.ok(!(await page.$eval('#boot', (b) => b.classList.contains('hidden'))));
    await assertVideoAdvances(page);

    const play = await waitFor(() => requestsTo(page, '/api/play')[0], 60000);
    assert.ok(play, 'no launch');
    const duration = await page.$eval('#bootvideo', (v) => v.duration);
    const launchedAt = await page.evaluate(() => window.kdLaunchedAt);
    assert.ok(launchedAt >= duration - 4 && launchedAt < duration, `launched at ${launchedAt}s of a ${duration}s video`);

    const off = await waitFor(() => requestsTo(page, '/api/bootfs').find((r) => r.query.on === '0'), 60000);
    assert.ok(off, 'the cover was never dropped');
    const up = page.engineAnswers.find((a) => a.answer.up);
    assert.ok(up, 'the engine was never asked');
    const askedAt = await page.evaluate(() => window.kdEngineAskedAt);
    assert.ok(askedAt >= duration - 0.5, `the engine was asked at ${askedAt}s of a ${duration}s video`);
    assert.equal(page.engineAnswers.length, 3);
    const gaps = page.engineAnswers.slice(1).map((a, i) => a.at - page.engineAnswers[i].at);
    for (const gap of gaps) assert.ok(gap >= 250, `polls ${gap} ms apart`);
    assert.ok(off.at - up.at >= 550, `revealed ${off.at - up.at} ms after "up"`);
    assert.ok(await page.$eval('#boot', (b) => b.classList.contains('hidden')));
    assert.equal(requestsTo(page, '/api/play').length, 1);
    await page.context().close();
  });

  test('"died" reveals at once with its reason', async () => {
    const page = await bootPage(() => ({ up: false, died: true, online: false, why: 'The game engine is missing from this installation.' }));
    await page.click('#detail [data-act="play"]');
    // Through the whole boot video, which a loaded machine can stall.
    const off = await waitFor(() => requestsTo(page, '/api/bootfs').find((r) => r.query.on === '0'), 60000);
    assert.ok(off);
    // At once, not after the 600 ms an "up" waits or the 12 s limit.
    assert.ok(off.at - page.engineAnswers[0].at < 2000, `revealed ${off.at - page.engineAnswers[0].at} ms after "died"`);
    await waitShown(page, 'toast', 'The game engine is missing from this installation.', { err: true });
    await page.context().close();
  });

  // However the boot screen went, or with none, a game that died at boot says so.
  for (const { how, storage, start } of [
    { how: 'Escape during the boot screen', storage: {}, start: async (page) => {
      await waitFor(() => requestsTo(page, '/api/bootfs').length === 1, 15000);
      await page.keyboard.press('Escape');
    } },
    { how: 'no boot screen', storage: { kd_fullboot: '0' }, start: async () => {} },
  ]) {
    test(`"died" is said after ${how}`, async () => {
      const page = await bootPage(() => ({ up: false, died: true, online: false, why: 'The game engine is missing from this installation.' }), storage);
      await page.click('#detail [data-act="play"]');
      await start(page);
      await waitShown(page, 'toast', 'The game engine is missing from this installation.', { err: true });
      await page.context().close();
    });
  }

  test('Escape reveals at once and still launches', async () => {
    const page = await bootPage(() => ({ up: false, died: false, online: false }));
    await page.click('#detail [data-act="play"]');
    await waitFor(() => requestsTo(page, '/api/bootfs').length === 1, 15000);
    await page.keyboard.press('Escape');
    assert.ok(await waitFor(() => requestsTo(page, '/api/bootfs').find((r) => r.query.on === '0'), 2000));
    assert.ok(await waitFor(() => requestsTo(page, '/api/play').length === 1, 2000));
    assert.ok(await page.$eval('#boot', (b) => b.classList.contains('hidden')));
    // The Escape was the boot screen's: the selection stays.
    assert.equal(await page.textContent('#detail h2'), 'Aurora Drift');
    await page.context().close();
  });

  test('a refused launch shows the launcher\'s words', async () => {
    const cases = [
      { body: 'not downloaded', status: 404, shown: 'This game isn\'t downloaded yet.' },
      { body: 'launch failed: permission denied', status: 500, shown: 'This computer blocked the game engine from starting. Open your system settings, then Privacy & Security, and allow it.' },
      { body: 'Not enough space on this drive', status: 500, shown: 'Not enough space on this drive' },
      { body: '{"ok":false,"error":"already running"}', status: 409, json: true, shown: 'Couldn\'t start this game: already running' },
    ];
    for (const c of cases) {
      const page = await openPage(browser, launcher, { storage: { kd_fullboot: '0' } });
      await page.route('**/api/play?*', (route) => route.fulfill({ status: c.status, contentType: c.json ? 'application/json' : 'text/plain', body: c.body }));
      await page.waitForSelector('#grid .cell');
      await selectGame(page, 'Aurora Drift');
      await page.click('#detail [data-act="play"]');
      await waitShown(page, 'toast', c.shown, { err: true });
      await page.context().close();
    }
  });
});
