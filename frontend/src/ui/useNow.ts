// The time, re-rendering every second while `live` (a goal's active time, a
// validation's or a worker's run time).
import { useEffect, useState } from "preact/hooks";

export function useNow(live: boolean): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!live) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [live]);
  return live ? now : Date.now();
}
