// What the browser tests of the page share, whichever engine drives them: the options, a PNG
// reader, the server of the site and its broken copies, the frame read back from the page, the
// recorder of the frames pushed, the closing text's checks, and the capture tool's turn.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";

export const width = 320;
export const height = 200;
// --name value pairs; the names known are those of options (with their defaults).
export function parseArguments(argv, options) {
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

export function findOnPath(names) {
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

export function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// file: a path, or the PNG's bytes (a page screenshot).
export function readPngRgb(file) {
    const data = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
    if (Buffer.isBuffer(file))
        file = "screenshot";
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

// The site as a server sends it, and broken copies of it for the failure cases:
// /no-wasm/ and /no-js/ lack that file, /wrong-wasm/ and /wrong-js/ answer for it with the HTML
// page, as a server that answers every name with its start page does. /recorded/ is the site with
// the recorder run first in the page itself (for a driver whose scripts run apart from the page's,
// where each read of a frame's pixels would cross over).
export function serve(site) {
    const types = {
        ".html": "text/html; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".wasm": "application/wasm",
    };
    const server = http.createServer((request, response) => {
        let name = new URL(request.url, "http://127.0.0.1").pathname;
        const broken = /^\/(no-wasm|no-js|wrong-wasm|wrong-js|recorded)\//.exec(name)?.[1];
        if (broken)
            name = name.slice(broken.length + 1);
        let file = path.join(site, name === "/" ? "index.html" : path.normalize(name));
        if ((broken === "no-wasm" && name.endsWith(".wasm")) || (broken === "no-js" && name.endsWith(".js")))
            file = "";
        if ((broken === "wrong-wasm" && name.endsWith(".wasm")) || (broken === "wrong-js" && name.endsWith(".js")))
            file = path.join(site, "index.html");
        const type = types[path.extname(file)];
        if (!file.startsWith(site) || !type || !fs.existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        if (broken === "recorded" && type.startsWith("text/html")) {
            const page = fs.readFileSync(file, "utf8").replace("<head>", `<head><script>(${recorder})();</script>`);
            response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" }).end(page);
            return;
        }
        response.writeHead(200, {
            "Content-Type": type,
            "Content-Length": fs.statSync(file).size,
            "Cache-Control": "no-store",
        });
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// An init script for a page: WebGL drawn in software named as a graphics processor's, so that
// the page takes its shader path on a machine without one.
export const withSoftwareWebGl = () => {
    const original = WebGLRenderingContext.prototype.getParameter;
    WebGLRenderingContext.prototype.getParameter = function (name) {
        const value = original.call(this, name);
        return name === 0x9246 || name === this.RENDERER ? "a graphics processor for the test" : value;
    };
};

// The canvas's backing store as RGB bytes, 320×200.
export async function canvasRgb(page) {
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

export function firstDifference(a, b) {
    for (let i = 0; i < a.length; i += 3) {
        if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
            const p = i / 3;
            const show = (v) => `(${v[i]}, ${v[i + 1]}, ${v[i + 2]})`;
            return `pixel (${p % width}, ${Math.floor(p / width)}): page ${show(a)}, capture ${show(b)}`;
        }
    }
    return null;
}

// FNV-1a over the RGB bytes of one 320×200 frame; the page's recorder computes the same.
export function frameHash(rgb, at = 0) {
    let hash = 0x811c9dc5;
    for (let i = at; i < at + width * height * 3; ++i)
        hash = Math.imul(hash ^ rgb[i], 16777619);
    return hash >>> 0;
}

export const failures = [];
export function check(condition, message) {
    if (!condition) {
        failures.push(message);
        console.log(`FAIL: ${message}`);
    }
    return condition;
}

// Pages whose console must stay clean: no error or warning, no failed request.

// A recorder for the running page: a display refreshing at about 250 Hz, and a note of every
// 320×200 frame pushed to the canvas (its hash, and whether it is one solid colour).
export function recorder() {
    window.requestAnimationFrame = (callback) => setTimeout(() => callback(performance.now()), 2);
    const pushes = [];
    window.copperstarPushes = pushes;
    const original = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
        if (image.width === 320 && image.height === 200) {
            const d = image.data;
            let hash = 0x811c9dc5;
            let solid = true;
            for (let i = 0; i < d.length; i += 4) {
                if (d[i] !== d[0] || d[i + 1] !== d[1] || d[i + 2] !== d[2])
                    solid = false;
                hash = Math.imul(hash ^ d[i], 16777619);
                hash = Math.imul(hash ^ d[i + 1], 16777619);
                hash = Math.imul(hash ^ d[i + 2], 16777619);
            }
            pushes.push({ hash: hash >>> 0, solid });
        }
        return original.call(this, image, ...rest);
    };
}

export async function checkClosingText(page, label) {
    const result = await page.evaluate(() => ({
        text: document.getElementById("console").textContent,
        consoleShown: !document.getElementById("console").hidden,
    }));
    check(result.consoleShown, `${label}: the closing text is not shown`);
    const lines = result.text.replace(/\n$/, "").split("\n");
    check(result.text.endsWith("\n") && lines.length === 11,
          `${label}: the closing text has ${lines.length} lines, not 11: ${JSON.stringify(result.text)}`);
    const bulleted = lines.map((line, i) => (line.startsWith("\u25A0 ") ? i : -1)).filter((i) => i >= 0);
    check(JSON.stringify(bulleted) === "[0,4,5,6]",
          `${label}: the ■ bullets open lines ${JSON.stringify(bulleted)}, not 0, 4, 5 and 6`);
    check(lines[3] === "" && lines[7] === "", `${label}: the closing text's groups are not apart`);
    check(lines.slice(1, 3).every((line) => /^ {2}\S/.test(line)) &&
              lines.slice(8).every((line) => /^ {10}\S/.test(line)),
          `${label}: the closing text's indented lines are not indented as they should`);
    check(!/[\r$]/.test(result.text), `${label}: the closing text shows a CR or its '$'`);
    return result.text;
}

// Every tick's frame of the turn, as the capture tool makes it: the tick by the frame's hash.
export function captureTurn(options, work) {
    const file = path.join(work, "turn.rgb");
    if (!fs.existsSync(file))
        execFileSync(options.capture, ["movie", "--raw", "--ticks", "512", "-o", file]);
    const all = fs.readFileSync(file);
    const ticks = new Map();
    for (let at = 0; at < all.length; at += width * height * 3)
        ticks.set(frameHash(all, at), at / (width * height * 3));
    return ticks;
}
