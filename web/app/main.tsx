import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter";
import "./theme.css";
import "../pages/workspace.css";
import { App } from "./App";
import { installContextMenuGuard } from "./guard";
import { createQueryClient } from "./queryClient";

installContextMenuGuard();

const root = document.getElementById("root");
if (!root) throw new Error("Root element was not found.");

createRoot(root).render(
  <StrictMode>
    <App client={createQueryClient()} />
  </StrictMode>,
);
