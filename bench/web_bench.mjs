// draw_frame in Chromium's WebAssembly against the native portable renderer on this machine:
// the page's ?bench figure, three runs, beside morvale-bench's draw_frame_portable (the portable
// renderer with the software extended type, as in the page), and their ratio.
// Usage: node bench/web_bench.mjs [frames]   (after the web preset's build and a build with the benchmark;
// MORVALE_WEB_PAGE names another page than build/web/morvale.html)
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launch_chromium } from "../tests/support/chromium.mjs";

const root = fileURLToPath(new URL("../", import.meta.url));
const frames = Number(process.argv[2] || 2000);
const page_file = process.env.MORVALE_WEB_PAGE || root + "build/web/morvale.html";
const browser = await launch_chromium();
const page = await browser.newPage();
const web = [];
for (let run = 0; run < 3; ++run) {
    await page.goto(`${pathToFileURL(page_file)}?bench=${frames}`);
    await page.waitForFunction(() => document.documentElement.dataset.state === "measured", null, { timeout: 600000 });
    web.push(Number(await page.evaluate(() => document.documentElement.dataset.ns)));
}
await browser.close();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`wasm draw_frame in Chromium: ${web.join(", ")} ns per frame (median ${median(web)})`);

const bench = ["build/portable/morvale-bench", "build/release/morvale-bench"].map((path) => root + path).find(existsSync);
if (!bench) {
    console.log("no build/portable/morvale-bench or build/release/morvale-bench to compare with");
    process.exit(0);
}
const report = JSON.parse(execFileSync(bench, ["--benchmark_filter=^draw_frame_portable$", "--benchmark_repetitions=3",
                                               "--benchmark_format=json"], { stdio: ["ignore", "pipe", "ignore"] }));
const native = report.benchmarks.filter((b) => b.run_type === "iteration").map((b) => b.real_time * { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit]);
console.log(`native draw_frame_portable (${bench.slice(root.length)}): ${native.map((ns) => ns.toFixed(0)).join(", ")} ns per frame ` +
            `(median ${median(native).toFixed(0)})`);
console.log(`wasm / native: ${(median(web) / median(native)).toFixed(2)}`);
