// The editor's token colours, drawn from the page's own colour variables
// (the same the conversation's code blocks use), so that they follow the
// theme and keep the contrast the theme test checks in both. CodeMirror's
// default style is light-only: its keywords read at under 2:1 on the dark
// ground.
import { HighlightStyle } from "@codemirror/language";
import { tags as t, type Tag } from "@lezer/highlight";

export interface TokenColour {
  tags: Tag[];
  // The theme's variable, without its "--".
  colour: string;
  fontStyle?: "italic";
  fontWeight?: "bold";
  textDecoration?: "underline" | "line-through";
}

export const TOKEN_COLOURS: TokenColour[] = [
  { tags: [t.keyword, t.operatorKeyword, t.controlKeyword, t.definitionKeyword, t.moduleKeyword, t.modifier, t.self], colour: "hl-keyword" },
  { tags: [t.string, t.special(t.string), t.regexp, t.escape, t.character, t.inserted, t.attributeValue], colour: "hl-string" },
  { tags: [t.number, t.bool, t.null, t.atom, t.literal, t.unit, t.color, t.attributeName], colour: "hl-number" },
  { tags: [t.comment, t.lineComment, t.blockComment, t.docComment, t.meta, t.processingInstruction], colour: "hl-comment", fontStyle: "italic" },
  {
    tags: [t.definition(t.variableName), t.function(t.variableName), t.definition(t.propertyName), t.function(t.propertyName), t.typeName, t.className, t.namespace, t.tagName, t.macroName, t.labelName],
    colour: "hl-title",
  },
  { tags: [t.heading], colour: "hl-title", fontWeight: "bold" },
  { tags: [t.link, t.url], colour: "accent", textDecoration: "underline" },
  { tags: [t.invalid, t.deleted], colour: "danger" },
  { tags: [t.strikethrough], colour: "muted", textDecoration: "line-through" },
  { tags: [t.emphasis], colour: "ink", fontStyle: "italic" },
  { tags: [t.strong], colour: "ink", fontWeight: "bold" },
];

export const themeHighlight = HighlightStyle.define(TOKEN_COLOURS.map(({ tags, colour, ...style }) => ({ tag: tags, color: `var(--${colour})`, ...style })));
