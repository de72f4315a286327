/**
 * The front's own protocols where the contract cases do not reach them: the
 * storage requests a page sends with files (forms, signed uploads, copies)
 * and the native core sends (a raw body with x-upsert), the https listener
 * with its throwaway CA, and the sign-in service's token refresh, recovery
 * code, reauthentication code and sign-out.
 */
import { request as httpsRequest } from "node:https";
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { HOST_NAME, startBackend, type Account, type BackendStandIn } from ".";

const server = inject("postgres");
let front: BackendStandIn;
let alice: Account;

beforeAll(async () => {
  front = await startBackend({ cluster: server });
  alice = await front.createAccount({ email: "alice@example.com", password: "Alice-pass1" });
});
afterAll(async () => {
  await front?.stop();
});

const bytes = (n: number, fill = 7) => new Uint8Array(n).fill(fill);

describe("storage", () => {
  it("takes a page's file as a form, and serves it at its public address with its type", async () => {
    const client = await front.client(alice);
    const path = `${alice.id}/avatar-1.png`;
    const file = new Blob([bytes(300)], { type: "image/png" });
    expect((await client.storage.from("ondri-avatars").upload(path, file, { contentType: "image/png", cacheControl: "3600" })).error).toBeNull();
    const served = await fetch(`${front.httpUrl}/storage/v1/object/public/ondri-avatars/${path}`);
    expect([served.status, served.headers.get("content-type"), served.headers.get("cache-control")]).toEqual([200, "image/png", "max-age=3600"]);
    expect(new Uint8Array(await served.arrayBuffer())).toEqual(bytes(300));
    expect((await fetch(`${front.httpUrl}/storage/v1/object/public/ondri-backups/${alice.id}/x.zip`)).status).toBe(400);
  });

  it("uploads through a signed upload address, copies within a bucket, and signs a download address", async () => {
    const client = await front.client(alice);
    const pictures = client.storage.from("ondri-profile-screenshots");
    const path = `${alice.id}/lib/library/1-1.jpg`;
    const signed = await pictures.createSignedUploadUrl(path);
    expect(signed.error).toBeNull();
    expect((await pictures.uploadToSignedUrl(path, signed.data!.token, new Blob([bytes(10, 1)], { type: "image/jpeg" }))).error).toBeNull();
    expect((await pictures.copy(path, `${alice.id}/lib/2-1.jpg`)).error).toBeNull();
    const copied = await fetch(`${front.httpUrl}/storage/v1/object/public/ondri-profile-screenshots/${alice.id}/lib/2-1.jpg`);
    expect(new Uint8Array(await copied.arrayBuffer())).toEqual(bytes(10, 1));
    const link = await pictures.createSignedUrl(path, 60);
    expect(link.data!.signedUrl.startsWith(`${front.httpUrl}/storage/v1/object/sign/`)).toBe(true);
    expect((await fetch(link.data!.signedUrl)).status).toBe(200);
    expect((await fetch(link.data!.signedUrl.replace("1-1.jpg", "2-1.jpg"))).status).toBe(400);
    // Another account's signed upload address is not made for alice's folder.
    const bob = await front.client(await front.createAccount({ email: "bob@example.com", password: "Bob-pass1" }));
    const foreign = await bob.storage.from("ondri-profile-screenshots").createSignedUploadUrl(`${alice.id}/lib/3-1.jpg`);
    expect(foreign.error?.statusCode).toBe("403");
  });

  it("takes the native core's raw upload with x-upsert, and refuses types and sizes the bucket does not allow before reading the body", async () => {
    const { access_token: token } = await front.signIn(alice.email, alice.password);
    const send = (path: string, body: Uint8Array<ArrayBuffer>, type: string, length = body.length) =>
      fetch(`${front.httpUrl}/storage/v1/object/${path}`, {
        method: "POST",
        headers: { apikey: front.anonKey, Authorization: `Bearer ${token}`, "x-upsert": "true", "Content-Type": type, "Content-Length": String(length) },
        body: new Blob([body]),
      });
    const path = `ondri-backups/${alice.id}/1700000000000-ondri-backup.zip`;
    expect((await send(path, bytes(1000), "application/zip")).status).toBe(200);
    expect((await send(path, bytes(500), "application/zip")).status).toBe(200);
    expect(front.storage.hasFile("ondri-backups", path.slice("ondri-backups/".length))).toBe(true);
    const wrongType = await send(`ondri-avatars/${alice.id}/avatar-2.gif`, bytes(10), "image/gif");
    expect([wrongType.status, ((await wrongType.json()) as { statusCode: string }).statusCode]).toEqual([415, "415"]);
    const tooLarge = await send(`ondri-avatars/${alice.id}/banner-2.png`, bytes(6 * 1024 * 1024 + 1), "image/png");
    expect([tooLarge.status, ((await tooLarge.json()) as { error: string }).error]).toEqual([413, "Payload too large"]);
    const [row] = await front.sql<{ size: number; mimetype: string }>(
      "select (metadata ->> 'size')::int as size, metadata ->> 'mimetype' as mimetype from storage.objects where name = $1",
      [`${alice.id}/1700000000000-ondri-backup.zip`],
    );
    expect(row).toEqual({ size: 500, mimetype: "application/zip" });
  });

  it("answers over https under its host name with a certificate of its throwaway CA", async () => {
    const { port } = new URL(front.url);
    const answer = await new Promise<number>((done, fail) => {
      const request = httpsRequest(
        { host: "127.0.0.1", port, servername: HOST_NAME, path: "/auth/v1/health", headers: { apikey: front.anonKey, host: `${HOST_NAME}:${port}` }, ca: readFileSync(front.caFile) },
        (response) => {
          response.resume();
          done(response.statusCode ?? 0);
        },
      );
      request.on("error", fail);
      request.end();
    });
    expect(answer).toBe(200);
  });
});

describe("sign-in", () => {
  it("refreshes a session, and a sign-out everywhere ends the account's sessions", async () => {
    const session = await front.signIn(alice.email, alice.password);
    const refresh = (token: string) =>
      fetch(`${front.httpUrl}/auth/v1/token?grant_type=refresh_token`, {
        method: "POST",
        headers: { apikey: front.anonKey, "Content-Type": "application/json" },
        body: JSON.stringify({ refresh_token: token }),
      });
    const renewed = await refresh(session.refresh_token);
    expect(renewed.status).toBe(200);
    expect((await refresh(session.refresh_token)).status).toBe(400);
    const client = await front.client(alice);
    expect((await client.auth.signOut()).error).toBeNull();
    const { refresh_token } = (await renewed.json()) as { refresh_token: string };
    expect((await refresh(refresh_token)).status).toBe(400);
  });

  it("resets a password with the mailed code, and asks an old session for a reauthentication code", async () => {
    const carol = await front.createAccount({ email: "carol@example.com", password: "Carol-pass1" });
    const client = await front.client();
    expect((await client.auth.resetPasswordForEmail(carol.email)).error).toBeNull();
    const code = front.mail(carol.email).find((m) => m.kind === "recovery")!.code;
    expect(code).toMatch(/^\d{8}$/);
    expect((await client.auth.verifyOtp({ email: carol.email, token: "00000000", type: "recovery" })).error?.code).toBe("otp_expired");
    const verified = await client.auth.verifyOtp({ email: carol.email, token: code, type: "recovery" });
    expect(verified.data.session?.user.email).toBe(carol.email);

    front.auth.ageSessions(carol.id);
    const change = await client.auth.updateUser({ password: "Carol-pass2", current_password: "Carol-pass1" });
    expect(change.error?.code).toBe("reauthentication_needed");
    expect((await client.auth.reauthenticate()).error).toBeNull();
    const nonce = front.mail(carol.email).find((m) => m.kind === "reauthentication")!.code;
    expect((await client.auth.updateUser({ password: "Carol-pass2", current_password: "Carol-pass1", nonce })).error).toBeNull();
    await expect(front.signIn(carol.email, "Carol-pass2")).resolves.toMatchObject({ token_type: "bearer" });
  });
});
