// What the entries (index.ts) use of the hosted service's Deno, for the type
// check under Node only: the handlers themselves use web-standard APIs alone.
declare const Deno: {
  serve(handler: (request: Request) => Response | Promise<Response>): unknown;
  env: { toObject(): Record<string, string> };
};
