// Numbers, counts and ages as the page writes them: Brazilian Portuguese
// through Intl, so that a figure reads "95.000" and an outside tool's
// "2 days ago" reaches the page as "há 2 dias".
//
//   numberText(95000)                       // "95.000"
//   countText(1, "relação", "relações")     // "1 relação"
//   ageText(Date.now() - 3 * 3600_000)      // "há 3 horas"
//   englishAgeText("About an hour ago")     // "há 1 hora"

const numbers = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 2 });
const ages = new Intl.RelativeTimeFormat("pt-BR", { numeric: "always" });

export function numberText(n: number): string {
  return numbers.format(n);
}

// A count with its noun in the number it takes: one for exactly 1.
export function countText(n: number, one: string, many: string): string {
  return `${numberText(n)} ${n === 1 ? one : many}`;
}

// A figure a tool printed in English with its unit ("5.2 GB", "1,024 MB"),
// written the Portuguese way; any other text as it came.
export function englishFigureText(text: string): string {
  const found = /^\s*(\d{1,3}(?:,\d{3})+|\d+)(\.\d+)?(\s*[A-Za-z%]*)\s*$/.exec(text);
  if (!found) return text;
  return numberText(Number(found[1].replaceAll(",", "") + (found[2] ?? ""))) + found[3];
}

type Unit = "second" | "minute" | "hour" | "day" | "week" | "month" | "year";

const SPANS: [Unit, number][] = [
  ["year", 365 * 86_400_000],
  ["month", 30 * 86_400_000],
  ["week", 7 * 86_400_000],
  ["day", 86_400_000],
  ["hour", 3_600_000],
  ["minute", 60_000],
  ["second", 1000],
];

// How long ago `at` was (both in Unix milliseconds), in the largest whole
// unit: "há 2 dias", "há 1 minuto"; "agora" under a second.
export function ageText(at: number, now: number = Date.now()): string {
  const age = Math.max(0, now - at);
  for (const [unit, span] of SPANS) {
    if (age >= span) return ages.format(-Math.floor(age / span), unit);
  }
  return "agora";
}

const ENGLISH_AGE = /^\s*(?:about\s+|almost\s+)?(an?|\d+)\s+(second|minute|hour|day|week|month|year)s?\s+ago\s*$/i;

// An age as command-line tools print it in English ("2 days ago", "About a
// minute ago", "Less than a second ago") in Portuguese; any other text as
// it came.
export function englishAgeText(text: string): string {
  if (/^\s*less than a second ago\s*$/i.test(text)) return "agora";
  const found = ENGLISH_AGE.exec(text);
  if (!found) return text;
  const n = /^an?$/i.test(found[1]) ? 1 : Number(found[1]);
  return ages.format(-n, found[2].toLowerCase() as Unit);
}
