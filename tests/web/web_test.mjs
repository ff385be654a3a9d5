// The web build in a real browser: Debian's chromium, driven by playwright-core, opens the page
// served on 127.0.0.1 and checks the still frames against the capture tool, the running ring,
// the quit key and the closing text, and that the page logs no error or warning.
//
//   node web_test.mjs --site DIR [--capture PATH] [--chromium PATH]
//
// Exit status: 0 passed, 1 failed, 77 no browser.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

import { chromium } from "playwright-core";

const stillTicks = [0, 137, 389];
const width = 320;
const height = 200;
// The title lettering lies left of column 150; the ring turns right of it.
const titleArea = { x0: 0, y0: 0, x1: 150, y1: 200 };
const ringArea = { x0: 170, y0: 10, x1: 320, y1: 190 };

function parseArguments(argv) {
    const options = { site: null, capture: null, chromium: null };
    for (let i = 0; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, "");
        if (!(name in options) || i + 1 >= argv.length)
            throw new Error(`unknown or incomplete option ${argv[i]}`);
        options[name] = argv[i + 1];
    }
    if (!options.site)
        throw new Error("--site DIR is required");
    return options;
}

function findOnPath(names) {
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    return null;
}

// --- PNG reading: 8-bit indexed (PLTE), RGB or RGBA, non-interlaced. Returns RGB bytes. ---

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

function readPngRgb(file) {
    const data = fs.readFileSync(file);
    const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    if (!data.subarray(0, 8).equals(signature))
        throw new Error(`${file}: not a PNG file`);
    let header = null;
    let palette = null;
    const chunks = [];
    for (let at = 8; at < data.length;) {
        const length = data.readUInt32BE(at);
        const type = data.toString("latin1", at + 4, at + 8);
        const body = data.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            header = {
                width: body.readUInt32BE(0),
                height: body.readUInt32BE(4),
                depth: body[8],
                colourType: body[9],
                interlace: body[12],
            };
        } else if (type === "PLTE") {
            palette = body;
        } else if (type === "IDAT") {
            chunks.push(body);
        } else if (type === "IEND") {
            break;
        }
        at += 12 + length;
    }
    const channels = { 2: 3, 3: 1, 6: 4 }[header?.colourType];
    if (!header || header.depth !== 8 || header.interlace !== 0 || channels === undefined)
        throw new Error(`${file}: only 8-bit, non-interlaced indexed, RGB or RGBA pictures are read`);
    if (header.colourType === 3 && !palette)
        throw new Error(`${file}: indexed picture without PLTE`);

    const raw = zlib.inflateSync(Buffer.concat(chunks));
    const stride = header.width * channels;
    const rows = Buffer.alloc(stride * header.height);
    for (let y = 0; y < header.height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = rows.subarray(y * stride, (y + 1) * stride);
        const previous = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : null;
        for (let i = 0; i < stride; ++i) {
            const left = i >= channels ? out[i - channels] : 0;
            const up = previous ? previous[i] : 0;
            const upLeft = previous && i >= channels ? previous[i - channels] : 0;
            const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
            if (predictor === undefined)
                throw new Error(`${file}: bad filter ${filter} on row ${y}`);
            out[i] = (line[i] + predictor) & 0xff;
        }
    }
    const rgb = Buffer.alloc(header.width * header.height * 3);
    for (let p = 0; p < header.width * header.height; ++p) {
        if (header.colourType === 3) {
            palette.copy(rgb, p * 3, rows[p] * 3, rows[p] * 3 + 3);
        } else {
            rows.copy(rgb, p * 3, p * channels, p * channels + 3);
        }
    }
    return { width: header.width, height: header.height, rgb };
}

// --- The page's side ---

function serve(site) {
    const types = {
        ".html": "text/html; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".wasm": "application/wasm",
    };
    const server = http.createServer((request, response) => {
        const name = new URL(request.url, "http://127.0.0.1").pathname;
        const file = path.join(site, name === "/" ? "index.html" : path.normalize(name));
        const type = types[path.extname(file)];
        if (!file.startsWith(site) || !type || !fs.existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The canvas's backing store as RGB bytes, 320×200.
async function canvasRgb(page) {
    const base64 = await page.evaluate(() => {
        const canvas = document.getElementById("screen");
        const rgba = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let text = "";
        for (let i = 0; i < rgba.length; i += 4)
            text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
        return btoa(text);
    });
    return Buffer.from(base64, "base64");
}

function differingPixels(a, b, area) {
    let count = 0;
    for (let y = area.y0; y < area.y1; ++y) {
        for (let x = area.x0; x < area.x1; ++x) {
            const i = (y * width + x) * 3;
            if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2])
                ++count;
        }
    }
    return count;
}

function firstDifference(a, b) {
    for (let i = 0; i < a.length; i += 3) {
        if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
            const p = i / 3;
            const show = (v) => `(${v[i]}, ${v[i + 1]}, ${v[i + 2]})`;
            return `pixel (${p % width}, ${Math.floor(p / width)}): page ${show(a)}, capture ${show(b)}`;
        }
    }
    return null;
}

const failures = [];
function check(condition, message) {
    if (!condition) {
        failures.push(message);
        console.log(`FAIL: ${message}`);
    }
    return condition;
}

async function stillFrames(context, base, options, work) {
    const page = await context.newPage();
    const shown = {};
    for (const tick of stillTicks) {
        await page.goto(`${base}/index.html?tick=${tick}`);
        await page.waitForSelector('body[data-state="still"]', { timeout: 20000 });
        shown[tick] = await canvasRgb(page);
    }
    // The still frame stays as it is: nothing runs behind it.
    await page.waitForTimeout(300);
    const later = await canvasRgb(page);
    check(later.equals(shown[stillTicks.at(-1)]), "the still frame changed after it was shown");

    if (options.capture) {
        for (const tick of stillTicks) {
            const file = path.join(work, `tick-${tick}.png`);
            execFileSync(options.capture, ["frame", "--tick", String(tick), "-o", file]);
            const expected = readPngRgb(file);
            if (!check(expected.width === width && expected.height === height,
                       `capture of tick ${tick} is ${expected.width}×${expected.height}`))
                continue;
            const difference = firstDifference(shown[tick], expected.rgb);
            check(difference === null, `?tick=${tick} differs from the capture: ${difference}`);
        }
    } else {
        // Without the capture tool: distinct ticks show distinct frames over one background.
        console.log("note: no copperstar-capture given; still frames checked among themselves");
        check(differingPixels(shown[0], shown[137], ringArea) > 0, "ticks 0 and 137 look alike");
        check(differingPixels(shown[0], shown[137], titleArea) === 0,
              "the title area differs between ticks 0 and 137");
    }
    await page.close();
}

async function runningPage(context, base) {
    const page = await context.newPage();
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await page.waitForTimeout(500); // past the first frame, the solid colour-2 fill
    const before = await canvasRgb(page);
    await page.waitForTimeout(1000);
    const after = await canvasRgb(page);
    check(differingPixels(before, after, ringArea) > 0,
          "the ring did not turn in one second");
    check(differingPixels(before, after, titleArea) === 0,
          "the title area changed while the ring turned");

    // A page that does not get to run, like a tab in the background, piles up no ticks: on
    // its return the ring goes on from where it stood. The page is held busy for three
    // seconds (no animation frame, no program), 210 ticks' worth.
    const ticks = () => page.evaluate(() => Module._copperstarTimerTicks());
    const beforeHold = await ticks();
    await page.evaluate(() => {
        const start = performance.now();
        while (performance.now() - start < 3000) {
            // held
        }
    });
    await page.waitForTimeout(300);
    const afterHold = await ticks();
    check(afterHold > beforeHold && afterHold - beforeHold < 105,
          `over three seconds held the timer went from ${beforeHold} to ${afterHold} ticks`);

    // Other keys are taken and change nothing; ESC ends the intro.
    for (const key of ["a", "Space", "Enter", "ArrowUp"])
        await page.keyboard.press(key);
    await page.waitForTimeout(300);
    check(await page.evaluate(() => document.body.dataset.state) === "running",
          "a key other than ESC ended the intro");
    // A flood of keys far beyond the keyboard controller's queue, all taken at one safe point,
    // does not swallow the ESC at its end.
    await page.evaluate(() => {
        for (let i = 0; i < 200000; ++i)
            window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyA" }));
        window.dispatchEvent(new KeyboardEvent("keydown", { code: "Escape" }));
        window.dispatchEvent(new KeyboardEvent("keyup", { code: "Escape" }));
    });
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    const result = await page.evaluate(() => ({
        text: document.getElementById("console").textContent,
        consoleShown: !document.getElementById("console").hidden,
        canvasShown: !document.getElementById("screen").hidden,
    }));
    check(result.consoleShown && !result.canvasShown,
          "the closing text does not take the canvas's place");
    const lines = result.text.replace(/\n$/, "").split("\n");
    check(result.text.endsWith("\n") && lines.length === 11,
          `the closing text has ${lines.length} lines, not 11: ${JSON.stringify(result.text)}`);
    const bulleted = lines.map((line, i) => (line.startsWith("\u25A0 ") ? i : -1)).filter((i) => i >= 0);
    check(JSON.stringify(bulleted) === "[0,4,5,6]",
          `the ■ bullets open lines ${JSON.stringify(bulleted)}, not 0, 4, 5 and 6`);
    check(lines[3] === "" && lines[7] === "", "the closing text's groups are not apart");
    check(lines.slice(1, 3).every((line) => /^ {2}\S/.test(line)) &&
              lines.slice(8).every((line) => /^ {10}\S/.test(line)),
          "the closing text's indented lines are not indented as they should");
    check(!/[\r$]/.test(result.text), "the closing text shows a CR or its '$'");
    await page.close();
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    const site = path.resolve(options.site);
    for (const file of ["index.html", "copperstar.js", "copperstar.wasm"]) {
        if (!fs.existsSync(path.join(site, file))) {
            console.log(`FAIL: ${site} has no ${file} (make web builds it)`);
            return 1;
        }
    }
    const browser = options.chromium || findOnPath(["chromium", "chromium-browser"]);
    if (!browser) {
        console.log("SKIP: no chromium on PATH");
        return 77;
    }

    const work = fs.mkdtempSync(path.join(os.tmpdir(), "copperstar-web-"));
    const server = await serve(site);
    const base = `http://127.0.0.1:${server.address().port}`;
    const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
        executablePath: browser,
        headless: true,
        args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    const logged = [];
    context.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warning")
            logged.push(`${message.type()}: ${message.text()}`);
    });
    context.on("weberror", (error) => logged.push(`page error: ${error.error().message}`));
    context.on("requestfailed", (request) => logged.push(`request failed: ${request.url()}`));
    context.on("response", (response) => {
        if (response.status() >= 400)
            logged.push(`HTTP ${response.status()}: ${response.url()}`);
    });
    try {
        await stillFrames(context, base, options, work);
        await runningPage(context, base);
    } finally {
        await context.close();
        server.close();
        fs.rmSync(work, { recursive: true, force: true });
    }
    check(logged.length === 0, `the page logged:\n  ${logged.join("\n  ")}`);
    console.log(failures.length === 0 ? "web page: all checks passed" : `web page: ${failures.length} check(s) failed`);
    return failures.length === 0 ? 0 : 1;
}

main().then(
    (status) => process.exit(status),
    (error) => {
        console.log(`FAIL: ${error.stack || error}`);
        process.exit(1);
    });
