// The page's figures (`make bench`): the CPU of the page's renderer at five
// screen sizes in headless chromium without a GPU, in headless firefox-esr
// and in WebKitGTK (under Xvfb, at a device pixel ratio of 1 only), the
// pictures a second meanwhile, a virtual-clock run at 4K, the first
// picture served and from a file, the bytes a browser loads, and the
// server's memory under many connections.
// Usage: node page_bench.mjs BUILD_WEB_DIR OUTPUT.md
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import {maxHeaderSize, serve} from '../tools/serve-web.mjs';
import {countPictures, kRefreshHz, launch, notePictures} from '../tests/web/chromium.mjs';
import {openDisplay, openFirefox, openWebKit, picturesOver} from '../tests/web/webdriver.mjs';

const [webDir, output] = process.argv.slice(2);
const here = path.dirname(new URL(import.meta.url).pathname);
const server = await serve(webDir);
const base = `http://127.0.0.1:${server.address().port}/`;
const rows = [];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sizeName = ([width, height, ratio]) => `${width}x${height}` + (ratio === 1 ? '' : ` x${ratio}`);
const percent = (share) => `${share.toFixed(1)}%`;

// The five sizes every browser is measured at (WebKitGTK at ratio 1 only).
const sizes = [[640, 480, 1], [1024, 768, 1], [1280, 800, 3], [1920, 1080, 1], [3840, 2160, 2]];
const cpuSeconds = 10;

// ---- chromium: its processes' CPU from the browser itself.
const chromium = await launch();
const cdp = await chromium.newBrowserCDPSession();

async function opened(width, height, deviceScaleFactor, query = '', note = false) {
    const context = await chromium.newContext({viewport: {width, height}, deviceScaleFactor,
                                               isMobile: width < height, hasTouch: width < height});
    const page = await context.newPage();
    if (note) await page.addInitScript(notePictures);
    await page.goto(base + query);
    return {page, context};
}

// CPU time of each kind of process over `ms`; of the renderers, the busiest
// (the page's).
async function chromiumCpuOver(ms) {
    const times = async () => (await cdp.send('SystemInfo.getProcessInfo')).processInfo;
    const before = new Map((await times()).map((p) => [p.id, p.cpuTime]));
    await sleep(ms);
    const share = {};
    for (const p of await times()) {
        const used = (p.cpuTime - (before.get(p.id) || 0)) / (ms / 1000) * 100;
        share[p.type] = Math.max(share[p.type] || 0, used);
    }
    return share;
}

const renderer = {chromium: [], firefox: [], webkit: []};
for (const size of [...sizes, [390, 844, 3]]) {
    const [width, height, ratio] = size;
    let {page, context} = await opened(width, height, ratio, '', true);
    await page.waitForFunction(() => window.cubePictures.length > 0);
    await sleep(1000);
    const {distinct, refreshes} = await countPictures(page, 5000);
    await context.close();
    // Without the note, whose hashing costs the page some time of its own.
    ({page, context} = await opened(width, height, ratio));
    await sleep(1000);
    const cpu = await chromiumCpuOver(cpuSeconds * 1000);
    await context.close();
    if (sizes.includes(size)) renderer.chromium.push(cpu.renderer);
    rows.push([`chromium ${sizeName(size)}: pictures a second`,
               `${(distinct / 5).toFixed(1)} (${(distinct / refreshes * 100).toFixed(1)}% of refreshes)`,
               kRefreshHz.toFixed(3)]);
    rows.push([`chromium ${sizeName(size)}: CPU, renderer / GPU process / browser`,
               `${percent(cpu.renderer)} / ${percent(cpu.GPU || 0)} / ${percent(cpu.browser)}`, '']);
}

const virtualRuns = [];
for (let i = 0; i < 3; i++) {
    const start = Date.now();
    const {page, context} = await opened(3840, 2160, 1, '?clock=virtual&keyAt=128');
    await page.waitForFunction(() => document.body.dataset.exitStatus !== undefined, null, {timeout: 60000});
    virtualRuns.push(Date.now() - start);
    await context.close();
}
rows.push(['chromium ?clock=virtual&keyAt=128 at 3840x2160, load to end (median of 3)', `${median(virtualRuns)} ms`,
           '< 2000 ms']);

async function firstPicture(address) {
    const times = [];
    for (let i = 0; i < 5; i++) {
        const context = await chromium.newContext({viewport: {width: 1280, height: 800}});
        const page = await context.newPage();
        await page.addInitScript(notePictures);
        await page.goto(address);
        await page.waitForFunction(() => window.cubePictures.length > 0);
        times.push(await page.evaluate(() => window.cubePictures[0][0]));
        await context.close();
    }
    return `${median(times).toFixed(0)} ms`;
}
rows.push(['chromium first picture after the page is asked for, 1280x800, served (median of 5)', await firstPicture(base), '']);
rows.push(['chromium first picture, opened from a file (median of 5)',
           await firstPicture(`file://${path.resolve(webDir, 'index.html')}`), '']);
await chromium.close();

// ---- firefox and WebKitGTK: the CPU of their processes from /proc.
const ticks = 100;
// A process's or a thread's CPU seconds and parent from its stat line.
function statOf(file) {
    const stat = fs.readFileSync(file, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return {ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / ticks};
}
const processes = () => fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map((pid) => {
    try {
        const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
        return {pid: Number(pid), command, ...statOf(`/proc/${pid}/stat`)};
    } catch {
        return null;
    }
}).filter(Boolean);
// The CPU seconds of each kind below `root`. A kind given as [main, rest]
// counts the process's main thread apart from its other threads.
function cpuByKind(root, kindOf) {
    const all = processes(), below = new Set([root]);
    for (let grew = true; grew;) {
        grew = false;
        for (const p of all) if (!below.has(p.pid) && below.has(p.ppid)) { below.add(p.pid); grew = true; }
    }
    const seconds = new Map();
    for (const p of all.filter((p) => below.has(p.pid))) {
        const kind = kindOf(p);
        if (!kind) continue;
        if (typeof kind === 'string') {
            seconds.set(`${p.pid} ${kind}`, p.cpu);
            continue;
        }
        for (const task of fs.readdirSync(`/proc/${p.pid}/task`)) {
            try {
                seconds.set(`${p.pid}/${task} ${kind[task === String(p.pid) ? 0 : 1]}`, statOf(`/proc/${p.pid}/task/${task}/stat`).cpu);
            } catch {}
        }
    }
    return seconds;
}
// Each kind's CPU over `ms` as a share of a core: of several processes of a
// kind, the busiest; the threads of one kind in a process added up.
async function procCpuOver(root, kindOf, ms) {
    const before = cpuByKind(root, kindOf);
    await sleep(ms);
    const perProcess = new Map();
    for (const [key, cpu] of cpuByKind(root, kindOf)) {
        const [where, ...kind] = key.split(' ');
        const at = `${where.split('/')[0]} ${kind.join(' ')}`;
        perProcess.set(at, (perProcess.get(at) || 0) + (cpu - (before.get(key) ?? cpu)) / (ms / 1000) * 100);
    }
    const share = {};
    for (const [at, used] of perProcess) {
        const kind = at.slice(at.indexOf(' ') + 1);
        share[kind] = Math.max(share[kind] || 0, used);
    }
    return share;
}


async function measure(name, open, size, root, kindOf, kinds) {
    const browser = await open(size);
    try {
        await browser.goto(base);
        await browser.call(() => new Promise((resolve) => setTimeout(resolve, 1000)));
        const [pictures, cpu] = await Promise.all([browser.call(picturesOver, cpuSeconds * 1000),
                                                   procCpuOver(root(browser), kindOf, cpuSeconds * 1000)]);
        rows.push([`${name} ${sizeName(size)}: pictures a second`, (pictures / cpuSeconds).toFixed(1), kRefreshHz.toFixed(3)]);
        rows.push([`${name} ${sizeName(size)}: CPU, ${kinds.join(' / ')}`, kinds.map((k) => percent(cpu[k] || 0)).join(' / '), '']);
        return cpu[kinds[0]] || 0;
    } finally {
        await browser.close();
    }
}

const firefoxKind = (p) => !p.command.includes('-contentproc') ? 'parent process'
                         : / tab$/.test(p.command) ? 'content process' : null;
for (const size of sizes) {
    const [width, height, devicePixelRatio] = size;
    renderer.firefox.push(await measure('firefox-esr', () => openFirefox({width, height, devicePixelRatio}), size,
                                        (b) => b.pid, firefoxKind, ['content process', 'parent process']));
}

const desktop = await openDisplay({width: 3840, height: 2160});
// WebKitGTK composites in the web process: its main thread is the page's,
// the others the compositor's (with Mesa's software GL under Xvfb).
const webkitKind = (p) => /WebKitWebProcess/.test(p.command) ? ['page thread', 'compositor threads']
                        : /MiniBrowser/.test(p.command) ? 'UI process' : null;
for (const size of sizes.filter(([, , ratio]) => ratio === 1)) {
    const [width, height] = size;
    renderer.webkit.push(await measure('WebKitGTK', () => openWebKit(desktop.display, {width, height}), size,
                                       (b) => b.pid, webkitKind, ['page thread', 'compositor threads', 'UI process']));
}
await desktop.close();

const spread = (values) => `${percent(Math.min(...values))} to ${percent(Math.max(...values))}`;
rows.push(['chromium renderer over the five sizes: lowest to highest', spread(renderer.chromium), 'within a few points']);
rows.push(['firefox-esr content process over the five sizes', spread(renderer.firefox), 'within a few points']);
rows.push(['WebKitGTK web process\'s page thread over its three sizes', spread(renderer.webkit), 'within a few points']);

// ---- bytes.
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
rows.push(['Bytes of cube-wasm.js, read only by a page opened from a file',
           `${fs.statSync(path.join(webDir, 'cube-wasm.js')).size}`, '']);
server.close();

// ---- the server's memory: 200 connections that each send headers just
// under the limit and stay open, then close.
async function serverMemory() {
    const script = path.join(here, '../tools/serve-web.mjs');
    const port = await new Promise((resolve) => {
        const probe = net.createServer().listen(0, '127.0.0.1', () => {
            const {port: number} = probe.address();
            probe.close(() => resolve(number));
        });
    });
    const child = spawn(process.execPath, [script, webDir, String(port)], {stdio: ['ignore', 'pipe', 'inherit']});
    await new Promise((resolve) => child.stdout.once('data', resolve));
    const rss = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) / 1024;
    const idle = rss();
    const header = `GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ${'a'.repeat(maxHeaderSize - 1024)}\r\n`;
    const sockets = await Promise.all(Array.from({length: 200}, () => new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1', () => { socket.write(header); resolve(socket); });
        socket.on('error', () => {});
    })));
    await sleep(1000);
    const held = rss();
    sockets.forEach((s) => s.destroy());
    await sleep(3000);
    const after = rss();
    child.kill();
    return `${idle.toFixed(0)} / ${held.toFixed(0)} / ${after.toFixed(0)} MB`;
}
rows.push([`Server memory (RSS): idle / 200 connections each with ${maxHeaderSize >> 10} kB of headers / after they close`,
           await serverMemory(), '']);

const intro = fs.readFileSync(path.join(here, 'page-intro.md'), 'utf8');
const table = ['| Figure | Measured | Target |', '|---|---|---|', ...rows.map((r) => `| ${r.join(' | ')} |`)].join('\n');
fs.writeFileSync(output, `${intro}\nThe latest run (\`make bench\`):\n\n${table}\n`);
console.log(table);
