// Serves a folder on 127.0.0.1 (`make web-serve`), and for the page tests.
// The page, its script and its WebAssembly go out compressed to a browser
// that takes gzip. A bad request gets its answer and the server goes on.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png'};
const compressed = new Set(['.html', '.js', '.wasm']);
// A query may be as long as the browser lets an address be (2 MB in chromium).
const maxHeaderSize = 4 << 20;

// The file a request names inside `base`; null when the path is not one
// (malformed escapes, a NUL), undefined when it names nothing in the folder.
function fileFor(base, url) {
    const raw = url.replace(/[?#].*$/s, '');
    let name;
    try {
        name = decodeURIComponent(raw === '/' ? '/index.html' : raw);
    } catch {
        return null;
    }
    if (!name.startsWith('/') || name.includes('\0')) return null;
    const file = path.resolve(base, '.' + name);
    // Nothing outside the folder, whatever the path says.
    if (!file.startsWith(base + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return undefined;
    return file;
}

function answer(response, status, text) {
    response.writeHead(status, {'Content-Type': 'text/plain'});
    response.end(text);
}

export function serve(root, port = 0) {
    const base = path.resolve(root);
    const server = http.createServer({maxHeaderSize}, (request, response) => {
        const file = fileFor(base, request.url);
        if (file === null) return answer(response, 400, 'bad request: the path is not a valid address');
        if (file === undefined) return answer(response, 404, 'not found');
        const extension = path.extname(file);
        const gzip = compressed.has(extension) && /\bgzip\b/.test(request.headers['accept-encoding'] || '');
        response.writeHead(200, {
            'Content-Type': types[extension] || 'application/octet-stream',
            'Vary': 'Accept-Encoding',
            ...(gzip ? {'Content-Encoding': 'gzip'} : {'Content-Length': fs.statSync(file).size}),
        });
        const body = fs.createReadStream(file).on('error', () => response.destroy());
        (gzip ? body.pipe(zlib.createGzip()) : body).pipe(response);
    });
    return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
    const server = await serve(process.argv[2] || 'build-web', Number(process.argv[3] || 8000));
    console.log(`Serving the page at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}
