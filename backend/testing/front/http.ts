/**
 * Serves a web-standard handler (Request to Response) on a loopback port of
 * Node's http or https server, streaming bodies both ways so that large
 * uploads and downloads never sit in memory whole.
 */
import { createServer as createHttp, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { createServer as createHttps } from "node:https";
import { Readable } from "node:stream";
import type { AddressInfo } from "node:net";

export type WebHandler = (request: Request) => Promise<Response>;

// As the hosted service's gateway: what the caller sent of the addresses it
// reports is not trusted (Cloudflare's own header is dropped), and the
// address the request came from is added last to `x-forwarded-for`.
function toRequest(req: IncomingMessage, origin: string): Request {
  const headers = new Headers();
  for (const [name, value] of Object.entries(req.headers)) {
    if (value === undefined || name === "cf-connecting-ip") continue;
    for (const v of Array.isArray(value) ? value : [value]) headers.append(name, v);
  }
  const peer = req.socket.remoteAddress;
  if (peer) {
    const chain = headers.get("x-forwarded-for");
    headers.set("x-forwarded-for", chain ? `${chain}, ${peer}` : peer);
  }
  const hasBody = req.method !== "GET" && req.method !== "HEAD";
  return new Request(new URL(req.url ?? "/", origin), {
    method: req.method,
    headers,
    ...(hasBody ? { body: Readable.toWeb(req) as ReadableStream<Uint8Array>, duplex: "half" } : {}),
  } as RequestInit);
}

async function send(response: Response, res: ServerResponse): Promise<void> {
  const headers: Record<string, string | string[]> = {};
  response.headers.forEach((value, name) => {
    headers[name] = name in headers ? [...([] as string[]).concat(headers[name]!), value] : value;
  });
  res.writeHead(response.status, headers);
  if (!response.body) {
    res.end();
    return;
  }
  await new Promise<void>((done, fail) => {
    const body = Readable.fromWeb(response.body as import("node:stream/web").ReadableStream);
    body.on("error", fail);
    res.on("close", () => {
      body.destroy();
      done();
    });
    body.pipe(res);
  });
}

export type Listening = { server: Server; port: number; close(): Promise<void> };

/** Listens on 127.0.0.1 at a free port; `tls` makes it https. */
export async function listen(handler: WebHandler, tls?: { key: string; cert: string }): Promise<Listening> {
  const scheme = tls ? "https" : "http";
  const listener = (req: IncomingMessage, res: ServerResponse) => {
    const origin = `${scheme}://${req.headers.host ?? "127.0.0.1"}`;
    void (async () => {
      try {
        await send(await handler(toRequest(req, origin)), res);
      } catch (error) {
        if (!res.headersSent) {
          res.writeHead(500, { "Content-Type": "application/json" });
          res.end(JSON.stringify({ message: error instanceof Error ? error.message : String(error) }));
        } else {
          res.destroy();
        }
      }
    })();
  };
  const server: Server = tls ? createHttps({ key: tls.key, cert: tls.cert }, listener) : createHttp(listener);
  await new Promise<void>((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => done());
  });
  const port = (server.address() as AddressInfo).port;
  return {
    server,
    port,
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections?.();
        server.close(() => done());
      }),
  };
}
