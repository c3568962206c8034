// The page by keyboard alone in headless Chromium against the real launcher
// and the fake services: the focus kept when the game's buttons and the
// Controls view are drawn again, after Clear in Settings and a genre card,
// the preset list walked by arrows, Escape and Backspace in every view, and
// ↓ or Enter from the search box into its results.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Launcher, browserMissing, launchBrowser, openPage, requestsTo, selectGame, test, waitFor } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = browserMissing();
if (skip) console.log(`# keys page tests skipped: ${skip}`);

const MB = 1 << 20;
const ready = row('Aurora Drift (USA)', 100 * MB);
// Slow enough to be cancelled by keys while it runs.
const slow = row('Ember Relay (USA)', 8 * MB);
const glimmer = row('Glimmer Foundry (USA)', 40 * MB);
// The last two with a genre, for the Genres view.
const others = ['Beacon Tactics', 'Comet Racer', 'Dune Courier', 'Harbor Lights', 'Cinderbolt Arena', 'Copperline Circuit'].map((t) => row(`${t} (USA)`, 20 * MB));
const catalogue = [ready, slow, glimmer, ...others];
const quiet = { kd_navsound: '0', kd_fullboot: '0' };

// The focused element's text, or "outside: …" when it is not in the box.
const focusIn = (page, box) => page.evaluate((box) => {
  const a = document.activeElement;
  if (!a || !a.closest(box)) return 'outside: ' + (a ? a.tagName + (a.id ? '#' + a.id : '') : 'none');
  return a.textContent;
}, box);

// Waits until the focus is in the box on a control whose text is `text`
// (or matches it); fails naming where the focus was.
async function focusComesTo(page, box, text, what) {
  const fits = (s) => (text instanceof RegExp ? text.test(s) : s === text);
  const at = await waitFor(async () => { const s = await focusIn(page, box); return fits(s) ? s : ''; }, 30000, 50);
  assert.ok(at, `${what}: the focus is on ${await focusIn(page, box)}, not ${text}`);
}

const hasFocus = (page, selector) => page.evaluate((s) => !!document.activeElement && document.activeElement.matches(s), selector);

describe('keys', { skip: skip || false }, () => {
  let launcher, browser;
  before(async () => {
    launcher = await Launcher.start({ games: catalogue, onDisk: [ready] });
    launcher.fakes.files[slow.id] = { size: slow.size, chunk: 64 << 10, delayMs: 300 };
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });

  test('the 30-second library reload keeps the focus on the game\'s action it was on, also behind the Delete question', async () => {
    const page = await openPage(browser, launcher, { clock: true, storage: quiet });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Aurora Drift');
    for (const [act, text] of [['delete', 'Delete'], ['play', 'PLAY']]) {
      const button = `#detail [data-act="${act}"]`;
      await page.focus(button);
      await page.$eval(button, (b) => { b.kdOld = true; });
      const asked = requestsTo(page, '/api/library').length;
      await page.clock.runFor(30000);
      const redrawn = await waitFor(() => requestsTo(page, '/api/library').length > asked
        && page.$eval(button, (b) => !b.kdOld).catch(() => false), 30000, 50);
      assert.ok(redrawn, 'the reload did not draw the buttons again');
      await focusComesTo(page, '#detail', text, `${act} through the reload`);
    }
    // Also while the Delete question is open: Escape gives the focus back to Delete.
    await page.focus('#detail [data-act="delete"]');
    await page.keyboard.press('Enter');
    await focusComesTo(page, '#dialog', 'Cancel', 'the Delete question');
    await page.$eval('#detail [data-act="delete"]', (b) => { b.kdOld = true; });
    await page.clock.runFor(30000);
    assert.ok(await waitFor(() => page.$eval('#detail [data-act="delete"]', (b) => !b.kdOld), 30000, 50), 'the reload did not draw the buttons again');
    await page.keyboard.press('Escape');
    await focusComesTo(page, '#detail', 'Delete', 'the Delete question closed after the reload');
    await page.context().close();
  });

  test('Download, Cancel, Resume and Delete by keys: the focus goes to the button that takes the pressed one\'s place', async () => {
    const page = await openPage(browser, launcher, { storage: quiet });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Ember Relay');
    // Enter on the selected game, with no button focused, starts it.
    assert.match(await focusIn(page, '#detail'), /^outside: BODY/);
    // Cancelled once some bytes are kept, which Resume then offers.
    const hasBytes = () => page.waitForSelector('#detail .progress .pct:text-matches("^[1-9]")', { timeout: 30000 });
    await page.keyboard.press('Enter');
    await focusComesTo(page, '#detail', 'Cancel Download', 'Enter on the game');
    await hasBytes();
    await page.keyboard.press('Enter');
    await focusComesTo(page, '#detail', /^Resume · \d+ of 8 MB$/, 'Cancel Download');
    await page.keyboard.press('Enter');
    await focusComesTo(page, '#detail', 'Cancel Download', 'Resume');
    await hasBytes();
    await page.keyboard.press('Enter');
    await focusComesTo(page, '#detail', /^Resume · /, 'Cancel Download again');
    await page.keyboard.press('Tab');
    await focusComesTo(page, '#detail', 'Delete', 'Tab from Resume');
    await page.keyboard.press('Enter');
    await focusComesTo(page, '#dialog', 'Cancel', 'the Delete question');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await focusComesTo(page, '#detail', 'Download · 8 MB', 'Delete confirmed');
    assert.equal(requestsTo(page, '/api/delete').length, 1);
    await page.context().close();
  });

  test('in the Controls view the focus stays on a key after its rebinding, its reset and an Escape, and on the preset list after a choice', async () => {
    const page = await openPage(browser, launcher, { storage: quiet });
    const controlsSet = () => requestsTo(page, '/api/controls/set');
    try {
      await page.waitForSelector('#grid .cell');
      await page.click('#nav [data-view="controls"]');
      const square = '.keycap[data-input="Square"]';
      await page.focus(square);
      await page.keyboard.press('Enter');
      await page.waitForSelector(`${square}.listen`);
      await page.keyboard.press('p');
      await page.waitForSelector(`${square}:text-is("P")`);
      assert.ok(await waitFor(() => hasFocus(page, square), 15000), 'the rebound key lost the focus');

      // ↺, the key's way back to the preset, goes with it: the key keeps the focus.
      await page.keyboard.press('Tab');
      assert.ok(await hasFocus(page, '[data-clear="Square"]'));
      await page.keyboard.press('Enter');
      await page.waitForSelector(`${square}:text-is("J")`);
      assert.ok(await waitFor(() => hasFocus(page, square), 15000), 'the reset key lost the focus');

      // Escape while a key is awaited keeps the old key, the view and the focus.
      await page.keyboard.press('Enter');
      await page.waitForSelector(`${square}.listen`);
      await page.keyboard.press('Escape');
      await page.waitForSelector(`${square}:text-is("J")`);
      assert.ok(await waitFor(() => hasFocus(page, square), 15000), 'Escape lost the focus');
      assert.equal(await page.evaluate(() => S.view), 'controls');

      // The arrows walk the preset list, each preset shown with its note;
      // only Enter applies one (during a game each change reloads its keys).
      await page.focus('#preset');
      const before = controlsSet().length;
      for (const [key, preset] of [['ArrowDown', 'arrows'], ['ArrowUp', 'universal'], ['ArrowDown', 'arrows']]) {
        await page.keyboard.press(key);
        assert.equal(await page.$eval('#preset', (s) => s.value), preset, `after ${key}`);
      }
      assert.match(await page.textContent('#presetnote'), /Press Enter to use it\.$/);
      await page.keyboard.press('Enter');
      assert.ok(await waitFor(() => controlsSet().length > before, 15000), 'Enter on the preset list chose nothing');
      assert.deepEqual(controlsSet().slice(before).map((r) => r.query), [{ preset: 'arrows' }], 'walking the list applied presets');
      const applied = async () => (await (await fetch(launcher.url + 'api/controls/config')).json()).preset === 'arrows';
      assert.ok(await waitFor(applied, 15000), 'the launcher did not apply the preset chosen');
      assert.ok(await waitFor(async () => (await page.$eval('#preset', (s) => s.value)) === 'arrows' && hasFocus(page, '#preset'), 15000),
        `after Enter the preset list shows ${await page.$eval('#preset', (s) => s.value)}, focused: ${await hasFocus(page, '#preset')}`);
      assert.doesNotMatch(await page.textContent('#presetnote'), /Press Enter/);
      // A preset walked to and left unapplied is not shown as the one in force.
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Tab');
      assert.equal(await page.$eval('#preset', (s) => s.value), 'arrows');
      assert.equal(controlsSet().length, before + 1);
    } finally {
      await fetch(launcher.url + 'api/controls/set?preset=universal', { method: 'POST' });
      await fetch(launcher.url + 'api/controls/set?reset=1', { method: 'POST' });
      await page.context().close();
    }
  });

  test('Escape and Backspace go back to All games from every view; a text field keeps Backspace, an open form takes Escape', async () => {
    const page = await openPage(browser, launcher, { storage: quiet });
    await page.waitForSelector('#grid .cell');
    const nav = { controls: '[data-view="controls"]', settings: '[data-view="settings"]', account: '[data-view="account"]', friends: '[data-view="friends"]', online: '[data-view="online"]', genres: '[data-lens="genres"]', installed: '[data-lens="installed"]' };
    const where = () => page.evaluate(() => (S.view === 'library' ? S.lens : S.view));
    const cases = [
      { view: 'controls', key: 'Escape' },
      { view: 'controls', key: 'Backspace', blur: true },
      { view: 'settings', key: 'Escape', focus: '#t-kd_navsound' },
      { view: 'settings', key: 'Backspace' },
      { view: 'account', key: 'Escape', focus: '#loginform [name="email"]' },
      { view: 'account', key: 'Backspace', blur: true },
      { view: 'friends', key: 'Escape', blur: true },
      { view: 'friends', key: 'Backspace' },
      { view: 'online', key: 'Escape' },
      { view: 'genres', key: 'Escape' },
      { view: 'genres', key: 'Backspace', blur: true },
      { view: 'installed', key: 'Backspace' },
      // Backspace in a text field deletes a letter.
      { view: 'account', key: 'Backspace', focus: '#loginform [name="email"]', typed: 'ab', stays: true, value: 'a' },
      // An open form closes first.
      { view: 'settings', key: 'Escape', form: true, stays: true },
    ];
    for (const c of cases) {
      const what = `${c.key} in ${c.view}${c.focus ? ' from ' + c.focus : ''}${c.form ? ' with the form open' : ''}`;
      await page.click('#nav ' + nav[c.view]);
      assert.ok(await waitFor(async () => (await where()) === c.view, 15000), what);
      if (c.focus) {
        await page.waitForSelector(c.focus);
        await page.focus(c.focus);
        if (c.typed) await page.keyboard.type(c.typed);
      }
      if (c.blur) await page.evaluate(() => document.activeElement.blur());
      if (c.form) {
        await page.click('#supportbtn');
        await page.waitForSelector('#supportform');
      }
      await page.keyboard.press(c.key);
      if (c.stays) {
        // The key is handled at once: a view change would show by now.
        await page.evaluate(() => new Promise(requestAnimationFrame));
        assert.equal(await where(), c.view, what);
        if (c.value !== undefined) assert.equal(await page.$eval(c.focus, (f) => f.value), c.value, what);
        if (c.form) assert.equal(await page.$('#supportform'), null, what);
        await page.click('#nav [data-lens="all"]');
      } else {
        assert.ok(await waitFor(async () => (await where()) === 'all', 15000), `${what}: still in ${await where()}`);
      }
    }
    await page.context().close();
  });

  test('↓ or Enter in the search box selects the first result and moves into the list', async () => {
    const page = await openPage(browser, launcher, { storage: quiet });
    await page.waitForSelector('#grid .cell');
    for (const key of ['Enter', 'ArrowDown']) {
      await selectGame(page, 'Aurora Drift');
      await page.focus('#search');
      // At once after the typing, before the search would run by itself.
      await page.keyboard.type('glimmer');
      await page.keyboard.press(key);
      assert.ok(await waitFor(async () => (await page.textContent('#detail h2').catch(() => '')) === 'Glimmer Foundry', 15000),
        `${key}: the card shows ${await page.textContent('#detail h2')}`);
      assert.deepEqual(await page.$$eval('#grid .cell .name', (c) => c.map((n) => n.textContent)), ['Glimmer Foundry'], key);
      assert.ok(!(await hasFocus(page, '#search')), `${key}: the focus stayed in the search box`);
      if (key === 'Enter') {
        // Escape from the box empties the search for the next key.
        await page.focus('#search');
        await page.keyboard.press('Escape');
        await page.waitForSelector('#grid .cell:has(.name:text-is("Aurora Drift"))');
      }
    }
    // The keys now act on the result.
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    assert.ok(await waitFor(() => requestsTo(page, '/api/download').length === 1, 15000), 'Enter did not download the result');
    assert.equal(requestsTo(page, '/api/download')[0].query.id, glimmer.id);

    // With no result, ↓ and Enter leave the focus and the selection as they are.
    await page.focus('#search');
    await page.fill('#search', '!!!');
    for (const key of ['ArrowDown', 'Enter']) {
      await page.keyboard.press(key);
      await page.evaluate(() => new Promise(requestAnimationFrame));
      assert.ok(await hasFocus(page, '#search'), key);
      assert.equal(await page.evaluate(() => S.selected), glimmer.id, key);
    }
    await page.context().close();
  });

  test('the focus stays in place after Clear in Settings and moves to the games after a genre card', async () => {
    const page = await openPage(browser, launcher, { storage: { ...quiet, kd_recent: JSON.stringify({ [ready.id]: Date.now() }) } });
    await page.waitForSelector('#grid .cell');
    await page.click('#nav [data-view="settings"]');
    await page.focus('#clearrecent');
    // The second press confirms within 3 s of the first.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#recentcount:text-is("0")');
    assert.equal(await page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('kd_recent'))).length), 0);
    assert.equal(await focusIn(page, '#pages'), 'Clear', 'after Clear');

    // A genre card chosen by keys: the keys go on to its games, and Tab from
    // there to the game's card, not back to the sidebar.
    await page.click('#nav [data-lens="genres"]');
    await page.focus('#genres .gcard');
    const genre = await page.textContent('#genres .gcard b');
    await page.keyboard.press('Enter');
    assert.ok(await waitFor(() => page.evaluate(() => S.lens === 'all' && S.list.length > 0), 15000), 'the genre\'s games did not show');
    assert.equal(await page.$eval('#f-genre', (s) => s.value), genre);
    await page.keyboard.press('ArrowRight');
    assert.ok(await waitFor(() => page.evaluate(() => S.selected === S.list[0].id), 15000), 'the arrow selected no game');
    await page.keyboard.press('Tab');
    assert.doesNotMatch(await focusIn(page, '#detail'), /^outside/, 'Tab after the genre card');
    await page.context().close();
  });
});
