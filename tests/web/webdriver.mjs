// The other browsers of the page tests, from Debian and driven by their own
// remote protocols: firefox-esr over its built-in WebDriver BiDi, WebKitGTK
// (its MiniBrowser) through WebKitWebDriver over plain WebDriver. Each
// opens as an object with the same few calls:
//   goto(url)            load a page and wait for its load event
//   call(fn, ...args)    run fn(...args) in the page, await it; its result as JSON
//   screenshot()         the viewport as a PNG
//   close()              end the browser and what it started
//   pid                  the process below which the browser's processes run
// A crashed page rejects the call under way with a PageCrash.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';

export class PageCrash extends Error {}

// Runs fn in the page and hands back JSON, which both protocols carry as a
// plain string whatever the result.
const asJson = (fn) => `async (json) => JSON.stringify(await (${fn})(...JSON.parse(json)) ?? null)`;

// The line a child prints that matches `pattern`, or its exit.
function lineOf(child, stream, pattern, what) {
    return new Promise((resolve, reject) => {
        let seen = '';
        const onData = (data) => {
            seen += data;
            const found = pattern.exec(seen);
            if (found) {
                stream.off('data', onData);
                resolve(found);
            }
        };
        stream.on('data', onData);
        child.once('exit', (code) => reject(new Error(`${what} ended (${code}) before it was ready: ${seen.slice(-300)}`)));
    });
}

function ended(child) {
    if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
    return new Promise((resolve) => child.once('exit', resolve));
}

// Firefox, headless, in a profile of its own that goes with it.
export async function openFirefox({width = 1024, height = 768, devicePixelRatio = 1} = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'cube-firefox-'));
    const child = spawn(process.env.FIREFOX || 'firefox-esr',
                        ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=0'],
                        {stdio: ['ignore', 'ignore', 'pipe']});
    const [, address] = await lineOf(child, child.stderr, /WebDriver BiDi listening on (ws:\/\/\S+)/, 'firefox');
    child.stderr.resume();
    const socket = new WebSocket(`${address}/session`);
    await new Promise((resolve, reject) => socket.once('open', resolve).once('error', reject));
    let id = 0;
    const waiting = new Map();
    const errors = [];
    socket.on('message', (data) => {
        const message = JSON.parse(data);
        if (message.id !== undefined && waiting.has(message.id)) {
            const {resolve, reject} = waiting.get(message.id);
            waiting.delete(message.id);
            if (message.type === 'error') reject(new Error(`${message.error}: ${message.message}`));
            else resolve(message.result);
        } else if (message.method === 'log.entryAdded' && ['error', 'warn'].includes(message.params.level)) {
            errors.push(message.params.text);
        }
    });
    const send = (method, params) => new Promise((resolve, reject) => {
        waiting.set(++id, {resolve, reject});
        socket.send(JSON.stringify({id, method, params}));
    });
    await send('session.new', {capabilities: {}});
    await send('session.subscribe', {events: ['log.entryAdded']});
    const context = (await send('browsingContext.getTree', {})).contexts[0].context;
    await send('browsingContext.setViewport', {context, viewport: {width, height}, devicePixelRatio});
    return {
        name: 'firefox-esr',
        pid: child.pid,
        errors,
        goto: (url) => send('browsingContext.navigate', {context, url, wait: 'complete'}),
        async call(fn, ...args) {
            const reply = await send('script.callFunction', {
                functionDeclaration: asJson(fn), arguments: [{type: 'string', value: JSON.stringify(args)}],
                target: {context}, awaitPromise: true, resultOwnership: 'none'});
            if (reply.type === 'exception') throw new Error(reply.exceptionDetails.text);
            return JSON.parse(reply.result.value);
        },
        screenshot: async () => Buffer.from((await send('browsingContext.captureScreenshot', {context})).data, 'base64'),
        async close() {
            await send('browser.close', {}).catch(() => {});
            socket.close();
            const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
            await ended(child);
            clearTimeout(timer);
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

// The processes whose parent is `pid`.
function childrenOf(pid) {
    return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((child) => {
        try {
            const stat = fs.readFileSync(`/proc/${child}/stat`, 'utf8');
            return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
        } catch {
            return false;
        }
    }).map(Number);
}

const freePort = () => new Promise((resolve, reject) => {
    const server = net.createServer().once('error', reject);
    server.listen(0, '127.0.0.1', () => {
        const {port} = server.address();
        server.close(() => resolve(port));
    });
});

// An X server of its own for the browsers that need one.
export async function openDisplay({width = 1280, height = 1024} = {}) {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
                       {stdio: ['ignore', 'pipe', 'ignore']});
    const [, number] = await lineOf(xvfb, xvfb.stdout, /(\d+)\n/, 'Xvfb');
    return {display: `:${number}`, close: async () => { xvfb.kill(); await ended(xvfb); }};
}

// WebKitGTK's MiniBrowser in a window of `display`, through a
// WebKitWebDriver of its own.
export async function openWebKit(display, {width = 1024, height = 768} = {}) {
    const port = await freePort();
    const driver = spawn(process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver', [`--port=${port}`],
                         {stdio: ['ignore', 'ignore', 'pipe'], env: {...process.env, DISPLAY: display}});
    // MiniBrowser's own words come out here; of them, the web process's end.
    let said = '';
    driver.stderr.on('data', (part) => { said = (said + part).slice(-10000); });
    const base = `http://127.0.0.1:${port}`;
    const command = async (method, where, body) => {
        const response = await fetch(base + where, {method, headers: {'Content-Type': 'application/json'},
                                                    body: body === undefined ? undefined : JSON.stringify(body)});
        const {value} = await response.json();
        if (response.ok) return value;
        if (/crash/i.test(value.message) || said.includes('WebProcess CRASHED')) {
            throw new PageCrash(`the web process crashed (${value.error}: ${value.message})`);
        }
        throw new Error(`${value.error}: ${value.message}`);
    };
    for (;;) {
        const ready = await command('GET', '/status').then((status) => status.ready, () => false);
        if (ready) break;
        if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended (${driver.exitCode})`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const {sessionId} = await command('POST', '/session', {
        capabilities: {alwaysMatch: {'webkitgtk:browserOptions': {args: ['--automation']}}}});
    const session = `/session/${sessionId}`;
    await command('POST', `${session}/timeouts`, {script: 120000});
    await command('POST', `${session}/window/rect`, {width, height});
    return {
        name: 'WebKitGTK',
        pid: driver.pid,
        errors: [],
        goto: (url) => command('POST', `${session}/url`, {url}),
        async call(fn, ...args) {
            const script = `const done = arguments[1];
                (${asJson(fn)})(arguments[0]).then(done, (e) => done(JSON.stringify({thrown: String(e)})));`;
            const result = JSON.parse(await command('POST', `${session}/execute/async`, {script, args: [JSON.stringify(args)]}));
            if (result && result.thrown) throw new Error(result.thrown);
            return result;
        },
        screenshot: async () => Buffer.from(await command('GET', `${session}/screenshot`), 'base64'),
        async close() {
            await command('DELETE', session).catch(() => {});
            // After a crash the driver drops the session but leaves MiniBrowser running.
            for (const pid of childrenOf(driver.pid)) process.kill(pid);
            driver.kill();
            await ended(driver);
        },
    };
}

// In the page, called through a client's `call`: the pictures that reach
// the exact copy in the next `ms`.
export function picturesOver(ms) {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    let pictures = 0;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (this.canvas.id === 'framebuffer') pictures++;
        return put.apply(this, args);
    };
    return new Promise((resolve) => setTimeout(() => resolve(pictures), ms));
}
