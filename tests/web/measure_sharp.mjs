// How sharp "sharp" is on the screen: screenshots of a still frame at each window size, in
// Chromium (canvas 2D, and the WebGL shader on WebGL drawn in software) and in Firefox, and for
// every boundary between two source pixels of different colours, across and down, the screen
// lines between them that take neither colour (the blended lines). Prints the share of
// boundaries with 0, 1, 2 and more blended lines.
//
//   node measure_sharp.mjs --site DIR [--chromium PATH] [--firefox PATH] [--sizes WxH,...]
import path from "node:path";

import puppeteer from "puppeteer-core";
import { chromium } from "playwright-core";

import { parseArguments, readPngRgb, serve, withSoftwareWebGl } from "./page_tools.mjs";

const options = parseArguments(process.argv.slice(2), { site: null, chromium: "/usr/bin/chromium", firefox: "/usr/bin/firefox-esr",
                                                        sizes: "1366x768,1920x1080,3840x2160" });
const server = await serve(path.resolve(options.site));
const base = `http://127.0.0.1:${server.address().port}`;
const url = `${base}/index.html?tick=137`;

const near = (shot, i, rgb, j) => Math.abs(shot[i] - rgb[j]) <= 3 && Math.abs(shot[i + 1] - rgb[j + 1]) <= 3 && Math.abs(shot[i + 2] - rgb[j + 2]) <= 3;

// The blended lines at each boundary, from one screenshot and the picture's rectangle on it.
function blends(shot, frame, picture) {
    const counts = [0, 0, 0, 0];
    const sx = picture.width / 320, sy = picture.height / 200;
    const at = (x, y) => (y * shot.width + x) * 3;
    const source = (c, r) => (r * 320 + c) * 3;
    const count = (across) => {
        const lines = across ? 320 : 200, others = across ? 200 : 320;
        const scale = across ? sx : sy, otherScale = across ? sy : sx;
        const origin = across ? picture.left : picture.top, otherOrigin = across ? picture.top : picture.left;
        for (let o = 0; o < others; ++o) {
            const screenOther = Math.floor(otherOrigin + (o + 0.5) * otherScale);
            for (let c = 0; c + 1 < lines; ++c) {
                const a = across ? source(c, o) : source(o, c);
                const b = across ? source(c + 1, o) : source(o, c + 1);
                if (near(frame, a, frame, b))
                    continue;
                // The screen lines from the middle of c to the middle of c + 1.
                const from = Math.floor(origin + (c + 0.5) * scale), to = Math.floor(origin + (c + 1.5) * scale);
                let blended = 0;
                for (let s = from; s <= to; ++s) {
                    const i = across ? at(s, screenOther) : at(screenOther, s);
                    if (!near(shot.rgb, i, frame, a) && !near(shot.rgb, i, frame, b))
                        ++blended;
                }
                ++counts[Math.min(3, blended)];
            }
        }
    };
    count(true);
    count(false);
    const all = counts.reduce((x, y) => x + y, 0);
    return counts.map((n) => `${((n * 100) / all).toFixed(1)} %`).join(" / ");
}

async function measure(label, open) {
    for (const size of options.sizes.split(",")) {
        const [width, height] = size.split("x").map(Number);
        const page = await open(width, height);
        await page.goto(url);
        await page.waitForSelector('body[data-state="still"]', { timeout: 20000 });
        await new Promise((resolve) => setTimeout(resolve, 300));
        const { picture, presenter, frame } = await page.evaluate(() => {
            const rgba = document.getElementById("screen").getContext("2d").getImageData(0, 0, 320, 200).data;
            const rgb = [];
            for (let i = 0; i < rgba.length; i += 4)
                rgb.push(rgba[i], rgba[i + 1], rgba[i + 2]);
            return { picture: copperstar.picture(), presenter: copperstar.presenter, frame: rgb };
        });
        const shot = readPngRgb(Buffer.from(await page.screenshot()));
        console.log(`${label} (${presenter}), ${size}: blended lines 0 / 1 / 2 / 3+ at ${blends(shot, frame, picture)} of the boundaries`);
        await page.close();
    }
}

const flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking"];
const chrome = await chromium.launch({ executablePath: options.chromium, headless: true, args: flags });
await measure("Chromium", async (width, height) => (await chrome.newContext({ viewport: { width, height } })).newPage());
await measure("Chromium", async (width, height) => {
    const page = await (await chrome.newContext({ viewport: { width, height } })).newPage();
    await page.addInitScript(withSoftwareWebGl);
    return page;
});
await chrome.close();
const firefox = await puppeteer.launch({ browser: "firefox", executablePath: options.firefox, headless: true });
await measure("Firefox", async (width, height) => {
    const page = await firefox.newPage();
    await page.setViewport({ width, height });
    return page;
});
await firefox.close();
server.close();
