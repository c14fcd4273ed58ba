// The page in Debian's Chromium, served from 127.0.0.1 and opened from its file: its frames
// against morvale-frames', its keys and taps, its parameters and what it asks of the network.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launch_chromium } from "../support/chromium.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));
// The web preset's page and the release preset's frame tool, unless these say where others are.
const page_file = process.env.MORVALE_WEB_PAGE || join(root, "build/web/morvale.html");
const frames_tool = process.env.MORVALE_FRAMES_TOOL || join(root, "build/release/morvale-frames");
const sign_off = /quit\("([^"]*)"\)/.exec(readFileSync(join(root, "src/main.cpp"), "utf8"))[1];

let browser, server, base, work;
const requests = [];
let palette_index;  // 0xRRGGBB -> palette index, from the tool's palette
let palette_rgb;    // palette index -> [red, green, blue] as the page shows them

// Coefficient pairs as the URL gives them, for ?taper&bend: coordinates on and beside integers,
// the pairs on which 53- or 113-bit arithmetic draws other frames than the x87's 64 bits, the
// loop's extremes, and values far beyond its ranges.
const pairs = [
    ["0", "0"], ["-0", "0"], ["0x1p-149", "-0x1p-149"],
    ["0x1p-35", "0x1p-35"], ["0x1p-13", "-0x1p-17"], ["0x1.0p-9", "0x1p-9"], ["0x1.4p-12", "0x1.cp-12"],
    ["0.001", "0.001"], ["0.0020000001", "0.0021999999881"], ["2.9103830456733704e-11", "-0.00020000000950"],
    ["-0x1.998p-56", "0"], ["-0x1.9ap-56", "0"], ["-0x1.08fc62p-62", "0"],
    ["0", "0x1p-80"], ["0", "-0x1p-122"], ["0", "0x1p-70"], ["-0x1.998p-56", "0x1p-80"],
    ["0x1.0624dep-9", "0x1.205bcp-9"],
    ["-3.75", "0.1"], ["0.0125", "-0.01"], ["1000", "-1000"], ["0x1p+3", "+1e-3"],
];

before(async () => {
    work = mkdtempSync(join(tmpdir(), "morvale-web-"));
    execFileSync(frames_tool, ["--from", "0", "--count", "89", "--format", "raw", "--out", work]);
    execFileSync(frames_tool, ["--palette", join(work, "palette")]);
    pairs.forEach(([taper, bend], i) => {
        mkdirSync(join(work, `pair-${i}`));
        execFileSync(frames_tool, ["--taper", taper, "--bend", bend, "--format", "raw", "--out", join(work, `pair-${i}`)]);
    });
    const palette = readFileSync(join(work, "palette"));
    const dac = (v) => (v << 2) | (v >> 4);
    palette_index = new Map();
    palette_rgb = Array.from({ length: 256 }, (_, i) => [0, 1, 2].map((c) => dac(palette[3 * i + c])));
    for (let i = 0; i < 256; ++i)
        palette_index.set(dac(palette[3 * i]) << 16 | dac(palette[3 * i + 1]) << 8 | dac(palette[3 * i + 2]), i);
    assert.equal(palette_index.size, 256, "every colour of the palette tells its index");

    const page = readFileSync(page_file);
    server = createServer((request, response) => {
        requests.push(request.url);
        if (request.url.split("?")[0] !== "/morvale.html") {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(page);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}/morvale.html`;

    browser = await launch_chromium();
});

after(async () => {
    await browser?.close();
    server?.close();
    if (work)
        rmSync(work, { recursive: true, force: true });
});

// A page in a context of its own; `before_script` runs in it ahead of the page's own script.
async function open(query, options = {}, before_script = null) {
    const context = await browser.newContext({ viewport: { width: 640, height: 480 }, ...options });
    if (before_script)
        await context.addInitScript(before_script);
    const page = await context.newPage();
    page.console_lines = [];
    page.page_errors = [];
    page.on("console", (message) => page.console_lines.push(message.text()));
    page.on("pageerror", (error) => page.page_errors.push(error.message));
    if (query !== null)
        await page.goto(base + query);
    return page;
}

const state_of = (page) => page.evaluate(() => document.documentElement.dataset.state);
const frame_of = (page) => page.evaluate(() => Number(document.documentElement.dataset.frame ?? -1));
const wait_for_state = (page, state) =>
    page.waitForFunction((s) => document.documentElement.dataset.state === s, state, { timeout: 60000, polling: 20 });

// The canvas's pixels mapped back through the palette: how many differ from the raw frame.
async function pixels_different(page, raw) {
    const rgba = Buffer.from(await page.evaluate(() => {
        const data = document.getElementById("screen").getContext("2d").getImageData(0, 0, 320, 200).data;
        let text = "";
        for (let i = 0; i < data.length; i += 8192)
            text += String.fromCharCode(...data.subarray(i, i + 8192));
        return btoa(text);
    }), "base64");
    let different = 0;
    for (let i = 0; i < 320 * 200; ++i) {
        const colour = rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
        if (rgba[4 * i + 3] !== 255 || palette_index.get(colour) !== raw[i])
            ++different;
    }
    return different;
}

// Each query on one of a few pages at a time; `raw_of(i)` is the frame it must show.
async function compare_all(queries, raw_of) {
    let next = 0, different = 0;
    const worker = async () => {
        const page = await open(null);
        while (next < queries.length) {
            const i = next++;
            await page.goto(base + queries[i]);
            await wait_for_state(page, "stopped");
            const count = await pixels_different(page, raw_of(i));
            assert.equal(count, 0, `${queries[i]}: ${count} pixels differ`);
            different += count;
        }
        assert.deepEqual(page.page_errors, []);
        await page.context().close();
    };
    await Promise.all([worker(), worker(), worker(), worker()]);
    return different;
}

const raw_frame = (n) => readFileSync(join(work, `frame-${String(n).padStart(6, "0")}.raw`));

test("frames 0 to 88 of the loop are morvale-frames' frames, pixel for pixel", async () => {
    const queries = Array.from({ length: 89 }, (_, n) => `?frame=${n}&fps=0`);
    const different = await compare_all(queries, raw_frame);
    console.log(`# frames 0-88: ${89 * 64000} pixels compared, ${different} different`);
});

test("the frame of each coefficient pair is morvale-frames' frame, pixel for pixel", async () => {
    // A '+' as a user types it in the address, not escaped.
    const typed = (value) => encodeURIComponent(value).replaceAll("%2B", "+");
    const queries = pairs.map(([taper, bend]) => `?taper=${typed(taper)}&bend=${typed(bend)}`);
    const different = await compare_all(queries, (i) => readFileSync(join(work, `pair-${i}`, "frame-000000.raw")));
    console.log(`# ${pairs.length} pairs: ${pairs.length * 64000} pixels compared, ${different} different`);
});

test("opened from its file, the page draws the same frames", async () => {
    const page = await open(null);
    for (const n of [0, 9, 88]) {
        await page.goto(`${pathToFileURL(page_file)}?frame=${n}&fps=0`);
        await wait_for_state(page, "stopped");
        assert.equal(await pixels_different(page, raw_frame(n)), 0, `frame ${n}`);
    }
    await page.context().close();
});

async function expect_sign_off(page) {
    await wait_for_state(page, "ended");
    const rows = (await page.textContent("#text")).split("\n");
    assert.equal(rows.length, 25);
    assert.equal(rows[0], sign_off.padEnd(80));
    assert.ok(rows.slice(1).every((row) => row === " ".repeat(80)));
    assert.ok(await page.isHidden("#view"));
    assert.deepEqual(page.console_lines, [sign_off]);
    assert.deepEqual(page.page_errors, []);
}

test("keys alone that are no keystroke leave it running; a letter ends it with the sign-off", async () => {
    const page = await open("");
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 2);
    // As in the window: Print Screen and Pause act at once on a PC, and the menu key and the
    // media keys are keys a PC keyboard lacks.
    for (const key of ["Shift", "Control", "Alt", "Meta", "CapsLock", "NumLock", "ScrollLock", "F11", "F12",
                       "Alt+Enter", "PrintScreen", "Pause", "ContextMenu", "AudioVolumeUp"])
        await page.keyboard.press(key);
    await page.keyboard.up("a");  // a release alone
    const shown = await frame_of(page);
    await page.waitForFunction((n) => Number(document.documentElement.dataset.frame) > n + 3, shown);
    assert.equal(await state_of(page), "running");
    await page.keyboard.press("KeyM");
    await expect_sign_off(page);
    await page.context().close();
});

// Waits, in the test, for what the page reports out of itself.
async function until(condition, seconds = 10) {
    const deadline = Date.now() + seconds * 1000;
    while (!condition() && Date.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 20));
    assert.ok(condition(), "not within the time");
}

// What the page's own handlers leave to the browser: each keydown's defaultPrevented, as a
// listener that runs after theirs sees it, reported out of the page even across a reload.
async function record_prevented(page) {
    const prevented = [];
    await page.exposeFunction("report_prevented", (code, yes) => prevented.push([code, yes]));
    await page.evaluate(() => window.addEventListener("keydown", (event) =>
        window.report_prevented(event.code, event.defaultPrevented)));
    return prevented;
}

test("Ctrl with Print Screen or Pause, and F5, are keystrokes; after the sign-off keys are the browser's", async () => {
    for (const key of ["Control+PrintScreen", "Control+Pause", "F5"]) {
        const page = await open("");
        await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 1);
        const prevented = await record_prevented(page);
        await page.keyboard.press(key);
        await expect_sign_off(page);
        await until(() => prevented.some(([code]) => key.endsWith(code)));
        if (key === "F5")  // while it runs, the key is the program's: no reload
            assert.deepEqual(prevented, [["F5", true]]);
        const ended_at = prevented.length;
        await page.keyboard.press("KeyA");
        await page.keyboard.press("F5");
        await until(() => prevented.length >= ended_at + 2);
        assert.deepEqual(prevented.slice(ended_at), [["KeyA", false], ["F5", false]], key);
        await page.context().close();
    }
});

test("a far frame is reached through the loop's period, at once", async () => {
    // Frame 123456789 goes on as frame 69 does: 9 + (123456789 - 9) % 80.
    const page = await open("?frame=123456789&fps=0");
    await page.waitForFunction(() => document.documentElement.dataset.state === "stopped", null, { timeout: 10000 });
    assert.equal(await frame_of(page), 123456789);
    assert.equal(await pixels_different(page, raw_frame(69)), 0);
    await page.keyboard.press("KeyA");
    await expect_sign_off(page);
    await page.context().close();
});

test("a keystroke that waits before the program starts ends it after one frame", async () => {
    const page = await open("", {}, () => document.addEventListener("DOMContentLoaded", () =>
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "a", code: "KeyA" }))));
    await expect_sign_off(page);
    assert.equal(await frame_of(page), 0);
    await page.context().close();
});

test("a tap ends it, as a keystroke would", async () => {
    const page = await open("", { hasTouch: true, isMobile: true });
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 1);
    await page.touchscreen.tap(320, 240);
    await expect_sign_off(page);
    await page.context().close();
});

test("a page stopped at its frame stays there, and still ends on a keystroke", async () => {
    for (const query of ["?frame=3", "?taper=0.001&bend=-0.0003"]) {
        const page = await open(query);
        await wait_for_state(page, "stopped");
        const shown = await frame_of(page);
        // Twenty display refreshes, on each of which a running page would draw its next frame.
        await page.evaluate(async () => {
            for (let i = 0; i < 20; ++i) await new Promise((resolve) => requestAnimationFrame(resolve));
        });
        assert.equal(await frame_of(page), shown, query);
        assert.equal(await state_of(page), "stopped", query);
        await page.keyboard.press("Enter");
        await expect_sign_off(page);
        await page.context().close();
    }
});

test("a bad parameter shows what is wrong and draws nothing", async () => {
    const cases = [
        ["?taper=abc&bend=0", "morvale: taper takes a number from -1000 to 1000, decimal or hex, not 'abc'."],
        ["?frame=-1", "morvale: frame takes a whole number from 0 to 1000000000, not '-1'."],
        ["?taper=0.001", "morvale: taper and bend go together."],
    ];
    for (const [query, message] of cases) {
        const page = await open(query);
        await wait_for_state(page, "error");
        assert.equal(await page.textContent("#message"), message);
        assert.ok(await page.isVisible("#message"));
        const drawn = await page.evaluate(() =>
            document.getElementById("screen").getContext("2d").getImageData(0, 0, 320, 200).data.some((v) => v !== 0));
        assert.equal(drawn, false, query);
        await page.keyboard.press("KeyA");
        assert.equal(await state_of(page), "error");
        await page.context().close();
    }
});

test("the page asks for nothing beyond itself, and its policy says so", async () => {
    const page = await open(null);
    const urls = [];
    page.on("request", (request) => urls.push(request.url()));
    const before = requests.length;
    await page.goto(base + "?frame=5");
    await wait_for_state(page, "stopped");
    await page.keyboard.press("KeyQ");
    await wait_for_state(page, "ended");
    // Ten display refreshes after the end, in which the page could still ask for something.
    await page.evaluate(async () => {
        for (let i = 0; i < 10; ++i) await new Promise((resolve) => requestAnimationFrame(resolve));
    });
    assert.deepEqual(urls.filter((url) => !url.startsWith("data:")), [base + "?frame=5"]);
    assert.deepEqual(requests.slice(before), ["/morvale.html?frame=5"]);
    const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    assert.match(policy, /^default-src 'none'; script-src 'sha256-[^']+' 'wasm-unsafe-eval'; style-src 'sha256-[^']+'/);
    assert.doesNotMatch(policy, /https?:|\*|'unsafe-inline'|'unsafe-eval'/);
    await page.context().close();
});

test("the picture fills the largest 4:3 area, on any window and pixel ratio", async () => {
    const windows = [
        { viewport: { width: 1000, height: 600 }, deviceScaleFactor: 1, area: { x: 100, y: 0, width: 800, height: 600 } },
        { viewport: { width: 400, height: 700 }, deviceScaleFactor: 2, area: { x: 0, y: 200, width: 400, height: 300 } },
    ];
    for (const { viewport, deviceScaleFactor, area } of windows) {
        const page = await open("?frame=12", { viewport, deviceScaleFactor });
        await wait_for_state(page, "stopped");
        assert.deepEqual(await page.locator("#screen").boundingBox(), area);
        // The browser enlarges the frame's own 320 x 200 pixels: nothing to draw per window size.
        const backing = await page.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]);
        assert.deepEqual(backing, [320, 200]);
        // Kept beside the page for a person to look at: the layout as a browser shows it.
        if (deviceScaleFactor === 1)
            await page.screenshot({ path: join(dirname(page_file), "screenshot.png") });
        await page.context().close();
    }
});

test("?bench runs the program to its cycle's end unseen, then times the cycle", async () => {
    const page = await open("?bench=160");
    await wait_for_state(page, "measured");
    assert.ok(Number(await page.evaluate(() => document.documentElement.dataset.ns)) > 0);
    assert.ok(await page.isHidden("#text"));
    assert.deepEqual(page.console_lines, []);  // no sign-off: the run was the benchmark's
    assert.deepEqual(page.page_errors, []);
    await page.context().close();
});

// Refreshes of a display that the test drives, on a clock of its own, in place of the
// browser's requestAnimationFrame: window.refresh(ms) moves the clock on and runs what waits.
function driven_refreshes() {
    let waiting = [];
    let now = 0;
    window.requestAnimationFrame = (callback) => waiting.push(callback);
    window.refresh = (ms) => {
        now += ms;
        const callbacks = waiting;
        waiting = [];
        for (const callback of callbacks)
            callback(now);
        return Number(document.documentElement.dataset.frame);
    };
}

test("the frame on show is the schedule's, at any display's refresh rate and any fps", async () => {
    const page = await open(null, {}, driven_refreshes);
    const rates = [["", 125875 / 1796], ["?fps=1", 1], ["?fps=24", 24], ["?fps=59.94", 59.94], ["?fps=75", 75],
                   ["?fps=144", 144], ["?fps=1000", 1000]];
    for (const hz of [60, 75, 120, 144]) {
        for (const [query, rate] of rates) {
            await page.goto(base + query);
            await page.waitForFunction(() => document.documentElement.dataset.frame === "0", null, { polling: 20 });
            // Ten seconds of refreshes; frame 0 is on show from the first.
            const { worst, last } = await page.evaluate(([hz, rate]) => {
                let worst = 0, last = 0;
                for (let i = 0; i <= 10 * hz; ++i) {
                    last = window.refresh(1000 / hz);
                    worst = Math.max(worst, Math.abs(last - Math.floor(i * rate / hz + 1e-9)));
                }
                return { worst, last };
            }, [hz, rate]);
            assert.ok(worst <= 1, `${hz} Hz, ${query || "default"}: ${worst} frames off the schedule`);
            assert.ok(Math.abs(last - 10 * rate) <= 1, `${hz} Hz, ${query || "default"}: frame ${last} after 10 s`);
        }
    }
    assert.deepEqual(page.page_errors, []);
    await page.context().close();
});

// Headless Chromium keeps every page visible; the page is told otherwise as a browser tells
// it, through document.hidden and a visibilitychange event.
test("a hidden page shows nothing, and once shown goes on at the frame the schedule has then", async () => {
    const page = await open("", {}, driven_refreshes);
    await page.waitForFunction(() => document.documentElement.dataset.frame === "0", null, { polling: 20 });
    const rate = 125875 / 1796;
    const steps = await page.evaluate(() => {
        const set_hidden = (hidden) => {
            Object.defineProperty(document, "hidden", { get: () => hidden, configurable: true });
            document.dispatchEvent(new Event("visibilitychange"));
        };
        for (let i = 0; i <= 30; ++i)
            window.refresh(10);  // 0.3 s: frame 21
        set_hidden(true);
        const hidden = [];
        for (let i = 0; i < 1000; ++i)
            hidden.push(window.refresh(100));  // 100 s more
        set_hidden(false);
        return { hidden, shown: [window.refresh(10), window.refresh(10)] };
    });
    const hidden_at = steps.hidden[0];
    assert.ok(steps.hidden.every((n) => n === hidden_at), "no frame while hidden");
    assert.ok(Math.abs(hidden_at - 0.3 * rate) <= 1, `hidden at frame ${hidden_at}`);
    // Shown at 100.31 s and 100.32 s after the first refresh.
    assert.deepEqual(steps.shown, [Math.floor(100.31 * rate), Math.floor(100.32 * rate)]);
    assert.equal(await state_of(page), "running");
    await page.keyboard.press("KeyA");
    await page.evaluate(() => window.refresh(100));  // a later frame is due: the key is seen
    await expect_sign_off(page);
    await page.context().close();
});

// The screenshot's pixels against the frame's: each screen pixel the colour of the frame pixel
// under it or of one beside it, or a blend of two neighbours (where the scale is not whole).
function unlike_the_frame(rgba, width, height, raw) {
    const colour = (i, j) => palette_rgb[raw[Math.min(199, Math.max(0, j)) * 320 + Math.min(319, Math.max(0, i))]];
    const blends = (c, a, b) => {
        const spread = [0, 1, 2].reduce((best, k) => Math.abs(b[k] - a[k]) > Math.abs(b[best] - a[best]) ? k : best, 0);
        const t = b[spread] === a[spread] ? 0 : (c[spread] - a[spread]) / (b[spread] - a[spread]);
        return t >= 0 && t <= 1 && [0, 1, 2].every((k) => Math.abs(c[k] - (a[k] + t * (b[k] - a[k]))) <= 2);
    };
    let unlike = 0, exact = 0;
    for (let y = 0; y < height; ++y) {
        const j = Math.floor((y + 0.5) * 200 / height - 0.5);
        for (let x = 0; x < width; ++x) {
            const i = Math.floor((x + 0.5) * 320 / width - 0.5);
            const c = [0, 1, 2].map((k) => rgba[4 * (y * width + x) + k]);
            const near = [[i, j], [i + 1, j], [i, j + 1], [i + 1, j + 1]].map(([p, q]) => colour(p, q));
            if (near.some((n) => n.every((v, k) => v === c[k]))) {
                ++exact;
                continue;
            }
            const pairs = [[0, 1], [2, 3], [0, 2], [1, 3]];
            if (!pairs.some(([a, b]) => blends(c, near[a], near[b])))
                ++unlike;
        }
    }
    return { unlike, exact };
}

test("on screen, each pixel is a frame pixel's colour or a blend of two neighbours, at any scale", async () => {
    const windows = [
        { viewport: { width: 640, height: 480 }, deviceScaleFactor: 1 },    // 2 x 2.4
        { viewport: { width: 1000, height: 600 }, deviceScaleFactor: 1 },   // 2.5 x 3
        { viewport: { width: 400, height: 700 }, deviceScaleFactor: 2 },    // 2.5 x 3 device pixels
        { viewport: { width: 1280, height: 960 }, deviceScaleFactor: 1 },   // 4 x 4.8
    ];
    const decoder = await open(null);
    // Once the hint over the picture has gone.
    const pages = await Promise.all(windows.map(async (options) => {
        const page = await open("?frame=12", options);
        await wait_for_state(page, "stopped");
        await page.waitForSelector("#hint", { state: "hidden", timeout: 20000 });
        return page;
    }));
    for (const [n, options] of windows.entries()) {
        const page = pages[n];
        const area = await page.locator("#screen").boundingBox();
        const png = await page.screenshot({ clip: area });
        const { width, height, data } = await decoder.evaluate(async (base64) => {
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const image = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
            const canvas = new OffscreenCanvas(image.width, image.height);
            const context = canvas.getContext("2d");
            context.drawImage(image, 0, 0);
            const pixels = context.getImageData(0, 0, image.width, image.height).data;
            let text = "";
            for (let i = 0; i < pixels.length; i += 8192)
                text += String.fromCharCode(...pixels.subarray(i, i + 8192));
            return { width: image.width, height: image.height, data: btoa(text) };
        }, png.toString("base64"));
        const label = `${options.viewport.width} x ${options.viewport.height} at ${options.deviceScaleFactor}`;
        assert.deepEqual([width, height], [area.width * options.deviceScaleFactor, area.height * options.deviceScaleFactor], label);
        const { unlike, exact } = unlike_the_frame(Buffer.from(data, "base64"), width, height, raw_frame(12));
        console.log(`# ${label}: ${width * height} screen pixels, ${exact} a frame pixel's colour, ${unlike} unlike`);
        assert.equal(unlike, 0, label);
        await page.context().close();
    }
    await decoder.context().close();
});

test("a browser without WebAssembly is told that it cannot run it", async () => {
    const jitless = await launch_chromium(["--js-flags=--jitless"]);
    try {
        const page = await jitless.newPage();
        const errors = [];
        page.on("pageerror", (error) => errors.push(error.message));
        await page.goto(base);
        await wait_for_state(page, "error");
        assert.match(await page.textContent("#message"), /this browser cannot run the program: it has no WebAssembly/);
        assert.ok(await page.isVisible("#message"));
        assert.deepEqual(errors, []);
    } finally {
        await jitless.close();
    }
});

// Ten refreshes of the page's own display, in the page.
const refreshes = (page, count = 10) => page.evaluate(async (count) => {
    for (let i = 0; i < count; ++i)
        await new Promise((resolve) => requestAnimationFrame(resolve));
}, count);

test("a hint says how the show ends, and goes once it has run a few seconds", async () => {
    const page = await open("");
    assert.match(await page.textContent("#hint"), /press a key or tap the picture to end/i);
    await page.waitForSelector("#hint", { state: "visible", timeout: 10000 });
    await page.waitForSelector("#hint", { state: "hidden", timeout: 10000 });
    assert.ok(await frame_of(page) >= 3 * 70, "not before seconds of the animation");
    assert.equal(await state_of(page), "running");
    await page.context().close();
});

test("only a keystroke, or a primary click or tap on the picture, ends the show", async () => {
    const page = await open("", { viewport: { width: 1000, height: 600 } });  // black bars left and right
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 2);
    const not_endings = [
        () => page.mouse.click(500, 300, { button: "right" }),
        () => page.mouse.click(500, 300, { button: "middle" }),
        () => page.mouse.click(50, 300),     // the bar on the left
        () => page.mouse.click(950, 300),    // and on the right
        () => page.keyboard.press("Control+Equal"),   // the browser's zoom
        () => page.keyboard.press("Control+Minus"),
        () => page.keyboard.press("Control+Digit0"),
    ];
    for (const action of not_endings)
        await action();
    const shown = await frame_of(page);
    await page.waitForFunction((n) => Number(document.documentElement.dataset.frame) > n + 3, shown);
    assert.equal(await state_of(page), "running");
    await page.mouse.click(500, 300);
    await expect_sign_off(page);
    await page.context().close();
});

test("after the end on a phone, the text screen can be read and the show run again", async () => {
    const page = await open("", { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 1);
    const picture = await page.locator("#screen").boundingBox();
    await page.touchscreen.tap(picture.x + picture.width / 2, picture.y + picture.height / 2);
    await expect_sign_off(page);
    const text = await page.evaluate(() => {
        const text = document.getElementById("text");
        return { size: parseFloat(getComputedStyle(text).fontSize), width: text.scrollWidth, window: window.innerWidth };
    });
    assert.ok(text.size >= 12, `type of ${text.size} px`);
    assert.ok(text.width <= text.window, `rows ${text.width} px wide in a window of ${text.window}`);
    const again = await page.locator("#again button").boundingBox();
    assert.ok(again && again.y >= 0 && again.y + again.height <= 844, "the control to run it again is in sight");
    await page.screenshot({ path: join(dirname(page_file), "screenshot-phone-ended.png") });
    await page.locator("#again button").tap();
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 2, null, { timeout: 20000 });
    assert.equal(await state_of(page), "running");
    await page.context().close();
});

test("asked for less motion, it starts on a still frame with a play control; motion=full starts at once", async () => {
    const page = await open("", { reducedMotion: "reduce" });
    await wait_for_state(page, "paused");
    assert.ok(await page.isVisible("#play"));
    await refreshes(page, 20);
    assert.equal(await frame_of(page), 0);
    assert.equal(await pixels_different(page, raw_frame(0)), 0);
    await page.screenshot({ path: join(dirname(page_file), "screenshot-reduced-motion.png") });
    await page.click("#play");
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 3);
    assert.equal(await state_of(page), "running");
    assert.ok(await page.isHidden("#play"));
    await page.keyboard.press("KeyA");
    await expect_sign_off(page);

    await page.goto(base + "?motion=full");
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 3);
    assert.ok(await page.isHidden("#play"));
    // Paused, a keystroke still ends it.
    await page.goto(base + "?motion=reduced");
    await wait_for_state(page, "paused");
    await page.keyboard.press("Enter");
    await wait_for_state(page, "ended");
    await page.context().close();
});
