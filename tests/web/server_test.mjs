// The page's server (tools/serve-web.mjs) by its answers: what it serves
// and refuses, in which encoding, revalidation, its limits and its words
// at start-up. Usage: node server_test.mjs BUILD_WEB_DIR
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {maxConnections, serve} from '../../tools/serve-web.mjs';

const [webDir] = process.argv.slice(2);
const script = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../tools/serve-web.mjs');
const server = await serve(webDir);
const port = server.address().port;

let passed = 0, failed = 0;
async function check(name, body) {
    try {
        await body();
        console.log(`[PASS] ${name}`);
        passed++;
    } catch (e) {
        console.log(`[FAIL] ${name}: ${e.message}`);
        failed++;
    }
}
function assert(condition, message) { if (!condition) throw new Error(message); }

const request = (target, {method = 'GET', headers = {}, to = port} = {}) => new Promise((resolve, reject) => {
    http.request({host: '127.0.0.1', port: to, method, path: target, headers, agent: false}, (response) => {
        const parts = [];
        response.on('data', (part) => parts.push(part));
        response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: Buffer.concat(parts)}));
    }).on('error', reject).end();
});
// The status a request written as it is gets, read to the end of the answer.
const statusOf = (text) => new Promise((resolve, reject) => {
    let answer = '';
    const socket = net.connect(port, '127.0.0.1', () => socket.end(text)).on('error', reject);
    socket.on('data', (part) => { answer += part; }).on('close', () => resolve(Number(answer.split(' ')[1]) || answer));
});
const file = (name) => fs.readFileSync(path.join(webDir, name));

const pageFiles = [['/', 'index.html'], ['/index.html', 'index.html'], ['/cube.js', 'cube.js'], ['/cube.wasm', 'cube.wasm']];
// What a build folder holds beside the page, and paths that lead out of it.
const elsewhere = ['/CMakeCache.txt', '/compile_commands.json', '/build.ninja', '/.ninja_log', '/libcube_platform.a',
                   '/cmake_install.cmake', '/CMakeFiles/', '/cube-wasm.js', '/../../etc/passwd',
                   '/%2e%2e/%2e%2e/etc/passwd', '/..%2f..%2fetc%2fpasswd', '//etc/passwd', '/missing.js'];

await check('GET gives the page\'s files as they are and nothing else of the build; HEAD the same headers', async () => {
    for (const [target, name] of pageFiles) {
        const got = await request(target);
        assert(got.status === 200 && got.body.equals(file(name)), `GET ${target}: ${got.status}, not the file`);
        const head = await request(target, {method: 'HEAD'});
        assert(head.status === 200 && head.body.length === 0, `HEAD ${target}: ${head.status}, ${head.body.length} bytes`);
        for (const header of ['content-type', 'content-length', 'etag', 'last-modified']) {
            assert(head.headers[header] === got.headers[header], `HEAD ${target}: ${header} differs from GET's`);
        }
    }
    for (const target of elsewhere) {
        for (const method of ['GET', 'HEAD']) {
            const {status} = await request(target, {method});
            assert(status === 404, `${method} ${target}: ${status}, not 404`);
        }
    }
    for (const [target, want] of [['/%', 400], ['/%E0%A4%A', 400], ['/a%00.html', 400]]) {
        const {status} = await request(target);
        assert(status === want, `${target}: ${status}, not ${want}`);
    }
});

await check('every other method gets 405 with Allow: GET, HEAD, on the page\'s files and elsewhere', async () => {
    for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS', 'TRACE', 'PROPFIND']) {
        for (const target of ['/', '/cube.js', '/CMakeCache.txt']) {
            const got = await request(target, {method});
            assert(got.status === 405 && got.headers.allow === 'GET, HEAD',
                   `${method} ${target}: ${got.status}, Allow ${got.headers.allow}`);
            assert(!got.body.includes(file('cube.js').subarray(0, 200)), `${method} ${target} sent the file`);
        }
    }
});

await check('an absolute-form target names its path', async () => {
    for (const [target, want] of [[`http://127.0.0.1:${port}/cube.js`, 200], [`http://example.invalid/`, 200],
                                  [`http://127.0.0.1:${port}/CMakeCache.txt`, 404], ['ftp://127.0.0.1/cube.js', 404]]) {
        const got = await request(target);
        assert(got.status === want, `${target}: ${got.status}, not ${want}`);
    }
    assert((await request(`http://127.0.0.1:${port}/cube.js`)).body.equals(file('cube.js')), 'not cube.js');
});

await check('Accept-Encoding and its q-values choose gzip or the file as it is', async () => {
    for (const [accept, want] of [
        [undefined, 'identity'], ['', 'identity'], ['gzip', 'gzip'], ['GZip', 'gzip'], ['x-gzip', 'gzip'],
        ['gzip, deflate, br', 'gzip'], ['gzip;q=0', 'identity'], ['gzip; q=0.0', 'identity'], ['br', 'identity'],
        ['*', 'gzip'], ['*;q=0.5, gzip;q=0', 'identity'], ['identity;q=0, gzip', 'gzip'],
        ['gzip;q=0.4, identity;q=0.9', 'identity'], ['gzip;q=1, identity;q=0.5', 'gzip'],
        ['identity;q=0', 406], ['*;q=0', 406], ['gzip;q=0, identity;q=0', 406],
    ]) {
        const got = await request('/cube.wasm', {headers: accept === undefined ? {} : {'accept-encoding': accept}});
        const label = JSON.stringify(accept);
        if (want === 406) {
            assert(got.status === 406, `${label}: ${got.status}, not 406`);
            continue;
        }
        const encoding = got.headers['content-encoding'] || 'identity';
        assert(got.status === 200 && encoding === want, `${label}: ${got.status} ${encoding}, not ${want}`);
        const body = encoding === 'gzip' ? zlib.gunzipSync(got.body) : got.body;
        assert(body.equals(file('cube.wasm')), `${label}: not the file`);
        assert(Number(got.headers['content-length']) === got.body.length, `${label}: Content-Length is not the body's`);
        assert(got.headers.vary === 'Accept-Encoding', `${label}: no Vary`);
    }
    const gzipped = await request('/cube.wasm', {headers: {'accept-encoding': 'gzip'}});
    assert(gzipped.body.length < file('cube.wasm').length * 0.7, `gzip ${gzipped.body.length} of ${file('cube.wasm').length} bytes`);
});

await check('a reload revalidates: 304 for the same file and encoding, 200 for another', async () => {
    const gzip = {'accept-encoding': 'gzip'};
    for (const [, name] of pageFiles) {
        const first = await request(`/${name}`, {headers: gzip});
        const {etag, 'last-modified': modified} = first.headers;
        assert(etag && modified, `${name}: no ETag or Last-Modified`);
        for (const [headers, want] of [
            [{...gzip, 'if-none-match': etag}, 304], [{...gzip, 'if-none-match': `"other", ${etag}`}, 304],
            [{...gzip, 'if-none-match': `W/${etag}`}, 304], [{...gzip, 'if-none-match': '*'}, 304],
            [{...gzip, 'if-modified-since': modified}, 304], [{'if-none-match': etag}, 200],
            [{...gzip, 'if-none-match': '"other"'}, 200], [{...gzip, 'if-none-match': '"other"', 'if-modified-since': modified}, 200],
            [{...gzip, 'if-modified-since': new Date(Date.parse(modified) - 1000).toUTCString()}, 200],
            [{...gzip, 'if-modified-since': 'not a date'}, 200],
        ]) {
            const got = await request(`/${name}`, {headers});
            assert(got.status === want, `${name} ${JSON.stringify(headers)}: ${got.status}, not ${want}`);
            if (want === 304) assert(got.body.length === 0 && got.headers.etag === etag, `${name}: a body or another ETag with 304`);
        }
    }
});

// A folder of its own: the page's files, and links out of it and in it.
function fixture() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cube-serve-'));
    const outside = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'cube-outside-')), 'secret.txt');
    fs.writeFileSync(outside, 'not the page\n');
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html>first\n');
    fs.writeFileSync(path.join(dir, 'real.wasm'), 'inside\n');
    fs.symlinkSync(outside, path.join(dir, 'cube.js'));
    fs.symlinkSync('real.wasm', path.join(dir, 'cube.wasm'));
    return {dir, remove: () => [dir, path.dirname(outside)].forEach((d) => fs.rmSync(d, {recursive: true, force: true}))};
}

await check('a link out of the folder is not followed; one inside it is; a changed file is served anew', async () => {
    const {dir, remove} = fixture();
    const own = await serve(dir);
    const to = own.address().port;
    try {
        assert((await request('/cube.js', {to})).status === 404, 'the link out of the folder was followed');
        const inside = await request('/cube.wasm', {to});
        assert(inside.status === 200 && String(inside.body) === 'inside\n', `the link inside: ${inside.status}`);
        const before = await request('/', {to});
        fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html>second, longer\n');
        const after = await request('/', {to, headers: {'if-none-match': before.headers.etag}});
        assert(after.status === 200 && String(after.body).includes('second'), `after a change: ${after.status} ${after.body}`);
    } finally {
        own.close();
        remove();
    }
});

await check('a large header is refused with 431 and the server goes on; a 20 kB query fits', async () => {
    const large = await statusOf(`GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Large: ${'a'.repeat(40 << 10)}\r\n\r\n`);
    assert(large === 431, `a 40 kB header: ${large}`);
    assert((await request(`/?keyAt=${'9'.repeat(20000)}`)).status === 200, 'a 20 kB query refused');
    assert((await request('/')).status === 200, 'the server did not go on');
});

// Sockets open and idle; whether the server closed each.
const openSockets = (count) => Promise.all(Array.from({length: count}, () => new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket)).on('error', reject);
    socket.on('close', () => { socket.closedByServer = true; });
})));
await check(`at most ${maxConnections} connections are open at once; a closed one makes room`, async () => {
    const held = await openSockets(maxConnections);
    const [extra] = await openSockets(1);
    const answer = await new Promise((resolve) => {
        extra.on('data', () => resolve('answered')).on('close', () => resolve('closed'));
        extra.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    });
    assert(answer === 'closed', `connection ${maxConnections + 1} was ${answer}`);
    assert(held.every((s) => !s.closedByServer), 'a connection within the cap was closed');
    held.forEach((s) => s.destroy());
    // The server hears of each close on its own time: the first request it takes shows the room.
    for (let i = 0; (await request('/').catch(() => ({status: 0}))).status !== 200; i++) assert(i < 1000, 'no room again');
});

// The command line: one line on standard error and status 1 for what cannot be served.
await check('a port in use, a bad port and a missing folder are each one line and status 1', async () => {
    const notAFolder = path.join(webDir, 'index.html');
    for (const [args, says] of [
        [[webDir, String(port)], `serve-web: port ${port} is in use (give another: make web-serve PORT=8001)`],
        [[webDir, 'abc'], 'serve-web: "abc" is not a port (a whole number from 1 to 65535)'],
        [[webDir, '70000'], 'serve-web: "70000" is not a port (a whole number from 1 to 65535)'],
        [[webDir, '0'], 'serve-web: "0" is not a port (a whole number from 1 to 65535)'],
        [[webDir, '-1'], 'serve-web: "-1" is not a port (a whole number from 1 to 65535)'],
        [['/nonexistent/build-web', '8000'], 'serve-web: /nonexistent/build-web: no such folder (make web builds the page in build-web/)'],
        [[notAFolder, '8000'], `serve-web: ${notAFolder}: no such folder (make web builds the page in build-web/)`],
    ]) {
        const run = spawnSync(process.execPath, [script, ...args], {encoding: 'utf8', timeout: 10000});
        assert(run.status === 1, `${args.join(' ')}: status ${run.status}`);
        assert(run.stderr === `${says}\n` && run.stdout === '', `${args.join(' ')}: said ${JSON.stringify(run.stderr)}`);
    }
});

await check('make web-serve PORT=N serves the page on that port', async () => {
    const free = await new Promise((resolve) => {
        const probe = net.createServer().listen(0, '127.0.0.1', () => {
            const {port: number} = probe.address();
            probe.close(() => resolve(number));
        });
    });
    const make = spawn('make', ['--no-print-directory', 'web-serve', `PORT=${free}`, `WEB_BUILD=${path.resolve(webDir)}`],
                       {cwd: path.dirname(path.dirname(script)), stdio: ['ignore', 'pipe', 'ignore'], detached: true});
    try {
        const said = await new Promise((resolve, reject) => {
            let out = '';
            make.stdout.on('data', (part) => {
                out += part;
                if (out.includes('Serving the page')) resolve(out);
            });
            make.once('exit', (code) => reject(new Error(`make ended (${code}): ${out}`)));
        });
        assert(said.includes(`Serving the page at http://127.0.0.1:${free}/`), `make web-serve said ${said}`);
        const got = await request('/', {to: free});
        assert(got.status === 200 && got.body.equals(file('index.html')), `GET / on port ${free}: ${got.status}`);
    } finally {
        process.kill(-make.pid);
    }
});

server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
