import type { TestProject } from "vitest/node";
import { startServer } from "./postgres-server";

export default async function setup(project: TestProject) {
  const { info, stop } = await startServer();
  project.provide("postgres", info);
  return stop;
}

declare module "vitest" {
  export interface ProvidedContext {
    postgres: import("./postgres-server").ServerInfo;
  }
}
