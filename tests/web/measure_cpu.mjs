// The page's processor time beside the floor page, the cheapest page that shows a changing
// 320×200 picture in this browser (a canvas of 320×200 scaled by CSS, a new picture put into it
// at every animation frame), in the same headless chromium, in alternating turns: every turn
// opens one page alone for the same time, and the time is that of all of the browser's processes
// (page, compositing, browser). One table row for each window size.
//
//   node measure_cpu.mjs --site DIR [--chromium PATH] [--seconds S] [--turns N]
//                        [--sizes WxH,WxH...] [--query ?scaling=...]
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

import { chromium } from "playwright-core";

const options = { site: null, chromium: "chromium", seconds: "10", turns: "3", sizes: "1366x768", query: "" };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, "")] = argv[i + 1];
const site = path.resolve(options.site);
const seconds = Number(options.seconds);

const floorPage = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title>
<style>html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
canvas { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); image-rendering: pixelated;
         width: min(100vw, calc(100vh * 4 / 3)); height: min(100vh, calc(100vw * 3 / 4)); }</style></head>
<body><canvas width="320" height="200"></canvas><script>
const context = document.querySelector("canvas").getContext("2d", { alpha: false });
const image = new ImageData(320, 200);
const pixels = new Uint32Array(image.data.buffer);
let frames = 0;
const step = () => {
    ++frames;
    for (let i = 0; i < pixels.length; ++i)
        pixels[i] = 0xff000000 | ((i + frames) * 2654435761);
    context.putImageData(image, 0, 0);
    requestAnimationFrame(step);
};
requestAnimationFrame(step);
window.copperstar = { framesShown: () => frames };
</script></body></html>`;

const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://127.0.0.1").pathname;
    if (name === "/floor.html") {
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(floorPage);
        return;
    }
    const file = path.join(site, name === "/" ? "index.html" : path.normalize(name));
    const type = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" }[path.extname(file)];
    if (!file.startsWith(site) || !type || !fs.existsSync(file)) {
        response.writeHead(404).end();
        return;
    }
    response.writeHead(200, { "Content-Type": type });
    fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

// Processor time, in clock ticks, of each descendant of a process (here: the browser that this
// script started, and all of its processes), by process id.
const ticksPerSecond = 100;
function treeTicks(root) {
    const parent = new Map();
    const ticks = new Map();
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const stat = fs.readFileSync(`/proc/${entry}/stat`, "latin1");
            const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
            parent.set(Number(entry), Number(fields[1]));
            ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
        } catch {
            // gone meanwhile
        }
    }
    const mine = new Map();
    for (const [pid, value] of ticks) {
        for (let p = parent.get(pid) ?? 0; p > 1; p = parent.get(p) ?? 0) {
            if (p === root) {
                mine.set(pid, value);
                break;
            }
        }
    }
    return mine;
}
// The time used between two readings by the processes alive at the second.
function ticksUsed(before, after) {
    let used = 0;
    for (const [pid, value] of after)
        used += value - (before.get(pid) ?? 0);
    return used;
}

const browser = await chromium.launch({
    executablePath: options.chromium,
    headless: true,
    args: ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
});
const root = process.pid;

async function turn(context, url) {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === "running" || document.title === "floor");
    await page.waitForTimeout(1000); // past start-up
    const shown = await page.evaluate(() => copperstar.framesShown());
    const before = treeTicks(root);
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const used = ticksUsed(before, treeTicks(root)) / ticksPerSecond;
    const elapsed = (performance.now() - start) / 1000;
    const frames = (await page.evaluate(() => copperstar.framesShown())) - shown;
    const presenter = await page.evaluate(() => copperstar.presenter ?? "");
    await page.close();
    return { cpu: used / elapsed, framesPerSecond: frames / elapsed, presenter };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`${os.cpus()[0].model}, ${os.cpus().length} processors; ${seconds} s a turn, ${options.turns} turns a size`);
const rows = [];
for (const size of options.sizes.split(",")) {
    const [viewWidth, viewHeight] = size.split("x").map(Number);
    const context = await browser.newContext({ viewport: { width: viewWidth, height: viewHeight } });
        const turns = [];
    for (let i = 0; i < Number(options.turns); ++i) {
        const floor = await turn(context, `${base}/floor.html`);
        const intro = await turn(context, `${base}/index.html${options.query}`);
        turns.push({ floor, intro, ratio: intro.cpu / floor.cpu });
        console.log(`${size} turn ${i + 1}: floor page ${(floor.cpu * 100).toFixed(1)} % of a processor ` +
                    `(${floor.framesPerSecond.toFixed(1)} frames a second), intro ${(intro.cpu * 100).toFixed(1)} % ` +
                    `(${intro.framesPerSecond.toFixed(1)} frames shown a second, drawn with ${intro.presenter}): ` +
                    `${(intro.cpu / floor.cpu).toFixed(2)}×`);
    }
    await context.close();
    rows.push({
        size,
        floor: median(turns.map((t) => t.floor.cpu)),
        intro: median(turns.map((t) => t.intro.cpu)),
        floorFrames: median(turns.map((t) => t.floor.framesPerSecond)),
        introFrames: median(turns.map((t) => t.intro.framesPerSecond)),
        ratio: median(turns.map((t) => t.ratio)),
        // Where the window is too large for every frame to be shown, the two pages show
        // different numbers of frames: the time for each frame compares them too.
        perFrame: median(turns.map((t) => (t.intro.cpu / t.intro.framesPerSecond) / (t.floor.cpu / t.floor.framesPerSecond))),
    });
}
console.log("\n| window | floor page | intro | intro / floor | frames a second (floor, intro) | intro / floor a frame |");
console.log("|---|---|---|---|---|---|");
for (const r of rows)
    console.log(`| ${r.size.replace("x", "×")} | ${(r.floor * 100).toFixed(1)} % | ${(r.intro * 100).toFixed(1)} % | ` +
                `${r.ratio.toFixed(2)}× | ${r.floorFrames.toFixed(1)}, ${r.introFrames.toFixed(1)} | ${r.perFrame.toFixed(2)}× |`);
await browser.close();
server.close();
