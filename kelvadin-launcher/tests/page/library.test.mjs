// The library as a person meets it in headless Chromium against the real
// launcher and the fake services: what downloads leave on disk and what the
// game's card says of it, the list's place across refreshes, the demo, discs
// of one game, and the controls laid out at the window's sizes.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Launcher, browserMissing, keepPicture, launchBrowser, openPage, pauseClock, requestsTo, selectGame, test, waitFor } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = browserMissing();
if (skip) console.log(`# page tests skipped: ${skip}`);

const MB = 1 << 20;
const GB = 1024 ** 3;
const ready = row('Aurora Drift (USA)', 100 * MB);
const demo = { id: 'Vromp Wistlebun - The Brask of Quenix (E3 Demo).iso', size: 5 * MB };
const missing = row('Ghost Signal (USA)', 3 * MB);
const slow = row('Ember Relay (USA)', 8 * MB);
// Stored compressed: its file is smaller than the catalogue's image.
const packed = row('Copper Tide (USA)', 12 * MB);
const cutOff = row('Brittle Signal (USA)', 8 * MB);
const big = row('Hollow Crown (USA)', Math.round(3.4 * GB));
const longGenre = row('Quillback Quest (USA)', 2 * GB);  // an Action-Adventure
const discs = [row('Lanterns of Oskarvale (USA) (Disc 1)', 700 * MB), row('Lanterns of Oskarvale (USA) (Disc 2)', 690 * MB)];
const lone = row('Quiet Harbor (USA) (Disc 1)', 600 * MB);
// Too long for a card: a word wider than a line, and more words than two lines hold.
const longTitles = [row('Supercalifragilisticexpialidocious Championship (USA)', 50 * MB),
  row('The Long Voyage of Captain Brightwater and the Seven Silver Harbours of the North (USA)', 50 * MB)];
// Enough games that the list scrolls well past one screen.
const fillers = Array.from({ length: 240 }, (_, i) => row(`Zephyr Lane ${String(i + 1).padStart(3, '0')} (USA)`, 10 * MB));
const midList = fillers[150];
const catalogue = [ready, missing, slow, packed, cutOff, big, longGenre, ...discs, lone, ...longTitles, ...fillers];

const viewports = [{ width: 1280, height: 800 }, { width: 900, height: 620 }];

describe('library', { skip: skip || false }, () => {
  let launcher, browser;
  const gameFile = (name) => path.join(launcher.gamesDir, name);
  // "On disk" as the page would show the launcher's current library.
  async function onDiskNow(page) {
    const games = (await (await fetch(launcher.url + 'api/library')).json()).games;
    return page.evaluate((bytes) => fmtBytes(bytes), games.reduce((sum, g) => sum + (g.local || 0), 0));
  }

  before(async () => {
    launcher = await Launcher.start({ games: catalogue, onDisk: [ready, demo] });
    launcher.fakes.files[missing.id] = { size: missing.size, status: 404 };
    launcher.fakes.files[slow.id] = { size: slow.size, chunk: 64 << 10, delayMs: 80 };
    launcher.fakes.files[packed.id] = { size: 5 * MB, key: 'Copper Tide (USA).chd', chunk: 64 << 10, delayMs: 80 };
    launcher.fakes.files[cutOff.id] = { size: cutOff.size, chunk: 256 << 10, delayMs: 10, cutAt: 3 * MB };
    launcher.fakes.files[midList.id] = { size: midList.size, chunk: 256 << 10, delayMs: 10 };
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });

  test('a download refused before its first byte leaves no partial file; a cancelled one offers to resume or delete what it kept', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Ghost Signal');
    await page.click('#detail [data-act="download"]');
    assert.equal(await (await page.waitForSelector('#detail .why', { timeout: 30000 })).textContent(),
      'That game is not on our servers yet. Tell us and we will look.');
    assert.ok(!fs.existsSync(gameFile(missing.id + '.part')), 'an empty partial file was left');

    await selectGame(page, 'Ember Relay');
    await page.click('#detail [data-act="download"]');
    await page.waitForSelector('#detail .progress .pct:text-matches("^[1-9]")', { timeout: 30000 });
    await page.click('#detail [data-act="cancel"]');
    const resume = await page.waitForSelector('#detail [data-act="download"]', { timeout: 30000 });
    assert.match(await resume.textContent(), /^Resume · \d+ of 8 MB$/);
    assert.ok(fs.statSync(gameFile(slow.id + '.part')).size > 0);
    await page.click('#detail [data-act="delete"]');
    await page.click('#dialog .btn.primary');
    await page.waitForSelector('#detail [data-act="download"]:text-is("Download · 8 MB")', { timeout: 30000 });
    assert.ok(!fs.existsSync(gameFile(slow.id + '.part')), 'the partial file was not deleted');
    await page.context().close();
  });

  test('a compressed image\'s partial file counts on disk and shows its own figures after a cancel and after a restart; Delete removes it', async () => {
    const partFile = gameFile('Copper Tide (USA).chd.part');
    const libraryRow = async () => (await (await fetch(launcher.url + 'api/library')).json()).games.find((g) => g.id === packed.id);
    let page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Copper Tide');
    await page.click('#detail [data-act="download"]');
    await page.waitForSelector('#detail .progress .pct:text-matches("^[1-9]")', { timeout: 30000 });
    await page.click('#detail [data-act="cancel"]');
    const resume = await page.waitForSelector('#detail [data-act="download"]', { timeout: 30000 });
    assert.match(await resume.textContent(), /^Resume · \d+ of 5 MB$/);
    const kept = fs.statSync(partFile).size;
    assert.ok(kept > 0 && kept < 5 * MB, `${kept} bytes kept`);
    assert.ok(await waitFor(async () => (await libraryRow()).local === kept), JSON.stringify(await libraryRow()));
    assert.equal((await libraryRow()).partOf, 5 * MB);
    assert.ok(await waitFor(async () => (await page.textContent('#s-disk')) === (await onDiskNow(page)), 30000, 100));
    await page.context().close();

    // The launcher keeps no record across a restart: the card reads the file.
    await launcher.restart();
    page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Copper Tide');
    const shown = await page.evaluate((bytes) => 'Resume · ' + partOf(bytes, 5 * 1048576), kept);
    await page.waitForSelector(`#detail [data-act="download"]:text-is("${shown}")`, { timeout: 30000 });
    await page.click('#detail [data-act="delete"]');
    await page.click('#dialog .btn.primary');
    await page.waitForSelector('#detail [data-act="download"]:text-is("Download · 12 MB")', { timeout: 30000 });
    assert.ok(!fs.existsSync(partFile), 'the partial file was not deleted');
    await page.context().close();
  });

  test('a download the server cut off shows how much it kept and offers to resume or delete it', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    await selectGame(page, 'Brittle Signal');
    await page.click('#detail [data-act="download"]');
    // The kept bytes show once the library has looked at the partial file,
    // which a slow launcher answers after the failed status.
    await page.waitForSelector('#detail [data-act="download"]:text-is("Retry · 3 of 8 MB")', { timeout: 60000 });
    assert.ok(await page.$('#detail .why'));
    assert.ok(await page.$('#detail [data-act="delete"]'), 'no Delete for the kept bytes');
    assert.equal(fs.statSync(gameFile(cutOff.id + '.part')).size, 3 * MB);
    await keepPicture(page, 'launcher-card-cut-off-download.png', '#detail');
    await page.click('#detail [data-act="delete"]');
    await page.click('#dialog .btn.primary');
    await page.waitForSelector('#detail [data-act="download"]:text-is("Download · 8 MB")', { timeout: 30000 });
    assert.ok(!fs.existsSync(gameFile(cutOff.id + '.part')), 'the partial file was not deleted');
    await page.context().close();
  });

  test('back covers are asked for only while the launcher fetches them', async () => {
    const withoutBacks = await Launcher.start({ games: [ready, missing], env: { KD_BACK_COVERS: undefined } });
    try {
      for (const [l, fetched] of [[withoutBacks, false], [launcher, true]]) {
        const page = await openPage(browser, l);
        await page.waitForSelector('#grid .cell');
        for (const title of ['Aurora Drift', 'Ghost Signal']) await selectGame(page, title);
        const covers = () => requestsTo(page, '/api/cover').filter((r) => r.query.id === missing.id);
        assert.ok(await waitFor(() => covers().some((r) => r.query.kind === 'snap')), 'the screenshot was never asked for');
        assert.equal(covers().some((r) => r.query.kind === 'back'), fetched, fetched ? 'fetched' : 'not fetched');
        await page.context().close();
      }
    } finally {
      await withoutBacks.stop();
    }
  });

  test('the list keeps its place and selection across a finished download, a refresh and a delete; "On disk" follows each', async () => {
    // The page's own timers stand still, so only what the page does on its
    // own answers moves it: the periodic library refresh never comes.
    const page = await openPage(browser, launcher, { clock: true, storage: { kd_navsound: '0' } });
    await page.waitForSelector('#grid .cell');
    await pauseClock(page);
    await page.selectOption('#sort', 'az');
    const title = 'Zephyr Lane 151';
    await page.evaluate((id) => {
      while (!cellOf(id) && addBatch()) { /* down to the game's cell */ }
      cellOf(id).scrollIntoView({ block: 'center' });
    }, midList.id);
    await selectGame(page, title);
    const place = () => page.evaluate(() => {
      const scroller = document.querySelector('#scroller'), sel = document.querySelector('#grid .cell.sel');
      const box = scroller.getBoundingClientRect(), cell = sel && sel.getBoundingClientRect();
      return { top: scroller.scrollTop, selected: sel && sel.querySelector('.name').textContent, inView: !!cell && cell.bottom > box.top && cell.top < box.bottom };
    });
    const at = await place();
    assert.ok(at.top > 0 && at.inView, JSON.stringify(at));
    const keeps = async (after) => assert.deepEqual(await place(), at, after);

    await page.click('#detail [data-act="download"]');
    const finished = await waitFor(async () => {
      await page.evaluate(() => pollStatus());
      return page.$('#detail [data-act="play"]');
    }, 60000, 200);
    assert.ok(finished, 'the download never finished');
    assert.ok(await waitFor(async () => (await page.textContent('#s-disk')) === (await onDiskNow(page)), 30000, 100),
      `"On disk" shows ${await page.textContent('#s-disk')} after the download, not ${await onDiskNow(page)}`);
    await keeps('after the download');

    // A refresh that finds the list changed.
    await page.evaluate(() => { fav.add(S.list[0].id); return loadLibrary(false); });
    await keeps('after a refresh');

    const before = await page.textContent('#s-disk');
    await page.click('#detail [data-act="delete"]');
    await page.click('#dialog .btn.primary');
    await page.waitForSelector('#detail [data-act="download"]', { timeout: 30000 });
    await keeps('after the delete');
    assert.equal(await page.textContent('#s-disk'), await onDiskNow(page));
    assert.notEqual(await page.textContent('#s-disk'), before);
    await page.context().close();
  });

  test('the demo offers no Delete; a downloaded game does', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    for (const [title, deletable] of [['Vromp Wistlebun - The Brask of Quenix', false], ['Aurora Drift', true]]) {
      await selectGame(page, title);
      await page.waitForSelector('#detail [data-act="play"]');
      assert.equal(!!(await page.$('#detail [data-act="delete"]')), deletable, title);
    }
    await page.context().close();
  });

  test('entries that share a title show their disc number in tiles, list rows and the game\'s page', async () => {
    const page = await openPage(browser, launcher);
    await page.waitForSelector('#grid .cell');
    const names = async () => page.$$eval('#grid .cell .name', (els) => els.map((e) => e.textContent));
    for (const mode of ['grid', 'list']) {
      const shown = await names();
      assert.ok(shown.includes('Lanterns of Oskarvale (Disc 1)') && shown.includes('Lanterns of Oskarvale (Disc 2)'), `${mode}: ${shown.filter((n) => n.startsWith('Lanterns'))}`);
      // A disc whose title no other entry shares is shown by its title.
      assert.ok(shown.includes('Quiet Harbor'), mode);
      assert.ok(shown.every((n) => !n.startsWith('Lanterns') || / \(Disc \d\)$/.test(n)), mode);
      await page.click('#modebtn');
    }
    await selectGame(page, 'Lanterns of Oskarvale (Disc 2)');
    assert.equal(await page.$eval('#detail .case .ttl', (e) => e.textContent), 'Lanterns of Oskarvale (Disc 2)');
    await page.context().close();
  });

  test('a long title on a card wraps or ends in an ellipsis, never cut off unseen, and its caption stops at two lines', async () => {
    const titles = longTitles.map((g) => g.name.replace(/ \(USA\)$/, ''));
    for (const viewport of viewports) {
      const page = await openPage(browser, launcher, { viewport, storage: { kd_navsound: '0' } });
      await page.waitForSelector('#grid .cell');
      for (const mode of ['grid', 'list']) {
        // The title on the case and the caption, where shown: whether the
        // text, laid out with no limit, is wider or taller than its box.
        const boxes = await page.evaluate((titles) => {
          const out = [];
          for (const cell of document.querySelectorAll('#grid .cell')) {
            const name = cell.querySelector('.name');
            if (!titles.includes(name.textContent)) continue;
            for (const [i, el] of [cell.querySelector('.case .ttl'), name].entries()) {
              if (!el.getClientRects().length) continue;
              el.dataset.kdBox = `${name.textContent}/${i ? 'caption' : 'case'}`;
              const shown = [el.clientWidth, el.clientHeight];
              el.style.webkitLineClamp = 'none';
              el.style.maxHeight = 'none';
              const whole = [el.scrollWidth, el.scrollHeight];
              el.style.webkitLineClamp = '';
              el.style.maxHeight = '';
              out.push({ key: el.dataset.kdBox, caption: i === 1, lines: shown[1] / parseFloat(getComputedStyle(el).lineHeight),
                wide: whole[0] > shown[0] + 1, tall: whole[1] > shown[1] + 1 });
            }
          }
          return out;
        }, titles);
        assert.equal(boxes.filter((b) => b.caption).length, titles.length, `${mode}: the long titles are not listed`);
        assert.ok(boxes.some((b) => b.wide || b.tall), `${mode}: no title is cut at ${viewport.width}, so this shows nothing`);
        for (const b of boxes) {
          const what = `${mode} at ${viewport.width}: ${b.key}`;
          if (b.caption) assert.ok(b.lines <= 2.05, `${what} takes ${b.lines} lines`);
          // Where a text is cut, the page draws a sign of it: the box looks
          // different from the same box cut off bare at that side.
          const selector = `[data-kd-box="${b.key}"]`;
          await page.$eval(selector, (el) => el.scrollIntoView({ block: 'center' }));
          for (const [cut, side, bare] of [[b.wide, 'at the side', { textOverflow: 'clip' }], [b.tall, 'below', { webkitLineClamp: 'none' }]]) {
            if (!cut) continue;
            const signed = await page.locator(selector).screenshot();
            await page.$eval(selector, (el, bare) => Object.assign(el.style, bare), bare);
            const plain = await page.locator(selector).screenshot();
            await page.$eval(selector, (el, bare) => { for (const k of Object.keys(bare)) el.style[k] = ''; }, bare);
            assert.ok(!signed.equals(plain), `${what} is cut ${side} with no sign of it`);
          }
        }
        if (mode === 'grid' && viewport.width === 1280) {
          await page.$eval('[data-kd-box$="/caption"]', (el) => el.scrollIntoView({ block: 'center' }));
          await keepPicture(page, 'launcher-long-titles.png', '#main');
        }
        await page.click('#modebtn');
      }
      await page.context().close();
    }
  });

  for (const viewport of viewports) {
    test(`at ${viewport.width} × ${viewport.height} no control is cut or wraps`, async () => {
      fs.writeFileSync(gameFile(big.id + '.part'), '');
      fs.truncateSync(gameFile(big.id + '.part'), Math.round(1.2 * GB));
      const page = await openPage(browser, launcher, { viewport, storage: { kd_navsound: '0' } });
      await page.waitForSelector('#grid .cell');

      // The filter bar: one line inside its bar, each menu as wide as the
      // choice it shows needs, with the longest choices too.
      const topBar = () => page.evaluate(() => {
        const bar = document.querySelector('#top').getBoundingClientRect();
        const controls = [...document.querySelectorAll('#top > *')].filter((el) => el.id !== 'choicesizer');
        const firstRowEnd = Math.min(...controls.map((el) => el.getBoundingClientRect().bottom));
        const faults = [];
        for (const el of controls) {
          const box = el.getBoundingClientRect();
          if (box.top >= firstRowEnd) faults.push(`${el.id} wraps`);
          if (box.right > bar.right || box.left < bar.left) faults.push(`${el.id} sticks out`);
          if (el.tagName !== 'SELECT') continue;
          const alone = document.createElement('select');
          alone.append(new Option(el.options[el.selectedIndex].text));
          alone.style.maxWidth = 'none';
          el.parentElement.append(alone);
          const needs = alone.getBoundingClientRect().width;
          alone.remove();
          if (box.width + 0.5 < needs) faults.push(`${el.id} shows "${el.options[el.selectedIndex].text}" in ${box.width} of the ${needs} px it needs`);
        }
        return faults;
      });
      assert.deepEqual(await topBar(), []);
      for (const [menu, choice] of [['#f-region', 'USA'], ['#f-genre', 'Action-Adventure'], ['#f-players', '2']]) await page.selectOption(menu, choice);
      assert.deepEqual(await topBar(), [], 'with long choices');
      if (viewport.width === 1280) await keepPicture(page, 'launcher-filterbar-long-choices.png', '#top');
      for (const menu of ['#f-region', '#f-genre', '#f-players']) await page.selectOption(menu, '');
      await keepPicture(page, `launcher-filterbar-${viewport.width}.png`, '#top');

      // The game's card in each of its states: the star beside the title,
      // the buttons on one line, none cut.
      const states = [
        { title: 'Aurora Drift', what: 'ready' },
        { title: 'Aurora Drift', what: 'ready for online play', online: true },
        { title: 'Vromp Wistlebun - The Brask of Quenix', what: 'the demo' },
        { title: 'Hollow Crown', what: 'resumable', shows: 'Resume · 1.2 of 3.4 GB' },
        { title: 'Hollow Crown', what: 'queued', mark: { state: 'queued', pct: 0 } },
        { title: 'Hollow Crown', what: 'downloading', mark: { state: 'downloading', pct: 42.5, written: 1.45 * GB, total: 3.4 * GB, speed: 12.5e6, eta: 3725 } },
        { title: 'Hollow Crown', what: 'failed', mark: { state: 'error', why: 'The connection dropped part way through. Try again.' } },
        { title: 'Quillback Quest', what: 'not downloaded', shows: 'Download · 2.0 GB' },
      ];
      for (const s of states) {
        await selectGame(page, s.title);
        await page.evaluate(({ id, s }) => {
          if (s.mark) S.marks[id] = s.mark; else delete S.marks[id];
          S.byId.get(id).online = !!s.online;
          applyStatus(Object.assign({}, S.status));
          renderDetailActions();
        }, { id: await page.evaluate(() => S.selected), s });
        if (s.shows) assert.equal(await page.textContent('#detail .actions .btn'), s.shows, s.what);
        const faults = await page.evaluate(() => {
          const pane = document.querySelector('#detail').getBoundingClientRect();
          const buttons = [...document.querySelectorAll('#detail .actions .btn')];
          const out = [];
          if (new Set(buttons.map((b) => b.getBoundingClientRect().top)).size > 1) out.push('the buttons take more than one line');
          for (const b of [...buttons, document.querySelector('#detail .star')]) {
            if (b.scrollWidth > b.clientWidth || b.getBoundingClientRect().right > pane.right) out.push(`"${b.textContent}" is cut`);
          }
          const star = document.querySelector('#detail .star').getBoundingClientRect();
          if (star.top > document.querySelector('#detail h2').getBoundingClientRect().bottom) out.push('the star is not beside the title');
          return out;
        });
        assert.deepEqual(faults, [], s.what);
      }
      await page.evaluate(() => { S.marks = {}; for (const g of S.games) delete g.online; });

      // The support form writes in the page's own font.
      await page.click('#supportbtn');
      const fonts = await page.$eval('#supportform textarea', (t) => [getComputedStyle(t).fontFamily, getComputedStyle(document.body).fontFamily]);
      assert.equal(fonts[0], fonts[1]);
      await page.click('#supportform .btn:text-is("Close")');

      if (viewport.width === 1280) {
        await selectGame(page, 'Lanterns of Oskarvale (Disc 1)');
        await keepPicture(page, 'launcher-library.png');
      }
      fs.rmSync(gameFile(big.id + '.part'));
      await page.context().close();
    });
  }
});
