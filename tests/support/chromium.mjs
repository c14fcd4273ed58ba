// Debian's Chromium, headless, as the page's tests and its benchmark start it: nothing fetched
// on its own account, and no sandbox where it runs as root (CI), which Chromium refuses.
import { execSync } from "node:child_process";
import { chromium } from "playwright-core";

export function launch_chromium(more_args = []) {
    const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--no-first-run", "--disable-gpu", ...more_args];
    if (process.getuid && process.getuid() === 0)
        args.push("--no-sandbox");
    return chromium.launch({ executablePath: execSync("command -v chromium").toString().trim(), args });
}
