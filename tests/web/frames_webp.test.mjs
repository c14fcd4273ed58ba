// The frame tool's animated WebP in Debian's Chromium, decoded by the browser's own ImageDecoder:
// every frame of the seamless cycle exact, each shown for 14 or 15 ms, the cycle 1,141 ms long and
// repeated for ever.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch_chromium } from "../support/chromium.mjs";
import { close_all, cycle_frames, listen, serve_files } from "../support/test_site.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));
const frames_tool = process.env.MORVALE_FRAMES_TOOL || join(root, "build/release/morvale-frames");

let browser, server, base, work;

before(async () => {
    work = mkdtempSync(join(tmpdir(), "morvale-webp-"));
    execFileSync(frames_tool, ["--format", "webp", "--out", join(work, "cycle.webp")]);
    const { raw, palette } = cycle_frames(frames_tool, work);
    // ImageDecoder wants a secure context: a page of 127.0.0.1 is one.
    server = serve_files({
        "/": ["text/html", "<!doctype html><title>webp</title>"],
        "/cycle.webp": ["image/webp", readFileSync(join(work, "cycle.webp"))],
        "/frames.raw": ["application/octet-stream", raw],
        "/palette": ["application/octet-stream", palette],
    });
    base = await listen(server);
    browser = await launch_chromium();
});

after(() => close_all(browser, server, work));

test("Chromium's ImageDecoder shows every frame of the WebP cycle exact, in the screen's time", async () => {
    const page = await browser.newPage();
    await page.goto(base + "/");
    const result = await page.evaluate(async () => {
        const bytes = async (name) => new Uint8Array(await (await fetch(name)).arrayBuffer());
        const [webp, raw, palette] = await Promise.all([bytes("/cycle.webp"), bytes("/frames.raw"), bytes("/palette")]);
        const dac = (v) => (v << 2) | (v >> 4);
        const decoder = new ImageDecoder({ data: webp, type: "image/webp" });
        await decoder.tracks.ready;
        const track = decoder.tracks.selectedTrack;
        const frames = [];
        for (let k = 0; k < track.frameCount; ++k) {
            const { image } = await decoder.decode({ frameIndex: k });
            const rgba = new Uint8Array(image.codedWidth * image.codedHeight * 4);
            await image.copyTo(rgba, { format: "RGBA", colorSpace: "srgb" });
            let different = 0;
            for (let i = 0; i < 320 * 200; ++i) {
                const index = raw[k * 64000 + i];
                for (let c = 0; c < 3; ++c)
                    different += rgba[4 * i + c] !== dac(palette[3 * index + c]);
                different += rgba[4 * i + 3] !== 255;
            }
            frames.push({ width: image.displayWidth, height: image.displayHeight, duration: image.duration,
                          timestamp: image.timestamp, different });
            image.close();
        }
        return { count: track.frameCount, repetitions: String(track.repetitionCount), frames };
    });
    await page.close();
    assert.equal(result.count, 80);
    assert.equal(result.repetitions, "Infinity");
    let start = 0;
    result.frames.forEach((frame, k) => {
        assert.equal(frame.width, 320);
        assert.equal(frame.height, 200);
        assert.equal(frame.different, 0, `frame ${9 + k}: ${frame.different} components differ`);
        // Frame k starts at the millisecond nearest k refreshes of 1796/125875 s.
        assert.equal(frame.timestamp, start, `frame ${9 + k} starts at ${frame.timestamp} µs`);
        assert.equal(frame.timestamp, Math.round(k * 1796000 / 125875) * 1000);
        start += frame.duration;
    });
    assert.ok(Math.abs(start - 1141450) <= 1000, `the cycle lasts ${start} µs`);
    console.log(`# ${80 * 64000} pixels compared; the cycle lasts ${start / 1000} ms`);
});
