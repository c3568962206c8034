// The page's friends, voice settings, shortcut and support parts in headless
// Chromium against the real launcher and the fake hub; and the shipped
// voice room client.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Launcher, browserMissing, launchBrowser, openPage, requestsTo, sleep, test, waitFor, waitShown } from './harness.mjs';
import { row } from './fakes.mjs';

const skip = browserMissing();
if (skip) console.log(`# online page tests skipped: ${skip}`);

const GB = 1024 ** 3;
const ready = row('Aurora Drift (USA)', GB);
const remote = row('Beacon Tactics (USA)', 3 * GB);
const registered = { username: 'bo', secret: 'hub-secret-0', friend_code: 'FC-7' };
const markup = '<img src=x onerror="window.kdOwned=1">';

// Every toast the page load showed (the harness records them).
const toasts = async (page) => (await page.evaluate(() => window.kdShown.toast)).map((t) => t.text);

describe('friends, settings and support', { skip: skip || false }, () => {
  let launcher, browser;
  before(async () => {
    launcher = await Launcher.start({ games: [ready, remote], onDisk: [ready], hub: registered });
    launcher.fakes.heartbeat = {
      ok: true,
      friends: [
        { fid: 11, username: 'rita', link: 'friend', status: 'ingame', game: ready.id },
        { fid: 12, username: markup, link: 'friend', status: 'online' },
        { fid: 13, username: 'sam', link: 'friend', status: 'offline' },
        { fid: 14, username: 'kim', link: 'pending', outgoing: false },
        { fid: 15, username: 'lee', link: 'pending', outgoing: '1' },
      ],
      invites: [{ id: 21, game: remote.id, from_user: 'rita' }],
    };
    // The launcher's first beat went out at start; the next one takes the lists above.
    await fetch(launcher.url + 'api/hub/add?who=nobody', { method: 'POST' });
    const beat = await waitFor(async () => (await (await fetch(launcher.url + 'api/hub/state')).json()).invites.length === 1, 30000, 100);
    assert.ok(beat, 'the launcher never took the heartbeat');
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });

  test('each request and invitation is announced once per page load, with the badge counting them', async () => {
    const page = await openPage(browser, launcher, { clock: true });
    await page.reload({ waitUntil: 'domcontentloaded' });
    await waitFor(async () => (await toasts(page)).length >= 2, 30000);
    // Three more answers of the hub state, every 5 s in the page's time,
    // each applied before the toasts are read.
    await page.evaluate(() => {
      window.kdHubAnswers = 0;
      const apply = applyHub;
      window.applyHub = (data) => { kdHubAnswers++; apply(data); };
    });
    await page.clock.runFor(16000);
    assert.ok(await waitFor(() => page.evaluate(() => kdHubAnswers >= 3), 30000), 'the hub state was not asked again');
    const said = await toasts(page);
    assert.deepEqual(said.filter((t) => t === 'kim sent you a friend request').length, 1, said.join(' | '));
    assert.deepEqual(said.filter((t) => t === 'rita invited you to play Beacon Tactics').length, 1, said.join(' | '));
    // The outgoing request to lee is not ours to answer.
    assert.ok(!said.some((t) => t.includes('lee')), said.join(' | '));
    assert.equal(await page.textContent('#b-friends'), '2');
    await page.context().close();
  });

  test('the Friends view shows presence, names as text, and answers requests and invitations', async () => {
    const page = await openPage(browser, launcher);
    await page.click('#grid .cell:has(.name:text-is("Aurora Drift"))');
    await page.click('[data-view="friends"]');
    await page.waitForSelector('#friendlist .friend');
    assert.equal(await page.textContent('#friendlist .friend.playing .presence'), 'Playing Aurora Drift');
    assert.equal(await page.textContent('#friendlist .friend.offline b'), 'sam');
    // A name with markup shows as its text and runs nothing.
    assert.equal(await page.textContent('#friendlist .friend.online b'), markup);
    assert.equal(await page.$('#friendlist img'), null);
    assert.equal(await page.evaluate(() => window.kdOwned), undefined);
    assert.equal(await page.textContent('#b-friends'), '2');

    // Inviting an online friend to the selected game: while the hub is slow
    // the row waits, and a second Enter sends no second invitation.
    await page.focus('#friendlist .friend.playing button:text-is("Invite")');
    launcher.fakes.hold('POST /ow/v1/invite');
    try {
      await page.keyboard.press('Enter');
      assert.ok(await waitFor(() => launcher.fakes.hubCalls('/invite').length === 1, 30000));
      assert.equal(await page.getAttribute('#friendlist .friend.playing', 'aria-busy'), 'true');
      await page.keyboard.press('Enter');
    } finally {
      launcher.fakes.release('POST /ow/v1/invite');
    }
    await waitShown(page, 'toast', 'Invited rita.', { err: false });
    assert.deepEqual(launcher.fakes.hubCalls('/invite').map((c) => c.json), [{ to: 'rita', game: ready.id }]);
    assert.equal(await page.getAttribute('#friendlist .friend.playing', 'aria-busy'), null);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Invite');

    await page.click('#requests button:text-is("Accept")');
    assert.ok(await waitFor(() => launcher.fakes.hubCalls('/friends/respond').length === 1));
    assert.deepEqual(launcher.fakes.hubCalls('/friends/respond')[0].json, { id: '14', accept: true });

    // An accepted invitation for a game not on disk starts its download.
    await page.click('#invites button:text-is("Accept")');
    assert.ok(await waitFor(() => requestsTo(page, '/api/download').length === 1));
    assert.deepEqual(launcher.fakes.hubCalls('/invite/respond')[0].json, { id: '21', accept: true });
    assert.equal(requestsTo(page, '/api/download')[0].query.id, remote.id);

    // The hub's refusal is shown as it gives it.
    launcher.fakes.hubReplies['/friends/add'] = { status: 404, body: { ok: false, error: 'No one goes by that name.' } };
    await page.fill('#addform input', 'ghost');
    await page.click('#addform button');
    await waitShown(page, 'toast', 'No one goes by that name.', { err: true });
    assert.deepEqual(launcher.fakes.hubCalls('/friends/add').at(-1).json, { who: 'ghost' });
    delete launcher.fakes.hubReplies['/friends/add'];
    await page.context().close();
  });

  test('the voice settings go through the launcher, which keeps them', async () => {
    const page = await openPage(browser, launcher);
    await page.click('[data-view="settings"]');
    await page.waitForSelector('#vvolume');
    const set = (sel, value) => page.$eval(sel, (e, v) => { if (e.type === 'checkbox') e.checked = v; else e.value = v; e.dispatchEvent(new Event('change', { bubbles: true })); }, value);
    assert.deepEqual(await page.$eval('#vvolume', (e) => [e.min, e.max, e.step]), ['25', '600', '25']);
    assert.deepEqual(await page.$eval('#vsens', (e) => [e.min, e.max, e.step]), ['0', '100', '5']);
    await set('#vvolume', '450');
    await set('#vsens', '35');
    await set('#vmicoff', true);
    await page.selectOption('#vmode', 'ptt');
    const prefs = await waitFor(async () => {
      const p = await (await fetch(launcher.url + 'api/voice/prefs')).json();
      return p.mode === 'ptt' && p.mic_off && p;
    });
    assert.ok(prefs, 'the preferences never arrived');
    assert.deepEqual([prefs.volume, prefs.sensitivity], [450, 35]);
    await page.context().close();
  });

  test('the shortcut box sets keys through the launcher and shows its refusals as given', async () => {
    const page = await openPage(browser, launcher);
    await page.click('[data-view="controls"]');
    const cases = [
      { which: 'talk', key: 'y', shows: 'Y' },
      { which: 'guide', key: 'y', refusal: 'That is already the talk key.' },
      { which: 'talk', key: '%', refusal: 'That key cannot be used. Try a letter or a number.' },
    ];
    for (const c of cases) {
      await page.click(`[data-short="${c.which}"]`);
      await page.keyboard.press(c.key);
      if (c.refusal) await waitShown(page, 'toast', c.refusal, { err: true });
      else await page.waitForSelector(`[data-short="${c.which}"]:text-is("${c.shows}")`);
    }
    assert.deepEqual(await (await fetch(launcher.url + 'api/shortcuts')).json().then((s) => [s.guide, s.talk]), ['H', 'Y']);
    await page.context().close();
  });

  test('the support form checks its fields, sends once a minute and says where to write on a failure', async () => {
    const page = await openPage(browser, launcher, { clock: true });
    const send = async (fields) => {
      if (!(await page.$('#supportform'))) await page.click('#supportbtn');
      await page.fill('#supportform [name="email"]', fields.email || '');
      await page.fill('#supportform [name="message"]', fields.message || '');
      if (fields.kind) await page.selectOption('#supportform [name="kind"]', fields.kind);
      await page.click('#supportform button[type="submit"]');
      await page.waitForFunction(() => document.querySelector('#supportsaid').textContent !== '');
      const said = await page.textContent('#supportsaid');
      await page.$eval('#supportsaid', (e) => { e.textContent = ''; });
      return said;
    };
    assert.equal(await send({ email: 'not an address', message: 'Hello there' }), 'That e-mail address does not look right.');
    assert.equal(await send({ message: 'Hi' }), 'Please write a little more (at least 5 characters).');
    assert.equal(await send({ email: 'me@example.test', message: 'A race mode, please', kind: 'idea' }), 'Sent. Thank you, we read every one.');
    const sent = launcher.fakes.hubCalls('/support');
    assert.equal(sent.length, 1);
    assert.deepEqual(Object.keys(sent[0].json).sort(), ['email', 'kind', 'message', 'os', 'version']);
    assert.deepEqual([sent[0].json.message, sent[0].json.email, sent[0].json.kind, sent[0].json.os], ['A race mode, please', 'me@example.test', 'idea', 'linux']);

    assert.match(await send({ message: 'And another thing' }), /wait a minute/);
    assert.equal(launcher.fakes.hubCalls('/support').length, 1);

    await page.clock.fastForward(61000);
    launcher.fakes.hubReplies['/support'] = { status: 503, body: { ok: false, error: 'the desk is closed' } };
    assert.equal(await send({ message: 'And another thing' }), 'Could not send: the desk is closed. You can also write to us at support@orvane.invalid.');
    delete launcher.fakes.hubReplies['/support'];
    // Nothing went out, so nothing is waited for.
    assert.equal(await send({ message: 'And another thing' }), 'Sent. Thank you, we read every one.');
    await page.context().close();
  });
});

describe('joining a friend over the page', { skip: skip || false }, () => {
  test('a failed join names the game in a line that stays, above the view and clear of the search box; one Escape leaves only the cover', async () => {
    const launcher = await Launcher.start({ games: [ready, remote], onDisk: [ready], hub: registered });
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, launcher, { storage: { kd_navsound: '0' } });
      const connect = () => fetch(launcher.url + `api/coplay/testconnect?role=host&peer=rita&game=${encodeURIComponent(remote.id)}`, { method: 'POST' });
      await connect();
      await page.waitForSelector('#connectcover');
      await page.waitForSelector('#connectcover', { state: 'detached', timeout: 30000 });
      const said = 'Could not join rita in Beacon Tactics. This game isn\'t downloaded yet.';
      await page.waitForSelector(`#netstatus:text-is("${said}")`);
      await sleep(1000);
      assert.equal(await page.isVisible('#netstatus'), true, 'the failure did not stay');
      const [line, search] = await Promise.all(['#netline', '#search'].map((s) => page.$eval(s, (e) => e.getBoundingClientRect().toJSON())));
      assert.ok(line.top >= search.bottom || line.bottom <= search.top || line.left >= search.right || line.right <= search.left,
        `the line ${JSON.stringify(line)} covers the search box ${JSON.stringify(search)}`);

      // A half-written Help & ideas message, and a connect arriving over it.
      await page.focus('#supportbtn');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Half a thought');
      await connect();
      await page.waitForSelector('#connectcover');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#connectcover', { state: 'detached', timeout: 15000 });
      assert.equal(await page.inputValue('#supportform [name=message]'), 'Half a thought', 'Help & ideas closed with the cover');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#supportform', { state: 'detached' });
    } finally {
      await browser.close();
      await launcher.stop();
    }
  });

  test('a view opens at its top, not at the scroll the one before was left at', async () => {
    const launcher = await Launcher.start({ games: [ready] });
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, launcher, { storage: { kd_navsound: '0' } });
      await page.click('[data-view="settings"]');
      await page.waitForSelector('#voiceprefs .voicebox');
      await page.$eval('#scroller', (e) => { e.scrollTop = e.scrollHeight; });
      assert.ok(await page.$eval('#scroller', (e) => e.scrollTop) > 100, 'Settings does not scroll at this size');
      await page.click('[data-view="online"]');
      assert.equal(await page.$eval('#scroller', (e) => e.scrollTop), 0);
    } finally {
      await browser.close();
      await launcher.stop();
    }
  });
});

describe('registering', { skip: skip || false }, () => {
  test('an unregistered player registers and gets a friend code to copy', async () => {
    const launcher = await Launcher.start({ games: [ready] });
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, launcher);
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.click('[data-view="friends"]');
      // A name the hub refuses, though with status 200: said in its words, and the form stays.
      launcher.fakes.hubReplies['/register'] = { status: 200, body: { ok: false, error: 'That name is taken.' } };
      await page.fill('#registerform input', 'bo');
      await page.click('#registerform button');
      await waitShown(page, 'toast', 'That name is taken.', { err: true });
      assert.equal(await page.inputValue('#registerform input'), 'bo');
      assert.ok(!(await toasts(page)).includes('Registered.'));
      delete launcher.fakes.hubReplies['/register'];

      await page.fill('#registerform input', '  bo  ');
      await page.click('#registerform button');
      await page.waitForSelector('#copycode');
      assert.deepEqual(launcher.fakes.hubCalls('/register').map((c) => c.json), [{ username: 'bo' }, { username: 'bo' }]);
      assert.equal(await page.textContent('.code'), 'FC-100');
      await page.click('#copycode');
      assert.equal(await waitFor(() => page.evaluate(() => navigator.clipboard.readText())), 'FC-100');
    } finally {
      await browser.close();
      await launcher.stop();
    }
  });
});

describe('a registration the hub no longer knows', { skip: skip || false }, () => {
  test('is said, with the form to register again, which brings the friends back', async () => {
    const launcher = await Launcher.start({ games: [ready], hub: registered });
    const browser = await launchBrowser();
    try {
      launcher.fakes.hubReplies['/heartbeat'] = { status: 401, body: { ok: false, error: 'unknown secret' } };
      await fetch(launcher.url + 'api/hub/add?who=nobody', { method: 'POST' });
      assert.ok(await waitFor(async () => (await (await fetch(launcher.url + 'api/hub/state')).json()).refused === true, 30000, 100));
      const page = await openPage(browser, launcher);
      await page.click('[data-view="friends"]');
      await page.waitForSelector('#registerform');
      assert.equal(await page.textContent('#registerwhy'), 'The friends service no longer knows your name bo, so it cannot show your friends. Pick a user name to register again.');
      assert.equal(await page.$('#hubaway'), null);
      delete launcher.fakes.hubReplies['/heartbeat'];
      launcher.fakes.heartbeat = friendsInGame;
      await page.fill('#registerform input', 'bo2');
      await page.click('#registerform button');
      await page.waitForSelector('#copycode');
      await page.waitForSelector('#friendlist .friend.playing');
      assert.equal(await page.textContent('#pages .me'), 'bo2');
    } finally {
      await browser.close();
      await launcher.stop();
    }
  });
});

describe('the shipped room client', { skip: skip || false }, () => {
  test('loads on demand and offers what the page uses', async () => {
    const launcher = await Launcher.start({ games: [ready] });
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, launcher);
      assert.equal(await page.evaluate(() => typeof window.LivekitClient), 'undefined', 'loaded at start-up');
      const offers = await page.evaluate(async () => {
        const LK = await loadRoomClient();
        const room = new LK.Room();
        return {
          room: ['connect', 'disconnect', 'on'].filter((m) => typeof room[m] === 'function'),
          participant: ['publishTrack', 'publishData'].filter((m) => typeof room.localParticipant[m] === 'function'),
          remotes: room.remoteParticipants instanceof Map,
          events: ['TrackSubscribed', 'TrackUnsubscribed', 'ActiveSpeakersChanged', 'Disconnected'].filter((e) => typeof LK.RoomEvent[e] === 'string'),
          track: typeof LK.createLocalAudioTrack,
        };
      });
      assert.deepEqual(offers, {
        room: ['connect', 'disconnect', 'on'], participant: ['publishTrack', 'publishData'], remotes: true,
        events: ['TrackSubscribed', 'TrackUnsubscribed', 'ActiveSpeakersChanged', 'Disconnected'], track: 'function',
      });
    } finally {
      await browser.close();
      await launcher.stop();
    }
  });
});

// The friend the Talk button is offered for, and one only online.
const friendsInGame = {
  ok: true,
  friends: [
    { fid: 11, username: 'rita', link: 'friend', status: 'ingame', game: ready.id },
    { fid: 12, username: 'sam', link: 'friend', status: 'online' },
  ],
  invites: [],
};
// A launcher registered with the hub, whose heartbeat lists those friends.
async function launcherWithFriends() {
  const launcher = await Launcher.start({ games: [ready], onDisk: [ready], hub: registered });
  launcher.fakes.heartbeat = friendsInGame;
  // The first beat went out at start; a relayed call starts another.
  await fetch(launcher.url + 'api/hub/add?who=nobody', { method: 'POST' });
  const beat = await waitFor(async () => (await (await fetch(launcher.url + 'api/hub/state')).json()).friends.length === 2, 30000, 100);
  if (!beat) { await launcher.stop(); throw new Error('the launcher never took the heartbeat'); }
  return launcher;
}

// The voice control the focus is on, by its data-voice name; "box" for the
// voice box itself; else what holds the focus.
const focusedVoice = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (a.dataset.voice) return a.dataset.voice;
  return a.classList.contains('voicebox') ? 'box' : `${a.tagName}#${a.id} ${a.textContent.slice(0, 30)}`;
});

describe('voice where it is used', { skip: skip || false }, () => {
  let launcher, browser;
  before(async () => {
    launcher = await launcherWithFriends();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await launcher?.stop();
  });
  // Each test starts from an open microphone that is not muted.
  const openMic = () => fetch(launcher.url + 'api/voice/prefs/set?mode=open&mic_off=0', { method: 'POST' });
  const micOpen = async () => (await (await fetch(launcher.url + 'api/voice/diag')).json()).mic_open;

  test('Talk in Friends shows there that voice is on; Mute, Leave and Join keep the focus on the voice controls', async () => {
    await openMic();
    const page = await openPage(browser, launcher, { roomStandIn: true, storage: { kd_navsound: '0' } });
    try {
      await page.click('[data-view="friends"]');
      await page.focus('#friendlist .friend.playing button:text-is("Talk")');
      await page.keyboard.press('Enter');
      const box = '#friendvoice .voicebox';
      await page.waitForSelector(`${box} .vstat:text-is("In voice chat with rita.")`);
      assert.ok(await waitFor(micOpen), 'the microphone never opened');
      const steps = [
        { press: 'mute', then: 'mute', shows: 'Unmute my microphone' },
        { press: 'mute', then: 'mute', shows: 'Mute my microphone' },
        { press: 'leave', then: 'join', shows: 'Join voice with rita' },
        { press: 'join', then: 'leave', shows: 'Leave voice' },
      ];
      for (const s of steps) {
        await page.focus(`${box} [data-voice="${s.press}"]`);
        await page.keyboard.press('Enter');
        await page.waitForSelector(`${box} [data-voice="${s.then}"]:text-is("${s.shows}")`);
        assert.equal(await focusedVoice(page), s.then, `after ${s.press}`);
      }
      assert.equal((await page.evaluate(() => window.kdRoom.log.filter((l) => l.op === 'connect'))).length, 2);
    } finally {
      await page.context().close();
    }
  });

  test('Mute and Unmute in the page, and racing without the microphone switched on in a call, reach the launcher\'s microphone', async () => {
    await fetch(launcher.url + 'api/voice/prefs/set?mode=open&mic_off=1', { method: 'POST' });
    const page = await openPage(browser, launcher, { roomStandIn: true, storage: { kd_navsound: '0' } });
    const micMuted = async () => (await (await fetch(launcher.url + 'api/voice/diag')).json()).mic_muted;
    try {
      await page.click('[data-view="friends"]');
      await page.focus('#friendlist .friend.playing button:text-is("Talk")');
      await page.keyboard.press('Enter');
      const box = '#friendvoice .voicebox';
      await page.waitForSelector(`${box} [data-voice="mute"]:text-is("Unmute my microphone")`);
      assert.ok(await waitFor(micOpen), 'the microphone never opened');
      assert.equal(await micMuted(), true, 'racing without the microphone: the call starts muted');
      for (const [shown, muted] of [['Mute my microphone', false], ['Unmute my microphone', true]]) {
        await page.focus(`${box} [data-voice="mute"]`);
        await page.keyboard.press('Enter');
        await page.waitForSelector(`${box} [data-voice="mute"]:text-is("${shown}")`);
        assert.ok(await waitFor(async () => (await micMuted()) === muted, 15000), `the launcher's microphone is not ${muted ? 'muted' : 'live'}`);
      }

      // Unmuted, then racing without the microphone is switched on: the call goes muted, and says so.
      await page.click(`${box} [data-voice="mute"]`);
      assert.ok(await waitFor(async () => (await micMuted()) === false, 15000));
      await fetch(launcher.url + 'api/voice/prefs/set?mic_off=0', { method: 'POST' });
      await page.click('[data-view="settings"]');
      await page.waitForSelector('#vmicoff');
      await page.focus('#vmicoff');
      await page.keyboard.press('Space');
      await page.waitForSelector('#voiceprefs .voicebox [data-voice="mute"]:text-is("Unmute my microphone")');
      assert.ok(await waitFor(async () => (await micMuted()) === true, 15000), 'the microphone stayed live');
      await waitShown(page, 'toast', /muted in this call/, { err: false });
    } finally {
      await page.context().close();
    }
  });

  test('Talk to a second friend moves the call to that friend; Join voice after leaving goes back to the friend talked to', async () => {
    await openMic();
    launcher.fakes.heartbeat = { ok: true, friends: [...friendsInGame.friends, { fid: 16, username: 'bert', link: 'friend', status: 'ingame', game: ready.id }], invites: [] };
    await fetch(launcher.url + 'api/hub/add?who=nobody', { method: 'POST' });
    assert.ok(await waitFor(async () => (await (await fetch(launcher.url + 'api/hub/state')).json()).friends.length === 3, 30000, 100));
    const page = await openPage(browser, launcher, { roomStandIn: true, storage: { kd_navsound: '0' } });
    const tokens = () => launcher.fakes.hubCalls('/voice/token').map((c) => c.query);
    const asked = tokens().length;
    try {
      await page.click('[data-view="friends"]');
      const box = '#friendvoice .voicebox';
      const talk = async (name) => {
        await page.focus(`#friendlist .friend:has(b:text-is("${name}")) button:text-is("Talk")`);
        await page.keyboard.press('Enter');
        await page.waitForSelector(`${box} .vstat:text-is("In voice chat with ${name}.")`);
      };
      await talk('rita');
      await talk('bert');
      assert.deepEqual(tokens().slice(asked), ['?host=rita', '?host=bert']);
      assert.deepEqual(await page.evaluate(() => window.kdRoom.log.filter((l) => l.op === 'connect' || l.op === 'disconnect').map((l) => l.op)), ['connect', 'disconnect', 'connect']);
      // The hub heard that the first room was left before the second was asked for.
      const gone = launcher.fakes.requests.findIndex((r) => r.path === '/ow/v1/voice/gone');
      const second = launcher.fakes.requests.findIndex((r) => r.path === '/ow/v1/voice/token' && r.query === '?host=bert');
      assert.ok(gone >= 0 && gone < second, `gone at ${gone}, the second token at ${second}`);

      await page.focus(`${box} [data-voice="leave"]`);
      await page.keyboard.press('Enter');
      await page.waitForSelector(`${box} [data-voice="join"]`);
      await page.keyboard.press('Enter');
      await page.waitForSelector(`${box} .vstat:text-is("In voice chat with bert.")`);
      assert.equal(tokens().at(-1), '?host=bert');
    } finally {
      await page.context().close();
      launcher.fakes.heartbeat = friendsInGame;
    }
  });

  test('switching to push-to-talk in a call takes Mute away, keeps the focus on the choice and closes the open microphone', async () => {
    await openMic();
    const page = await openPage(browser, launcher, { roomStandIn: true, storage: { kd_navsound: '0' } });
    try {
      await page.click('[data-view="settings"]');
      const box = '#voiceprefs .voicebox';
      await page.click(`${box} [data-voice="join"]`);
      await page.click(`${box} [data-voice="mute"]`);
      await page.waitForSelector(`${box} [data-voice="mute"]:text-is("Unmute my microphone")`);
      assert.ok(await waitFor(micOpen), 'the microphone never opened');
      const cases = [
        { key: 'ArrowDown', mode: 'ptt', mute: false, open: false },
        { key: 'ArrowUp', mode: 'open', mute: true, open: true },
      ];
      for (const c of cases) {
        await page.focus('#vmode');
        // The choice is made anew once the launcher has the new way.
        await page.$eval('#vmode', (e) => { e.kdOld = true; });
        await page.keyboard.press(c.key);
        await page.waitForFunction(() => { const m = document.querySelector('#vmode'); return m && !m.kdOld; });
        assert.equal(await page.inputValue('#vmode'), c.mode);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'vmode', `focus after switching to ${c.mode}`);
        assert.equal(!!(await page.$(`${box} [data-voice="mute"]`)), c.mute, `Mute in ${c.mode}`);
        assert.ok(await waitFor(async () => (await micOpen()) === c.open), `the launcher's open microphone in ${c.mode}`);
      }
    } finally {
      await page.context().close();
    }
  });
});

describe('friends while the hub is away', { skip: skip || false }, () => {
  test('with the hub stopped the friends\' states are said to be old and Invite and Talk are not offered, until it is back', async () => {
    const launcher = await launcherWithFriends();
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, launcher);
      // A selected game, so that Invite is offered.
      await page.click('#grid .cell:has(.name:text-is("Aurora Drift"))');
      await page.click('[data-view="friends"]');
      const offered = () => page.$$eval('#friendlist .friend button', (bs) => bs.map((b) => b.textContent).sort());
      await page.waitForSelector('#friendlist .friend.playing');
      assert.deepEqual(await offered(), ['Invite', 'Invite', 'Talk']);

      await launcher.fakes.stop();
      await page.waitForSelector('#hubaway', { timeout: 60000 });
      assert.equal(await page.textContent('#hubaway'), 'The friends service cannot be reached right now, so these states are from when it last answered.');
      assert.deepEqual(await page.$$eval('#friendlist .presence', (ps) => ps.map((p) => p.textContent)), ['Playing Aurora Drift', 'Online']);
      assert.deepEqual(await offered(), []);

      await launcher.fakes.restart();
      await page.waitForSelector('#hubaway', { state: 'detached', timeout: 60000 });
      assert.deepEqual(await offered(), ['Invite', 'Invite', 'Talk']);
    } finally {
      await browser.close();
      await launcher.stop();
    }
  });
});
