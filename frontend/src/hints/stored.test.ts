// @vitest-environment jsdom
import { describeReaders, startWith } from "../state/stored.test_support";

describeReaders([
  {
    key: "firstScreenDismissed",
    read: (raw) => startWith("firstScreenDismissed", raw, () => import("./store"), (m) => m.firstScreenDismissed.value),
    fallback: false,
    kept: [["true", true], ['"yes"', false], ["1", false]],
  },
]);
