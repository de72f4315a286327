import { act, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, reject } from "../../app/testing/fakeShell";
import { useCloseWowGate } from "../../hooks/useCloseWowGate";
import { CloseWowGate, RunningGameNotice } from "./RunningGame";

let shell: ReturnType<typeof installFakeShell> | null = null;
afterEach(() => {
  shell?.remove();
  vi.useRealTimers();
});

function withCache(children: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

function ImportGate({ onBlocked }: { onBlocked?: (blocked: boolean) => void }) {
  const gate = useCloseWowGate();
  onBlocked?.(gate.blocked);
  return (
    <>
      <CloseWowGate gate={gate} mode="write" passLabel="Import anyway" />
      <button type="button" disabled={gate.blocked}>
        Import
      </button>
    </>
  );
}

const flush = () =>
  act(async () => {
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

describe("running-game gate", () => {
  it("a failing running-clients command shows no notice and blocks nothing", async () => {
    shell = installFakeShell({
      list_running_wow_clients: () => reject("Command list_running_wow_clients not found"),
    });
    render(withCache(<ImportGate />));
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Import" }).disabled).toBe(false);
  });

  it("an answer that is not a list of names counts as not running", async () => {
    shell = installFakeShell({ list_running_wow_clients: () => ({ running: true }) });
    render(withCache(<ImportGate />));
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("blocks while the game runs; the recheck spins at least 450 ms; insisting unblocks but the notice stays", async () => {
    shell = installFakeShell({ list_running_wow_clients: () => ["Wow.exe", 7, "WowClassic.exe"] });
    render(withCache(<ImportGate />));
    await screen.findByText("World of Warcraft is running right now (Wow.exe, WowClassic.exe).");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Import" }).disabled).toBe(true);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const recheck = screen.getByRole<HTMLButtonElement>("button", {
      name: "I closed it — check again",
    });
    fireEvent.click(recheck);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(recheck.getAttribute("aria-busy")).toBe("true");
    expect(screen.queryByText("Checked just now — still open.")).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(350);
    });
    expect(recheck.getAttribute("aria-busy")).toBe("true");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(recheck.getAttribute("aria-busy")).toBeNull();
    expect(screen.getByText("Checked just now — still open.")).toBeTruthy();
    vi.useRealTimers();

    fireEvent.click(screen.getByRole("button", { name: "Import anyway" }));
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Import" }).disabled).toBe(false);
    expect(screen.getByRole("alert").textContent).toContain(
      "Close it before importing, or this import disappears without a trace.",
    );
    expect(screen.queryByRole("button", { name: "Import anyway" })).toBeNull();
  });

  it("outside the desktop application the build notice only asks to log out", async () => {
    render(withCache(<RunningGameNotice mode="build" />));
    await flush();
    expect(screen.getByText("Log out of WoW first.")).toBeTruthy();
  });
});
