// The page's forms that post and the Friends view, by keyboard in headless
// Chromium against the real launcher and a slow fake account server and
// hub: each send goes once and shows that it is under way, the focus stays
// where the user was (or on what replaced it), signing out forgets the
// password, and Friends follows the hub while a field is being typed in.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { Launcher, browserMissing, keepPicture, launchBrowser, openPage, sleep, test, waitFor, waitShown } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = browserMissing();
if (skip) console.log(`# forms page tests skipped: ${skip}`);

const GB = 1024 ** 3;
const ready = row('Aurora Drift (USA)', GB);
const registered = { username: 'bo', secret: 'hub-secret-0', friend_code: 'FC-7' };
const quiet = { kd_navsound: '0', kd_fullboot: '0' };

// Every POST the page starts, by path, counted as it is sent.
function countPosts() {
  const send = window.fetch;
  window.kdPosts = [];
  window.fetch = (url, opts) => {
    if (opts && opts.method === 'POST') window.kdPosts.push(String(url).split('?')[0]);
    return send(url, opts);
  };
}
const postsTo = (page, path) => page.evaluate((p) => window.kdPosts.filter((u) => u === p).length, path);

// The focused control as "where|name or text", where a friend's row is
// named by its text and anything else by the nearest id around it; "body"
// when the focus fell to the page's body.
const focusAt = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return 'body';
  if (a.id) return '#' + a.id;
  const row = a.closest('.friend');
  const where = row ? row.querySelector('.who').textContent : a.parentElement.closest('[id]')?.id;
  return where + '|' + (a.name || a.textContent);
});
// A friend request's row, by the name.
const requestOf = (name) => `#requests .friend:has(.who:text-is("${name}"))`;

const toastsSaying = async (page, text) => (await page.evaluate(() => window.kdShown.toast)).filter((t) => t.text === text).length;

// A launcher and a browser for one test.
async function withLauncher(options, fn) {
  const launcher = await Launcher.start(Object.assign({ games: [ready], onDisk: [ready] }, options));
  const browser = await launchBrowser();
  try {
    await fn(launcher, browser);
  } finally {
    await browser.close();
    await launcher.stop();
  }
}

async function openView(page, view) {
  await page.focus(`#nav [data-view="${view}"]`);
  await page.keyboard.press('Enter');
}

// Sets what the hub's heartbeat answers and waits until the launcher holds
// it (a call through the hub starts a beat).
async function beat(launcher, heartbeat) {
  launcher.fakes.heartbeat = heartbeat;
  await fetch(launcher.url + 'api/hub/add?who=nobody', { method: 'POST' });
  const held = await waitFor(async () => {
    const state = await (await fetch(launcher.url + 'api/hub/state')).json();
    return isDeepStrictEqual([state.friends, state.invites], [heartbeat.friends, heartbeat.invites]);
  }, 30000, 100);
  assert.ok(held, 'the launcher never took the heartbeat');
}
// The page's next look at the hub, at once.
const pollHub = (page) => page.evaluate(() => pollOptional('/api/hub/state', applyHub));

describe('forms that post', { skip: skip || false }, () => {
  test('each form shows its send under way, sends once however often Enter is pressed, and keeps the focus', async () => {
    await withLauncher({}, async (launcher, browser) => {
      const page = await openPage(browser, launcher, { storage: quiet, initScript: countPosts });
      const forms = [
        { name: 'save account', view: 'account', form: '#claimform', fill: { '#claimform [name=email]': 'me@example.test', '#claimform [name=password]': 'pw' },
          enterOn: '#claimform [name=password]', route: 'POST /v1/claim', api: '/api/account/claim', busy: 'Saving…', done: 'Account saved.', after: 'claimform|password' },
        { name: 'sign in', view: 'account', form: '#loginform', fill: { '#loginform [name=email]': 'me@example.test', '#loginform [name=password]': 'pw' },
          enterOn: '#loginform [name=password]', route: 'POST /v1/login', api: '/api/account/login', busy: 'Signing in…', done: 'Signed in.', after: 'loginform|password' },
        // The registration form goes: the box with the name and code takes the focus.
        { name: 'register', view: 'friends', form: '#registerform', fill: { '#registerform input': 'bo' },
          enterOn: '#registerform input', route: 'POST /ow/v1/register', api: '/api/hub/register', busy: 'Registering…', done: 'Registered.', after: '#copycode' },
        { name: 'add friend', view: 'friends', form: '#addform', fill: { '#addform input': 'rita' },
          enterOn: '#addform button', route: 'POST /ow/v1/friends/add', api: '/api/hub/add', busy: 'Sending…', done: 'Friend request sent.', after: 'addform|Add friend' },
        { name: 'Help & ideas', support: true, form: '#supportform form', fill: { '#supportform [name=message]': 'The pad stops after a while.' },
          enterOn: '#supportform button[type=submit]', route: 'POST /ow/v1/support', api: '/api/support', busy: 'Sending…', said: 'Sent. Thank you, we read every one.', after: 'supportform|Send' },
      ];
      for (const f of forms) {
        const path = f.route.split(' ')[1];
        const reached = launcher.fakes.requestsTo(path).length;
        if (f.support) {
          await page.focus('#supportbtn');
          await page.keyboard.press('Enter');
        } else {
          await openView(page, f.view);
        }
        for (const [selector, value] of Object.entries(f.fill)) await page.fill(selector, value);
        await page.focus(f.enterOn);
        launcher.fakes.hold(f.route);
        try {
          await page.keyboard.press('Enter');
          assert.ok(await waitFor(() => launcher.fakes.requestsTo(path).length === reached + 1, 30000), `${f.name}: the server was not asked`);
          const form = await page.$(f.form);
          assert.equal(await form.getAttribute('aria-busy'), 'true', f.name);
          const button = await form.$('button[type=submit], button:not([type])');
          assert.deepEqual([await button.textContent(), await button.getAttribute('aria-disabled')], [f.busy, 'true'], f.name);
          if (f.name === 'sign in') await keepPicture(page, 'launcher-signing-in.png', '#pages');
          assert.ok(await page.evaluate((s) => document.activeElement === document.querySelector(s), f.enterOn), `${f.name}: the focus moved to ${await focusAt(page)} while sending`);
          await page.keyboard.press('Enter');
          assert.equal(await postsTo(page, f.api), 1, `${f.name}: sent again`);
          // Escape does not close Help & ideas under a send, whose answer shows in it.
          if (f.support) {
            await page.keyboard.press('Escape');
            assert.ok(await page.$('#supportform'), 'Escape closed Help & ideas during its send');
          }
        } finally {
          launcher.fakes.release(f.route);
        }
        if (f.said) await page.waitForFunction((t) => document.querySelector('#supportsaid').textContent === t, f.said);
        else await waitShown(page, 'toast', f.done, { err: false });
        assert.ok(await waitFor(async () => (await focusAt(page)) === f.after, 15000), `${f.name}: the focus is on ${await focusAt(page)}`);
        assert.equal(launcher.fakes.requestsTo(path).length, reached + 1, f.name);
        if (f.done) assert.equal(await toastsSaying(page, f.done), 1, f.name);
        if (f.support) await page.keyboard.press('Escape');
        await page.evaluate(() => { window.kdPosts.length = 0; });
      }
      await page.context().close();
    });
  });

  test('a slow sign-in or save finishing in another view leaves that view, and shows as under way on coming back', async () => {
    await withLauncher({}, async (launcher, browser) => {
      const page = await openPage(browser, launcher, { storage: quiet, initScript: countPosts });
      const forms = [
        { name: 'save account', form: '#claimform', route: 'POST /v1/claim', api: '/api/account/claim', busy: 'Saving…', done: 'Account saved.' },
        { name: 'sign in', form: '#loginform', route: 'POST /v1/login', api: '/api/account/login', busy: 'Signing in…', done: 'Signed in.' },
      ];
      for (const f of forms) {
        await openView(page, 'account');
        await page.fill(`${f.form} [name=email]`, 'me@example.test');
        await page.fill(`${f.form} [name=password]`, 'pw');
        await page.focus(`${f.form} [name=password]`);
        launcher.fakes.hold(f.route);
        try {
          await page.keyboard.press('Enter');
          assert.ok(await waitFor(() => launcher.fakes.requestsTo(f.route.split(' ')[1]).length === 1, 30000), `${f.name}: the server was not asked`);
          await openView(page, 'friends');
          await openView(page, 'account');
          const form = await page.waitForSelector(f.form);
          const button = await form.$('button');
          assert.deepEqual([await form.getAttribute('aria-busy'), await button.textContent(), await page.inputValue(`${f.form} [name=email]`)],
            ['true', f.busy, 'me@example.test'], `${f.name}: not shown under way on coming back`);
          await page.focus(`${f.form} [name=password]`);
          await page.keyboard.press('Enter');
          assert.equal(await postsTo(page, f.api), 1, `${f.name}: sent again`);
          await openView(page, 'friends');
        } finally {
          launcher.fakes.release(f.route);
        }
        await waitShown(page, 'toast', f.done, { err: false });
        // Another look once the answer has been taken.
        await sleep(300);
        assert.deepEqual(await page.evaluate(() => [S.view, $('#nav button.on').dataset.view, $('#pages h1').textContent, !!$('#loginform')]),
          ['friends', 'friends', 'FRIENDS', false], `${f.name}: the Account view was drawn over Friends`);
        await page.evaluate(() => { window.kdPosts.length = 0; });
      }
      await page.context().close();
    });
  });

  test('signing in and out by keyboard says so, keeps the focus in the view, and leaves no password behind', async () => {
    await withLauncher({}, async (launcher, browser) => {
      const page = await openPage(browser, launcher, { storage: quiet });
      const status = async () => (await fetch(launcher.url + 'api/account/status')).json();
      // The account this machine started with has no password; the one signed in to has.
      assert.ok(await waitFor(async () => (await status()).signedIn, 30000), 'no anonymous account');
      launcher.fakes.me = { hasPassword: true, email: '' };
      await openView(page, 'account');
      await page.waitForSelector('#loginform');
      await page.focus('#loginform [name=email]');
      await page.keyboard.type('Player@Example.test');
      await page.keyboard.press('Tab');
      await page.keyboard.type('secret words');
      await page.keyboard.press('Enter');
      await waitShown(page, 'toast', 'Signed in.', { err: false });
      await page.waitForSelector('#signout');
      assert.equal(await page.textContent('#pages .box h3'), 'player@example.test');
      assert.equal(await focusAt(page), 'loginform|password');
      assert.equal(await page.$('#claimform'), null);

      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusAt(page), '#signout');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#dialog:not(.hidden)');
      await page.keyboard.press('Enter');
      await waitShown(page, 'toast', 'Signed out.', { err: false });
      await page.waitForSelector('#claimform');
      assert.equal(await page.$('#signout'), null);
      assert.deepEqual(await status(), { signedIn: false, claimed: false, hasPassword: false, email: '' });
      assert.equal(await focusAt(page), 'acctbox|This computer\'s account');
      await keepPicture(page, 'launcher-signed-out.png');
      // The next Tab goes on into the sign-in form.
      await page.keyboard.press('Tab');
      assert.equal(await focusAt(page), 'loginform|email');
      await page.context().close();
    });
  });
});

describe('the Friends view', { skip: skip || false }, () => {
  test('a hub answer of 200 with "ok": false is a refusal, said in the hub\'s words, and changes nothing', async () => {
    await withLauncher({ hub: registered }, async (launcher, browser) => {
      await beat(launcher, {
        ok: true,
        friends: [
          { fid: 14, username: 'kim', link: 'pending', outgoing: false },
          { fid: 12, username: 'sam', link: 'friend', status: 'online' },
        ],
        invites: [{ id: 21, game: ready.id, from_user: 'rita' }],
      });
      const page = await openPage(browser, launcher, { storage: quiet });
      // A selected game, so that Invite is offered.
      await page.click('#grid .cell:has(.name:text-is("Aurora Drift"))');
      await openView(page, 'friends');
      await page.waitForSelector(requestOf('kim'));
      const cases = [
        { name: 'Add friend', path: '/friends/add', error: 'No one goes by that name.', fill: true, press: '#addform button', success: 'Friend request sent.' },
        { name: 'Accept', path: '/friends/respond', error: 'That request was withdrawn.', press: `${requestOf('kim')} button:text-is("Accept")`, success: 'Friend added.', stays: requestOf('kim') },
        { name: 'Ignore', path: '/friends/respond', error: 'Cannot ignore now.', press: `${requestOf('kim')} button:text-is("Ignore")`, stays: requestOf('kim') },
        { name: 'Accept invitation', path: '/invite/respond', error: 'That invitation ran out.', press: '#invites button:text-is("Accept")', success: 'Accepted. Aurora Drift is ready to play.', stays: '#invites .friend' },
        { name: 'Decline', path: '/invite/respond', error: 'Cannot decline now.', press: '#invites button:text-is("Decline")', stays: '#invites .friend' },
        { name: 'Invite', path: '/invite', error: 'sam is not taking invitations.', press: '#friendlist .friend.online button:text-is("Invite")', success: 'Invited sam.' },
      ];
      for (const c of cases) {
        launcher.fakes.hubReplies[c.path] = { status: 200, body: { ok: false, error: c.error } };
        const asked = launcher.fakes.hubCalls(c.path).length;
        if (c.fill) await page.fill('#addform input', 'ghost');
        await page.focus(c.press);
        await page.keyboard.press('Enter');
        await waitShown(page, 'toast', c.error, { err: true });
        assert.equal(launcher.fakes.hubCalls(c.path).length, asked + 1, c.name);
        if (c.success) assert.equal(await toastsSaying(page, c.success), 0, `${c.name}: said to have worked`);
        if (c.fill) assert.equal(await page.inputValue('#addform input'), 'ghost', `${c.name}: the field was emptied`);
        if (c.stays) assert.ok(await page.$(c.stays), `${c.name}: the row went`);
        delete launcher.fakes.hubReplies[c.path];
      }

      // Help & ideas: the message stays, and no minute's wait starts.
      launcher.fakes.hubReplies['/support'] = { status: 200, body: { ok: false, error: 'The desk is closed today.' } };
      await page.focus('#supportbtn');
      await page.keyboard.press('Enter');
      await page.keyboard.type('The pad stops after a while.');
      await page.focus('#supportform button[type=submit]');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#supportsaid').textContent !== '');
      assert.equal(await page.textContent('#supportsaid'), 'Could not send: The desk is closed today. You can also write to us at support@orvane.invalid.');
      assert.equal(await page.inputValue('#supportform [name=message]'), 'The pad stops after a while.');
      delete launcher.fakes.hubReplies['/support'];
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#supportsaid').textContent === 'Sent. Thank you, we read every one.');
      await page.context().close();
    });
  });

  test('follows the hub while a name is typed in Add friend, and a change leaves the focus where it is', async () => {
    await withLauncher({ hub: registered }, async (launcher, browser) => {
      await beat(launcher, { ok: true, friends: [], invites: [] });
      const page = await openPage(browser, launcher, { storage: quiet });
      await openView(page, 'friends');
      await page.waitForSelector('#friendlist');
      await page.focus('#addform input');
      await page.keyboard.type('rita');
      await page.keyboard.press('Enter');
      await waitShown(page, 'toast', 'Friend request sent.', { err: false });
      assert.equal(await page.inputValue('#addform input'), '');
      await page.keyboard.type('sa');

      // She accepts while the field keeps the focus.
      await beat(launcher, { ok: true, friends: [{ fid: 11, username: 'rita', link: 'friend', status: 'online' }], invites: [] });
      await pollHub(page);
      assert.equal(await page.textContent('#friendlist .friend.online .who'), 'rita · Online');
      assert.equal(await focusAt(page), 'addform|who');
      assert.equal(await page.inputValue('#addform input'), 'sa');

      // A change while Add friend has the focus leaves it there.
      await page.keyboard.press('Tab');
      assert.equal(await focusAt(page), 'addform|Add friend');
      await beat(launcher, { ok: true, friends: [{ fid: 11, username: 'rita', link: 'friend', status: 'ingame', game: ready.id }], invites: [] });
      await pollHub(page);
      assert.equal(await page.textContent('#friendlist .friend.playing .presence'), 'Playing Aurora Drift');
      assert.equal(await focusAt(page), 'addform|Add friend');
      await page.context().close();
    });
  });

  test('an answered request or invitation goes at once, the focus moving on, and a second Enter answers nothing', async () => {
    await withLauncher({ hub: registered }, async (launcher, browser) => {
      // The hub lists every answered one until the test changes its beat.
      await beat(launcher, {
        ok: true,
        friends: [
          { fid: 14, username: 'kim', link: 'pending', outgoing: false },
          { fid: 15, username: 'lee', link: 'pending', outgoing: false },
        ],
        invites: [{ id: 21, game: ready.id, from_user: 'rita' }],
      });
      const page = await openPage(browser, launcher, { storage: quiet });
      await openView(page, 'friends');
      await page.waitForSelector(requestOf('kim'));
      const respond = () => launcher.fakes.hubCalls('/friends/respond');

      // Refused: the request stays, with the focus on it.
      launcher.fakes.hubReplies['/friends/respond'] = { status: 500, body: { ok: false, error: 'try later' } };
      await page.focus(`${requestOf('kim')} button:text-is("Accept")`);
      await page.keyboard.press('Enter');
      await waitShown(page, 'toast', 'try later', { err: true });
      assert.equal(await focusAt(page), 'kim|Accept');
      delete launcher.fakes.hubReplies['/friends/respond'];

      // A slow answer: the second Enter is ignored; then the next request takes the focus.
      launcher.fakes.hold('POST /ow/v1/friends/respond');
      try {
        await page.keyboard.press('Enter');
        assert.ok(await waitFor(() => respond().length === 2, 30000));
        assert.equal(await page.getAttribute(requestOf('kim'), 'aria-busy'), 'true');
        await page.keyboard.press('Enter');
      } finally {
        launcher.fakes.release('POST /ow/v1/friends/respond');
      }
      await waitShown(page, 'toast', 'Friend added.', { err: false });
      assert.equal(await focusAt(page), 'lee|Accept');
      assert.deepEqual(respond().map((c) => c.json), [{ id: '14', accept: true }, { id: '14', accept: true }]);

      await page.keyboard.press('Tab');
      assert.equal(await focusAt(page), 'lee|Ignore');
      await page.keyboard.press('Enter');
      assert.ok(await waitFor(() => respond().length === 3));
      assert.deepEqual(respond()[2].json, { id: '15', accept: false });
      // No request left: the friends list takes the focus.
      assert.ok(await waitFor(async () => (await focusAt(page)) === 'friendlist|Friends', 15000), await focusAt(page));

      await page.focus('#invites .friend button:text-is("Accept")');
      await page.keyboard.press('Enter');
      await waitShown(page, 'toast', 'Accepted. Aurora Drift is ready to play.', { err: false });
      assert.equal(await page.$('#invites'), null);
      assert.equal(await focusAt(page), 'friendlist|Friends');
      await page.keyboard.press('Enter');
      // The hub still lists all three: they stay answered, and the badge counts none.
      await pollHub(page);
      assert.deepEqual(await page.$$eval('#invites .friend, #requests .friend', (rows) => rows.map((r) => r.textContent)), []);
      assert.equal(await page.isHidden('#b-friends'), true);
      assert.equal(launcher.fakes.hubCalls('/invite/respond').length, 1);
      assert.equal(respond().length, 3);
      await keepPicture(page, 'launcher-friends-answered.png');

      // Once the hub no longer lists them, a new request from kim is one again.
      await beat(launcher, { ok: true, friends: [], invites: [] });
      await pollHub(page);
      await beat(launcher, { ok: true, friends: [{ fid: 14, username: 'kim', link: 'pending', outgoing: false }], invites: [] });
      await pollHub(page);
      assert.ok(await page.$(requestOf('kim')));
      await page.context().close();
    });
  });
});
