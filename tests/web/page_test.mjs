// The page in a real browser: Debian's chromium, driven by playwright-core.
// Usage: node page_test.mjs BUILD_WEB_DIR CUBE_BINARY
import {chromium} from 'playwright-core';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {serve} from '../../tools/serve-web.mjs';

const [webDir, cube] = process.argv.slice(2);
const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

let passed = 0, failed = 0;
async function check(name, body) {
    const page = await browser.newPage({viewport: {width: 1024, height: 768}});
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    try {
        await body(page, errors);
        console.log(`[PASS] ${name}`);
        passed++;
    } catch (e) {
        console.log(`[FAIL] ${name}: ${e.message}`);
        failed++;
    } finally {
        await page.close();
    }
}
function assert(condition, message) { if (!condition) throw new Error(message); }

// Bounding box of bright pixels on the visible canvas, in canvas pixels.
const brightBox = () => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let left = c.width, right = -1, top = c.height, bottom = -1;
    for (let y = 0; y < c.height; y++) for (let x = 0; x < c.width; x++) {
        const i = (y * c.width + x) * 4;
        if (d[i] > 128 && d[i + 1] > 128 && d[i + 2] > 128) {
            left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
        }
    }
    return {left, right, top, bottom, width: c.width, height: c.height};
};

await check('the page shows the cube centred and in proportion, with no console error', async (page, errors) => {
    await page.goto(base);
    await page.waitForTimeout(1000);
    const b = await page.evaluate(brightBox);
    assert(b.right >= 0, 'nothing drawn');
    assert(Math.abs(b.width * 3 - b.height * 4) <= 4, `canvas ${b.width}x${b.height} is not 4:3`);
    const sx = b.width / 640, sy = b.height / 350;
    const cx = 319.5 * sx, cy = 174.5 * sy;
    assert(b.left >= cx - 90 * sx && b.right <= cx + 90 * sx, `x ${b.left}..${b.right} not within the cube's reach`);
    assert(b.top >= cy - 90 * sy && b.bottom <= cy + 90 * sy, `y ${b.top}..${b.bottom} not within the cube's reach`);
    assert(b.right - b.left >= 85 * sx, 'too small');
    await page.screenshot({path: path.join(webDir, 'page-shot.png')});
    assert(errors.length === 0, `console errors: ${errors.join('; ')}`);
});

await check('a modifier alone does not end the run; a letter does and the picture stays', async (page) => {
    await page.goto(base);
    await page.waitForTimeout(500);
    await page.keyboard.press('Shift');
    await page.keyboard.press('Control');
    await page.waitForTimeout(300);
    assert(await page.evaluate(() => document.body.dataset.exitStatus === undefined), 'a modifier ended the run');
    await page.keyboard.press('a');
    await page.waitForFunction(() => document.body.dataset.exitStatus !== undefined, null, {timeout: 5000});
    assert(await page.evaluate(() => document.body.dataset.exitStatus) === '0', 'status not 0');
    await page.waitForTimeout(300);
    const b = await page.evaluate(brightBox);
    assert(b.right >= 0, 'the last picture did not stay');
});

for (const n of [1, 128, 300]) {
    await check(`?clock=virtual&keyAt=${n} shows exactly the PNG of the same frame`, async (page) => {
        const png = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'cube-web-')), 'frame.png');
        execFileSync(cube, [], {env: {...process.env, CUBE_DISPLAY: 'none', CUBE_KEY_AT: String(n), CUBE_RECORD: png}});
        fs.copyFileSync(png, path.join(webDir, `expected-${n}.png`));
        await page.goto(`${base}?clock=virtual&keyAt=${n}`);
        await page.waitForFunction(() => document.body.dataset.exitStatus !== undefined, null, {timeout: 20000});
        const differing = await page.evaluate(async (name) => {
            const image = new Image();
            image.src = name;
            await image.decode();
            const expected = document.createElement('canvas');
            expected.width = 640;
            expected.height = 350;
            expected.getContext('2d').drawImage(image, 0, 0);
            const want = expected.getContext('2d').getImageData(0, 0, 640, 350).data;
            const fb = document.getElementById('framebuffer');
            const got = fb.getContext('2d').getImageData(0, 0, fb.width, fb.height).data;
            if (fb.width !== 640 || fb.height !== 350) return -1;
            let count = 0;
            for (let i = 0; i < want.length; i++) if (want[i] !== got[i]) count++;
            return count;
        }, `expected-${n}.png`);
        assert(differing === 0, `${differing} bytes differ`);
    });
}

await check('without a canvas the page shows the library message and stops', async (page) => {
    await page.route(base, async (route) => {
        const html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8').replace('<canvas id="screen" tabindex="0"></canvas>', '');
        await route.fulfill({contentType: 'text/html', body: html});
    });
    await page.goto(base);
    await page.waitForFunction(() => document.body.dataset.exitStatus !== undefined, null, {timeout: 5000});
    const text = await page.evaluate(() => document.getElementById('messages').textContent);
    assert(text.includes("BGI Error: Graphics not initialized (use 'initgraph')"), `messages: ${text}`);
    assert(text.includes('the page has no canvas'), `messages: ${text}`);
    assert(await page.evaluate(() => document.body.dataset.exitStatus) === '255', 'status not 255');
});

await browser.close();
server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
