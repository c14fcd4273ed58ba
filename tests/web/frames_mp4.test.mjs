// The frame tool's MP4 in Debian's Chromium, in a <video>: each frame of the seamless cycle,
// sought one by one and read back from a canvas, exact; its size shown at 4:3 from the 5:6
// pixels; and when played looping, the frames it shows a second.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch_chromium } from "../support/chromium.mjs";

const root = fileURLToPath(new URL("../../", import.meta.url));
const frames_tool = process.env.MORVALE_FRAMES_TOOL || join(root, "build/release/morvale-frames");

let browser, server, base, work;

before(async () => {
    work = mkdtempSync(join(tmpdir(), "morvale-mp4-"));
    execFileSync(frames_tool, ["--format", "mp4", "--out", join(work, "cycle.mp4")]);
    execFileSync(frames_tool, ["--from", "9", "--count", "80", "--format", "raw", "--out", work]);
    execFileSync(frames_tool, ["--palette", join(work, "palette")]);
    const raw = Buffer.concat(Array.from({ length: 80 }, (_, k) =>
        readFileSync(join(work, `frame-${String(9 + k).padStart(6, "0")}.raw`))));
    const video = readFileSync(join(work, "cycle.mp4"));
    const files = {
        "/": ["text/html", "<!doctype html><title>mp4</title><video muted playsinline></video><canvas></canvas>"],
        "/frames.raw": ["application/octet-stream", raw],
        "/palette": ["application/octet-stream", readFileSync(join(work, "palette"))],
    };
    server = createServer((request, response) => {
        if (request.url === "/cycle.mp4") {
            // Ranges, as a video element asks for them.
            const range = /bytes=(\d+)-(\d*)/.exec(request.headers.range || "");
            const first = range ? Number(range[1]) : 0;
            const last = range && range[2] ? Number(range[2]) : video.length - 1;
            response.writeHead(range ? 206 : 200, {
                "Content-Type": "video/mp4", "Accept-Ranges": "bytes", "Content-Length": last - first + 1,
                ...(range ? { "Content-Range": `bytes ${first}-${last}/${video.length}` } : {}),
            }).end(video.subarray(first, last + 1));
            return;
        }
        const file = files[request.url];
        if (!file)
            return response.writeHead(404).end();
        response.writeHead(200, { "Content-Type": file[0] }).end(file[1]);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    browser = await launch_chromium();
});

after(async () => {
    await browser?.close();
    server?.close();
    if (work)
        rmSync(work, { recursive: true, force: true });
});

test("Chromium shows every frame of the MP4 cycle exact, at 4:3, and loops it", async () => {
    const page = await browser.newPage();
    await page.goto(base + "/");
    const result = await page.evaluate(async () => {
        const bytes = async (name) => new Uint8Array(await (await fetch(name)).arrayBuffer());
        const [raw, palette] = await Promise.all([bytes("/frames.raw"), bytes("/palette")]);
        const dac = (v) => (v << 2) | (v >> 4);
        const video = document.querySelector("video");
        const canvas = document.querySelector("canvas");
        canvas.width = 320;
        canvas.height = 200;
        const context = canvas.getContext("2d", { willReadFrequently: true, colorSpace: "srgb" });
        video.src = "/cycle.mp4";
        await new Promise((resolve, reject) => {
            video.onloadeddata = resolve;
            video.onerror = () => reject(new Error(`the video does not load: ${video.error?.message}`));
        });
        const refresh = 1796 / 125875;
        const different = [];
        for (let k = 0; k < 80; ++k) {
            // The middle of frame k, and the frame the video then shows.
            const shown = new Promise((resolve) => video.requestVideoFrameCallback((_, metadata) => resolve(metadata)));
            video.currentTime = (k + 0.5) * refresh;
            const metadata = await shown;
            const unlike = (rgba) => {
                let count = 0;
                for (let i = 0; i < 320 * 200; ++i) {
                    const index = raw[k * 64000 + i];
                    for (let c = 0; c < 3; ++c)
                        count += rgba[4 * i + c] !== dac(palette[3 * index + c]);
                }
                return count;
            };
            // The decoded frame as WebCodecs gives it, and as a canvas draws it at its coded size.
            const frame = new VideoFrame(video);
            const rgba = new Uint8Array(320 * 200 * 4);
            await frame.copyTo(rgba, { format: "RGBA", colorSpace: "srgb" });
            frame.close();
            context.imageSmoothingEnabled = false;
            context.drawImage(video, 0, 0, 320, 200);
            different.push({ frame: Math.round(metadata.mediaTime / refresh), count: unlike(rgba),
                             drawn: unlike(context.getImageData(0, 0, 320, 200).data) });
        }
        // Played, looping, for three seconds: the frames presented and their media times.
        video.loop = true;
        video.currentTime = 0;
        const media_times = new Set();
        let presented_first = null, presented_last = 0, wrapped = 0, previous = -1;
        const on_frame = (now, metadata) => {
            presented_first ??= metadata.presentedFrames;
            presented_last = metadata.presentedFrames;
            if (metadata.mediaTime < previous)
                ++wrapped;
            previous = metadata.mediaTime;
            media_times.add(Math.round(metadata.mediaTime / refresh));
            video.requestVideoFrameCallback(on_frame);
        };
        video.requestVideoFrameCallback(on_frame);
        await video.play();
        const start = performance.now();
        await new Promise((resolve) => setTimeout(resolve, 3000));
        const seconds = (performance.now() - start) / 1000;
        video.pause();
        return { different, width: video.videoWidth, height: video.videoHeight, duration: video.duration,
                 fps: (presented_last - presented_first) / seconds, distinct: media_times.size, wrapped };
    });
    await page.close();
    result.different.forEach(({ frame, count, drawn }, k) => {
        assert.equal(frame, k, `seeking to frame ${k} showed frame ${frame}`);
        assert.equal(count, 0, `frame ${9 + k}: ${count} components of the decoded frame differ`);
        assert.equal(drawn, 0, `frame ${9 + k}: ${drawn} components of the drawn frame differ`);
    });
    assert.deepEqual([result.width, result.height], [320, 240], "the 5:6 pixels shown at 4:3");
    assert.ok(Math.abs(result.duration - 80 * 1796 / 125875) < 1e-3, `the cycle lasts ${result.duration} s`);
    assert.ok(result.wrapped >= 1, "it loops");
    console.log(`# 80 frames exact; shown at ${result.width} x ${result.height}; played at ${result.fps.toFixed(1)} ` +
                `frames a second, ${result.distinct} of the 80 frames seen, looped ${result.wrapped} times`);
});
