// The page's reading of its URL, without a browser: coefficients rounded once to float, as
// strtof rounds them for morvale-frames, and the parameters that are refused.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import vm from "node:vm";

const script = readFileSync(new URL("../../src/platform/web/web.js", import.meta.url), "utf8");
const { float_bits_of, read_parameters } = vm.runInNewContext(
    `${script}\n({ float_bits_of, read_parameters })`, {});

// Bits from glibc's strtof. The ties, and the first line, which a double between would round
// to 1.0: the decimal is above the tie, the double nearest it is the tie itself.
const rounded = [
    ["0.001", 0x3a83126f], ["-0.0003", 0xb99d4952], ["0.0001", 0x38d1b717],
    ["1.00000005960464477539062500000001", 0x3f800001],
    ["1.000000059604644775390625", 0x3f800000],
    ["1.0000000596046447753906249999", 0x3f800000],
    ["0x1.000001p0", 0x3f800000], ["0x1.0000011p0", 0x3f800001], ["0x1.000003p0", 0x3f800002],
    ["16777217", 0x4b800000], ["16777219", 0x4b800002], ["123456789", 0x4ceb79a3],
    // float's subnormals and its least normal, from both notations
    ["1e-45", 0x00000001], ["7e-46", 0x00000000], ["7.1e-46", 0x00000001],
    ["0x1p-149", 0x00000001], ["0x1p-150", 0x00000000], ["0x1.8p-150", 0x00000001],
    ["0x1.000002p-150", 0x00000001], ["1.17549435e-38", 0x00800000], ["1.1754942e-38", 0x007fffff],
    ["1e-50", 0x00000000],
    // its top, and beyond
    ["3.4028235e38", 0x7f7fffff], ["0x1.fffffep127", 0x7f7fffff], ["0x1.ffffffp127", 0x7f800000],
    ["1e39", 0x7f800000],
    // the forms strtof takes
    ["-0", 0x80000000], ["0x0p+0", 0x00000000], [".5", 0x3f000000], ["5.", 0x40a00000],
    ["0x.8p1", 0x3f800000], ["  2.5", 0x40200000], ["0X1P-13", 0x39000000], ["-0x1.998p-56", 0xa3ccc000],
];

test("coefficients are rounded once to the nearest float, ties to even", () => {
    for (const [text, bits] of rounded)
        assert.equal(float_bits_of(text), bits, text);
});

test("text that strtof would not take whole is not a number", () => {
    for (const text of ["", "abc", "1e", "0x", "0x1p", "1,5", "--1", "+-1", "1.2.3", "0x1.g", "inf", "nan", "1 "])
        assert.equal(float_bits_of(text), null, JSON.stringify(text));
});

test("the parameters choose what the page does", () => {
    const cases = [
        ["", { mode: "loop", fps: 125875 / 1796, stop_at: null }],
        ["?fps=30", { mode: "loop", fps: 30 }],
        ["?fps=0", { mode: "loop", fps: 0 }],
        ["?fps=1000", { mode: "loop", fps: 1000 }],
        ["?frame=88", { mode: "frame", stop_at: 88 }],
        ["?frame=0&fps=0", { mode: "frame", stop_at: 0, fps: 0 }],
        ["?taper=0x1p-13&bend=-0.0003", { mode: "pair", taper_bits: 0x39000000, bend_bits: 0xb99d4952 }],
        // A '+' typed in the address, which the query reads as a space, and the same escaped.
        ["?taper=0x1p+3&bend=+1e-3", { mode: "pair", taper_bits: 0x41000000, bend_bits: 0x3a83126f }],
        ["?taper=0x1p%2B3&bend=-1e%2B0", { mode: "pair", taper_bits: 0x41000000, bend_bits: 0xbf800000 }],
        ["?fps=+30", { mode: "loop", fps: 30 }],
        ["?bench", { mode: "bench", bench_frames: 2000 }],
        ["?bench=500", { mode: "bench", bench_frames: 500 }],
        ["", { motion: null }], ["?motion=full", { mode: "loop", motion: "full" }], ["?motion=reduced", { motion: "reduced" }],
    ];
    for (const [query, expected] of cases) {
        const result = read_parameters(query);
        for (const [key, value] of Object.entries(expected))
            assert.equal(result[key], value, `${query}: ${key}`);
    }
});

test("a bad parameter is refused with what is wrong with it", () => {
    const cases = [
        ["?taper=0.001", /taper and bend go together/],
        ["?taper=abc&bend=0", /taper takes a number from -1000 to 1000.*'abc'/],
        ["?taper=1+2&bend=0", /taper takes a number.*'1\+2'/],
        ["?taper=0&bend=1000.1", /bend takes a number/],
        ["?taper=0&bend=1e39", /bend takes a number/],
        ["?taper=0&bend=0&frame=3", /take no frame/],
        ["?taper=0&bend=0&fps=10", /take no fps/],
        ["?frame=-1", /frame takes a whole number/],
        ["?frame=1.5", /frame takes a whole number/],
        ["?frame=1000000001", /frame takes a whole number/],
        ["?fps=-1", /fps takes 0 or a number/],
        ["?fps=fast", /fps takes 0 or a number/],
        ["?fps=1001", /fps takes 0 or a number/],
        ["?fps=0.5", /fps takes 0 or a number/],
        ["?bench&frame=3", /bench measures the renderer alone/],
        ["?bench=0", /bench takes a number of frames/],
        ["?frame=1&frame=2", /frame is given twice/],
        ["?speed=2", /unknown parameter 'speed'/],
        ["?motion=slow", /motion takes full or reduced, not 'slow'/],
    ];
    for (const [query, message] of cases)
        assert.match(read_parameters(query).error ?? "", message, query);
});

// As `morvale --fps` reads them with strtod: the decimal and hex forms, leading white space,
// either sign of zero; not a number that is not zero but rounds to it, nor one beyond 1000 by
// more than rounding. Where the release build's program is at hand, it is asked too.
test("?fps takes what morvale --fps takes, and refuses what it refuses", () => {
    const taken = [
        ["-0", 0], ["+0", 0], ["-.0", 0], ["0e5000", 0], ["0x0p-99999", 0], ["0.0e-999999999", 0],
        ["0x10", 16], ["0X10", 16], ["0x1P3", 8], ["0x.8p1", 1], ["0x10p-4", 1], ["1E1", 10], ["+.5e1", 5],
        ["5.", 5], ["00030", 30], [" 30", 30], ["\t5", 5], ["\n5", 5], ["\v5", 5],
        ["1000.00000000000001", 1000], ["0x3e8.00000000000001p0", 1000], ["0.99999999999999999", 1],
    ];
    const refused = ["1e-400", "1e-310", "0x1p-1080", "1e-99999999999", "30 ", "1000.0000000000001",
                     "0x3e8.0000000001p0", "0.9999999999999999", ".5", "-5", "inf", "infinity", "nan",
                     "1,5", "0x", "1e", "\u00a05", "1e400"];
    for (const [text, rate] of taken) {
        const result = read_parameters(`?fps=${encodeURIComponent(text)}`);
        assert.equal(result.error, undefined, JSON.stringify(text));
        assert.ok(Object.is(result.fps, rate), `${JSON.stringify(text)}: ${result.fps}`);
    }
    for (const text of refused)
        assert.match(read_parameters(`?fps=${encodeURIComponent(text)}`).error ?? "", /fps takes 0 or a number/,
                     JSON.stringify(text));
    const program = join(dirname(process.env.MORVALE_FRAMES_TOOL ?? ""), "morvale");
    if (!process.env.MORVALE_FRAMES_TOOL || !existsSync(program))
        return;
    const takes = (text) => {
        try {
            execFileSync(program, ["--fps", text, "--help"], { stdio: "ignore" });
            return true;
        } catch {
            return false;
        }
    };
    for (const [text] of taken)
        assert.ok(takes(text), `morvale --fps ${JSON.stringify(text)}`);
    for (const text of refused)
        assert.ok(!takes(text), `morvale --fps ${JSON.stringify(text)}`);
});

test("values are read as typed: a '+' is a plus, an escaped space a space", () => {
    assert.match(read_parameters("?frame=%205").error, /not ' 5'/);
    assert.match(read_parameters("?frame=+5").error, /not '\+5'/);
    assert.equal(read_parameters("?taper=%202.5&bend=0").taper_bits, 0x40200000);  // strtof skips it
    assert.equal(read_parameters("?taper=%2B1&bend=0").taper_bits, 0x3f800000);
    assert.match(read_parameters("?taper=%E0%A4%A&bend=0").error, /not '%E0%A4%A'/);  // a broken escape kept
});

test("what is echoed of a parameter is cut to a readable length", () => {
    const long = "x".repeat(1000000);
    for (const query of [`?${long}=1`, `?fps=${long}`, `?frame=${long}`, `?taper=${long}&bend=0`]) {
        const { error } = read_parameters(query);
        assert.ok(error.length < 150, `${query.slice(0, 10)}: ${error.length} characters`);
        assert.match(error, /'x{40}…'/);
    }
});
