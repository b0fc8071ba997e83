// The Control Center page: verification, drive and vault, decryption, updates, the seven buttons,
// texts from the host shown literally, the page outside the host and the narrow layout.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { HOLD, NARROW, err, ok, pageOpener } from './harness.mjs';

const FETCH = 'korvo_fetch_bootstrap';
const INFO = 'korvo_desktop_info';
const LIST = 'korvo_list_vault';
const DECRYPT = 'korvo_decrypt_vault_file';
const MOUNT = 'korvo_drive_mount';
const UNMOUNT = 'korvo_drive_unmount';
const OPEN_DRIVE = 'korvo_drive_open';
const OPEN_CHAT = 'korvo_open_verified_chat';
const CHECK = 'korvo_check_update';
const INSTALL = 'korvo_install_update';

const KEY = `AbCdEfGhIj${'m'.repeat(27)}UvWxYz`; // 43 characters, as the host sends
const LOADING_PILL = 'Đang xác minh Ed25519…';
const LIVE_PILL = 'Ed25519 Verified ✓ (Live)';
const CACHE_PILL = 'Ed25519 Verified ✓ (Cache)';
const REFUSED_PILL = 'CHẶN BẢO MẬT ✕';
const REFUSED_API =
  'Cấu hình API v1 không hợp lệ hoặc bị can thiệp. Ứng dụng từ chối mở kết nối không an toàn.';
const CHECKING = 'Đang kiểm tra…';
const BADGES = ['ORDAX ✓', '.korvo v1 ✓', 'Relay-Only IP ✓', 'Zero-IP ✓'];
const STAY = 'Đang ở chế độ Control Center. Bấm "Mở Korvo Chat" khi bạn sẵn sàng.';
const EMPTY_VAULT = 'Vault\\ chưa có tệp .korvo nào.';

function fetchAnswer({ source = 'live', endpoints = {}, versions = {}, limits = {},
  appVersion = '0.1.2', publicKey = KEY } = {}) {
  return {
    source,
    appVersion,
    pinnedPubkey: publicKey,
    verified: {
      config: {
        endpoints: {
          chatOrigin: 'https://chat.korvo.test',
          wsUrl: 'wss://ws.korvo.test/socket',
          downloadOrigin: 'https://dl.korvo.test',
          ...endpoints,
        },
        limits: { maxKorvoBytes: 2147483648, chunkBytes: 1048576, boxTtlHours: 72, ...limits },
        features: {},
        versions: {
          desktopLatest: '0.1.3', desktopMin: '0.1.0', androidLatest: '1.0.0', androidMin: '1.0.0',
          ...versions,
        },
        securityFloor: {
          e2eeRequired: true, korvoV1Required: true, relayOnlyCalls: true, allowIpEndpoints: false,
        },
        issuedAt: 1700000000,
      },
      publicKeyB64url: publicKey,
      configJson: '{"secret-looking":"never shown"}',
      configSha256: 'ab'.repeat(32),
      pinned: true,
    },
  };
}

function desktopInfo({ mounted = true, letter = 'S', os = 'linux', version = '0.1.2' } = {}) {
  const root = '/home/user/.local/share/KorvoChat/KorvoDrive';
  return {
    os,
    version,
    nativeCore: true,
    driveMounted: mounted,
    driveLetter: mounted ? `${letter}:` : null,
    drivePath: mounted ? `${letter}:\\` : root,
    inboxPath: `${root}/Inbox`,
    vaultPath: `${root}/Vault`,
    dropPath: `${root}/DropToEncrypt`,
  };
}

const VAULT = [
  { name: 'bao-cao.pdf.korvo', sizeBytes: 1536 },
  { name: 'hop-dong.docx.korvo', sizeBytes: 3145728 },
];

// A host whose every load-time command succeeds; overrides replace single commands.
function host(overrides = {}) {
  return {
    [INFO]: ok(desktopInfo()),
    [LIST]: ok(VAULT),
    [FETCH]: ok(fetchAnswer()),
    ...overrides,
  };
}

const open = pageOpener('control-center.html');

// Each line of a block, as text.
function lines(view, selector) {
  return view.page.locator(`${selector} > *`).allTextContents();
}

async function looks(view) {
  return {
    pill: [await view.text('#top-pill'), await view.hasClass('#top-pill', 'err')],
    bar: [await view.text('#status-bar'), await view.hasClass('#status-bar', 'err')],
    api: await view.text('#api-info'),
    badges: await view.page.locator('#floor-badges .badge').allTextContents(),
    chat: !(await view.disabled('#btn-open-chat')),
  };
}

const vaultRows = (view) => view.page.locator('#vault-list .row .name').allTextContents();

describe('Control Center', { concurrency: 4 }, () => {
  it('starts the drive refresh and the verification together and shows their answers', async () => {
    const view = await open({ [INFO]: HOLD, [LIST]: HOLD, [FETCH]: HOLD });
    assert.equal(await view.page.title(), 'Korvo Desktop — Zero-Trust API v1 & Korvo Drive (S:)');
    assert.deepEqual(await view.calls(), [[INFO, {}, 'pending'], [FETCH, {}, 'pending']]);
    const initial = await looks(view);
    assert.deepEqual(initial.pill, [LOADING_PILL, false]);
    assert.ok(initial.bar[0].endsWith('…') && initial.bar[0].includes('Admin CP Client API v1'));
    assert.deepEqual([initial.api, initial.badges, initial.chat], [CHECKING, [], false]);
    assert.equal(await view.text('#drive-info'), CHECKING);
    assert.equal(await view.visible('#update-banner'), false);
    assert.deepEqual(
      await view.page.locator('.actions > button').evaluateAll((buttons) =>
        buttons.map((b) => [b.id, b.textContent, b.disabled])),
      [
        ['btn-open-chat', 'Mở Korvo Chat (Đã xác minh) →', true],
        ['btn-stay', 'Ở lại Control Center', false],
        ['btn-open-drive', '📂 Mở ổ Korvo (S:)', false],
        ['btn-mount', '🔗 Gắn ổ S:', false],
        ['btn-unmount', '⏏ Gỡ ổ S:', false],
        ['btn-reverify', '🔄 Kiểm tra lại API v1', false],
        ['btn-check-update', '⬆️ Kiểm tra cập nhật', false],
      ]);
    await view.screenshot('control-loading-wide');

    await view.settleLast(FETCH, ok(fetchAnswer()));
    const verified = await looks(view);
    assert.deepEqual(verified.pill, [LIVE_PILL, false]);
    assert.ok(verified.bar[0].startsWith('Sẵn sàng!') && !verified.bar[1], verified.bar[0]);
    assert.deepEqual(await lines(view, '#api-info'), [
      'Chat: https://chat.korvo.test',
      'WS: wss://ws.korvo.test/socket',
      'Key ghim: AbCdEfGhIj…UvWxYz',
      'Giới hạn .korvo: 2048.00 MB · Phiên bản: v0.1.2 (mới nhất: v0.1.3)',
    ]);
    assert.equal(await view.page.locator('#api-info code').count(), 5);
    assert.deepEqual(verified.badges, BADGES);
    assert.equal(verified.chat, true);
    // Nothing else of the answer is shown: not the whole key, the digest or the signed text.
    const body = await view.text('body');
    for (const hidden of [KEY, 'ab'.repeat(32), 'never shown', 'dl.korvo.test', '1700000000']) {
      assert.ok(!body.includes(hidden), hidden);
    }

    // The drive's answer arrives after the verification's: each writes its own part.
    assert.equal(await view.text('#drive-info'), CHECKING);
    await view.settleLast(INFO, ok(desktopInfo()));
    assert.deepEqual(await view.callNames(), [INFO, FETCH, LIST]);
    await view.settleLast(LIST, ok(VAULT));
    assert.deepEqual(await lines(view, '#drive-info'), [
      'Trạng thái: Đã gắn (S:\\)',
      'Hệ điều hành: linux · Lõi native Korvo v0.1.2',
      'Kéo thả file vào DropToEncrypt\\ để tự mã hóa AES-256-GCM sang Vault\\.',
    ]);
    assert.deepEqual(await vaultRows(view), [
      '🔒 bao-cao.pdf.korvo (1.5 KB)',
      '🔒 hop-dong.docx.korvo (3.00 MB)',
    ]);
    await view.screenshot('control-verified-wide');
    await view.page.setViewportSize(NARROW);
    await view.screenshot('control-verified-narrow');
    await view.close();
  });

  describe('size texts and the pill', () => {
    it('writes sizes as B, KB with one decimal and MB with two, a true half going up', async () => {
      const sizes = [
        [0, '0 B'], [1, '1 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1280, '1.3 KB'],
        [1792, '1.8 KB'], [1075, '1.0 KB'], [1048575, '1024.0 KB'], [1048576, '1.00 MB'],
        [1179648, '1.13 MB'], [1441792, '1.38 MB'], [68719476736, '65536.00 MB'],
      ];
      const entries = sizes.map(([bytes], i) => ({ name: `f${i}.korvo`, sizeBytes: bytes }));
      const view = await open(host({
        [LIST]: ok(entries),
        [FETCH]: ok(fetchAnswer({ limits: { maxKorvoBytes: 68719476736 } })),
      }));
      assert.deepEqual(await vaultRows(view), sizes.map(([, text], i) => `🔒 f${i}.korvo (${text})`));
      assert.equal(await view.page.locator('#api-info b').textContent(), '65536.00 MB');
      await view.close();
    });

    for (const [source, pill] of [['live', LIVE_PILL], ['cache', CACHE_PILL], ['other', CACHE_PILL]]) {
      it(`source "${source}" gives "${pill}"`, async () => {
        const view = await open(host({ [FETCH]: ok(fetchAnswer({ source })) }));
        assert.deepEqual((await looks(view)).pill, [pill, false]);
        await view.close();
      });
    }
  });

  describe('verification', () => {
    it('shows a refusal in the pill, the status bar and the API block', async () => {
      const refusal = 'SECURITY REJECTED: Ed25519 signature verification failed';
      const view = await open(host({ [FETCH]: err(refusal) }));
      assert.deepEqual(await looks(view), {
        pill: [REFUSED_PILL, true],
        bar: [`ĐÃ CHẶN KẾT NỐI: ${refusal}`, true],
        api: REFUSED_API,
        badges: [],
        chat: false,
      });
      await view.screenshot('control-refused-wide');
      await view.close();
    });

    it('keeps the badges of an earlier success when a later verification fails', async () => {
      const view = await open(host({ [FETCH]: [ok(fetchAnswer()), HOLD] }));
      const before = await looks(view);
      await view.click('#btn-reverify');
      // Both start at once; until the answer only the pill and the chat button change.
      assert.deepEqual((await view.calls()).slice(-3).map(([name, , state]) => [name, state]),
        [[FETCH, 'pending'], [INFO, 'resolved'], [LIST, 'resolved']]);
      assert.deepEqual(await looks(view), { ...before, pill: [LOADING_PILL, false], chat: false });
      await view.settleLast(FETCH, err('bootstrap HTTP 503 Service Unavailable'));
      assert.deepEqual(await looks(view), {
        pill: [REFUSED_PILL, true],
        bar: ['ĐÃ CHẶN KẾT NỐI: bootstrap HTTP 503 Service Unavailable', true],
        api: REFUSED_API,
        badges: BADGES,
        chat: false,
      });
      await view.close();
    });

    it('takes the error looks off at once when verifying again after a failure', async () => {
      const view = await open(host({ [FETCH]: [err('bootstrap network error: timeout'), HOLD] }));
      await view.click('#btn-reverify');
      assert.deepEqual(await looks(view), {
        pill: [LOADING_PILL, false],
        bar: ['ĐÃ CHẶN KẾT NỐI: bootstrap network error: timeout', false],
        api: REFUSED_API,
        badges: [],
        chat: false,
      });
      await view.settleLast(FETCH, ok(fetchAnswer({ source: 'cache' })));
      const after = await looks(view);
      assert.deepEqual([after.pill, after.badges, after.chat], [[CACHE_PILL, false], BADGES, true]);
      await view.close();
    });
  });

  describe('drive and vault', () => {
    it('shows one dimmed line and no button for an empty vault', async () => {
      const view = await open(host({ [LIST]: ok([]) }));
      assert.deepEqual(await lines(view, '#vault-list'), [EMPTY_VAULT]);
      assert.equal(await view.page.locator('#vault-list button').count(), 0);
      assert.equal(
        await view.page.locator('#vault-list > *').evaluate((n) => getComputedStyle(n).opacity),
        '0.65');
      await view.close();
    });

    it('cuts a long name with an ellipsis and keeps its decrypt button in view', async () => {
      const long = `${'bien-ban-hop-quy-trinh-ma-hoa-'.repeat(4)}2024.pdf.korvo`;
      for (const viewport of [undefined, NARROW]) {
        const view = await open(host({ [LIST]: ok([{ name: long, sizeBytes: 5000 }, ...VAULT]) }),
          { viewport });
        const row = await view.page.locator('#vault-list .row').first().evaluate((node) => {
          const name = node.querySelector('.name');
          const button = node.querySelector('button').getBoundingClientRect();
          const list = node.parentElement.getBoundingClientRect();
          return {
            title: name.title,
            cut: name.scrollWidth > name.clientWidth,
            overflow: getComputedStyle(name).textOverflow,
            buttonInside: button.right <= list.right && button.left >= list.left,
            button: node.querySelector('button').textContent,
          };
        });
        assert.deepEqual(row, {
          title: `${long} (4.9 KB)`,
          cut: true,
          overflow: 'ellipsis',
          buttonInside: true,
          button: '🔓 Giải mã → Inbox',
        });
        await view.screenshot(viewport ? 'control-long-names-narrow' : 'control-long-names-wide');
        await view.close();
      }
    });

    it('shows the real path of a drive mapped to another letter; labels still say S:', async () => {
      const view = await open(host({ [INFO]: ok(desktopInfo({ letter: 'T' })) }));
      assert.equal((await lines(view, '#drive-info'))[0], 'Trạng thái: Đã gắn (T:\\)');
      assert.equal(await view.text('#drive-card-title'), '💾 Ổ đĩa ảo Korvo (S:) & Vault');
      assert.equal(await view.text('#btn-mount'), '🔗 Gắn ổ S:');
      await view.close();
    });

    it('refreshes after a mount or an unmount that answered, and shows the new state', async () => {
      const view = await open(host({
        [INFO]: [ok(desktopInfo()), ok(desktopInfo({ mounted: false })), ok(desktopInfo())],
        [LIST]: [ok(VAULT), ok([]), ok(VAULT)],
        [UNMOUNT]: ok(desktopInfo({ mounted: false })),
        [MOUNT]: ok(desktopInfo()),
      }));
      await view.click('#btn-unmount');
      assert.deepEqual((await view.callNames()).slice(-3), [UNMOUNT, INFO, LIST]);
      assert.equal((await lines(view, '#drive-info'))[0],
        'Trạng thái: Chưa gắn (/home/user/.local/share/KorvoChat/KorvoDrive)');
      assert.deepEqual(await lines(view, '#vault-list'), [EMPTY_VAULT]);
      // The long folder path wraps inside its card.
      assert.equal(await view.page.locator('#drive-info').evaluate(
        (node) => node.scrollWidth <= node.clientWidth), true);
      await view.screenshot('control-unmounted-wide');
      await view.click('#btn-mount');
      assert.deepEqual((await view.callNames()).slice(-3), [MOUNT, INFO, LIST]);
      assert.equal((await lines(view, '#drive-info'))[0], 'Trạng thái: Đã gắn (S:\\)');
      assert.equal((await vaultRows(view)).length, 2);
      await view.close();
    });

    for (const [button, command] of [['#btn-mount', MOUNT], ['#btn-unmount', UNMOUNT],
      ['#btn-open-drive', OPEN_DRIVE]]) {
      it(`changes nothing when ${command} fails`, async () => {
        const view = await open(host({ [command]: err('No free drive letter available (S:..Z:)') }));
        const page = await view.page.content();
        await view.click(button);
        assert.equal((await view.callNames()).at(-1), command);
        assert.equal(await view.page.content(), page);
        assert.deepEqual(view.dialogs, []);
        await view.close();
      });
    }

    it('opens the drive and ignores its answer', async () => {
      const view = await open(host({ [OPEN_DRIVE]: ok(null) }));
      const page = await view.page.content();
      await view.click('#btn-open-drive');
      assert.deepEqual((await view.calls()).at(-1), [OPEN_DRIVE, {}, 'resolved']);
      assert.equal(await view.page.content(), page);
      await view.close();
    });

    it('shows the bare error text when the listing fails, keeping the earlier rows', async () => {
      const failure = 'failed to create folder: No space left on device (os error 28)';
      const view = await open(host({
        [LIST]: [ok(VAULT), err(failure)],
        [MOUNT]: ok(desktopInfo()),
      }));
      await view.click('#btn-mount');
      assert.deepEqual((await view.callNames()).slice(-3), [MOUNT, INFO, LIST]);
      assert.equal(await view.text('#drive-info'), failure);
      assert.deepEqual(await lines(view, '#drive-info'), []);
      assert.equal((await vaultRows(view)).length, 2);
      await view.close();
    });

    it('shows the bare error text when the desktop information fails, and lists nothing', async () => {
      const view = await open(host({ [INFO]: err('failed to run subst: not found') }));
      assert.equal(await view.text('#drive-info'), 'failed to run subst: not found');
      assert.ok(!(await view.callNames()).includes(LIST));
      await view.close();
    });
  });

  describe('decryption', () => {
    it('decrypts one row into Inbox, its button disabled meanwhile, the list unchanged', async () => {
      const view = await open(host({ [DECRYPT]: HOLD }));
      const buttons = view.page.locator('#vault-list .row button');
      await buttons.nth(1).click();
      assert.deepEqual((await view.calls()).at(-1),
        [DECRYPT, { filename: 'hop-dong.docx.korvo' }, 'pending']);
      assert.deepEqual(
        [await buttons.nth(0).isDisabled(), await buttons.nth(1).isDisabled()], [false, true]);
      assert.equal(await view.text('#vault-status'), 'Đang giải mã hop-dong.docx.korvo…');

      // The name actually written may differ from the vault file's.
      await view.settleLast(DECRYPT, ok({
        filename: 'hop-dong (1).docx', savedPath: '/x/Inbox/hop-dong (1).docx', sizeBytes: 3000000,
      }));
      assert.equal(await view.text('#vault-status'), '✓ Đã giải mã → Inbox: hop-dong (1).docx (2.86 MB)');
      assert.equal(await view.hasClass('#vault-status', 'err'), false);
      assert.equal(await buttons.nth(1).isDisabled(), false);
      assert.equal((await view.callNames()).filter((name) => name === LIST).length, 1);
      await view.screenshot('control-decrypted-wide');
      await view.close();
    });

    it('shows a failed decrypt in the error look and lets the row try again', async () => {
      const failure = 'decrypt failed: chunk 0 AES-GCM authentication failed';
      const view = await open(host({
        [DECRYPT]: [err(failure), HOLD],
      }));
      const button = view.page.locator('#vault-list .row button').first();
      await button.click();
      assert.equal(await view.text('#vault-status'), `✕ Giải mã thất bại: ${failure}`);
      assert.equal(await view.hasClass('#vault-status', 'err'), true);
      assert.equal(await button.isDisabled(), false);
      await view.screenshot('control-decrypt-failed-wide');
      await button.click();
      assert.equal(await view.hasClass('#vault-status', 'err'), false);
      assert.equal(await view.text('#vault-status'), 'Đang giải mã bao-cao.pdf.korvo…');
      await view.close();
    });
  });

  describe('updates', () => {
    const offer = (notes) => ({
      available: true, currentVersion: '0.1.2', latestVersion: '0.2.0', notes,
    });

    it('offers an update with its notes, lines and spaces kept', async () => {
      const notes = 'Sửa lỗi:\n  - đồng bộ Vault\n  - Inbox    nhanh hơn';
      const view = await open(host({ [CHECK]: [HOLD] }));
      await view.click('#btn-check-update');
      assert.equal(await view.visible('#update-banner'), true);
      assert.equal(await view.text('#update-banner'), 'Đang kiểm tra bản cập nhật đã ký từ korvo-chat…');
      assert.equal(await view.disabled('#btn-check-update'), true);
      await view.settleLast(CHECK, ok(offer(notes)));
      assert.equal(await view.page.locator('#update-banner .offer > span').textContent(),
        '⬆️ Đã có phiên bản mới: v0.2.0 (hiện tại: v0.1.2)');
      assert.equal(await view.text('#btn-install-update'), 'Cập nhật & Khởi động lại');
      assert.equal(await view.disabled('#btn-check-update'), false);
      const shown = await view.page.locator('#update-banner .notes').evaluate((node) => ({
        text: node.textContent,
        lines: Math.round(node.getBoundingClientRect().height /
          parseFloat(getComputedStyle(node).lineHeight)),
      }));
      assert.equal(shown.text, notes);
      assert.ok(shown.lines >= 3, `${shown.lines} lines`);
      await view.screenshot('control-update-offer-wide');
      await view.page.setViewportSize(NARROW);
      await view.screenshot('control-update-offer-narrow');
      await view.close();
    });

    for (const [label, notes] of [['null', null], ['empty', ''], ['absent', undefined]]) {
      it(`shows no notes block when the notes are ${label}`, async () => {
        const view = await open(host({ [CHECK]: ok(offer(notes)) }));
        await view.click('#btn-check-update');
        assert.equal(await view.page.locator('#btn-install-update').count(), 1);
        assert.equal(await view.page.locator('#update-banner .notes').count(), 0);
        await view.close();
      });
    }

    it('says when the program is up to date, and when the check failed', async () => {
      const view = await open(host({
        [CHECK]: [
          ok({ available: false, currentVersion: '0.1.2', latestVersion: null, notes: null }),
          err('update check failed: error sending request'),
        ],
      }));
      await view.click('#btn-check-update');
      assert.equal(await view.text('#update-banner'), '✓ Bạn đang dùng phiên bản mới nhất (v0.1.2).');
      assert.equal(await view.hasClass('#update-banner', 'err'), false);
      await view.click('#btn-check-update');
      assert.equal(await view.text('#update-banner'),
        'Không kiểm tra được cập nhật: update check failed: error sending request');
      assert.equal(await view.hasClass('#update-banner', 'err'), true);
      assert.equal(await view.disabled('#btn-check-update'), false);
      await view.screenshot('control-update-check-failed-wide');
      await view.close();
    });

    it('installs: both buttons disabled meanwhile; "already_up_to_date" ends the offer', async () => {
      const view = await open(host({ [CHECK]: ok(offer('x')), [INSTALL]: HOLD }));
      await view.click('#btn-check-update');
      await view.click('#btn-install-update');
      assert.equal(await view.text('#update-banner'),
        'Đang tải bản cập nhật đã ký, xác minh chữ ký và cài đặt… Ứng dụng sẽ tự khởi động lại.');
      assert.equal(await view.page.locator('#btn-install-update').count(), 0);
      assert.equal(await view.disabled('#btn-check-update'), true);
      await view.settleLast(INSTALL, ok('already_up_to_date'));
      assert.equal(await view.text('#update-banner'), 'Bạn đang dùng phiên bản mới nhất.');
      assert.equal(await view.disabled('#btn-check-update'), false);
      // A new check offers the update again.
      await view.click('#btn-check-update');
      assert.equal(await view.page.locator('#btn-install-update').count(), 1);
      await view.close();
    });

    it('shows an install failure; the offer is gone until the next check', async () => {
      const failure = 'update install failed: signature verification failed';
      const view = await open(host({ [CHECK]: ok(offer('x')), [INSTALL]: err(failure) }));
      await view.click('#btn-check-update');
      await view.click('#btn-install-update');
      assert.equal(await view.text('#update-banner'), `Cập nhật thất bại: ${failure}`);
      assert.equal(await view.hasClass('#update-banner', 'err'), true);
      assert.equal(await view.page.locator('#btn-install-update').count(), 0);
      assert.equal(await view.disabled('#btn-check-update'), false);
      await view.close();
    });
  });

  describe('chat and stay buttons', () => {
    it('opens the chat and leaves the page as it is; a failure goes to the alert', async () => {
      const view = await open(host({
        [OPEN_CHAT]: [ok('https://chat.korvo.test/'), err('main window not found')],
      }));
      const page = await view.page.content();
      await view.click('#btn-open-chat');
      assert.equal(await view.page.content(), page);
      assert.deepEqual(view.dialogs, []);
      await view.click('#btn-open-chat');
      await view.page.waitForFunction(() => true);
      assert.deepEqual(view.dialogs, ['main window not found']);
      assert.equal(await view.page.content(), page);
      await view.close();
    });

    it('stay changes the status bar text and keeps its look', async () => {
      for (const [fetch, failed] of [[ok(fetchAnswer()), false], [err('bootstrap HTTP 404 Not Found'), true]]) {
        const view = await open(host({ [FETCH]: fetch }));
        await view.click('#btn-stay');
        assert.deepEqual((await looks(view)).bar, [STAY, failed]);
        await view.close();
      }
    });
  });

  it('shows texts from the host literally and runs none of them', async () => {
    const bad = (tag) =>
      `<img src=x onerror="window.__ran=1"><script>window.__ran=2</script>&amp;"'${tag}`;
    const view = await open({
      [INFO]: ok({ ...desktopInfo(), os: bad('os'), version: bad('ver'), drivePath: bad('path') }),
      [LIST]: ok([{ name: bad('name'), sizeBytes: 1 }]),
      [FETCH]: ok(fetchAnswer({
        endpoints: { chatOrigin: bad('chat'), wsUrl: bad('ws') },
        versions: { desktopLatest: bad('latest') },
        appVersion: bad('app'),
        publicKey: bad('key').padEnd(43, 'k'),
      })),
      [DECRYPT]: [ok({ filename: bad('file'), savedPath: '', sizeBytes: 1 }), err(bad('decrypt'))],
      [CHECK]: [
        ok({ available: true, currentVersion: bad('cur'), latestVersion: bad('new'), notes: bad('notes') }),
        err(bad('check')),
      ],
      [INSTALL]: err(bad('install')),
      [OPEN_CHAT]: err(bad('alert')),
    });
    const seen = [];
    const look = async (selector) => seen.push(await view.text(selector));
    await look('#api-info');
    await look('#drive-info');
    await look('#vault-list');
    const decrypt = view.page.locator('#vault-list button');
    await decrypt.click();
    await look('#vault-status');
    await decrypt.click();
    await look('#vault-status');
    await view.click('#btn-check-update');
    await look('#update-banner');
    await view.click('#btn-install-update');
    await look('#update-banner');
    await view.click('#btn-check-update');
    await look('#update-banner');
    await view.click('#btn-open-chat');
    await view.page.waitForFunction(() => true);
    seen.push(...view.dialogs);
    await view.screenshot('control-literal-texts-wide');

    const all = seen.join('\n');
    for (const tag of ['os', 'ver', 'path', 'name', 'chat', 'ws', 'latest', 'app', 'file',
      'decrypt', 'cur', 'new', 'notes', 'check', 'install', 'alert']) {
      assert.ok(all.includes(bad(tag)), `${tag} shown literally`);
    }
    assert.ok(all.includes(`Key ghim: ${bad('key').slice(0, 10)}…`));
    assert.deepEqual(
      await view.page.evaluate(() => [
        window.__ran,
        document.querySelectorAll('img').length,
        document.scripts.length,
      ]),
      [undefined, 0, 1],
    );
    await view.close();
  });

  it('shows a refusal text from the host literally', async () => {
    const text = '<img src=x onerror="window.__ran=1">SECURITY REJECTED';
    const view = await open(host({ [FETCH]: err(text) }));
    assert.equal(await view.text('#status-bar'), `ĐÃ CHẶN KẾT NỐI: ${text}`);
    assert.deepEqual(
      await view.page.evaluate(() => [window.__ran, document.querySelectorAll('img').length]),
      [undefined, 0]);
    await view.close();
  });

  it('outside the host shows the no-bridge sentence and does nothing else', async () => {
    const view = await open(null);
    const initial = await looks(view);
    assert.deepEqual(initial.pill, [LOADING_PILL, false]);
    assert.equal(initial.bar[1], true);
    const noBridge = initial.bar[0];
    assert.ok(noBridge.length > 0 && !noBridge.includes('Admin CP'), noBridge);
    assert.deepEqual([initial.api, initial.chat], [CHECKING, false]);
    assert.equal(await view.text('#drive-info'), CHECKING);
    assert.equal(await view.page.locator('#vault-list > *').count(), 0);

    await view.screenshot('control-no-host-wide');
    const page = await view.page.content();
    for (const button of ['#btn-open-drive', '#btn-mount', '#btn-unmount']) {
      await view.click(button);
    }
    assert.equal(await view.page.content(), page);
    await view.click('#btn-stay');
    await view.click('#btn-reverify');
    assert.deepEqual((await looks(view)).bar, [noBridge, true]);
    await view.click('#btn-check-update');
    assert.deepEqual(
      [await view.text('#update-banner'), await view.hasClass('#update-banner', 'err'),
        await view.visible('#update-banner')],
      [noBridge, true, true]);
    await view.close();
  });

  it('stacks the two cards at 620 px and below, and sets them side by side above', async () => {
    const cards = async (view) =>
      view.page.locator('.card').evaluateAll((nodes) => {
        const [a, b] = nodes.map((node) => node.getBoundingClientRect());
        return {
          stacked: b.top >= a.bottom && a.left === b.left,
          sideBySide: a.top === b.top && b.left >= a.right,
          overflow: document.documentElement.scrollWidth > innerWidth,
        };
      });
    const view = await open(host(), { viewport: { width: 621, height: 700 } });
    assert.deepEqual(await cards(view), { stacked: false, sideBySide: true, overflow: false });
    for (const width of [620, 380, 320]) {
      await view.page.setViewportSize({ width, height: 700 });
      assert.deepEqual(await cards(view), { stacked: true, sideBySide: false, overflow: false },
        `${width} px`);
    }
    await view.close();
  });
});
