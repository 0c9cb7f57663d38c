// The page's figures (`make bench`): pictures a second at several screen
// sizes in headless chromium without a GPU, the CPU of the browser's
// processes meanwhile, a virtual-clock run at 4K, and the bytes a browser
// loads. Usage: node page_bench.mjs BUILD_WEB_DIR OUTPUT.md
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {serve} from '../tools/serve-web.mjs';
import {countPictures, kRefreshHz, launch, notePictures} from '../tests/web/chromium.mjs';

const [webDir, output] = process.argv.slice(2);
const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch();
const cdp = await browser.newBrowserCDPSession();

const sizes = [[320, 240, 1], [390, 844, 3], [1280, 800, 1], [1280, 800, 2], [1920, 1080, 1], [3840, 2160, 1],
               [3840, 2160, 2]];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function opened(width, height, deviceScaleFactor, query = '', note = false) {
    const context = await browser.newContext({viewport: {width, height}, deviceScaleFactor,
                                              isMobile: width < height, hasTouch: width < height});
    const page = await context.newPage();
    if (note) await page.addInitScript(notePictures);
    await page.goto(base + query);
    return {page, context};
}

// CPU time of each kind of process over `ms`; of the renderers, the busiest
// (the page's).
async function cpuOver(ms) {
    const times = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo;
    const before = new Map((await times()).map((p) => [p.id, p.cpuTime]));
    await new Promise((resolve) => setTimeout(resolve, ms));
    const share = {};
    for (const p of await times()) {
        const used = (p.cpuTime - (before.get(p.id) || 0)) / (ms / 1000) * 100;
        share[p.type] = Math.max(share[p.type] || 0, used);
    }
    return share;
}

const rows = [];
for (const [width, height, ratio] of sizes) {
    const size = `${width}x${height}` + (ratio === 1 ? '' : ` x${ratio}`);
    let {page, context} = await opened(width, height, ratio, '', true);
    await page.waitForTimeout(1000);
    const {distinct, refreshes} = await countPictures(page, 5000);
    const layout = await page.evaluate(() => {
        const c = document.getElementById('screen');
        return `${c.width}x${c.height} ${getComputedStyle(c).imageRendering === 'pixelated' ? 'unsmoothed' : 'smoothed'}`;
    });
    await context.close();
    // Without the note, whose hashing costs the page some time of its own.
    ({page, context} = await opened(width, height, ratio));
    await page.waitForTimeout(1000);
    const cpu = await cpuOver(10000);
    await context.close();
    rows.push([`Pictures a second, ${size} (canvas ${layout})`,
               `${(distinct / 5).toFixed(1)} (${(distinct / refreshes * 100).toFixed(1)}% of refreshes)`,
               `${kRefreshHz.toFixed(3)}`]);
    rows.push([`CPU over 10 s, ${size}: renderer / GPU process / browser`,
               `${cpu.renderer.toFixed(1)}% / ${(cpu.GPU || 0).toFixed(1)}% / ${cpu.browser.toFixed(1)}%`, '']);
}

const virtualRuns = [];
for (let i = 0; i < 3; i++) {
    const start = Date.now();
    const {page, context} = await opened(3840, 2160, 1, '?clock=virtual&keyAt=128');
    await page.waitForFunction(() => document.body.dataset.exitStatus !== undefined, null, {timeout: 60000});
    virtualRuns.push(Date.now() - start);
    await context.close();
}
rows.push(['?clock=virtual&keyAt=128 at 3840x2160, load to end (median of 3)', `${median(virtualRuns)} ms`, '< 2000 ms']);

const firsts = [];
for (let i = 0; i < 3; i++) {
    const {page, context} = await opened(1280, 800, 1, '', true);
    await page.waitForFunction(() => window.cubePictures.length > 0);
    firsts.push(await page.evaluate(() => window.cubePictures[0][0]));
    await context.close();
}
rows.push(['First picture after the page is asked for, 1280x800 (median of 3)', `${median(firsts).toFixed(0)} ms`, '']);

const fetched = (name, gzip) => new Promise((resolve, reject) => {
    const headers = gzip ? {'accept-encoding': 'gzip'} : {};
    http.get({host: '127.0.0.1', port: server.address().port, path: '/' + name, headers}, (response) => {
        let bytes = 0;
        response.on('data', (part) => { bytes += part.length; });
        response.on('end', () => resolve(bytes));
    }).on('error', reject);
});
const files = ['index.html', 'cube.js', 'cube.wasm'];
const sent = async (gzip) => (await Promise.all(files.map((f) => fetched(f, gzip)))).reduce((a, b) => a + b, 0);
rows.push(['Bytes of the page, its script and its wasm: as sent with gzip / as they are',
           `${await sent(true)} / ${await sent(false)}`, '']);

await browser.close();
server.close();

const intro = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), 'page-intro.md'), 'utf8');
const table = ['| Figure | Measured | Target |', '|---|---|---|', ...rows.map((r) => `| ${r.join(' | ')} |`)].join('\n');
fs.writeFileSync(output, `${intro}\nThe latest run (\`make bench\`):\n\n${table}\n`);
console.log(table);
