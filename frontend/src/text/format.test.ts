import { describe, expect, it } from "vitest";
import { ageText, countText, englishAgeText, englishFigureText, numberText } from "./format";

describe("numbers and counts", () => {
  it.each([
    [95000, "95.000"],
    [100000, "100.000"],
    [0.5, "0,5"],
    [1234.567, "1.234,57"],
    [-3, "-3"],
  ])("%s reads %s", (n, text) => expect(numberText(n)).toBe(text));

  it.each([
    [0, "0 relações"],
    [1, "1 relação"],
    [2, "2 relações"],
    [12000, "12.000 relações"],
  ])("%s takes its noun in the right number", (n, text) => expect(countText(n, "relação", "relações")).toBe(text));
});

it.each([
  ["5.2 GB", "5,2 GB"],
  ["1,024 MB", "1.024 MB"],
  ["815 MB", "815 MB"],
  ["42", "42"],
  ["about 5 GB", "about 5 GB"],
])("a tool's figure %j reads %j", (text, shown) => expect(englishFigureText(text)).toBe(shown));

describe("ages", () => {
  const now = Date.UTC(2024, 5, 1, 12);
  it.each([
    [now - 400, "agora"],
    [now - 5_000, "há 5 segundos"],
    [now - 60_000, "há 1 minuto"],
    [now - 3 * 3_600_000, "há 3 horas"],
    [now - 2 * 86_400_000, "há 2 dias"],
    [now - 15 * 86_400_000, "há 2 semanas"],
    [now - 400 * 86_400_000, "há 1 ano"],
    [now + 60_000, "agora"],
  ])("%s reads %s", (at, text) => expect(ageText(at, now)).toBe(text));

  it.each([
    ["2 days ago", "há 2 dias"],
    ["About a minute ago", "há 1 minuto"],
    ["About an hour ago", "há 1 hora"],
    ["Less than a second ago", "agora"],
    ["3 weeks ago", "há 3 semanas"],
    ["1 month ago", "há 1 mês"],
    ["5 years ago", "há 5 anos"],
    ["2024-05-01", "2024-05-01"],
    ["há 2 dias", "há 2 dias"],
    ["", ""],
  ])("the tool's %j reads %j", (text, shown) => expect(englishAgeText(text)).toBe(shown));
});
