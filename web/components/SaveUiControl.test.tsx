import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackendClient } from "../app/backend";
import type { MemoryBackend } from "../app/backend/memory";
import { notificationStore } from "../app/notifications";
import { quietClient, signOutBackend, signedInBackend, withSession } from "../app/testing/backups";
import { SaveUiControl } from "./SaveUiControl";

beforeEach(() => notificationStore.setState({ notifications: [] }));
afterEach(() => signOutBackend());

async function listing(backend: MemoryBackend): Promise<string> {
  const author = backend.addAccount({ email: "bob@example.com", password: "Secret123" });
  const { data, error } = await backend
    .serviceClient()
    .from("published_profiles")
    .insert({
      user_id: author,
      slug: "clean-frames",
      name: "Clean Frames",
      game_version: "_retail_",
      visibility: "public",
    })
    .select("id");
  if (error) throw new Error(error.message);
  return (data as { id: string }[])[0]!.id;
}

async function open(variant?: "split" | "menu") {
  const { backend, userId } = signedInBackend();
  const id = await listing(backend);
  const view = render(<SaveUiControl profileId={id} variant={variant} />, {
    wrapper: withSession(quietClient()),
  });
  return { backend, userId, id, view };
}

const saves = (backend: MemoryBackend, userId: string) =>
  backend.db.rows("saved_profiles").filter((r) => r.user_id === userId).length;

describe("saving a UI and putting it in lists", () => {
  it("shows nothing when nobody is signed in, or without a listing", () => {
    installBackendClient(null);
    const { container } = render(<SaveUiControl profileId="x" />, {
      wrapper: withSession(quietClient()),
    });
    expect(container.innerHTML).toBe("");
  });

  it("saves and unsaves with the bookmark", async () => {
    const { backend, userId } = await open();
    fireEvent.click(await screen.findByRole("button", { name: "Save this UI" }));
    const saved = await screen.findByRole("button", { name: "Remove from your saved UIs" });
    expect(saved.getAttribute("aria-pressed")).toBe("true");
    expect(saves(backend, userId)).toBe(1);
    fireEvent.click(saved);
    await screen.findByRole("button", { name: "Save this UI" });
    expect(saves(backend, userId)).toBe(0);
  });

  it("shows a save made while the saved UIs were first read, whose answer comes in last", async () => {
    const { backend, userId } = signedInBackend();
    const id = await listing(backend);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const reads = () =>
      backend.requests.filter((r) => r.name === "saved_profiles" && r.action === "select").length;
    backend.reply = (r) =>
      r.name === "saved_profiles" && r.action === "select" && reads() === 1
        ? held
        : Promise.resolve();
    render(<SaveUiControl profileId={id} />, { wrapper: withSession(quietClient()) });
    await waitFor(() => expect(reads()).toBe(1));

    fireEvent.click(screen.getByRole("button", { name: "Save this UI" }));
    await waitFor(() => expect(reads()).toBe(2));
    expect(saves(backend, userId)).toBe(1);
    await screen.findByRole("button", { name: "Remove from your saved UIs" });
    // The first answer, read before the save, arrives now and changes nothing.
    release();
    await act(() => held);
    expect(screen.getByRole("button", { name: "Remove from your saved UIs" })).toBeTruthy();
  });

  it("creates a list with the UI in it, which saves the UI, and closes the menu", async () => {
    const { backend, userId, id } = await open();
    fireEvent.click(await screen.findByRole("button", { name: "Put this UI in a list" }));
    screen.getByText("Name a list below and this UI goes in it.");
    const create = screen.getByRole<HTMLButtonElement>("button", { name: "Create and add" });
    expect(create.disabled).toBe(true);
    const name = screen.getByRole("textbox", { name: "New list" });
    fireEvent.change(name, { target: { value: "  Healing  " } });
    fireEvent.keyDown(name, { key: "Enter" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Lists" })).toBeNull());
    expect(backend.db.rows("ui_collections").map((r) => r.name)).toEqual(["Healing"]);
    expect(backend.db.rows("ui_collection_items").map((r) => r.profile_id)).toEqual([id]);
    expect(saves(backend, userId)).toBe(1);

    // The menu now lists it, ticked; unticking takes the UI out, the save stays.
    fireEvent.click(await screen.findByRole("button", { name: "Remove from your saved UIs" }));
    await screen.findByRole("button", { name: "Save this UI" });
    fireEvent.click(screen.getByRole("button", { name: "Put this UI in a list" }));
    screen.getByText("In these lists");
    const row = await screen.findByRole<HTMLInputElement>("checkbox", { name: "Healing" });
    expect(row.checked).toBe(true);
    fireEvent.click(row);
    await waitFor(() => expect(backend.db.rows("ui_collection_items")).toEqual([]));
    fireEvent.keyDown(row, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Lists" })).toBeNull();
  });

  it("says when a list was made but the UI did not go in", async () => {
    const { backend } = await open("menu");
    backend.fail((r) => r.name === "ui_collection_items", { code: "42501", message: "Not yours." });
    fireEvent.click(await screen.findByRole("button", { name: "Lists and saving" }));
    fireEvent.change(screen.getByRole("textbox", { name: "New list" }), {
      target: { value: "Alts" },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Create and add" }));
    });
    await waitFor(() =>
      expect(
        notificationStore.getState().notifications.map((n) => [n.title, n.description]),
      ).toEqual([["The list was made, but the UI did not go in", "Not yours."]]),
    );
    screen.getByRole("dialog", { name: "Lists" });
  });
});
