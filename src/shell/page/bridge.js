// The bridge's page script: injected by the window (bridge.cpp) into the top
// frame of our own pages at document start, with the one token placeholder
// below replaced by the window's bridge token as a JSON string. It defines window.__TARVO__
// (invoke, listen) and window.__TARVO_IPC__ (the event dispatcher that the
// window calls), keeps the token in this closure, hands link clicks meant
// for a new window to the desktop's URL opener, and keeps a drop from
// replacing the page.
(function () {
  "use strict";
  if (location.protocol !== "tarvo:" || window.__TARVO__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvo;
  if (!handler) return;
  const token = @TOKEN@;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const reject = Promise.reject.bind(Promise);
  const load = typeof window.fetch === "function" ? window.fetch.bind(window) : null;

  function unwrap(answer) {
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  // A large answer comes as bytes from the app scheme, under a one-time
  // token: far cheaper than one script string of megabytes.
  function fetchReply(replyToken) {
    if (!load) return Promise.reject("A resposta do aplicativo não pôde ser lida.");
    const lost = "A resposta do aplicativo não pôde ser lida.";
    return load("/.reply/" + encodeURIComponent(replyToken)).then(
      function (response) {
        if (!response.ok) throw lost;
        return response.json();
      },
      function () {
        throw lost;
      }).then(unwrap);
  }

  // The message goes as one JSON text: an object is copied field by field
  // on the page's thread, and a conversation's save held the page for 0.1 s
  // that way. The token is put in as text, never handed to a page's hook.
  // Arguments that have no JSON text (a cycle, a BigInt, nesting past the
  // engine's depth) fail the call's promise, as any other failure does.
  function invoke(cmd, args) {
    let message;
    try {
      message = '{"token":' + stringify(token) + ',"cmd":' + stringify(String(cmd)) + ',"args":' + (stringify(args === undefined ? {} : args) || "null") + "}";
    } catch (error) {
      return reject(String(error));
    }
    return post(message).then(function (text) {
      const answer = parse(text);
      if (typeof answer.reply === "string") return fetchReply(answer.reply);
      return unwrap(answer);
    });
  }

  const callbacks = new Map();
  let nextHandler = 1;

  function listen(event, callback) {
    const handlerId = nextHandler++;
    callbacks.set(handlerId, callback);
    return invoke("plugin:event|listen", { event: event, target: { kind: "Any" }, handler: handlerId }).then(
      function (eventId) {
        return function unlisten() {
          callbacks.delete(handlerId);
          return invoke("plugin:event|unlisten", { event: event, eventId: eventId }).catch(function () {});
        };
      },
      function (error) {
        callbacks.delete(handlerId);
        throw error;
      });
  }

  function dispatch(event, payload, listeners) {
    for (const pair of listeners) {
      const callback = callbacks.get(pair[1]);
      if (!callback) continue;
      try {
        callback({ event: event, id: pair[0], payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  // The window's queued events, in order, as one JSON text of
  // [event, payload, listeners] entries.
  function dispatchAll(text) {
    for (const entry of parse(text)) dispatch(entry[0], entry[1], entry[2]);
  }

  Object.defineProperty(window, "__TARVO_IPC__", { value: Object.freeze({ dispatchAll: dispatchAll }) });
  Object.defineProperty(window, "__TARVO__", { value: Object.freeze({ invoke: invoke, listen: listen }) });

  // Links that ask for a new window (target "_blank", or Ctrl/Shift held)
  // open in the desktop's default handler.
  const handedOver = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target && event.target.closest ? event.target.closest("a") : null;
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (error) {
      return;
    }
    if (handedOver.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(function (error) {
      console.error(error);
    });
  });

  // A link or file dragged in from another application and dropped where
  // the page takes no drop would be loaded in the page's place, with all
  // that it holds (a link, even the remote page itself). Fields still take
  // what is dropped on them, and the window hears of dropped files by
  // itself (its drop hook), whatever the page does with the drop.
  function takesDrops(target) {
    return !!(target && target.closest && target.closest("input, textarea, [contenteditable]"));
  }
  for (const type of ["dragover", "drop"]) {
    window.addEventListener(type, function (event) {
      if (event.defaultPrevented || takesDrops(event.target)) return;
      event.preventDefault();
    });
  }
})();
