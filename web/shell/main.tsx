import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter";
import "../app/theme.css";
import "../pages/workspace.css";
import { App } from "./App";
import { installContextMenuGuard } from "./guard";
import { installAddonIdentifier } from "../hooks/useAddonCatalog";
import { createQueryClient } from "../app/queryClient";

installContextMenuGuard();
installAddonIdentifier();

const root = document.getElementById("root");
if (!root) throw new Error("Root element was not found.");

function render() {
  createRoot(root!).render(
    <StrictMode>
      <App client={createQueryClient()} />
    </StrictMode>,
  );
}

// The in-memory backend stands in for the hosted one only when asked for; it is its own chunk.
const demo =
  window.__ONDRI_MEMORY_BACKEND__ ??
  (import.meta.env.VITE_ONDRI_BACKEND === "memory" ? {} : undefined);
if (demo) {
  void import("../app/backend/memory/demo").then(({ installDemoBackend }) => {
    installDemoBackend(demo);
    render();
  }, render);
} else {
  render();
}
