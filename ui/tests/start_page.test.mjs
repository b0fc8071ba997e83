// The start page: fetch, the automatic open 900 ms later, the login and retry buttons, the
// failure states, the panel parameter and the page opened outside the host.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { HOLD, NARROW, WIDE, err, ok, pageOpener } from './harness.mjs';

const CONNECTING = 'Đang kết nối...';
const READY = 'Sẵn sàng';
const FAILED = 'Không thể kết nối. Vui lòng thử lại.';
const FETCH = 'korvo_fetch_bootstrap';
const OPEN = 'korvo_open_verified_chat';
// An error text the page must never show; markup in it would also show if it were parsed.
const HOST_ERROR = 'bootstrap network error: <b id="leak">connection refused</b>';

const start = pageOpener('index.html');

// What a person sees: status text, whether it is in the failure look, login usable, retry shown.
async function state(view) {
  return {
    status: await view.text('#status'),
    failed: await view.hasClass('#status', 'err'),
    login: !(await view.disabled('#btn-login')),
    retry: await view.visible('#btn-retry'),
  };
}

const connecting = { status: CONNECTING, failed: false, login: false, retry: false };
const ready = { status: READY, failed: false, login: true, retry: false };
const fetchFailed = { status: FAILED, failed: true, login: false, retry: true };
const openFailed = { status: FAILED, failed: true, login: true, retry: true };

describe('start page', { concurrency: 4 }, () => {
  it('is one Vietnamese document titled Korvo that loads nothing else', async () => {
    const view = await start({ [FETCH]: HOLD });
    const requests = [];
    view.page.on('request', (request) => requests.push(request.url()));
    assert.deepEqual(
      await view.page.evaluate(() => [
        document.documentElement.lang,
        document.characterSet,
        document.querySelector('meta[name=viewport]').content,
        document.title,
        document.querySelector('.brand').textContent,
        getComputedStyle(document.querySelector('.brand .dash')).color,
        performance.getEntriesByType('resource').length,
      ]),
      ['vi', 'UTF-8', 'width=device-width, initial-scale=1', 'Korvo', 'korvo-chat',
        'rgb(196, 239, 142)', 0],
    );
    await view.runFor(5000);
    assert.deepEqual(requests, []);
    await view.close();
  });

  it('fetches once at load and opens the chat exactly once, 900 ms after the fetch succeeded', async () => {
    const view = await start({ [FETCH]: HOLD, [OPEN]: HOLD });
    assert.deepEqual(await state(view), connecting);
    assert.deepEqual(await view.calls(), [[FETCH, {}, 'pending']]);
    await view.screenshot('start-connecting-wide');

    await view.settleLast(FETCH, ok({ source: 'live' }));
    assert.deepEqual(await state(view), ready);
    await view.screenshot('start-ready-wide');

    await view.runFor(899);
    assert.deepEqual(await view.callNames(), [FETCH]);
    await view.runFor(1);
    assert.deepEqual(await view.callNames(), [FETCH, OPEN]);
    assert.deepEqual(await state(view), connecting);

    await view.runFor(10_000);
    assert.deepEqual(await view.callNames(), [FETCH, OPEN]);

    // The host has moved the window by now; the page itself changes nothing.
    await view.settleLast(OPEN, ok('https://chat.example/'));
    assert.deepEqual(await state(view), connecting);
    await view.close();
  });

  it('opens at once when the login button is pressed within the 900 ms, and the timer never fires', async () => {
    const view = await start({ [FETCH]: ok({}), [OPEN]: HOLD });
    await view.runFor(500);
    await view.click('#btn-login');
    assert.deepEqual(await view.callNames(), [FETCH, OPEN]);
    await view.runFor(5000);
    assert.deepEqual(await view.callNames(), [FETCH, OPEN]);
    await view.close();
  });

  it('offers only retry after a failed fetch, hides the error text, and fetches again on retry', async () => {
    const view = await start({ [FETCH]: [err(HOST_ERROR), HOLD] });
    assert.deepEqual(await state(view), fetchFailed);
    assert.equal(await view.page.locator('#leak').count(), 0);
    assert.ok(!(await view.text('body')).includes('connection refused'));
    await view.screenshot('start-fetch-failed-wide');
    await view.runFor(5000);
    assert.deepEqual(await view.callNames(), [FETCH], 'nothing retries by itself');

    await view.click('#btn-retry');
    assert.deepEqual(await state(view), connecting);
    assert.deepEqual(await view.callNames(), [FETCH, FETCH]);
    await view.settleLast(FETCH, ok({}));
    assert.deepEqual(await state(view), ready);
    await view.close();
  });

  it('offers both buttons after a failed open; login opens again without a new fetch', async () => {
    const view = await start({ [FETCH]: ok({}), [OPEN]: [err(HOST_ERROR), HOLD] });
    await view.runFor(900);
    assert.deepEqual(await state(view), openFailed);
    assert.ok(!(await view.text('body')).includes('connection refused'));
    await view.screenshot('start-open-failed-wide');

    await view.click('#btn-login');
    assert.deepEqual(await view.callNames(), [FETCH, OPEN, OPEN]);
    // The retry button keeps its place while the open runs again.
    assert.deepEqual(await state(view), { ...connecting, retry: true });
    await view.runFor(5000);
    assert.deepEqual(await view.callNames(), [FETCH, OPEN, OPEN]);
    await view.close();
  });

  it('lets retry start a fetch while an open is still pending; the last answer decides', async () => {
    const view = await start({ [FETCH]: [ok({}), HOLD], [OPEN]: [err('x'), HOLD] });
    await view.runFor(900);
    await view.click('#btn-login');
    await view.click('#btn-retry');
    assert.deepEqual(await view.callNames(), [FETCH, OPEN, OPEN, FETCH]);
    await view.settleLast(FETCH, ok({}));
    assert.deepEqual(await state(view), ready);
    await view.settleLast(OPEN, err('x'));
    assert.deepEqual(await state(view), openFailed);
    // The failed open cancelled nothing it should not: the fetch's automatic open still runs once.
    await view.runFor(900);
    assert.deepEqual(await view.callNames(), [FETCH, OPEN, OPEN, FETCH, OPEN]);
    await view.close();
  });

  it('outside the host stays at the connecting text with both buttons unusable', async () => {
    const view = await start(null);
    assert.deepEqual(await state(view), connecting);
    await view.runFor(10_000);
    assert.deepEqual(await state(view), connecting);
    assert.equal(await view.page.evaluate(() => 'korvoHost' in window), false);
    await view.close();
  });

  describe('the panel parameter', { concurrency: 4 }, () => {
    const cases = [
      ['?panel=1', true],
      ['?panel=1&panel=2', true],
      ['?other=x&panel=1', true],
      ['?panel=%31', true],
      ['', false],
      ['?panel=0', false],
      ['?panel=01', false],
      ['?panel=true', false],
      ['?panel=', false],
      ['?panel=2&panel=1', false],
    ];
    for (const [query, replaced] of cases) {
      it(`"${query}" ${replaced ? 'replaces the page with the Control Center' : 'starts normally'}`,
        async () => {
          const view = await start({}, { query, stopNavigation: true });
          const navigations = await view.page.evaluate(() => window.__navigations);
          if (replaced) {
            // Replaced before anything else: no invoke, no handlers, no history entry.
            const target = new URL('control-center.html', view.page.url()).href;
            assert.deepEqual(navigations, [[target, 'replace', 0]]);
            await view.runFor(5000);
            assert.deepEqual(await view.calls(), []);
            await view.page.locator('#btn-retry').evaluate((button) => button.click());
            assert.deepEqual(await view.calls(), []);
          } else {
            assert.deepEqual(navigations, []);
            assert.deepEqual(await view.callNames(), [FETCH]);
          }
          await view.close();
        });
    }

    it('lands on the Control Center, with Back leading past the start page', async () => {
      const view = await start({}, { query: '?panel=1' });
      await view.page.waitForURL((url) => url.pathname.endsWith('/control-center.html'));
      assert.equal(await view.page.title(),
        'Korvo Desktop — Zero-Trust API v1 & Korvo Drive (S:)');
      await view.page.goBack();
      assert.equal(view.page.url(), 'about:blank');
      await view.close();
    });
  });

  it('keeps the status line at least 22 px high and changes only its colour on failure', async () => {
    const styleOf = (view) =>
      view.page.locator('#status').evaluate((node) => {
        const style = getComputedStyle(node);
        const keys = ['font', 'margin', 'padding', 'min-height', 'text-align', 'background-color'];
        return {
          color: style.color,
          rest: Object.fromEntries(keys.map((key) => [key, style.getPropertyValue(key)])),
          height: node.getBoundingClientRect().height,
        };
      });
    for (const viewport of [WIDE, NARROW, { width: 300, height: 540 }]) {
      const view = await start({ [FETCH]: [err('x'), HOLD] }, { viewport });
      const failed = await styleOf(view);
      await view.click('#btn-retry');
      const normal = await styleOf(view);
      assert.deepEqual(failed.rest, normal.rest);
      assert.equal(normal.color, 'rgb(183, 202, 200)');
      assert.equal(failed.color, 'rgb(254, 202, 202)');
      assert.ok(normal.height >= 22 && failed.height >= 22, `${normal.height} ${failed.height}`);
      await view.close();
    }
  });

  it('fits a narrow window: the card shrinks inside 24 px of padding, nothing scrolls sideways', async () => {
    const view = await start({ [FETCH]: err('x') }, { viewport: NARROW });
    const layout = await view.page.evaluate(() => {
      const card = document.querySelector('.shell').getBoundingClientRect();
      return {
        left: card.left,
        right: innerWidth - card.right,
        overflow: document.documentElement.scrollWidth > innerWidth,
      };
    });
    assert.deepEqual(layout, { left: 24, right: 24, overflow: false });
    await view.screenshot('start-fetch-failed-narrow');
    await view.close();

    const wide = await start({ [FETCH]: ok({}) });
    assert.equal(await wide.page.locator('.shell').evaluate((n) => n.offsetWidth), 380);
    await wide.page.setViewportSize(NARROW);
    await wide.screenshot('start-ready-narrow');
    await wide.close();
  });
});
