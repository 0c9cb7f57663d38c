// The exact-frame cases of the page tests: the page's exact copy of the
// framebuffer (#framebuffer) against the native program's PNG of the same
// run, in any browser.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {decodePng} from './chromium.mjs';

// The frames the tests compare, on the virtual clock: the first, one mid-turn and one later.
export const exactFrames = [1, 128, 300];

// The hash the page tests note pictures by (FNV-1a over the RGBA words).
export function hashOf(rgba) {
    const words = new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.length / 4);
    let hash = 2166136261;
    for (let i = 0; i < words.length; i++) hash = Math.imul(hash ^ words[i], 16777619);
    return hash >>> 0;
}

// The native program's last picture of a run to the keystroke at refresh
// n on `machine`, as RGBA, made once per run of the tests.
const made = new Map();
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'cube-frames-'));
process.on('exit', () => fs.rmSync(folder, {recursive: true, force: true}));
export function nativeFrame(cube, n, machine = 'ideal') {
    const key = `${machine}-${n}`;
    if (!made.has(key)) {
        const png = path.join(folder, `${key}.png`);
        execFileSync(cube, [], {env: {...process.env, CUBE_DISPLAY: 'none', CUBE_KEY_AT: String(n), CUBE_RECORD: png,
                                      CUBE_MACHINE: machine}});
        made.set(key, decodePng(fs.readFileSync(png)));
    }
    return made.get(key);
}

// In the page: #framebuffer's size and pixels (base64 RGBA).
export function readFramebuffer() {
    const canvas = document.getElementById('framebuffer');
    if (!canvas) return null;
    const data = canvas.getContext('2d', {willReadFrequently: true}).getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return {width: canvas.width, height: canvas.height, base64: btoa(text)};
}

// What differs between the page's copy and the native frame, or '' when
// they are the same.
export function frameDifference(page, native) {
    if (!page) return 'no #framebuffer';
    if (page.width !== native.width || page.height !== native.height) {
        return `#framebuffer is ${page.width}x${page.height}, the frame ${native.width}x${native.height}`;
    }
    const got = Buffer.from(page.base64, 'base64');
    let differing = 0;
    for (let i = 0; i < got.length; i++) differing += got[i] !== native.data[i];
    if (differing === 0) return '';
    return `hash ${hashOf(got).toString(16)}, not the native ${hashOf(native.data).toString(16)}: ${differing} bytes differ`;
}
