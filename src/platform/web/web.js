// The page's side of the web host (src/platform/web/web.cpp): the canvas, the keyboard, the
// text screen and the pacing, around the program compiled to WebAssembly. The web preset's build
// puts this script and the module (as `morvale_wasm`, base64) into one HTML file (page.mjs).
"use strict";

// ---------------------------------------------------------------------------------------------
// Parameters

// The parts of a decimal or hexadecimal number as strtod reads the whole of `text` in the C
// locale (leading white space as isspace knows it; no infinity or NaN, which no parameter
// takes), or null. The exponent is clamped far beyond any float's or double's range.
function number_parts(text) {
    const decimal = /^[ \t\n\v\f\r]*([+-]?)(?:(\d+)\.?(\d*)|\.(\d+))(?:[eE]([+-]?\d+))?$/.exec(text);
    const hex = /^[ \t\n\v\f\r]*([+-]?)0[xX](?:([0-9a-fA-F]+)\.?([0-9a-fA-F]*)|\.([0-9a-fA-F]+))(?:[pP]([+-]?\d+))?$/.exec(text);
    const match = decimal || hex;
    if (!match)
        return null;
    const whole = match[2] || "";
    const fraction = match[3] || match[4] || "";
    return {
        negative: match[1] === "-", hex: !!hex, whole, fraction,
        digits: BigInt((hex ? "0x" : "") + (whole + fraction).replace(/^0+(?=.)/, "")),
        written: Math.max(-100000, Math.min(100000, Number(match[5] || "0"))),
    };
}

// The double that strtod gives for `text`, or null when it would not take it whole or would
// say the number is out of range (ERANGE: beyond the largest double, or not zero but rounding
// to zero).
function double_of(text) {
    const parts = number_parts(text);
    if (!parts)
        return null;
    const { negative, hex, whole, fraction, digits, written } = parts;
    let value;
    if (digits === 0n) {
        value = 0;
    } else if (!hex) {
        value = Number(`${whole || "0"}.${fraction || "0"}e${written}`);  // rounded once, as strtod does
    } else {
        // Rounded to 53 bits, ties to even, then scaled: exact wherever the rule of rates looks.
        let mantissa = digits, exponent2 = written - 4 * fraction.length;
        const excess = mantissa.toString(2).length - 53;
        if (excess > 0) {
            const rest = mantissa & ((1n << BigInt(excess)) - 1n), half = 1n << BigInt(excess - 1);
            mantissa >>= BigInt(excess);
            exponent2 += excess;
            if (rest > half || (rest === half && (mantissa & 1n)))
                mantissa += 1n;
        }
        value = Number(mantissa) * 2 ** exponent2;
    }
    if (!Number.isFinite(value) || (value === 0 && digits !== 0n))
        return null;
    return negative ? -value : value;
}

// The bits of the float nearest the decimal or hexadecimal number `text`, rounded once, ties
// to even, as strtof rounds: going through a double first would round twice. null when `text`
// is not a number.
function float_bits_of(text) {
    const parts = number_parts(text);
    if (!parts)
        return null;
    const { hex, fraction, digits, written } = parts;
    const sign = parts.negative ? 0x80000000 : 0;
    const whole = parts.whole;
    // value = digits * 10^exponent10 (decimal), or digits * 2^exponent2 (hex)
    let numerator = digits, denominator = 1n, exponent2 = 0;
    if (hex) {
        exponent2 = written - 4 * fraction.length;
    } else {
        const exponent10 = written - fraction.length;
        if (digits !== 0n && exponent10 > 50)
            return (sign | 0x7f800000) >>> 0;  // at least 10^50: infinite as a float
        if (digits !== 0n && exponent10 + (whole + fraction).length < -50)
            return sign >>> 0;  // below 10^-50: zero as a float
        if (exponent10 >= 0)
            numerator *= 10n ** BigInt(exponent10);
        else
            denominator = 10n ** BigInt(-exponent10);
    }
    if (numerator === 0n)
        return sign >>> 0;
    if (hex) {
        const length = numerator.toString(2).length;
        if (length + exponent2 > 200)
            return (sign | 0x7f800000) >>> 0;
        if (length + exponent2 < -200)
            return sign >>> 0;
    }
    // m = numerator * 2^exponent2 / denominator / 2^e, 24 bits where the float is normal.
    const bits_of = (n) => n.toString(2).length;
    let e = bits_of(numerator) - bits_of(denominator) + exponent2 - 23;
    const quotient = (e) => {
        const shift = exponent2 - e;
        const n = shift >= 0 ? numerator << BigInt(shift) : numerator;
        const d = shift >= 0 ? denominator : denominator << BigInt(-shift);
        return [n / d, n % d, d];
    };
    if (e < -149)
        e = -149;
    let [m, rest, divisor] = quotient(e);
    if (m < 1n << 23n && e > -149) {
        e -= 1;
        [m, rest, divisor] = quotient(e);
    }
    if (2n * rest > divisor || (2n * rest === divisor && (m & 1n)))
        m += 1n;
    if (m === 1n << 24n) {
        m = 1n << 23n;
        e += 1;
    }
    if (m < 1n << 23n)  // below float's least normal: a subnormal, e being -149
        return (sign | Number(m)) >>> 0;
    const biased = e + 150;
    if (biased >= 255)
        return (sign | 0x7f800000) >>> 0;
    return (sign | (biased << 23) | Number(m - (1n << 23n))) >>> 0;
}

function float_of_bits(bits) {
    const view = new DataView(new ArrayBuffer(4));
    view.setUint32(0, bits);
    return view.getFloat32(0);
}

// The web's names for the keys (KeyboardEvent.code) in the order of their USB HID usages, from
// 0x04 (KeyA) to 0x64 (IntlBackslash): the numbers by which the program's rule of keystrokes
// knows them. The keys beyond, which no PC keyboard has, need no number.
const key_names = [
    ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").map((letter) => `Key${letter}`),
    ..."1234567890".split("").map((digit) => `Digit${digit}`),
    "Enter", "Escape", "Backspace", "Tab", "Space", "Minus", "Equal", "BracketLeft", "BracketRight",
    "Backslash", null /* non-US #, which browsers call Backslash */, "Semicolon", "Quote", "Backquote",
    "Comma", "Period", "Slash", "CapsLock",
    ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
    "PrintScreen", "ScrollLock", "Pause", "Insert", "Home", "PageUp", "Delete", "End", "PageDown",
    "ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp", "NumLock", "NumpadDivide", "NumpadMultiply",
    "NumpadSubtract", "NumpadAdd", "NumpadEnter",
    ..."1234567890".split("").map((digit) => `Numpad${digit}`),
    "NumpadDecimal", "IntlBackslash",
];

// The USB usage of a key from its KeyboardEvent.code, 0 for a key no PC keyboard has.
function key_usage(code) {
    const index = key_names.indexOf(code);
    return index < 0 ? 0 : 0x04 + index;
}

// What is echoed of a parameter in a message: enough to recognise it, whatever its length.
function echoed(text) {
    const most = 40;
    return text.length > most ? `${text.slice(0, most)}…` : text;
}

// The query's names and values as typed: a '+' is a plus, as in a URL's query (only an HTML
// form's encoding makes it a space), and %-escapes are undone where they are whole.
function query_pairs(query) {
    const decoded = (text) => {
        try {
            return decodeURIComponent(text);
        } catch {
            return text;
        }
    };
    return query.replace(/^\?/, "").split("&").filter((part) => part !== "").map((part) => {
        const equals = part.indexOf("=");
        return equals < 0 ? [decoded(part), ""] : [decoded(part.slice(0, equals)), decoded(part.slice(equals + 1))];
    });
}

// What the page was asked to do, from its URL's query, or { error } saying what is wrong.
function read_parameters(query) {
    const given = new Map();
    const known = ["taper", "bend", "frame", "fps", "bench", "motion"];
    for (const [name, value] of query_pairs(query)) {
        if (!known.includes(name))
            return { error: `unknown parameter '${echoed(name)}': the page takes taper and bend, frame, fps, motion or bench` };
        if (given.has(name))
            return { error: `${name} is given twice` };
        given.set(name, value);
    }
    const result = { mode: "loop", fps: 125875 / 1796, stop_at: null, taper_bits: 0, bend_bits: 0, bench_frames: 2000,
                     motion: null };
    for (const name of ["taper", "bend"]) {
        if (!given.has(name))
            continue;
        const value = given.get(name);
        const bits = float_bits_of(value);
        const number = bits === null ? NaN : float_of_bits(bits);
        if (!Number.isFinite(number) || Math.abs(number) > 1000)
            return { error: `${name} takes a number from -1000 to 1000, decimal or hex, not '${echoed(value)}'` };
        result[name + "_bits"] = bits;
    }
    if (given.has("taper") !== given.has("bend"))
        return { error: "taper and bend go together" };
    if (given.has("taper"))
        result.mode = "pair";
    if (given.has("frame")) {
        const value = given.get("frame");
        if (!/^\d{1,10}$/.test(value) || Number(value) > 1e9)
            return { error: `frame takes a whole number from 0 to 1000000000, not '${echoed(value)}'` };
        if (result.mode === "pair")
            return { error: "taper and bend show a frame of their own; they take no frame" };
        result.mode = "frame";
        result.stop_at = Number(value);
    }
    if (given.has("fps")) {
        const value = given.get("fps");
        // As morvale's --fps, which reads it with strtod: below 1 a frame, and so the keyboard,
        // would wait over a second.
        const rate = double_of(value);
        if (rate === null || (rate !== 0 && (rate < 1 || rate > 1000)))
            return { error: `fps takes 0 or a number of frames per second from 1 to 1000, not '${echoed(value)}'` };
        if (result.mode === "pair")
            return { error: "taper and bend show one frame; they take no fps" };
        result.fps = Math.abs(rate);  // -0 is 0
    }
    if (given.has("motion")) {
        // Over the visitor's prefers-reduced-motion: full starts at once, reduced on a still frame.
        const value = given.get("motion");
        if (value !== "full" && value !== "reduced")
            return { error: `motion takes full or reduced, not '${echoed(value)}'` };
        result.motion = value;
    }
    if (given.has("bench")) {
        const value = given.get("bench");
        if (given.size > 1)
            return { error: "bench measures the renderer alone; it takes no other parameter" };
        if (value !== "" && (!/^\d{1,7}$/.test(value) || Number(value) < 1))
            return { error: `bench takes a number of frames from 1 to 9999999, not '${echoed(value)}'` };
        result.mode = "bench";
        if (value !== "")
            result.bench_frames = Number(value);
    }
    return result;
}

if (typeof module === "object" && module.exports)
    module.exports = { float_bits_of, double_of, read_parameters };

// ---------------------------------------------------------------------------------------------
// The page

// What end_program throws through the program's stack, which is never returned to.
const program_ended = Symbol("program ended");

function start_page() {
    const root = document.documentElement;
    const area = document.getElementById("area");
    // The 320 x 200 frame, one canvas pixel each, enlarged by the browser as it composes the
    // page (image-rendering: pixelated): the script's work does not grow with the window.
    const screen = document.getElementById("screen");
    const text = document.getElementById("text");
    const message = document.getElementById("message");
    const hint = document.getElementById("hint");
    const play = document.getElementById("play");
    const again = document.getElementById("again");
    const screen_context = screen.getContext("2d");
    const frame_image = screen_context.createImageData(320, 200);
    const frame_pixels = new Uint32Array(frame_image.data.buffer);
    const colours = new Uint32Array(256);  // as the canvas holds them: red first in memory
    let text_mode = false;
    let text_rows = [];
    let cursor_row = 0;

    const set_state = (state) => { root.dataset.state = state; };
    const say = (line) => {
        message.textContent = line;
        message.hidden = false;
    };

    const readable_size = 14;  // CSS pixels

    // The largest 4:3 area of the window, in whole device pixels, in its middle.
    const fit = () => {
        const ratio = window.devicePixelRatio || 1;
        const width = Math.round(window.innerWidth * ratio);
        const height = Math.round(window.innerHeight * ratio);
        let w = width, h = Math.floor(width * 3 / 4);
        if (h > height) {
            h = height;
            w = Math.floor(height * 4 / 3);
        }
        w = Math.max(1, w);
        h = Math.max(1, h);
        Object.assign(area.style, {
            left: `${Math.floor((width - w) / 2) / ratio}px`,
            top: `${Math.floor((height - h) / 2) / ratio}px`,
            width: `${w / ratio}px`,
            height: `${h / ratio}px`,
        });
        // 80 columns across the picture, as on the monitor, where that is large enough to read;
        // else (a phone) type of a readable size, the rows wrapped at the window's width.
        const size = w / ratio / 80 / character_width;
        const narrow = size < readable_size;
        root.classList.toggle("narrow", narrow);
        text.style.fontSize = `${narrow ? readable_size : size}px`;
        text.style.lineHeight = narrow ? "1.4" : `${h / ratio / 25}px`;
    };
    // A monospace character's width in ems, for 80 columns across the text screen.
    const probe = document.createElement("span");
    probe.textContent = "0".repeat(80);
    probe.style.fontSize = "100px";
    text.hidden = false;
    text.appendChild(probe);
    const character_width = probe.getBoundingClientRect().width / 80 / 100 || 0.6;
    text.removeChild(probe);
    text.hidden = true;

    const parameters = read_parameters(window.location.search);
    if (parameters.error) {
        say(`morvale: ${parameters.error}.`);
        set_state("error");
        return;
    }
    window.addEventListener("resize", fit);
    fit();

    if (typeof WebAssembly !== "object") {  // as with Chromium's --jitless, or a browser's setting
        say("morvale: this browser cannot run the program: it has no WebAssembly, or has it turned off.");
        set_state("error");
        return;
    }
    const wasm = Uint8Array.from(atob(morvale_wasm), (c) => c.charCodeAt(0));
    let program = null;
    let memory = null;
    let unwind_data = 0;
    let keystrokes = 0;
    let frames_drawn = 0;     // by the program since its start
    let stopped = false;      // the frame asked for is on show; only a keystroke goes on
    // Asked for less motion: the first frame stays on show until the play control is pressed.
    let waiting_for_play = parameters.mode === "loop" && (parameters.motion === "reduced" ||
        (parameters.motion === null && window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true));
    let ended = false;
    let running = false;      // inside the program, not unwound
    let last_yield = 0;
    // The frames' names: ?frame=N runs the loop to the frame among its first 89 that goes on
    // as frame N does, and names the frames from there as those they equal, as morvale-frames
    // --from does; the schedule moves on by whole cycles of 80 in the same way.
    let frame_offset = 0;
    // Paced, the frame on show at time t after the first refresh is frame floor(t / period),
    // on requestAnimationFrame's clock: the program draws up to it at each refresh and the
    // frames between are drawn and not shown, as on a display slower than the rate.
    const period = parameters.fps > 0 ? 1000 / parameters.fps : 0;
    let first_refresh = null;
    let frame_due = 0;        // the frame the schedule has on show at this refresh
    let frame_on_show = -1;
    const cycle_start = 9, cycle_frames = 80;

    const text_of = (address) => {
        const bytes = new Uint8Array(memory.buffer, address);
        return new TextDecoder("latin1").decode(bytes.subarray(0, bytes.indexOf(0)));
    };

    // The frame's palette indices as colours on the canvas; the browser enlarges it.
    const paint = () => {
        const frame = new Uint8Array(memory.buffer, frame_address, 320 * 200);
        for (let i = 0; i < 320 * 200; ++i)
            frame_pixels[i] = colours[frame[i]];
        screen_context.putImageData(frame_image, 0, 0);
    };
    let frame_address = 0;
    // Unpaced, the canvas takes the latest frame at each refresh, since no display shows more.
    let paint_due = false;
    const paint_at_refresh = () => {
        if (paint_due)
            return;
        paint_due = true;
        requestAnimationFrame(() => {
            paint_due = false;
            if (!text_mode)
                paint();
        });
    };

    // ?bench's run of the program: each frame's coefficients recorded, nothing shown.
    let recording = false;
    let recorded = 0;
    let cycle_recorded = false;

    const imports = {
        set_video_mode(mode) {
            if (recording)
                return;
            if (mode === 0x13) {
                text_mode = false;
                text.hidden = true;
                screen.hidden = false;
                frame_pixels.fill(0xff000000);
                screen_context.putImageData(frame_image, 0, 0);
            } else {
                text_mode = true;
                screen.hidden = true;
                text_rows = Array.from({ length: 25 }, () => " ".repeat(80));
                cursor_row = 0;
                text.textContent = text_rows.join("\n");
                text.hidden = false;
            }
        },
        load_palette(address) {
            if (recording)
                return;
            const table = new Uint8Array(memory.buffer, address, 768);
            const dac = (v) => (v << 2) | (v >> 4);  // 6 bits to 8, as a VGA DAC shows them
            for (let i = 0; i < 256; ++i)
                colours[i] = (0xff000000 | dac(table[3 * i + 2]) << 16 | dac(table[3 * i + 1]) << 8 |
                              dac(table[3 * i])) >>> 0;
        },
        show_frame(address) {
            if (recording) {
                cycle_recorded = program.bench_record(recorded++) !== 0;
                return;
            }
            if (program.asyncify_get_state() === 2) {  // rewound back to here: the frame is due
                program.asyncify_stop_rewind();
                return;
            }
            frame_address = address;
            const drawn = frames_drawn++;
            let frame = drawn + frame_offset;
            if (parameters.mode === "frame" && frame < parameters.stop_at) {
                // On the way to the frame asked for: nothing shown, the page kept responsive.
                if (performance.now() - last_yield < 30)
                    return;
                unwind(() => soon(resume));
                return;
            }
            if (parameters.mode === "loop" && period > 0 && frame < frame_due) {
                // Behind the schedule (a slow display, a tab that was hidden): on by whole
                // cycles where the loop repeats, then drawn up to the frame due, unseen.
                if (drawn >= cycle_start) {
                    const cycles = Math.floor((frame_due - frame) / cycle_frames);
                    frame_offset += cycles * cycle_frames;
                    frame += cycles * cycle_frames;
                }
                if (frame < frame_due)
                    return;
            }
            frame_on_show = frame;
            root.dataset.frame = String(frame);
            if (parameters.mode === "pair")
                program.draw_pair(parameters.taper_bits, parameters.bend_bits);
            if (parameters.mode !== "loop" && (parameters.mode === "pair" || frame === parameters.stop_at)) {
                paint();
                stopped = true;
                set_state("stopped");
                show_hint();
                unwind(() => {});
                return;
            }
            if (waiting_for_play) {
                paint();
                stopped = true;
                set_state("paused");
                play.hidden = false;
                unwind(() => {});
                return;
            }
            if (period === 0) {
                paint_at_refresh();
                unwind(() => when_shown(() => soon(resume)));
                return;
            }
            paint();
            unwind(next_refresh);
        },
        key_waiting() {
            if (recording)
                return cycle_recorded ? 1 : 0;
            return keystrokes > 0 ? 1 : 0;
        },
        read_key() {
            if (keystrokes > 0)
                --keystrokes;
        },
        write_line(address) {
            if (recording)
                return 1;
            const line = text_of(address);
            console.log(line);
            if (text_mode && cursor_row < 25) {
                text_rows[cursor_row++] = line.slice(0, 80).padEnd(80);
                text.textContent = text_rows.join("\n");
            }
            return 1;
        },
        end_program(status) {
            throw { [program_ended]: status };
        },
    };

    let after_unwind = null;
    const unwind = (then) => {
        const data = program.unwind_buffer();
        unwind_data = data;
        after_unwind = then;
        program.asyncify_start_unwind(data);
    };

    // Into the program, from the start or rewound to the frame it left at, until it unwinds
    // at a frame or ends.
    const enter = () => {
        running = true;
        try {
            program.run();
        } catch (error) {
            running = false;
            if (error?.[program_ended] === undefined) {
                // A trap in the program: the page says so rather than look as if it ran on.
                say(`morvale: the program stopped: ${error.message}`);
                set_state("error");
                throw error;
            }
            ended = true;
            set_state("ended");
            hint.hidden = true;
            play.hidden = true;
            again.hidden = false;
            if (error[program_ended] !== 0)
                console.error(`morvale: ended with status ${error[program_ended]}`);
            return;
        }
        running = false;
        last_yield = performance.now();
        if (program.asyncify_get_state() === 1) {
            program.asyncify_stop_unwind();
            const then = after_unwind;
            after_unwind = null;
            then();
        }
    };
    const resume = () => {
        if (ended || running)
            return;
        program.asyncify_start_rewind(unwind_data);
        enter();
    };

    // A task of its own, at once: setTimeout would wait 4 ms once nested.
    const channel = new MessageChannel();
    let soon_then = null;
    channel.port1.onmessage = () => soon_then();
    const soon = (then) => {
        soon_then = then;
        channel.port2.postMessage(0);
    };

    const when_shown = (then) => {
        if (document.hidden)
            document.addEventListener("visibilitychange", () => when_shown(then), { once: true });
        else
            then();
    };
    // Waits for the refresh at which the schedule has a later frame than the one on show, then
    // lets the program draw up to it. A hidden page waits to be shown again and goes on at the
    // frame due by then.
    const next_refresh = () => {
        requestAnimationFrame(function refresh(time) {
            if (document.hidden) {
                when_shown(next_refresh);
                return;
            }
            if (first_refresh === null)
                first_refresh = time;
            // A hair over, so that a refresh on a frame's boundary is not a frame early by rounding.
            const due = Math.floor((time - first_refresh) / period + 1e-6);
            if (due <= frame_on_show) {
                requestAnimationFrame(refresh);
                return;
            }
            frame_due = due;
            resume();
        });
    };

    const add_keystroke = () => {
        if (ended)
            return;
        if (keystrokes < 15)
            ++keystrokes;
        if (stopped) {
            stopped = false;
            set_state("running");
            resume();
        }
    };
    // Keys as a PC's BIOS takes them, by the program's own rule (as in the window); releases
    // put nothing in its buffer. F11 stays the browser's fullscreen, F12 its tools. Keys that
    // come before the program is there to judge them wait for it. Once the run has ended,
    // every key is the browser's again.
    let early_keys = [];
    const is_keystroke = (usage, ctrl) => program.is_keystroke(usage, ctrl ? 1 : 0) !== 0;
    window.addEventListener("keydown", (event) => {
        if (ended)
            return;
        if (event.key === "Enter" && event.altKey) {  // fullscreen, as in the window
            event.preventDefault();
            if (!event.repeat)
                (document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen())
                    .catch(() => {});  // refused: the show goes on as it was
            return;
        }
        // A focused control takes its own Enter and Space.
        if ((event.target === play || event.target === again) && (event.code === "Enter" || event.code === "Space"))
            return;
        const usage = key_usage(event.code);
        // The browser's zoom (Ctrl with =, +, - or 0) is the browser's, as F11 and F12 are.
        const zoom = (event.ctrlKey || event.metaKey) && ["Equal", "Minus", "Digit0", "NumpadAdd", "NumpadSubtract",
                                                          "Numpad0"].includes(event.code);
        const hosts_own = event.code === "F11" || event.code === "F12" || zoom;
        if (hosts_own || usage === 0 || (program && !is_keystroke(usage, event.ctrlKey)))
            return;
        if (!event.ctrlKey && !event.metaKey)
            event.preventDefault();
        if (program)
            add_keystroke();
        else
            early_keys.push([usage, event.ctrlKey]);
    });
    // A phone has no keyboard: a tap, or a primary click, on the picture is the keystroke;
    // other buttons and the black bars around it are the browser's.
    screen.addEventListener("pointerdown", (event) => {
        if (ended || event.button !== 0 || !event.isPrimary)
            return;
        event.preventDefault();
        add_keystroke();
    });
    play.addEventListener("click", () => {
        if (!waiting_for_play || ended)
            return;
        waiting_for_play = false;
        stopped = false;
        play.hidden = true;
        set_state("running");
        show_hint();
        if (period === 0)
            when_shown(() => soon(resume));
        else
            next_refresh();
    });
    again.addEventListener("click", () => window.location.reload());

    // Says how the show ends, for a few seconds of it.
    let hint_shown = false;
    const show_hint = () => {
        if (hint_shown)
            return;
        hint_shown = true;
        hint.hidden = false;
        setTimeout(() => { hint.hidden = true; }, 4000);
    };

    WebAssembly.instantiate(wasm, { env: imports }).then(({ instance }) => {
        program = instance.exports;
        memory = program.memory;
        for (const [usage, ctrl] of early_keys)
            if (is_keystroke(usage, ctrl))
                add_keystroke();
        early_keys = [];
        if (parameters.mode === "frame")
            frame_offset = parameters.stop_at - program.frame_like(parameters.stop_at);
        if (parameters.mode === "bench") {
            bench();
            return;
        }
        set_state("running");
        enter();
        if (root.dataset.state === "running")
            show_hint();
    }, (error) => {
        say(`morvale: this browser cannot run the program: ${error.message}`);
        set_state("error");
    });

    // ns per frame of draw_frame over the loop's cycle, shown on the page: the coefficients
    // from a run of the program to the end of its first cycle.
    const bench = () => {
        set_state("bench");
        say("measuring draw_frame…");
        setTimeout(() => {
            recording = true;
            try {
                program.run();
            } catch (error) {
                if (error?.[program_ended] === undefined)
                    throw error;
            }
            recording = false;
            program.bench_run(80);
            const frames = parameters.bench_frames;
            const begin = performance.now();
            program.bench_run(frames);
            const ns = (performance.now() - begin) * 1e6 / frames;
            root.dataset.ns = ns.toFixed(0);
            say(`draw_frame: ${ns.toFixed(0)} ns per frame over ${frames} frames of the loop's cycle`);
            set_state("measured");
        }, 50);
    };
}

if (typeof document === "object")
    start_page();
