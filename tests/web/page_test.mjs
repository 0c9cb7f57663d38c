// The page in a real browser: Debian's chromium, driven by playwright-core,
// headless and, for the browser's own keys, on a desktop under Xvfb.
// Usage: node page_test.mjs BUILD_WEB_DIR CUBE_BINARY
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {serve} from '../../tools/serve-web.mjs';
import {countPictures, decodePng, launch, notePictures} from './chromium.mjs';
import {exactFrames, frameDifference, nativeFrame, readFramebuffer} from './frames.mjs';

const [webDir, cube] = process.argv.slice(2);
const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch();

let passed = 0, failed = 0;
// Each check in a context of its own: a viewport, a scale factor, a phone.
async function check(name, body, context = {}, on = browser) {
    const ctx = await on.newContext({viewport: {width: 1024, height: 768}, ...context});
    const page = await ctx.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    try {
        await body(page, errors, ctx);
        console.log(`[PASS] ${name}`);
        passed++;
    } catch (e) {
        console.log(`[FAIL] ${name}: ${e.message}`);
        failed++;
    } finally {
        await ctx.close();
    }
}
function assert(condition, message) { if (!condition) throw new Error(message); }

const status = (page) => page.evaluate(() => document.body.dataset.exitStatus);
const ended = (page, timeout = 5000) =>
    page.waitForFunction(() => document.body.dataset.exitStatus !== undefined, null, {timeout});
const rectOf = (page, id) => page.evaluate((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
}, id);
const visible = (page, id) => page.evaluate((id) => getComputedStyle(document.getElementById(id)).visibility, id);

// The screenshot's pixels: the box of the bright ones inside `picture` (CSS
// pixels), and how many that are not black lie outside it and outside every
// rectangle of `others`.
async function lookAt(page, picture, others = []) {
    const {width, height, data} = decodePng(await page.screenshot());
    const scale = width / page.viewportSize().width;
    const within = (r, x, y) => x >= r.left * scale && x < r.right * scale && y >= r.top * scale && y < r.bottom * scale;
    const box = {left: width, right: -1, top: height, bottom: -1};
    let strays = 0;
    for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        if (!within(picture, x, y)) {
            if ((data[i] || data[i + 1] || data[i + 2]) && !others.some((r) => within(r, x, y))) strays++;
        } else if (data[i] > 128 && data[i + 1] > 128 && data[i + 2] > 128) {
            box.left = Math.min(box.left, x / scale); box.right = Math.max(box.right, x / scale);
            box.top = Math.min(box.top, y / scale); box.bottom = Math.max(box.bottom, y / scale);
        }
    }
    return {box, strays};
}
const nowhere = {left: 0, top: 0, right: 0, bottom: 0};

// The exact copy of the framebuffer against the native program's PNG of
// the run to the keystroke at refresh n (on the ideal PC unless told): what
// differs, or ''.
const frameDifferingFrom = async (page, n, machine) =>
    frameDifference(await page.evaluate(readFramebuffer), nativeFrame(cube, n, machine));

await check('the page shows the cube centred and in proportion, the hint below it, no ring and no console error',
    async (page, errors) => {
        await page.goto(base);
        await page.waitForTimeout(1000);
        const c = await rectOf(page, 'screen'), hint = await rectOf(page, 'hint');
        assert(Math.abs(c.width * 3 - c.height * 4) <= 4, `picture ${c.width}x${c.height} is not 4:3`);
        assert(Math.abs(c.left - (1024 - c.right)) <= 1, `picture ${c.left}..${c.right} not centred`);
        assert(c.bottom <= hint.top && hint.bottom <= 768, `hint ${hint.top}..${hint.bottom} not below ${c.bottom}`);
        assert(await visible(page, 'hint') === 'visible', 'no hint while the program runs');
        assert(await page.evaluate(() => document.getElementById('hint').textContent) === 'press any key or tap to stop',
            'the hint says something else');
        // Around the picture only black and the hint: no ring, no box.
        const {box, strays} = await lookAt(page, c, [hint]);
        assert(strays === 0, `${strays} pixels around the picture are not black`);
        const sx = c.width / 640, sy = c.height / 350, cx = c.left + 319.5 * sx, cy = c.top + 174.5 * sy;
        assert(box.right >= 0, 'nothing drawn');
        assert(box.left >= cx - 90 * sx && box.right <= cx + 90 * sx, `x ${box.left}..${box.right} not within the cube's reach`);
        assert(box.top >= cy - 90 * sy && box.bottom <= cy + 90 * sy, `y ${box.top}..${box.bottom} not within the cube's reach`);
        assert(box.right - box.left >= 85 * sx, 'too small');
        assert(errors.length === 0, `console: ${errors.join('; ')}`);
    });

for (const [width, height, deviceScaleFactor] of [[1280, 800, 1], [3840, 2160, 2]]) {
    await check(`on the real clock every refresh shows a new picture at ${width}x${height}, scale factor ${deviceScaleFactor}`,
        async (page) => {
            await page.addInitScript(notePictures);
            await page.goto(base);
            await page.waitForTimeout(1000);
            const {distinct, refreshes} = await countPictures(page, 5000);
            assert(distinct >= 0.95 * refreshes, `${distinct} pictures in ${refreshes.toFixed(0)} refreshes`);
        }, {viewport: {width, height}, deviceScaleFactor});
}

// The page's keyboard lets these pass to the browser, during the run and after.
const browsersKeys = ['Shift', 'Control', 'Alt', 'Meta', 'Hyper', 'Control+2', 'Control+r', 'Alt+f', 'Meta+a', 'F5',
                      'F11', 'AudioVolumeUp'];
// Hyper is in no keyboard layout of the driver: the key goes straight to chromium.
async function press(page, key) {
    if (key !== 'Hyper') return page.keyboard.press(key);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.dispatchKeyEvent', {type: 'rawKeyDown', key: 'Hyper', code: 'Hyper'});
    await cdp.send('Input.dispatchKeyEvent', {type: 'keyUp', key: 'Hyper', code: 'Hyper'});
}
// Whether the page took each key from the browser (prevented its default).
async function taken(page, keys) {
    await page.evaluate(() => {
        window.keysSeen = [];
        addEventListener('keydown', (e) => { if (!e.repeat) window.keysSeen.push(e.defaultPrevented); });
    });
    const result = [];
    for (const key of keys) {
        const before = await page.evaluate(() => window.keysSeen.length);
        await press(page, key);
        const seen = await page.evaluate((from) => window.keysSeen.slice(from), before);
        result.push(seen.some((x) => x));
    }
    return result;
}

await check('the browser keeps its keys and modifiers (Hyper too) without ending the run; a letter ends it; ' +
            'then no key is taken and the picture stays', async (page) => {
    await page.goto(base);
    await page.waitForTimeout(500);
    const during = await taken(page, browsersKeys);
    assert(during.every((x) => !x), `taken during the run: ${browsersKeys.filter((k, i) => during[i]).join(', ')}`);
    await page.waitForTimeout(300);
    assert(await status(page) === undefined, 'one of them ended the run');
    assert((await taken(page, ['a']))[0], 'the letter was not taken');
    await ended(page);
    assert(await status(page) === '0', 'status not 0');
    const after = ['b', 'Escape', ...browsersKeys];
    const took = await taken(page, after);
    assert(took.every((x) => !x), `taken after the run: ${after.filter((k, i) => took[i]).join(', ')}`);
    await page.waitForTimeout(300);
    assert(await visible(page, 'hint') === 'hidden', 'the hint stays after the run');
    const {box} = await lookAt(page, await rectOf(page, 'screen'));
    assert(box.right >= 0, 'the last picture did not stay');
});

// On the real clock too: a retrace missed would leave an earlier frame.
for (const [n, clock] of [...exactFrames.map((n) => [n, 'virtual']), [128, 'real']]) {
    await check(`?clock=${clock}&keyAt=${n} shows exactly the PNG of the same frame`, async (page) => {
        await page.goto(`${base}?clock=${clock}&keyAt=${n}`);
        await ended(page, 20000);
        const difference = await frameDifferingFrom(page, n);
        assert(difference === '', difference);
    });
}

// A period machine from the address: named under the picture, and the same
// last frame as the native program's on that machine.
await check('?machine=386dx-33 names the machine and ends on the native program\'s last frame', async (page) => {
    await page.goto(`${base}?machine=386dx-33&clock=virtual&keyAt=300`);
    await ended(page, 20000);
    assert(await status(page) === '0', `status ${await status(page)}`);
    const hint = await page.evaluate(() => document.getElementById('hint').textContent);
    assert(hint === 'a 386DX at 33 MHz with a 387, ISA video: press any key or tap to stop', `the hint says ${hint}`);
    const difference = await frameDifferingFrom(page, 300, '386dx-33');
    assert(difference === '', difference);
});

// Touches straight to chromium: a swipe and a pinch, which are no taps.
async function touch(page, strokes) {
    const cdp = await page.context().newCDPSession(page);
    const points = (k) => strokes.map(([x0, y0, x1, y1], id) => ({x: x0 + (x1 - x0) * k, y: y0 + (y1 - y0) * k, id}));
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: points(0)});
    for (let k = 1; k <= 5; k++) await cdp.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: points(k / 5)});
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
}

await check('on a phone a swipe and a pinch do not end the run, a tap does; the hint is outside the picture', async (page) => {
    await page.goto(base);
    await page.waitForTimeout(500);
    const c = await rectOf(page, 'screen'), hint = await rectOf(page, 'hint');
    assert(await visible(page, 'hint') === 'visible' && hint.top >= c.bottom, 'no hint below the picture');
    const mx = (c.left + c.right) / 2, my = (c.top + c.bottom) / 2;
    await touch(page, [[mx - 100, my, mx + 100, my]]);
    await touch(page, [[mx - 20, my, mx - 90, my], [mx + 20, my, mx + 90, my]]);
    await page.waitForTimeout(300);
    assert(await status(page) === undefined, 'a swipe or a pinch ended the run');
    await page.touchscreen.tap(mx, my);
    await ended(page);
    assert(await status(page) === '0', 'status not 0');
    assert(await visible(page, 'hint') === 'hidden', 'the hint stays after the run');
}, {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true, hasTouch: true});

await check('a click on the picture ends the run', async (page) => {
    await page.goto(base);
    await page.waitForTimeout(300);
    await page.mouse.click(512, 380);
    await ended(page);
    assert(await status(page) === '0', 'status not 0');
});

await check('a key pressed while the program loads waits for it: one frame, then the end; nothing shows before', async (page) => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/cube.wasm', async (route) => { await held; await route.continue(); });
    await page.goto(base, {waitUntil: 'domcontentloaded'});
    await page.waitForTimeout(300);
    const {strays} = await lookAt(page, nowhere, [await rectOf(page, 'loading')]);
    assert(strays === 0, `${strays} pixels not black before the first picture, besides the loading line`);
    await page.keyboard.press('a');
    release();
    await ended(page);
    assert(await status(page) === '0', 'status not 0');
    const difference = await frameDifferingFrom(page, 1);
    assert(difference === '', `not frame 1: ${difference}`);
});

await check('the WebAssembly is fetched beside the script, once, and both come compressed', async (page, errors) => {
    const requests = [];
    let wasmBeforeScript = false;
    page.on('request', (r) => requests.push(r.url()));
    await page.route('**/cube.js', async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 700));
        wasmBeforeScript = requests.some((u) => u.endsWith('/cube.wasm'));
        await route.continue();
    });
    const encodings = {};
    page.on('response', async (r) => { encodings[path.basename(new URL(r.url()).pathname)] = (await r.allHeaders())['content-encoding']; });
    await page.goto(base);
    await page.waitForTimeout(1000);
    assert(wasmBeforeScript, 'the WebAssembly was asked for only after the script came');
    assert(requests.filter((u) => u.endsWith('/cube.wasm')).length === 1, `cube.wasm asked for more than once: ${requests}`);
    assert(encodings['cube.js'] === 'gzip' && encodings['cube.wasm'] === 'gzip', `encodings ${JSON.stringify(encodings)}`);
    assert(errors.length === 0, `console: ${errors.join('; ')}`);
});

const bgi = "BGI Error: Graphics not initialized (use 'initgraph')";
const long = '9'.repeat(20000) + 'x';
for (const [query, says] of [
    ['clock=fast', 'cube: CUBE_CLOCK=fast: unknown clock (expected real or virtual)'],
    ['display=none', 'cube: CUBE_DISPLAY=none: a page has only its canvas'],
    ['display=window', 'cube: CUBE_DISPLAY=window: a page has only its canvas'],
    ['record=a.png', 'cube: CUBE_RECORD=a.png: a page cannot record'],
    [`keyAt=${long}`, `cube: CUBE_KEY_AT=${'9'.repeat(60)}... (20001 bytes): not a whole number of at least 1`],
]) {
    await check(`?${query.slice(0, 20)} shows the library message and status 255, and nothing else`, async (page) => {
        await page.goto(`${base}?${query}`);
        await ended(page);
        const text = await page.evaluate(() => document.getElementById('messages').textContent);
        assert(text.includes(bgi) && text.includes(says), `messages: ${text.slice(0, 300)}`);
        assert(text.length < 400, `${text.length} characters of messages`);
        assert(await status(page) === '255', 'status not 255');
        assert(await visible(page, 'screen') === 'hidden' && await visible(page, 'hint') === 'hidden',
            'a picture or the hint shows');
    });
}

await check('without a canvas the page shows the library message and stops', async (page) => {
    await page.route(base, async (route) => {
        const html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8').replace('<canvas id="screen"></canvas>', '');
        await route.fulfill({contentType: 'text/html', body: html});
    });
    await page.goto(base);
    await ended(page);
    const text = await page.evaluate(() => document.getElementById('messages').textContent);
    assert(text.includes(bgi), `messages: ${text}`);
    assert(text.includes('the page has no canvas'), `messages: ${text}`);
    assert(await status(page) === '255', 'status not 255');
});

// The line where the picture will be, as a reader sees it.
const loadingLine = (page) => page.evaluate(() => {
    const line = document.getElementById('loading');
    return line.hidden ? null : line.textContent;
});

await check('on a slow link a line counts what has come of the program, and the picture takes its place', async (page) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 0, downloadThroughput: 50000,
                                                          uploadThroughput: 50000});
    await page.goto(base, {waitUntil: 'domcontentloaded'});
    await page.waitForFunction(() => /^Loading the program: [1-9]\d* kB$/.test(document.getElementById('loading').textContent));
    const {strays} = await lookAt(page, nowhere);
    assert(strays > 0, 'the loading line does not show');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('screen')).visibility === 'visible', null,
                               {timeout: 20000});
    assert(await loadingLine(page) === null, `the loading line stays with the picture: ${await loadingLine(page)}`);
});

// Opened from a file (a double click on build-web/index.html).
const pageFile = (dir) => `file://${path.resolve(dir, 'index.html')}`;
await check('opened from a file the page runs and ends on exactly the native program\'s frame', async (page, errors) => {
    await page.goto(`${pageFile(webDir)}?clock=virtual&keyAt=128`);
    await ended(page);
    assert(await status(page) === '0', `status ${await status(page)}: ${await loadingLine(page)}`);
    const difference = await frameDifferingFrom(page, 128);
    assert(difference === '', difference);
    assert(errors.length === 0, `console: ${errors.join('; ')}`);
});

// Why the page cannot run, in its one sentence and status 1, with no uncaught error.
async function endsSaying(page, address, sentence) {
    const uncaught = [];
    page.on('pageerror', (e) => uncaught.push(String(e)));
    await page.goto(address);
    await ended(page);
    assert(await status(page) === '1', `status ${await status(page)}`);
    assert(await loadingLine(page) === sentence, `the page says ${await loadingLine(page)}`);
    assert(await visible(page, 'screen') === 'hidden', 'a picture shows');
    assert(uncaught.length === 0, `uncaught: ${uncaught.join('; ')}`);
}

await check('opened from a file without cube-wasm.js beside it, the page says what it needs', async (page) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cube-file-'));
    for (const name of ['index.html', 'cube.js']) fs.copyFileSync(path.join(webDir, name), path.join(dir, name));
    try {
        await endsSaying(page, pageFile(dir), 'Opened from a file, the page needs cube-wasm.js beside it (make web builds it).');
    } finally {
        fs.rmSync(dir, {recursive: true, force: true});
    }
});

const withoutWasm = 'This browser has WebAssembly turned off, and the page needs it to run the cube.';
const jitless = await launch({args: ['--js-flags=--jitless']});
for (const [how, address] of [['served', base], ['from a file', pageFile(webDir)]]) {
    await check(`without WebAssembly (--jitless), ${how}, the page says so in a sentence`,
                (page) => endsSaying(page, address, withoutWasm), {}, jitless);
}
await jitless.close();

await check('with JavaScript off the page says in a line that it needs it', async (page) => {
    await page.goto(base);
    const text = await page.evaluate(() => document.body.innerText);
    assert(/this browser has JavaScript\s+turned off: the page needs it/.test(text), `the page says ${text}`);
    const {strays} = await lookAt(page, nowhere);
    assert(strays > 0, 'the line does not show');
}, {javaScriptEnabled: false});

// Headless chromium renders, and so reports a new ratio, only when asked
// for a picture; a screenshot asks.
async function atRatio(page, ratio) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride', {width: 1024, height: 768, deviceScaleFactor: ratio, mobile: false});
    await cdp.send('Page.captureScreenshot');
    await page.waitForTimeout(100);
    return Buffer.from((await cdp.send('Page.captureScreenshot')).data, 'base64');
}
for (const ratio of [1.25, 1.5, 2]) {
    await check(`a change of the device pixel ratio to ${ratio} lays the picture out as a page opened at it`, async (page, errors, ctx) => {
        const opened = await ctx.newPage();
        await atRatio(opened, ratio);
        await opened.goto(`${base}?clock=virtual&keyAt=20`);
        await ended(opened);
        await page.goto(`${base}?clock=virtual&keyAt=20`);
        await ended(page);
        const changed = await atRatio(page, ratio);
        const c = await rectOf(page, 'screen');
        for (const edge of [c.left, c.top, c.width, c.height]) {
            assert(Math.abs(edge * ratio - Math.round(edge * ratio)) < 0.02, `an edge at ${edge * ratio} device pixels`);
        }
        assert(changed.equals(await atRatio(opened, ratio)), 'the picture differs from that of a page opened at the ratio');
    });
}

// The server: a bad path is answered and the server goes on.
const get = (target, headers = {}) => new Promise((resolve, reject) => {
    http.get({host: '127.0.0.1', port: server.address().port, path: target, headers}, (response) => {
        const parts = [];
        response.on('data', (part) => parts.push(part));
        response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: Buffer.concat(parts)}));
    }).on('error', reject);
});
await check('the server answers 400 to a malformed path and 404 outside its folder, and goes on', async () => {
    for (const [target, want] of [
        ['/%', 400], ['/%E0%A4%A', 400], ['/a%00.html', 400],
        ['/../../etc/passwd', 404], ['/%2e%2e/%2e%2e/etc/passwd', 404], ['/..%2f..%2fetc%2fpasswd', 404], ['//', 404],
        ['/missing.js', 404], ['/', 200], [`/?keyAt=${long}`, 200],
    ]) {
        const {status: got} = await get(target);
        assert(got === want, `${target.slice(0, 30)}: ${got}, not ${want}`);
    }
});
await check('the server compresses what a browser takes compressed, and only that', async () => {
    const whole = fs.readFileSync(path.join(webDir, 'cube.wasm'));
    const gzipped = await get('/cube.wasm', {'accept-encoding': 'gzip, deflate, br'});
    assert(gzipped.headers['content-encoding'] === 'gzip' && zlib.gunzipSync(gzipped.body).equals(whole), 'not gzip of the file');
    assert(gzipped.body.length < whole.length * 0.7, `${gzipped.body.length} of ${whole.length} bytes`);
    const plain = await get('/cube.wasm');
    assert(plain.headers['content-encoding'] === undefined && plain.body.equals(whole), 'not the file as it is');
});

await browser.close();

// The browser's own keys on a desktop: chromium with a window under Xvfb,
// keys from the X server (headless chromium has no reload key at all).
async function desktop() {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {stdio: ['ignore', 'pipe', 'ignore']});
    const display = await new Promise((resolve) => xvfb.stdout.once('data', (d) => resolve(':' + String(d).trim())));
    const windowed = await launch({headless: false, env: {...process.env, DISPLAY: display}});
    return {windowed, display, stop: async () => { await windowed.close(); xvfb.kill(); }};
}
const {windowed, display, stop} = await desktop();
const xkey = (key) => execFileSync('xdotool', ['key', key], {env: {...process.env, DISPLAY: display}});
{
    const page = await windowed.newPage({viewport: {width: 1024, height: 768}});
    const name = 'on a desktop Ctrl+R reloads during the run and Ctrl+R and F5 reload after it';
    try {
        await page.goto(base);
        await page.waitForTimeout(500);
        const reload = async (key) => {
            const loaded = page.waitForEvent('load', {timeout: 5000});
            xkey(key);
            await loaded.catch(() => { throw new Error(`${key} did not reload`); });
            await page.waitForTimeout(500);
        };
        await reload('ctrl+r');
        xkey('a');
        await ended(page);
        await reload('ctrl+r');
        xkey('a');
        await ended(page);
        await reload('F5');
        console.log(`[PASS] ${name}`);
        passed++;
    } catch (e) {
        console.log(`[FAIL] ${name}: ${e.message}`);
        failed++;
    }
}
await stop();

server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
