// The recorded videos in a real browser: Debian's chromium, driven by
// playwright-core, plays each in a <video> element served over HTTP.
// Usage: node video_test.mjs CUBE_BINARY
import {chromium} from 'playwright-core';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [cube] = process.argv.slice(2);
const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cube-video-'));
const refreshes = 256;
const refreshSeconds = 359200 / 25175000;
for (const name of ['turn.mp4', 'turn.webm']) {
    execFileSync(cube, [], {env: {...process.env, CUBE_DISPLAY: 'none', CUBE_KEY_AT: String(refreshes), CUBE_RECORD: path.join(dir, name)}});
}
fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><body style="margin:0"></body>');

// Byte ranges, as any web server gives them: a browser asks for them to find its way in a video.
const types = {'.html': 'text/html', '.mp4': 'video/mp4', '.webm': 'video/webm'};
const server = http.createServer((request, response) => {
    const file = path.join(dir, path.basename(new URL(request.url, 'http://127.0.0.1').pathname) || 'index.html');
    if (!fs.existsSync(file) || !fs.statSync(file).isFile()) { response.writeHead(404); response.end(); return; }
    const size = fs.statSync(file).size;
    const headers = {'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Accept-Ranges': 'bytes'};
    const range = /bytes=(\d*)-(\d*)/.exec(request.headers.range || '');
    if (!range) {
        response.writeHead(200, {...headers, 'Content-Length': size});
        fs.createReadStream(file).pipe(response);
        return;
    }
    const start = range[1] ? Number(range[1]) : 0, end = range[2] ? Number(range[2]) : size - 1;
    response.writeHead(206, {...headers, 'Content-Range': `bytes ${start}-${end}/${size}`, 'Content-Length': end - start + 1});
    fs.createReadStream(file, {start, end}).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--autoplay-policy=no-user-gesture-required'],
});

let failed = 0;
for (const name of ['turn.mp4', 'turn.webm']) {
    const page = await browser.newPage();
    try {
        await page.goto(base);
        const seen = await page.evaluate(async (src) => {
            const video = document.createElement('video');
            video.muted = true;
            document.body.appendChild(video);
            const loaded = new Promise((resolve, reject) => {
                video.onloadedmetadata = resolve;
                video.onerror = () => reject(new Error(`cannot play: error ${video.error && video.error.code}`));
            });
            video.src = src;
            await loaded;
            // Played through to the end, every frame decoded on the way.
            const ended = new Promise((resolve) => { video.onended = resolve; });
            await video.play();
            await ended;
            // The picture at the end: the cube's white lines inside the 4:3 frame.
            const canvas = document.createElement('canvas');
            canvas.width = video.videoWidth;
            canvas.height = video.videoHeight;
            const context = canvas.getContext('2d');
            context.drawImage(video, 0, 0);
            const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
            let bright = 0;
            for (let i = 0; i < data.length; i += 4) bright += data[i] > 200 && data[i + 1] > 200 && data[i + 2] > 200;
            return {duration: video.duration, width: video.videoWidth, height: video.videoHeight, bright,
                    decoded: video.getVideoPlaybackQuality().totalVideoFrames};
        }, base + name);
        const expected = refreshes * refreshSeconds;
        if (Math.abs(seen.duration - expected) > 0.002) throw new Error(`duration ${seen.duration} s, not ${expected.toFixed(4)} s`);
        if (seen.width * 3 !== seen.height * 4) throw new Error(`${seen.width}x${seen.height} is not 4:3`);
        if (seen.bright < 500) throw new Error(`only ${seen.bright} bright pixels in the last frame`);
        console.log(`[PASS] ${name} plays in chromium: ${seen.duration.toFixed(4)} s, ${seen.width}x${seen.height}, ${seen.decoded} frames decoded`);
    } catch (e) {
        console.log(`[FAIL] ${name}: ${e.message}`);
        failed++;
    } finally {
        await page.close();
    }
}
await browser.close();
server.close();
fs.rmSync(dir, {recursive: true, force: true});
process.exit(failed ? 1 : 0);
