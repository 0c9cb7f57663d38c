// What the page tests and the page benchmark share: Debian's chromium driven
// by playwright-core, a count of the pictures the page shows, and the
// pixels of a screenshot.
import {chromium} from 'playwright-core';
import {execFileSync} from 'node:child_process';
import zlib from 'node:zlib';

export function chromiumPath() {
    return process.env.CHROMIUM ||
        execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
}

// No GPU, as on the machines that run the tests.
export function launch(options = {}) {
    return chromium.launch({
        executablePath: chromiumPath(),
        ...options,
        args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--no-first-run', ...(options.args || [])],
    });
}

// An init script: every picture that reaches the exact copy (#framebuffer)
// is noted with the time and a hash of its pixels.
export function notePictures() {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    window.cubePictures = [];
    CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
        put.call(this, image, ...rest);
        if (this.canvas.id !== 'framebuffer') return;
        const data = this.getImageData(0, 0, this.canvas.width, this.canvas.height).data;
        const words = new Uint32Array(data.buffer);
        let hash = 2166136261;
        for (let i = 0; i < words.length; i++) hash = Math.imul(hash ^ words[i], 16777619);
        window.cubePictures.push([performance.now(), hash >>> 0]);
    };
}

export const kRefreshHz = 25175000 / (800 * 449);

// Distinct pictures in the next `ms` of a page that notes them, and the
// refreshes of the emulated monitor in that time.
export async function countPictures(page, ms) {
    const from = await page.evaluate(() => performance.now());
    await page.waitForTimeout(ms);
    const distinct = await page.evaluate(([from, to]) => {
        const seen = window.cubePictures.filter(([t]) => t >= from && t < to);
        return seen.filter(([, hash], i) => i === 0 || hash !== seen[i - 1][1]).length;
    }, [from, from + ms]);
    return {distinct, refreshes: ms / 1000 * kRefreshHz};
}

// The pixels of a PNG as chromium writes its screenshots (8 bits a channel,
// RGB or RGBA) and the program its pictures (a palette of up to 8 bits),
// not interlaced, as RGBA.
export function decodePng(png) {
    const width = png.readUInt32BE(16), height = png.readUInt32BE(20), depth = png[24], type = png[25];
    const channels = {2: 3, 3: 1, 6: 4}[type];
    if (!channels || png[28] !== 0 || (type === 3 ? ![1, 2, 4, 8].includes(depth) : depth !== 8)) {
        throw new Error('an unexpected kind of PNG');
    }
    const chunks = [];
    let palette = null;
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at), kind = png.toString('latin1', at + 4, at + 8);
        if (kind === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
        if (kind === 'PLTE') palette = png.subarray(at + 8, at + 8 + length);
        at += length + 12;
    }
    const raw = zlib.inflateSync(Buffer.concat(chunks));
    const step = Math.max(1, channels * depth / 8), stride = Math.ceil(width * channels * depth / 8);
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; x++) {
            const a = x >= step ? rows[y * stride + x - step] : 0;
            const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const c = x >= step && y > 0 ? rows[(y - 1) * stride + x - step] : 0;
            const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
            const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
            rows[y * stride + x] = line[x] + predicted;
        }
    }
    const data = Buffer.alloc(width * height * 4, 255);
    for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
        const i = y * width + x;
        if (type !== 3) {
            rows.copy(data, i * 4, y * stride + x * channels, y * stride + x * channels + 3);
            continue;
        }
        const bit = x * depth, index = (rows[y * stride + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        palette.copy(data, i * 4, index * 3, index * 3 + 3);
    }
    return {width, height, data};
}
