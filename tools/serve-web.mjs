// Serves the page on 127.0.0.1 (`make web-serve PORT=N`), and for the page
// tests and the benchmark: the page's own files and nothing else, never a
// file of the build around them. The page and its script go out gzipped to
// a browser that takes gzip, with a validator so that a reload costs a 304.
// Usage: node serve-web.mjs FOLDER [PORT]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

// Everything a browser asks for to show the page; '/' is index.html.
export const pageFiles = new Map([
    ['index.html', 'text/html; charset=utf-8'],
    ['cube.js', 'text/javascript; charset=utf-8'],
    ['cube.wasm', 'application/wasm'],
]);
const methods = 'GET, HEAD';
// The page's own addresses are short; a query of 20 kB still fits.
export const maxHeaderSize = 32 << 10;
// Enough for a few browsers at once; each costs at most a header's buffer.
export const maxConnections = 64;

// The name in `pageFiles` that a request target names, '' when it names
// nothing here, null when it is no path at all (a malformed escape, a NUL).
// An absolute-form target (`GET http://host/cube.js`) names its path.
function nameFor(target) {
    let pathname;
    try {
        const url = target.startsWith('/') ? new URL('http://page' + target) : new URL(target);
        if (url.protocol !== 'http:' && url.protocol !== 'https:') return '';
        pathname = decodeURIComponent(url.pathname);
    } catch {
        return target.startsWith('/') ? null : '';
    }
    if (pathname.includes('\0')) return null;
    const name = pathname === '/' ? 'index.html' : pathname.slice(1);
    return pageFiles.has(name) ? name : '';
}

// How much a client wants each coding, by its Accept-Encoding (RFC 9110,
// 12.5.3): none given means anything; identity is acceptable unless
// refused by name or by `*`.
export function chooseEncoding(header) {
    if (header === undefined) return 'identity';
    const weights = new Map();
    for (const part of header.split(',')) {
        const [coding, ...parameters] = part.trim().toLowerCase().split(';').map((s) => s.trim());
        if (!coding) continue;
        const q = parameters.find((p) => p.startsWith('q='));
        const weight = q === undefined ? 1 : Number(q.slice(2));
        weights.set(coding, Number.isFinite(weight) ? weight : 0);
    }
    const weightOf = (coding) => weights.get(coding) ?? weights.get('*') ?? (coding === 'identity' ? 1 : 0);
    const gzip = Math.max(weightOf('gzip'), weights.get('x-gzip') ?? 0);
    const identity = weightOf('identity');
    if (gzip > 0 && gzip >= identity) return 'gzip';
    return identity > 0 ? 'identity' : null;
}

// A file as it is on disk, read once per change; its gzip made on first need.
class FileCache {
    constructor(base) {
        this.base = base;
        this.entries = new Map();
    }

    // The file's body and validators, or null when it is missing or lies
    // outside the folder (a symlink out of it).
    get(name) {
        const file = path.join(this.base, name);
        let real, stat;
        try {
            real = fs.realpathSync(file);
            stat = fs.statSync(real);
        } catch {
            return null;
        }
        if (path.dirname(real) !== this.base || !stat.isFile()) return null;
        const tag = `${stat.size.toString(36)}-${Math.floor(stat.mtimeMs).toString(36)}`;
        const known = this.entries.get(name);
        if (known && known.tag === tag) return known;
        const entry = {tag, modified: new Date(Math.floor(stat.mtimeMs / 1000) * 1000), bodies: {}};
        entry.bodies.identity = fs.readFileSync(real);
        this.entries.set(name, entry);
        return entry;
    }

    body(entry, encoding) {
        entry.bodies[encoding] ??= zlib.gzipSync(entry.bodies.identity, {level: 9});
        return entry.bodies[encoding];
    }
}

// Whether the client's copy is still the one here (If-None-Match wins over
// If-Modified-Since).
function unchanged(request, etag, modified) {
    const match = request.headers['if-none-match'];
    if (match !== undefined) {
        return match.trim() === '*' || match.split(',').some((t) => t.trim().replace(/^W\//, '') === etag);
    }
    const since = Date.parse(request.headers['if-modified-since'] || '');
    return Number.isFinite(since) && modified.getTime() <= since;
}

function answer(response, status, text, headers = {}) {
    response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text),
                                ...headers});
    response.end(text);
}

function handle(cache, request, response) {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
        return answer(response, 405, `${request.method} is not served here; only ${methods}\n`, {Allow: methods});
    }
    const name = nameFor(request.url);
    if (name === null) return answer(response, 400, 'bad request: the path is not a valid address\n');
    const entry = name && cache.get(name);
    if (!entry) return answer(response, 404, 'not found\n');
    const encoding = chooseEncoding(request.headers['accept-encoding']);
    if (!encoding) return answer(response, 406, 'the page is sent as it is or gzipped, and the client takes neither\n');
    const etag = `"${entry.tag}${encoding === 'gzip' ? '-gz' : ''}"`;
    const headers = {
        'Content-Type': pageFiles.get(name),
        'ETag': etag,
        'Last-Modified': entry.modified.toUTCString(),
        // Kept, but asked about at each load: a rebuild shows at once.
        'Cache-Control': 'no-cache',
        'Vary': 'Accept-Encoding',
    };
    if (unchanged(request, etag, entry.modified)) {
        response.writeHead(304, headers);
        return response.end();
    }
    const body = cache.body(entry, encoding);
    response.writeHead(200, {...headers, 'Content-Length': body.length,
                             ...(encoding === 'gzip' ? {'Content-Encoding': 'gzip'} : {})});
    response.end(request.method === 'HEAD' ? undefined : body);
}

// A server of the page in `root` on 127.0.0.1:port (0: any free port);
// rejects with a one-line reason.
export function serve(root, port = 0) {
    let base;
    try {
        base = fs.realpathSync(root);
        if (!fs.statSync(base).isDirectory()) throw new Error();
    } catch {
        return Promise.reject(new Error(`${root}: no such folder (make web builds the page in build-web/)`));
    }
    const cache = new FileCache(base);
    const server = http.createServer({maxHeaderSize, requestTimeout: 30000, headersTimeout: 10000},
                                     (request, response) => handle(cache, request, response));
    server.maxConnections = maxConnections;
    return new Promise((resolve, reject) => {
        server.once('error', (error) => reject(new Error(listenError(error, port))));
        server.listen(port, '127.0.0.1', () => resolve(server));
    });
}

function listenError(error, port) {
    if (error.code === 'EADDRINUSE') return `port ${port} is in use (give another: make web-serve PORT=8001)`;
    if (error.code === 'EACCES') return `port ${port} needs privileges (give one above 1023)`;
    return `cannot listen on port ${port}: ${error.message}`;
}

// A port as given on the command line: a whole number up to 65535.
export function parsePort(text) {
    if (!/^\d{1,5}$/.test(text) || Number(text) < 1 || Number(text) > 65535) {
        throw new Error(`${JSON.stringify(text.slice(0, 40))} is not a port (a whole number from 1 to 65535)`);
    }
    return Number(text);
}

if (import.meta.url === `file://${process.argv[1]}`) {
    try {
        const [root = 'build-web', portText = '8000'] = process.argv.slice(2);
        const server = await serve(root, parsePort(portText));
        console.log(`Serving the page at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
    } catch (error) {
        console.error(`serve-web: ${error.message}`);
        process.exit(1);
    }
}
