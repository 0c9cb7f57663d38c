// The page in the other browsers from Debian: firefox-esr over WebDriver
// BiDi, headless, and WebKitGTK through WebKitWebDriver, in a window under
// Xvfb. The same exact frames as the native program's, served and from a
// file, a period machine, and WebKitGTK's long run without a crash.
// Usage: node browsers_test.mjs BUILD_WEB_DIR CUBE_BINARY [SOAK_RUNS]
import path from 'node:path';
import {serve} from '../../tools/serve-web.mjs';
import {exactFrames, frameDifference, nativeFrame, readFramebuffer} from './frames.mjs';
import {PageCrash, openDisplay, openFirefox, openWebKit, picturesOver} from './webdriver.mjs';

const [webDir, cube, soakRuns = '10'] = process.argv.slice(2);
const server = await serve(webDir);
const served = `http://127.0.0.1:${server.address().port}/`;
const fromFile = `file://${path.resolve(webDir, 'index.html')}`;

let passed = 0, failed = 0;
async function check(name, body) {
    try {
        const note = await body();
        console.log(`[PASS] ${name}${note ? `: ${note}` : ''}`);
        passed++;
    } catch (e) {
        console.log(`[FAIL] ${name}: ${e.message}`);
        failed++;
    }
}
function assert(condition, message) { if (!condition) throw new Error(message); }

// In the page: resolves with the exit status once the run has ended.
function exitStatus() {
    return new Promise((resolve) => {
        const look = () => document.body.dataset.exitStatus !== undefined;
        if (look()) return resolve(document.body.dataset.exitStatus);
        new MutationObserver((_, observer) => {
            if (look()) {
                observer.disconnect();
                resolve(document.body.dataset.exitStatus);
            }
        }).observe(document.body, {attributes: true});
    });
}

async function endsOnFrame(browser, address, n, machine) {
    await browser.goto(address);
    const status = await browser.call(exitStatus);
    assert(status === '0', `status ${status}`);
    const difference = frameDifference(await browser.call(readFramebuffer), nativeFrame(cube, n, machine));
    assert(difference === '', difference);
}

async function exactCases(browser) {
    for (const n of exactFrames) {
        await check(`${browser.name}: ?clock=virtual&keyAt=${n} shows exactly the native program's frame`,
                    () => endsOnFrame(browser, `${served}?clock=virtual&keyAt=${n}`, n));
    }
    await check(`${browser.name}: opened from a file, the page shows exactly the native program's frame 128`,
                () => endsOnFrame(browser, `${fromFile}?clock=virtual&keyAt=128`, 128));
    await check(`${browser.name}: ?machine=386dx-33 names the machine and ends on the native program's frame`,
                async () => {
                    await endsOnFrame(browser, `${served}?machine=386dx-33&clock=virtual&keyAt=300`, 300, '386dx-33');
                    const hint = await browser.call(() => document.getElementById('hint').textContent);
                    assert(hint.startsWith('a 386DX at 33 MHz with a 387, ISA video: '), `the hint says ${hint}`);
                });
}


const firefox = await openFirefox();
await exactCases(firefox);
const firefoxErrors = firefox.errors;
await check('firefox-esr: no error or warning on the console', () => assert(firefoxErrors.length === 0, firefoxErrors.join('; ')));
await firefox.close();

// WebKitGTK's web process crashed on the page in 4 runs of 10 of 20 s, in
// its compositor or its main thread; each run in a browser of its own.
const desktop = await openDisplay();
const webkit = await openWebKit(desktop.display);
await exactCases(webkit);
await webkit.close();
const runs = Number(soakRuns), seconds = 20;
await check(`WebKitGTK: ${runs} runs of ${seconds} s on the real clock without a crash`, async () => {
    const rates = [];
    for (let run = 0; run < runs; run++) {
        const browser = await openWebKit(desktop.display);
        try {
            await browser.goto(served);
            const pictures = await browser.call(picturesOver, seconds * 1000);
            assert(pictures > 0, `run ${run + 1}: no picture`);
            rates.push((pictures / seconds).toFixed(0));
        } catch (e) {
            throw new Error(`run ${run + 1} of ${runs}: ${e instanceof PageCrash ? '' : 'no answer: '}${e.message}`);
        } finally {
            await browser.close();
        }
    }
    return `pictures a second ${rates.join(', ')}`;
});
await desktop.close();

server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
