import { expect, it } from "vitest";
import { themeAttribute } from "./theme";

it.each([
  ["system", null, null],
  ["system", "light", null],
  ["system", "dark", "dark"],
  ["light", "dark", "light"],
  ["light", null, "light"],
  ["dark", "light", "dark"],
  ["dark", null, "dark"],
] as const)("the choice %s over a desktop that is %s draws %s", (choice, desktop, drawn) => expect(themeAttribute(choice, desktop)).toBe(drawn));
