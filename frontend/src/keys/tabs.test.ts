import { expect, it } from "vitest";
import { tabKeyTarget } from "./tabs";

it.each([
  ["ArrowRight", 0, 3, 1],
  ["ArrowRight", 2, 3, 0],
  ["ArrowLeft", 0, 3, 2],
  ["ArrowLeft", 2, 3, 1],
  ["Home", 2, 3, 0],
  ["End", 0, 3, 2],
  ["ArrowDown", 0, 3, null],
  ["Tab", 0, 3, null],
  ["a", 0, 3, null],
  ["ArrowRight", 0, 0, null],
  ["ArrowRight", 0, 1, 0],
])("%s from tab %i of %i goes to %s", (key, index, count, target) => expect(tabKeyTarget(key, index, count)).toBe(target));
