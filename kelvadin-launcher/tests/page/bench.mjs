// Benchmark of the page with 10,000 games in headless Chromium: the work
// from the library answer to the laid-out first list, and each keystroke's
// work while a search is typed. Run by `make bench`; prints figures only.
import { Launcher, browserMissing, launchBrowser, openPage } from './harness.mjs';
import { row } from './fakes.mjs';

const missing = browserMissing();
if (missing) { console.log(`bench_page: skipped, ${missing}`); process.exit(0); }

const first = ['Crimson', 'Silent', 'Turbo', 'Iron', 'Hidden', 'Lunar', 'Wild', 'Frozen', 'Golden', 'Shadow', 'Neon', 'Savage', 'Rapid', 'Ancient', 'Stellar', 'Broken', 'Velvet', 'Thunder', 'Quiet', 'Electric'];
const second = ['Harbor', 'Circuit', 'Legends', 'Tactics', 'Voyage', 'Arena', 'Quest', 'Rally', 'Kingdom', 'Station', 'Frontier', 'Racers', 'Saga', 'Derby', 'Horizon', 'Outpost', 'Garden', 'Express', 'Fortress', 'Odyssey'];
const third = ['', ' II', ' III', ': Director\'s Cut', ' Deluxe', ' Turbo Edition', ' Gold', ' Online', ' Party', ' World Tour'];
const regions = ['USA', 'Europe', 'Japan'];
const games = [];
for (let i = 0; games.length < 10000; i++) {
  const name = `${first[i % 20]} ${second[Math.floor(i / 20) % 20]}${third[Math.floor(i / 400) % 10]} ${Math.floor(i / 4000) || ''}`.trim();
  games.push(row(`${name} (${regions[i % 3]})`, 1e9 + i * 1000));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

const launcher = await Launcher.start({ games });
const browser = await launchBrowser();
try {
  const started = Date.now();
  const page = await openPage(browser, launcher, { waitSplash: false });
  await page.waitForFunction(() => S.loaded && document.querySelectorAll('#grid .cell').length > 0, null, { timeout: 60000 });
  const shownAfter = Date.now() - started;
  const count = await page.evaluate(() => S.games.length);

  // From the answer's text to the laid-out first batch, as at page load.
  const firstRender = await page.evaluate(async () => {
    const text = await (await fetch('/api/library')).text();
    const runs = [];
    for (let i = 0; i < 7; i++) {
      searchCache.clear();
      const t0 = performance.now();
      applyLibrary(JSON.parse(text), true);
      void document.getElementById('grid').offsetHeight;
      runs.push(performance.now() - t0);
    }
    return runs;
  });

  // A person starts typing a moment after the list shows.
  await new Promise((resolve) => setTimeout(resolve, 1000));

  // Each keystroke of a typed query: search over the whole library and the
  // redrawn list, laid out.
  const queries = ['crimson harbor', 'thundr legnds', 'gta', 'zqxwv'];
  const perKey = {};
  for (const q of queries) {
    perKey[q] = await page.evaluate((query) => {
      const runs = [];
      for (let n = 1; n <= query.length; n++) {
        S.query = query.slice(0, n);
        const t0 = performance.now();
        renderList();
        void document.getElementById('grid').offsetHeight;
        runs.push(performance.now() - t0);
      }
      S.query = '';
      renderList();
      return runs;
    }, q);
  }

  console.log(`bench_page: ${count} games in the library, headless Chromium`);
  console.log(`  page load to the first list on screen (launcher answer included): ${shownAfter} ms`);
  console.log(`  first list render, answer text to laid-out list: median ${fmt(median(firstRender))}, worst ${fmt(Math.max(...firstRender))} (7 runs)`);
  for (const [q, runs] of Object.entries(perKey)) {
    console.log(`  typing "${q}": per keystroke median ${fmt(median(runs))}, worst ${fmt(Math.max(...runs))} (${runs.length} keys)`);
    if (process.env.KD_BENCH_DETAIL) console.log("   ", runs.map((r) => r.toFixed(1)).join(" "));
  }
} finally {
  await browser.close();
  await launcher.stop();
}
