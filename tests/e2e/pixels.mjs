// What the window painted, read from a WebDriver screenshot (PNG): the
// contrast of the drawn text against its ground, for what the page's styles
// cannot be asked about (a placeholder's colour, say).
//
//   const png = decodePng(Buffer.from(await s.command("GET", "/screenshot"), "base64"));
//   textContrast(png, rect)   // 5.9 inside rect: the inkiest pixel against the commonest one
import { inflateSync } from "node:zlib";

// 8-bit RGB or RGBA PNG, not interlaced (what WebKit's screenshots are).
export function decodePng(buffer) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error("only 8-bit RGB(A) PNGs without interlacing");
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = new Uint8Array(width * height * 3);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = new Uint8Array(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      out[x] = (line[x] + predicted) & 255;
    }
    for (let x = 0; x < width; ++x) pixels.set(out.subarray(x * channels, x * channels + 3), (y * width + x) * 3);
    previous = out;
  }
  return { width, height, pixels };
}

function luminance([r, g, b]) {
  const [R, G, B] = [r, g, b].map((v) => {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * R + 0.7152 * G + 0.0722 * B;
}

export function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// Inside `rect` ({ left, top, right, bottom } in pixels), the commonest
// colour is the ground and the text's colour is the pixel farthest from it
// (a glyph's stem is drawn in the full colour).
export function textContrast({ width, pixels }, rect) {
  const counts = new Map();
  for (let y = Math.round(rect.top); y < Math.round(rect.bottom); ++y) {
    for (let x = Math.round(rect.left); x < Math.round(rect.right); ++x) {
      const i = (y * width + x) * 3;
      const key = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  const groundKey = [...counts].sort((p, q) => q[1] - p[1])[0][0];
  const ground = [groundKey >> 16, (groundKey >> 8) & 255, groundKey & 255];
  let best = 1;
  for (const key of counts.keys()) best = Math.max(best, contrast([key >> 16, (key >> 8) & 255, key & 255], ground));
  return best;
}
