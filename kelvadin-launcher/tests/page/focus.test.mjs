// The page used by keyboard alone in headless Chromium against the real
// launcher and the fake services: where the focus goes after ☆ and inside
// the Delete question and the Help & ideas form, Space in the grid, and a
// long word in the game's card at the window's smallest width.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Launcher, browserMissing, keepPicture, launchBrowser, openPage, requestsTo, selectGame, sleep, test, waitFor } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = browserMissing();
if (skip) console.log(`# focus page tests skipped: ${skip}`);

const MB = 1 << 20;
const ready = row('Aurora Drift (USA)', 100 * MB);
const remote = row('Beacon Tactics (USA)', 300 * MB);
// Its description holds a web address.
const wordy = row('Cinder Almanac (USA)', 200 * MB);
// Enough games that the list scrolls well past one screen.
const fillers = Array.from({ length: 120 }, (_, i) => row(`Zephyr Lane ${String(i + 1).padStart(3, '0')} (USA)`, 10 * MB));
const catalogue = [ready, remote, wordy, ...fillers];
const quiet = { kd_navsound: '0', kd_fullboot: '0' };

// Where the focus is: "outside" when not in the box given, else the
// focused control's text or name.
const focusIn = (page, box) => page.evaluate((box) => {
  const a = document.activeElement;
  if (!a || !a.closest(box)) return 'outside: ' + (a ? a.tagName + (a.id ? '#' + a.id : '') + ' ' + a.textContent.slice(0, 20) : 'none');
  return a.name || a.textContent;
}, box);

// The places Tab (or Shift+Tab) takes the focus to, pressed `times` times.
async function walk(page, box, key, times) {
  const seen = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    seen.push(await focusIn(page, box));
  }
  return seen;
}

describe('focus and layout', { skip: skip || false }, () => {
  let launcher, browser;
  before(async () => {
    launcher = await Launcher.start({ games: catalogue, onDisk: [ready] });
    launcher.fakes.wikiSummaries['Cinder Almanac'] = 'Its makers kept a page at https://cinderalmanac.invalid/' + 'FieldManual'.repeat(12) + '.html for years.';
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });

  test('☆ keeps the focus, so the next Enter presses it again and starts no download', async () => {
    const page = await openPage(browser, launcher, { storage: quiet });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Beacon Tactics');
    await page.focus('#detail .star');
    await page.keyboard.press('Space');
    assert.ok(await waitFor(() => page.evaluate(() => fav.has(S.selected)), 15000), 'Space on ☆ did not make a favourite');
    assert.equal(await focusIn(page, '#detail'), '★');
    assert.match(await page.textContent('#detail .tags'), /Favorite/);
    await page.keyboard.press('Enter');
    assert.ok(await waitFor(() => page.evaluate(() => !fav.has(S.selected)), 15000), 'Enter on ☆ did not take the favourite back');
    assert.equal(await focusIn(page, '#detail'), '☆');
    assert.doesNotMatch(await page.textContent('#detail .tagbox'), /Favorite/);
    // The game's own Enter would have asked for its download at once.
    await sleep(500);
    assert.equal(requestsTo(page, '/api/download').length, 0);
    await page.context().close();
  });

  test('the Delete question opens on Cancel, keeps Tab inside and closes on Escape', async () => {
    const page = await openPage(browser, launcher, { storage: quiet, viewport: { width: 1280, height: 800 } });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Aurora Drift');
    const ask = async () => {
      await page.focus('#detail [data-act="delete"]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#dialog:not(.hidden)');
    };
    const closed = () => page.evaluate(() => document.querySelector('#dialog').classList.contains('hidden'));

    await ask();
    assert.equal(await focusIn(page, '#dialog'), 'Cancel');
    await keepPicture(page, 'launcher-delete-question.png');
    assert.deepEqual(await walk(page, '#dialog', 'Tab', 4), ['Delete', 'Cancel', 'Delete', 'Cancel']);
    assert.deepEqual(await walk(page, '#dialog', 'Shift+Tab', 2), ['Delete', 'Cancel']);
    // Enter on the answer it opened with keeps the game.
    await page.keyboard.press('Enter');
    assert.ok(await closed());
    assert.equal(await focusIn(page, '#detail'), 'Delete');

    await ask();
    await page.keyboard.press('Escape');
    assert.ok(await closed());
    assert.equal(await focusIn(page, '#detail'), 'Delete');
    // Nothing behind the question acted on those keys.
    assert.deepEqual(await page.evaluate(() => [S.view, S.lens, S.selected]), ['library', 'all', ready.id]);
    assert.equal(requestsTo(page, '/api/delete').length, 0);
    await page.context().close();
  });

  test('Space in the grid leaves the list where it is', async () => {
    const page = await openPage(browser, launcher, { storage: quiet });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Aurora Drift');
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
    await sleep(300);
    assert.equal(await page.$eval('#scroller', (s) => s.scrollTop), 0);
    const shown = await page.evaluate(() => {
      const cell = document.querySelector('#grid .cell.sel').getBoundingClientRect();
      const view = document.querySelector('#scroller').getBoundingClientRect();
      return cell.top >= view.top && cell.bottom <= view.bottom;
    });
    assert.ok(shown, 'the selected game went off screen');
    await page.context().close();
  });

  test('a long unbroken word in a description breaks inside the card at 900 wide', async () => {
    const page = await openPage(browser, launcher, { storage: quiet, viewport: { width: 900, height: 620 } });
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Cinder Almanac');
    await page.waitForSelector('#detail .desc:has-text("FieldManual")');
    const pane = await page.$eval('#detail', (d) => ({ scroll: d.scrollWidth, client: d.clientWidth }));
    assert.ok(pane.scroll <= pane.client, `the card is ${pane.scroll} px wide in a pane of ${pane.client}`);
    await page.context().close();
  });
});

describe('Help & ideas', { skip: skip || false }, () => {
  test('says what a send needs before anything is written, keeps Tab inside and closes on Escape', async () => {
    const launcher = await Launcher.start({ games: [ready] });
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, launcher, { storage: quiet, viewport: { width: 1280, height: 800 } });
      await page.waitForSelector('#grid .cell');
      assert.ok(await waitFor(() => page.evaluate(() => hub.state && hub.state.registered === false), 15000));
      const open = async () => {
        await page.focus('#supportbtn');
        await page.keyboard.press('Enter');
        await page.waitForSelector('#supportform');
      };

      // Not registered: the form says so and leads to the Friends page.
      await open();
      assert.match(await page.textContent('#supportneeds'), /needs a user name, which you pick once on the Friends page/);
      assert.match(await page.textContent('#supportneeds'), /support@orvane\.invalid/);
      assert.ok(await page.$eval('#supportform [name="message"]', (t) => t.disabled));
      assert.equal(await focusIn(page, '#supportform'), 'Pick a name in Friends');
      await keepPicture(page, 'launcher-help-unregistered.png');
      assert.deepEqual(await walk(page, '#supportform', 'Tab', 3), ['Close', 'Pick a name in Friends', 'Close']);
      await page.keyboard.press('Escape');
      assert.equal(await page.$('#supportform'), null);
      assert.equal(await focusIn(page, '#side'), 'Help & ideas');
      assert.equal(launcher.fakes.hubCalls('/support').length, 0);

      await open();
      await page.keyboard.press('Enter');
      assert.equal(await page.$('#supportform'), null);
      assert.equal(await page.evaluate(() => S.view), 'friends');
      assert.equal(await focusIn(page, '#registerform'), 'username');
      await page.keyboard.type('bo');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#copycode');

      // Registered: the whole form, the focus on the message.
      await open();
      assert.equal(await page.$('#supportneeds'), null);
      assert.equal(await focusIn(page, '#supportform'), 'message');
      await page.keyboard.type('The pad stops working after a while.');
      await keepPicture(page, 'launcher-help-form.png');
      assert.deepEqual(await walk(page, '#supportform', 'Tab', 6), ['Close', 'Send', 'kind', 'email', 'message', 'Close']);
      assert.deepEqual(await walk(page, '#supportform', 'Shift+Tab', 2), ['message', 'email']);
      await page.keyboard.press('Escape');
      assert.equal(await page.$('#supportform'), null);
      assert.equal(launcher.fakes.hubCalls('/support').length, 0);
    } finally {
      await browser.close();
      await launcher.stop();
    }
  });
});
