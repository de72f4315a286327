import { useQuery } from "@tanstack/react-query";
import { listRunningWowClients } from "../app/commands";
import { queryKeys } from "../app/queryKeys";

export const RUNNING_CLIENTS_POLL_MS = 10_000;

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
