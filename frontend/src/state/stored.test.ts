// @vitest-environment jsdom
import { describeReaders, number, startWith } from "./stored.test_support";

describeReaders([
  {
    key: "sidebarWidth",
    read: (raw) => startWith("sidebarWidth", raw, () => import("./layout"), (m) => m.sidebarWidth.value),
    fallback: 300,
    kept: [[number(450), 450], [number(-1), 220], [number(1e9), 600], [number(250.6), 251], ["1e999", 300]],
  },
  {
    key: "panelWidth",
    read: (raw) => startWith("panelWidth", raw, () => import("./layout"), (m) => m.panelWidth.value),
    fallback: 380,
    kept: [[number(500), 500], [number(-1), 260], [number(0), 260], [number(5000), 800]],
  },
  {
    key: "terminalHeight",
    read: (raw) => startWith("terminalHeight", raw, () => import("./workspace"), (m) => m.terminalHeight.value),
    fallback: 280,
    // No taller than the splitter drags it: all but 200 pixels of the window.
    kept: [[number(400), 400], [number(-30), 120], [number(1e9), window.innerHeight - 200]],
  },
  {
    key: "agentBinary",
    read: (raw) => startWith("agentBinary", raw, () => import("./layout"), (m) => m.agentBinary.value),
    fallback: "",
    kept: [['"/opt/vund"', "/opt/vund"], ['"abc"', "abc"], ['""', ""], ["5", ""], ['["/opt/vund"]', ""]],
  },
  {
    key: "memoryChoiceMade",
    read: (raw) => startWith("memoryChoiceMade", raw, () => import("./layout"), (m) => m.memoryChoiceMade.value),
    fallback: false,
    kept: [["true", true], ["false", false], ['"false"', false], ["1", false]],
  },
  {
    key: "model",
    read: (raw) => startWith("model", raw, () => import("./layout"), (m) => m.chosenModel.value),
    fallback: null,
    kept: [
      ['{"provider":"p","id":"m"}', { provider: "p", id: "m" }],
      ['{"provider":"p","id":"m","old":true}', { provider: "p", id: "m" }],
      ['{"provider":1,"id":"m"}', null],
      ['{"provider":"p"}', null],
      ['"p/m"', null],
      ['[{"provider":"p","id":"m"}]', null],
    ],
  },
  {
    key: "theme",
    read: (raw) => startWith("theme", raw, () => import("./theme"), (m) => m.themeChoice.value),
    fallback: "system",
    kept: [['"dark"', "dark"], ['"light"', "light"], ['"blue"', "system"], ["2", "system"]],
  },
]);
