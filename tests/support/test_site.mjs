// What the browser tests share around Chromium: the frame tool's seamless cycle as raw frames,
// a server of the test's own on 127.0.0.1 (a secure context, as ImageDecoder wants), and the
// end of them all and of the scratch directory.
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

// Frames 9 to 88, the seamless cycle, written raw into `work` by `frames_tool` and read back as
// one buffer of 80 × 64,000 indices, with the palette.
export function cycle_frames(frames_tool, work) {
    execFileSync(frames_tool, ["--from", "9", "--count", "80", "--format", "raw", "--out", work]);
    execFileSync(frames_tool, ["--palette", join(work, "palette")]);
    const raw = Buffer.concat(Array.from({ length: 80 }, (_, k) =>
        readFileSync(join(work, `frame-${String(9 + k).padStart(6, "0")}.raw`))));
    return { raw, palette: readFileSync(join(work, "palette")) };
}

// A server of `files` (path -> [content type, body]), 404 for any other path; `answer_first`
// may answer a request itself, returning true.
export function serve_files(files, answer_first = () => false) {
    return createServer((request, response) => {
        if (answer_first(request, response))
            return;
        const file = files[request.url];
        if (!file)
            return response.writeHead(404).end();
        response.writeHead(200, { "Content-Type": file[0] }).end(file[1]);
    });
}

// Listens on a free port of 127.0.0.1; resolves to the server's origin.
export async function listen(server) {
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${server.address().port}`;
}

// Closes whichever of them was started, and removes the scratch directory.
export async function close_all(browser, server, work) {
    await browser?.close();
    server?.close();
    if (work)
        rmSync(work, { recursive: true, force: true });
}
