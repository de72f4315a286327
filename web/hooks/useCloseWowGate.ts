import { useCallback, useEffect, useRef, useState } from "react";
import { useRunningWowClients } from "./useRunningWowClients";

/** A recheck keeps its spinner this long, so the answer reads as a fresh look and not a flicker. */
export const RECHECK_MIN_MS = 450;

export type CloseWowGateState = {
  blocked: boolean;
  isRunning: boolean;
  clients: string[];
  rechecking: boolean;
  answered: boolean;
  recheck: () => void;
  insist: () => void;
};

export function useCloseWowGate(): CloseWowGateState {
  const running = useRunningWowClients();
  const [insisted, setInsisted] = useState(false);
  const [rechecking, setRechecking] = useState(false);
  const [answeredAt, setAnsweredAt] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);

  const { recheck: refetch } = running;
  const recheck = useCallback(() => {
    const started = Date.now();
    setAnsweredAt(null);
    setRechecking(true);
    void Promise.resolve(refetch()).finally(() => {
      if (!mounted.current) return;
      const wait = Math.max(0, RECHECK_MIN_MS - (Date.now() - started));
      timer.current = setTimeout(() => {
        timer.current = null;
        setRechecking(false);
        setAnsweredAt(Date.now());
      }, wait);
    });
  }, [refetch]);

  const insist = useCallback(() => setInsisted(true), []);

  return {
    blocked: running.isRunning && !insisted,
    isRunning: running.isRunning,
    clients: running.clients,
    rechecking,
    answered: answeredAt !== null && !rechecking,
    recheck,
    insist,
  };
}
