// The page's time and its cost by window size, in Debian's Chromium: frames of animation a
// second with the display's refreshes driven at 60 and 144 Hz (requestAnimationFrame replaced
// by a timer at that rate), and at each window size the refreshes the page is given a second
// and the script's time in each of them.
// Usage: node bench/web_pace.mjs [page.html]   (after the web preset's build and npm ci)
import { fileURLToPath, pathToFileURL } from "node:url";
import { launch_chromium } from "../tests/support/chromium.mjs";

const root = fileURLToPath(new URL("../", import.meta.url));
const page_file = process.argv[2] || process.env.MORVALE_WEB_PAGE || root + "build/web/morvale.html";
const browser = await launch_chromium();
const seconds = 4;

// Each requestAnimationFrame callback timed, and the refreshes counted, from inside the page.
function count_refreshes() {
    const real = window.requestAnimationFrame.bind(window);
    window.page_work = [];
    window.requestAnimationFrame = (callback) => real((time) => {
        const begin = performance.now();
        callback(time);
        window.page_work.push(performance.now() - begin);
    });
}

// Refreshes at `hz` from a timer in place of the display's.
function refreshes_at(hz) {
    let waiting = [], count = 0;
    const start = performance.now();
    const tick = () => {
        const now = performance.now();
        const callbacks = waiting;
        waiting = [];
        for (const callback of callbacks)
            callback(now);
        ++count;  // against the start, so that the timer's whole milliseconds do not add up
        setTimeout(tick, Math.max(0, start + count * 1000 / hz - performance.now()));
    };
    setTimeout(tick, 1000 / hz);
    window.requestAnimationFrame = (callback) => waiting.push(callback);
}

async function open(options, init, argument) {
    const context = await browser.newContext(options);
    await context.addInitScript(init, argument);
    const page = await context.newPage();
    await page.goto(pathToFileURL(page_file).href);
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 5, null, { timeout: 60000 });
    await page.waitForTimeout(500);
    return page;
}

const frame_of = (page) => page.evaluate(() => Number(document.documentElement.dataset.frame));

for (const hz of [60, 144]) {
    const page = await open({ viewport: { width: 1280, height: 800 } }, refreshes_at, hz);
    const first = await frame_of(page), begin = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const frames = (await frame_of(page)) - first, elapsed = (Date.now() - begin) / 1000;
    console.log(`${hz} Hz: ${(frames / elapsed).toFixed(1)} frames of animation a second`);
    await page.context().close();
}

for (const [width, height, scale] of [[1280, 800, 1], [2560, 1440, 1], [3840, 2160, 1], [3840, 2160, 2]]) {
    const page = await open({ viewport: { width, height }, deviceScaleFactor: scale }, count_refreshes);
    await page.evaluate(() => { window.page_work = []; });
    const first = await frame_of(page), begin = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const work = await page.evaluate(() => window.page_work);
    const elapsed = (Date.now() - begin) / 1000, frames = (await frame_of(page)) - first;
    const sorted = [...work].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)] ?? 0;
    console.log(`${width} x ${height} scale ${scale}: ${(work.length / elapsed).toFixed(1)} refreshes a second, ` +
                `${(frames / elapsed).toFixed(1)} frames of animation a second, script ${median.toFixed(2)} ms a refresh ` +
                `(median; 95th percentile ${(sorted[Math.floor(sorted.length * 0.95)] ?? 0).toFixed(2)}, ` +
                `most ${(sorted.at(-1) ?? 0).toFixed(2)})`);
    await page.context().close();
}
await browser.close();
