// @ts-check
// The DevTools Protocol over the pipe of a browser started with
// --remote-debugging-pipe: it reads our messages on its descriptor 3 and
// writes its own on descriptor 4, each a JSON text ended by a NUL byte.
// Only its parent holds the pipe, where a debugging port would let any
// local user drive the browser and its profile.

// A screenshot of the viewport is a few hundred kilobytes; anything far
// larger is not an answer we asked for.
export const MAX_MESSAGE_BYTES = 64 * 1024 * 1024;

export class MessagePipe {
  /**
   * @param {import("node:stream").Writable} output the browser's descriptor 3
   * @param {import("node:stream").Readable} input the browser's descriptor 4
   * @param {{ onMessage: (text: string) => void, onClose: () => void, maxBytes?: number }} handlers
   */
  constructor(output, input, handlers) {
    this.output = output;
    this.input = input;
    this.handlers = handlers;
    this.maxBytes = handlers.maxBytes ?? MAX_MESSAGE_BYTES;
    /** @type {Buffer[]} */
    this.pieces = [];
    this.size = 0;
    this.open = true;
    // Closed because a message passed maxBytes.
    this.overflowed = false;
    input.on("data", (chunk) => this.receive(/** @type {Buffer} */ (chunk)));
    for (const stream of [input, output]) {
      stream.on("error", () => this.close());
      stream.on("close", () => this.close());
    }
    input.on("end", () => this.close());
  }

  /** @param {string} text one message, without its end */
  write(text) {
    if (!this.open) return false;
    this.output.write(`${text}\0`);
    return true;
  }

  /** @param {Buffer} chunk */
  receive(chunk) {
    let from = 0;
    for (let end = chunk.indexOf(0, from); end >= 0 && this.open; end = chunk.indexOf(0, from)) {
      const last = chunk.subarray(from, end);
      const whole = this.pieces.length === 0 ? last : Buffer.concat([...this.pieces, last], this.size + last.length);
      this.pieces = [];
      this.size = 0;
      from = end + 1;
      this.handlers.onMessage(whole.toString("utf8"));
    }
    if (from >= chunk.length || !this.open) return;
    this.pieces.push(chunk.subarray(from));
    this.size += chunk.length - from;
    // A message that never ends would hold memory without bound.
    if (this.size > this.maxBytes) {
      this.overflowed = true;
      this.close();
    }
  }

  /** Stops reading and writing; the browser, seeing its pipe closed, quits. */
  close() {
    if (!this.open) return;
    this.open = false;
    this.pieces = [];
    this.size = 0;
    this.output.destroy();
    this.input.destroy();
    this.handlers.onClose();
  }
}
