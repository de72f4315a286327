import { useQuery } from "@tanstack/react-query";
import { invokeCommand, isDesktopApp } from "../app/bridge";
import { queryKeys } from "../app/queryKeys";

export const RUNNING_CLIENTS_POLL_MS = 10_000;

/** The running game clients; any failure counts as "not running" so that nothing is blocked by it. */
export async function listRunningWowClients(): Promise<string[]> {
  if (!isDesktopApp()) return [];
  try {
    const answer = await invokeCommand("list_running_wow_clients", {});
    return Array.isArray(answer)
      ? answer.filter((name): name is string => typeof name === "string")
      : [];
  } catch {
    return [];
  }
}

export function useRunningWowClients(enabled = true) {
  const query = useQuery({
    queryKey: queryKeys.runningWowClients(),
    queryFn: listRunningWowClients,
    staleTime: 0,
    retry: false,
    enabled,
    refetchInterval: enabled ? RUNNING_CLIENTS_POLL_MS : false,
  });
  const clients = query.data ?? [];
  return {
    clients,
    isRunning: clients.length > 0,
    checked: query.data !== undefined,
    recheck: () => query.refetch(),
  };
}
