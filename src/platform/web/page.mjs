// Puts the page together: the template with the style, the script and the WebAssembly module
// inlined, and a Content-Security-Policy that allows exactly those and nothing from outside.
// Usage: node src/platform/web/page.mjs TEMPLATE STYLE SCRIPT MODULE OUT   (the web preset runs it)
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";

const [template, style_file, script_file, module_file, out] = process.argv.slice(2);
const style = readFileSync(style_file, "utf8");
const wasm = readFileSync(module_file).toString("base64");
const script = `const morvale_wasm = "${wasm}";\n${readFileSync(script_file, "utf8")}`;
const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
const policy = [
    "default-src 'none'",
    `script-src ${hash(script)} 'wasm-unsafe-eval'`,
    `style-src ${hash(style)}`,
    "img-src data:",
    "base-uri 'none'",
    "form-action 'none'",
].join("; ");
const page = readFileSync(template, "utf8")
    .replace("@POLICY@", () => policy)
    .replace("@STYLE@", () => style)
    .replace("@SCRIPT@", () => script);
writeFileSync(out, page);
