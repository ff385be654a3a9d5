// The page's processor time beside an empty page that only asks for animation frames, in the
// same headless chromium, in alternating turns: every turn opens one page alone for the same
// time, and the time is that of all of the browser's processes (page, compositing, browser).
//
//   node measure_cpu.mjs --site DIR [--chromium PATH] [--seconds S] [--turns N] [--size WxH]
//                        [--query ?scaling=...]
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

import { chromium } from "playwright-core";

const options = { site: null, chromium: "chromium", seconds: "10", turns: "3", size: "1366x768", query: "" };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, "")] = argv[i + 1];
const site = path.resolve(options.site);
const [viewWidth, viewHeight] = options.size.split("x").map(Number);
const seconds = Number(options.seconds);

const emptyPage = `<!doctype html><html><head><meta charset="utf-8"><title>empty</title>
<style>html, body { margin: 0; height: 100%; background: #000; }</style></head><body><script>
let frames = 0;
const step = () => { ++frames; requestAnimationFrame(step); };
requestAnimationFrame(step);
window.copperstar = { framesShown: () => 0 };
</script></body></html>`;

const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://127.0.0.1").pathname;
    if (name === "/empty.html") {
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(emptyPage);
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
const context = await browser.newContext({ viewport: { width: viewWidth, height: viewHeight } });

async function turn(url) {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === "running" || document.title === "empty");
    await page.waitForTimeout(1000); // past start-up
    const shown = await page.evaluate(() => copperstar.framesShown());
    const before = treeTicks(root);
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const used = ticksUsed(before, treeTicks(root)) / ticksPerSecond;
    const elapsed = (performance.now() - start) / 1000;
    const frames = (await page.evaluate(() => copperstar.framesShown())) - shown;
    await page.close();
    return { cpu: used / elapsed, framesPerSecond: frames / elapsed };
}

const ratios = [];
console.log(`${os.cpus()[0].model}, ${os.cpus().length} processors; window ${viewWidth}×${viewHeight}, ${seconds} s a turn`);
for (let i = 0; i < Number(options.turns); ++i) {
    const empty = await turn(`${base}/empty.html`);
    const intro = await turn(`${base}/index.html${options.query}`);
    ratios.push(intro.cpu / empty.cpu);
    console.log(`turn ${i + 1}: empty page ${(empty.cpu * 100).toFixed(1)} % of a processor, ` +
                `intro ${(intro.cpu * 100).toFixed(1)} % (${intro.framesPerSecond.toFixed(1)} frames shown a second): ` +
                `${(intro.cpu / empty.cpu).toFixed(2)}×`);
}
ratios.sort((a, b) => a - b);
console.log(`median: the intro costs ${ratios[Math.floor(ratios.length / 2)].toFixed(2)}× the empty page`);
await browser.close();
server.close();
