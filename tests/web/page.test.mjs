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
    page.waitForFunction((s) => document.documentElement.dataset.state === s, state, { timeout: 60000 });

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

// Headless Chromium keeps every page visible; the page is told otherwise as a browser tells
// it, through document.hidden and a visibilitychange event.
test("a hidden page pauses, and comes back with the next frame, not a burst", async () => {
    const page = await open("");
    await page.waitForFunction(() => Number(document.documentElement.dataset.frame) >= 2);
    // Within the page, so that each step is one display refresh and no round trip between.
    const frames = await page.evaluate(async () => {
        const frame = () => Number(document.documentElement.dataset.frame);
        const refresh = () => new Promise((resolve) => requestAnimationFrame(resolve));
        const set_hidden = (hidden) => {
            Object.defineProperty(document, "hidden", { get: () => hidden, configurable: true });
            document.dispatchEvent(new Event("visibilitychange"));
        };
        set_hidden(true);
        await refresh();
        await refresh();
        const hidden = [];
        for (let i = 0; i < 30; ++i) {
            await refresh();
            hidden.push(frame());
        }
        set_hidden(false);
        const shown = [];
        for (let i = 0; i < 5; ++i) {
            await refresh();
            shown.push(frame());
        }
        return { hidden, shown };
    });
    assert.ok(frames.hidden.every((n) => n === frames.hidden[0]), `no frame while hidden: ${frames.hidden}`);
    const steps = [frames.hidden[0], ...frames.shown];
    assert.ok(steps.at(-1) > steps[0], `going on once shown: ${steps}`);
    assert.ok(steps.slice(1).every((n, i) => n - steps[i] <= 1), `one frame a refresh at most: ${steps}`);
    assert.equal(await state_of(page), "running");
    await page.context().close();
});

test("a page stopped at its frame stays there, and still ends on a keystroke", async () => {
    for (const query of ["?frame=3", "?taper=0.001&bend=-0.0003"]) {
        const page = await open(query);
        await wait_for_state(page, "stopped");
        const shown = await frame_of(page);
        await page.waitForTimeout(300);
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
    await page.waitForTimeout(200);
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
        assert.deepEqual(await page.locator("#view").boundingBox(), area);
        const backing = await page.evaluate(() => [view.width, view.height]);
        assert.deepEqual(backing, [area.width * deviceScaleFactor, area.height * deviceScaleFactor]);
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
