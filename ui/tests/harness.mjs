// Support for the page tests: one headless Chromium per test file, and each page opened from its
// file with a scripted stand-in for the host's page interface (window.korvoHost) and a fake clock.
//
// A host script maps a command name to its outcomes, taken in order, the last one repeating:
//   ok(value)   the invoke resolves with value (what the host's parsed JSON answer would be)
//   err(text)   the invoke rejects with the error text
//   HOLD        the invoke stays pending until the test settles it with settle(index, outcome)
// A command the script does not name stays pending too. Pass host: null for a page opened outside
// the host.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before } from 'node:test';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const { chromium } = await import('playwright-core').catch((error) => {
  throw new Error(`playwright-core is not installed in ui/tests (run scripts/deps): ${error.message}`);
});

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const artifactsDir =
  process.env.KORVO_UI_ARTIFACTS || path.resolve(uiDir, '..', 'build', 'ui-screenshots');

export const WIDE = { width: 1120, height: 760 };
export const NARROW = { width: 380, height: 640 };

const CLOCK_START = Date.parse('2030-01-01T00:00:00Z');

export const ok = (value) => ({ ok: value });
export const err = (text) => ({ err: text });
export const HOLD = { hold: true };

function launchBrowser() {
  // launch() gives every run a fresh, throw-away profile of its own.
  return chromium.launch({
    executablePath: process.env.KORVO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Runs inside the page before any of its own script.
function installFakeHost(script) {
  const queues = new Map(Object.entries(script).map(([name, outcome]) => [name, [].concat(outcome)]));
  const calls = [];

  function nextOutcome(name) {
    const queue = queues.get(name);
    if (!queue || queue.length === 0) return { hold: true };
    return queue.length > 1 ? queue.shift() : queue[0];
  }

  function settle(call, outcome) {
    if (call.state !== 'pending' || outcome.hold) return;
    if ('err' in outcome) {
      call.state = 'rejected';
      call.reject(outcome.err);
    } else {
      call.state = 'resolved';
      call.resolve(structuredClone(outcome.ok));
    }
  }

  Object.defineProperty(window, '__host', {
    value: {
      calls,
      settle: (index, outcome) => settle(calls[index], outcome),
    },
  });
  window.korvoHost = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const call = { name, args: structuredClone(args), state: 'pending', resolve, reject };
        calls.push(call);
        settle(call, nextOutcome(name));
      });
    },
    listen() {
      return () => {};
    },
  };
}

// One browser for the calling test file, started before its first test and closed after its last.
// Returns open(host, options), which opens the given page of ui/ as openPage does.
export function pageOpener(file) {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(() => browser?.close());
  return (host, options = {}) => openPage(browser, file, { host, ...options });
}

// Runs inside the page: records every navigation the page starts, with the number of invokes made
// before it, and cancels it, so the test can look at the page that started it.
function stopNavigations() {
  const started = [];
  Object.defineProperty(window, '__navigations', { value: started });
  navigation.addEventListener('navigate', (event) => {
    started.push([event.destination.url, event.navigationType, window.__host?.calls.length ?? 0]);
    event.preventDefault();
  });
}

// Opens a page of ui/ with a fake host (host: null for none). With stopNavigation, navigations
// that the page starts are recorded in window.__navigations and cancelled.
export async function openPage(
  browser, file, { host = {}, query = '', viewport = WIDE, stopNavigation = false } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const view = new PageView(page, context);
  // Time stands still unless a test moves it with runFor().
  // Installed an hour early so that pausing never has to go back in time, however slow the start.
  await page.clock.install({ time: CLOCK_START - 3_600_000 });
  await page.clock.pauseAt(CLOCK_START);
  if (host !== null) await page.addInitScript(installFakeHost, host);
  if (stopNavigation) await page.addInitScript(stopNavigations);
  await page.goto(pathToFileURL(path.join(uiDir, file)).href + query);
  return view;
}

class PageView {
  constructor(page, context) {
    this.page = page;
    this.context = context;
    this.errors = [];
    this.dialogs = [];
    page.on('pageerror', (error) => this.errors.push(String(error)));
    page.on('dialog', (dialog) => {
      this.dialogs.push(dialog.message());
      dialog.accept().catch(() => {});
    });
  }

  // Every invoke so far: [name, args, state].
  calls() {
    return this.page.evaluate(() =>
      window.__host.calls.map((call) => [call.name, call.args, call.state]));
  }

  async callNames() {
    return (await this.calls()).map(([name]) => name);
  }

  // Settles the index-th invoke (0-based, in call order).
  settle(index, outcome) {
    return this.page.evaluate(([i, o]) => window.__host.settle(i, o), [index, outcome]);
  }

  // Settles the last pending invoke of a command.
  async settleLast(name, outcome) {
    const calls = await this.calls();
    const index = calls.findLastIndex(([n, , state]) => n === name && state === 'pending');
    assert.notEqual(index, -1, `no pending ${name}`);
    await this.settle(index, outcome);
  }

  text(selector) {
    return this.page.locator(selector).textContent();
  }

  disabled(selector) {
    return this.page.locator(selector).isDisabled();
  }

  visible(selector) {
    return this.page.locator(selector).isVisible();
  }

  hasClass(selector, name) {
    return this.page.locator(selector).evaluate((node, c) => node.classList.contains(c), name);
  }

  click(selector) {
    return this.page.locator(selector).click();
  }

  runFor(ms) {
    return this.page.clock.runFor(ms);
  }

  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    await this.page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
  }

  // Closes the page; any uncaught error in its script fails the test.
  async close() {
    await this.context.close();
    assert.deepEqual(this.errors, [], 'uncaught errors in the page');
  }
}
