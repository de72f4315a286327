import { useCallback, useEffect, useState } from "react";
import {
  ACTIVITY_LOG_EVENT,
  ACTIVITY_LOG_KEY,
  clearActivityLog,
  readActivityLog,
  recordActivity,
  type ActivityEntry,
} from "../app/activityLog";

/**
 * The activity log as a page shows it: read on mount, and again whenever this window changes it
 * or another window of the same web view does (a storage event).
 */
export function useActivityLog() {
  const [entries, setEntries] = useState<ActivityEntry[]>(readActivityLog);
  useEffect(() => {
    const reread = () => setEntries(readActivityLog());
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === ACTIVITY_LOG_KEY) reread();
    };
    window.addEventListener(ACTIVITY_LOG_EVENT, reread);
    window.addEventListener("storage", onStorage);
    reread();
    return () => {
      window.removeEventListener(ACTIVITY_LOG_EVENT, reread);
      window.removeEventListener("storage", onStorage);
    };
  }, []);
  const record = useCallback((entry: ActivityEntry) => recordActivity(entry), []);
  const clear = useCallback(() => clearActivityLog(), []);
  return { entries, record, clear };
}
