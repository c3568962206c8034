// The page as a new user first meets it, in headless Chromium against the
// real launcher and the fake services: the list of a first start (a game
// selected in the built-in one kept when the server's arrives), and the key
// help of a game's page, the Controls view and the demo.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Launcher, browserMissing, launchBrowser, openPage, pauseClock, selectGame, test, waitFor } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = browserMissing();
if (skip) console.log(`# page tests skipped: ${skip}`);

const MB = 1 << 20;
const ready = row('Aurora Drift (USA)', 100 * MB);
const demo = { id: 'Vromp Wistlebun - The Brask of Quenix (E3 Demo).iso', size: 5 * MB };
const catalogue = [ready, row('Beacon Tactics (USA)', 300 * MB)];

const picturesDir = process.env.KD_PICTURES_DIR || '';
if (picturesDir) fs.mkdirSync(picturesDir, { recursive: true });

// The KEYS list of the selected game, action to keys, and its note.
const keysList = (page) => page.$eval('#detail .keymap', (box) => ({
  keys: Object.fromEntries([...box.querySelectorAll('tr')].map((r) => [r.cells[1].textContent, r.cells[0].textContent])),
  note: box.querySelector('.note')?.textContent || '',
}));

const setControls = (launcher, query) => fetch(launcher.url + 'api/controls/set?' + new URLSearchParams(query), { method: 'POST' });
const windowBack = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));

describe('first use', { skip: skip || false }, () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  test('on a first start the catalogue server\'s list replaces the built-in one as soon as the launcher has it', async () => {
    const launcher = await Launcher.start({ games: catalogue, holdCatalogue: true });
    try {
      const page = await openPage(browser, launcher, { clock: true });
      await page.waitForSelector('#grid .cell');
      const listsOurs = () => page.evaluate((id) => S.byId.has(id), ready.id);
      assert.equal(await listsOurs(), false, 'the server\'s list came before it was sent');
      // The page's own clock stands still but for the steps below, so its
      // 30-second reload cannot be what brings the list.
      await pauseClock(page);
      launcher.fakes.releaseCatalogue();
      const launcherHasIt = await waitFor(async () => {
        const games = (await (await fetch(launcher.url + 'api/library')).json()).games || [];
        return games.some((g) => g.id === ready.id);
      });
      assert.ok(launcherHasIt, 'the launcher never fetched the catalogue');
      for (let second = 0; second < 20 && !(await listsOurs()); second++) {
        await page.clock.runFor(1000);
        // A request the step sent is answered in real time.
        await waitFor(listsOurs, 1000);
      }
      assert.ok(await waitFor(listsOurs), 'the page kept the built-in list for 20 s of its clock');
      await page.waitForSelector(`#grid .cell:has(.name:text-is("Aurora Drift"))`);
      await page.context().close();
    } finally {
      await launcher.stop();
    }
  });

  test('a game selected in the built-in list keeps its selection and its focused button when the server lists it under another id', async () => {
    // A game of the built-in list, stored as a compressed image on the server.
    const moved = row('Cinderbolt Arena (USA)', 300 * MB, { id: 'Cinderbolt Arena (USA).chd' });
    const launcher = await Launcher.start({ games: [...catalogue, moved], holdCatalogue: true });
    try {
      const page = await openPage(browser, launcher, { clock: true });
      await page.waitForSelector('#grid .cell');
      await selectGame(page, 'Cinderbolt Arena');
      const builtIn = await page.evaluate(() => S.selected);
      assert.notEqual(builtIn, moved.id);
      await page.focus('#detail [data-act="download"]');
      await pauseClock(page);
      launcher.fakes.releaseCatalogue();
      const listsOurs = () => page.evaluate((id) => S.byId.has(id), moved.id);
      for (let second = 0; second < 40 && !(await listsOurs()); second++) {
        await page.clock.runFor(1000);
        await waitFor(listsOurs, 1000);
      }
      assert.ok(await listsOurs(), 'the page kept the built-in list for 40 s of its clock');
      assert.equal(await page.evaluate(() => S.selected), moved.id);
      assert.equal(await page.textContent('#detail h2'), 'Cinderbolt Arena');
      assert.equal(await page.$eval('#grid .cell.sel .name', (n) => n.textContent), 'Cinderbolt Arena');
      assert.ok(await page.evaluate(() => document.activeElement.matches('#detail [data-act="download"]')),
        `the focus is on ${await page.evaluate(() => document.activeElement.outerHTML.slice(0, 80))}`);
      // The button asks for the server's game.
      await page.keyboard.press('Enter');
      const asked = () => page.kdRequests.find((r) => r.path === '/api/download');
      assert.ok(await waitFor(asked, 15000), 'Enter on Download asked for no download');
      assert.equal(asked().query.id, moved.id);
      await page.context().close();
    } finally {
      await launcher.stop();
    }
  });

  describe('key help', () => {
    let launcher;
    before(async () => { launcher = await Launcher.start({ games: catalogue, onDisk: [ready, demo] }); });
    after(async () => { await launcher?.stop(); });

    test('the Universal preset\'s Cross keys read the same in the KEYS list and the Controls view; Escape ends the demo', async () => {
      const page = await openPage(browser, launcher, { viewport: { width: 1280, height: 800 } });
      try {
        await page.waitForSelector('#grid .cell');
        await selectGame(page, 'Aurora Drift');
        await page.waitForSelector('#detail .keymap tr');
        const game = await keysList(page);
        assert.match(game.note, /Esc opens the system menu/);

        await selectGame(page, 'Vromp Wistlebun - The Brask of Quenix');
        await page.waitForSelector('#detail .keymap tr');
        const { keys, note } = await keysList(page);
        assert.equal(keys['Jump / confirm / glider: fire'], 'Enter / Space / K / X');
        assert.match(note, /Esc ends the demo at once/);
        assert.doesNotMatch(note, /menu/);

        await page.click('#nav [data-view="controls"]');
        await page.waitForSelector('.keycap[data-input="Cross"]');
        assert.equal(await page.textContent('.keycap[data-input="Cross"]'), keys['Jump / confirm / glider: fire']);
        if (picturesDir) {
          await page.$eval('#detail .keymap', (box) => box.scrollIntoView());
          await page.screenshot({ path: path.join(picturesDir, 'launcher-demo-keys.png') });
        }
      } finally {
        await page.context().close();
      }
    });

    test('the Controls view follows a preset and a key changed outside it, as the KEYS list does', async () => {
      const page = await openPage(browser, launcher, { viewport: { width: 1280, height: 800 } });
      try {
        await page.waitForSelector('#grid .cell');
        await selectGame(page, 'Aurora Drift');
        await page.click('#nav [data-view="controls"]');
        await page.waitForSelector('.keycap[data-input="Circle"]:text-is("Backspace / L")');

        // As the in-game overlay's layout button does, while the window is away.
        await setControls(launcher, { preset: 'arrows' });
        await windowBack(page);
        await page.waitForSelector('.keycap[data-input="Circle"]:text-is("X")');
        assert.equal(await page.$eval('#preset', (s) => s.value), 'arrows');
        assert.ok(await waitFor(async () => (await keysList(page)).keys.Back === 'X', 15000));

        await setControls(launcher, { input: 'Square', key: 'G' });
        await windowBack(page);
        await page.waitForSelector('.keycap[data-input="Square"]:text-is("G")');

        // Nothing changed: the view stays as it is, its focus too.
        await page.focus('#preset');
        const asked = page.waitForResponse((r) => r.url().includes('/api/controls/config'));
        await windowBack(page);
        await asked;
        await page.waitForTimeout(300);
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'preset');
      } finally {
        await setControls(launcher, { reset: 1 });
        await setControls(launcher, { preset: 'universal' });
        await page.context().close();
      }
    });
  });
});
