// Assistant text as HTML: Markdown (markdown-it, no raw HTML), code
// highlighted by highlight.js, and the result sanitised by DOMPurify before
// it reaches the DOM. Links open outside the window (the bridge hands
// target="_blank" clicks to the desktop).
import DOMPurify from "dompurify";
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import cpp from "highlight.js/lib/languages/cpp";
import css from "highlight.js/lib/languages/css";
import diff from "highlight.js/lib/languages/diff";
import go from "highlight.js/lib/languages/go";
import java from "highlight.js/lib/languages/java";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import markdown from "highlight.js/lib/languages/markdown";
import python from "highlight.js/lib/languages/python";
import rust from "highlight.js/lib/languages/rust";
import sql from "highlight.js/lib/languages/sql";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import yaml from "highlight.js/lib/languages/yaml";
import MarkdownIt from "markdown-it";

const languages = { bash, cpp, css, diff, go, java, javascript, json, markdown, python, rust, sql, typescript, xml, yaml };
for (const [name, language] of Object.entries(languages)) hljs.registerLanguage(name, language);
hljs.registerAliases(["sh", "shell", "zsh"], { languageName: "bash" });
hljs.registerAliases(["js", "mjs", "jsx"], { languageName: "javascript" });
hljs.registerAliases(["ts", "tsx"], { languageName: "typescript" });
hljs.registerAliases(["html", "svg"], { languageName: "xml" });
hljs.registerAliases(["c", "h", "hpp", "cc"], { languageName: "cpp" });
hljs.registerAliases(["py"], { languageName: "python" });
hljs.registerAliases(["rs"], { languageName: "rust" });
hljs.registerAliases(["yml"], { languageName: "yaml" });
hljs.registerAliases(["md"], { languageName: "markdown" });

const escape = (text: string) => text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]!);

const md = new MarkdownIt({
  html: false,
  linkify: true,
  breaks: false,
  highlight(code, lang) {
    const language = lang && hljs.getLanguage(lang) ? lang : null;
    // Very long blocks are shown plain: highlighting them would hold the page.
    const body = language && code.length < 60_000 ? hljs.highlight(code, { language, ignoreIllegals: true }).value : escape(code);
    return `<pre class="code"><code class="hljs">${body}</code></pre>`;
  },
});

type RenderRule = NonNullable<typeof md.renderer.rules.link_open>;
const defaultLinkOpen: RenderRule =
  md.renderer.rules.link_open ?? ((tokens, idx, options, _env, self) => self.renderToken(tokens, idx, options));
md.renderer.rules.link_open = (tokens, idx, options, env, self) => {
  tokens[idx].attrSet("target", "_blank");
  tokens[idx].attrSet("rel", "noreferrer");
  return defaultLinkOpen(tokens, idx, options, env, self);
};

// Every fenced block is headed by its language and a copy button (the
// button's click is handled by copyFromCodeBlock on the container).
const defaultFence: RenderRule = md.renderer.rules.fence ?? ((tokens, idx, options, _env, self) => self.renderToken(tokens, idx, options));
md.renderer.rules.fence = (tokens, idx, options, env, self) => {
  const language = tokens[idx].info.trim().split(/\s+/)[0] ?? "";
  const head = `<div class="code-head"><span class="code-lang">${escape(language || "texto")}</span><button type="button" class="code-copy">Copiar</button></div>`;
  return `<div class="code-block">${head}${defaultFence(tokens, idx, options, env, self)}</div>`;
};

DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (node.tagName === "A") {
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noreferrer");
  }
});

export function renderMarkdown(text: string): string {
  return DOMPurify.sanitize(md.render(text), { ADD_ATTR: ["target"] });
}

// Many texts at once, each as renderMarkdown would give it: one sanitising
// pass over them all (each pass parses a document of its own, which costs
// more than the Markdown of a short block; a long answer finishes many
// blocks between two paints).
export function renderMarkdownMany(texts: string[]): string[] {
  if (texts.length < 2) return texts.map(renderMarkdown);
  const joined = texts.map((text) => `<div>${md.render(text)}</div>`).join("");
  const body = DOMPurify.sanitize(joined, { ADD_ATTR: ["target"], RETURN_DOM: true });
  const parts = body ? [...body.children] : [];
  // Markdown's output is well formed, so each text keeps its own wrapper;
  // should that ever not hold, each is done alone.
  if (parts.length !== texts.length || parts.some((p) => p.tagName !== "DIV")) return texts.map(renderMarkdown);
  return parts.map((p) => p.innerHTML);
}

// The formatter's first use sets up markdown-it, the sanitiser and each
// highlighted language, which before the page's code is compiled costs
// hundreds of milliseconds: done ahead, one piece per idle moment, so that
// the first answers shown (a long conversation opened) do not pay for it.
export function warmUp(): void {
  const steps: (() => unknown)[] = [
    () => renderMarkdownMany(["**a** [b](https://c.d)\n\n- e\n", "`f`\n"]),
    ...Object.keys(languages).map((language) => () => hljs.highlight("x = 1", { language, ignoreIllegals: true })),
  ];
  const next = () => {
    const step = steps.shift();
    if (!step) return;
    step();
    later(next);
  };
  later(next);
}

function later(run: () => void): void {
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(run, { timeout: 2000 });
  else setTimeout(run, 50);
}
