/**
 * The account flow in the real window against the real backend: the program's own supabase-js
 * client, in the web view, on the loopback front over PostgreSQL with the schema and its row
 * rules (backend/testing/front). A new user signs up, confirms the address, signs in, changes a
 * setting that reaches the account's row, stores a picture through the native core's own upload,
 * and deletes the account: its rows and stored files are gone, another account's stay.
 */
import { afterAll, afterEach, beforeAll, describe, expect, it, type TestContext } from "vitest";
import { join } from "node:path";
import { App, waitFor, type Element } from "./harness";
import { startBackend, type Account, type BackendStandIn } from "../../backend/testing/front";

const EMAIL = "nova@ondri.test";
const PASSWORD = "NovaPass1";
const WEBHOOK = "https://discord.com/api/webhooks/1234567890/abcdefghijklmnopqrstuvwxyz0123456789";
// A PNG of one pixel.
const PIXEL =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

async function press(app: App, target: Element | string): Promise<void> {
  const r = await app.session.rect(target);
  await app.window.click(r.x + r.width / 2, r.y + r.height / 2);
}

async function shootFailure(app: App | undefined, context: TestContext): Promise<void> {
  if (!app || context.task.result?.state !== "fail") return;
  const name = context.task.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60);
  await app.session.screenshot(join(app.folders.artifacts, `failed-${name}.png`)).catch(() => {});
}

describe("the account on the loopback backend", () => {
  let front: BackendStandIn;
  let app: App;
  let other: Account;
  let userId = "";

  beforeAll(async () => {
    front = await startBackend();
    other = await front.createAccount({ email: "other@ondri.test", password: "OtherPass1" });
    app = await App.launch({ name: "account-backend", ...front.windowOptions() });
  });
  afterEach((context) => shootFailure(app, context));
  afterAll(async () => {
    await app?.stop();
    await front?.stop();
  });

  it("signs a new user up, and in once the address is confirmed", async () => {
    const s = app.session;
    await press(app, "button.account-button");
    await s.waitForTitle("Account | Ondri");
    await s.click(await s.findByText("Register", "button"));
    await s.type("input[type=email]", EMAIL);
    await s.type("input[placeholder=Optional]", "Nova");
    await s.type('input[placeholder="At least 8 characters"]', PASSWORD);
    await s.type('input[placeholder="Repeat password"]', PASSWORD);
    await s.click(await s.findByText("Create account", "button"));
    await s.waitForText("Check your email.");
    const [account] = await front.sql<{ id: string; confirmed: boolean; name: string }>(
      "select id, email_confirmed_at is not null as confirmed, raw_user_meta_data ->> 'display_name' as name from auth.users where email = $1",
      [EMAIL],
    );
    expect(account).toMatchObject({ confirmed: false, name: "Nova" });
    userId = account!.id;

    // An unconfirmed address cannot sign in yet; the link in the mail confirms it.
    const [mail] = front.mail(EMAIL);
    expect(mail?.kind).toBe("signup");
    expect((await fetch(front.local(mail!.link!), { redirect: "manual" })).status).toBeLessThan(
      400,
    );

    await s.type('input[placeholder="Your password"]', PASSWORD);
    await press(app, await s.findByText("Sign in", "button"));
    await s.waitForText("Login successful.");
    await s.waitForText("Nova · nova@ondri.test");
    await waitFor(
      "the profile row",
      async () =>
        (
          await front.sql(
            "select 1 from public.user_profiles where user_id = $1 and display_name = 'Nova'",
            [userId],
          )
        ).length === 1,
      30_000,
    );
    await s.screenshots(app.folders.artifacts, "account-signed-in");
  });

  it("saves a setting into the account's row in PostgreSQL, and reads it back after a reload", async () => {
    const s = app.session;
    await s.click(await s.findByText("Settings", "button"));
    await s.waitForTitle("Settings | Ondri");
    await s.click(await s.findByText("Discord", "span"));
    await s.waitFor(".settings-tab-active");
    await s.type('input[placeholder^="https://discord.com"]', WEBHOOK);
    await waitFor(
      "the account's settings row",
      async () =>
        (
          await front.sql<{ url: string }>(
            "select discord_webhook_url as url from public.user_settings where user_id = $1",
            [userId],
          )
        )[0]?.url === WEBHOOK,
      30_000,
    );
    // Another account reads nothing of it through the same rules.
    const others = await front.client(other);
    expect(
      (await others.from("user_settings").select("discord_webhook_url").eq("user_id", userId)).data,
    ).toEqual([]);
    // What the account reads back is the row: change it behind the page and reload.
    await front.sql("update public.user_settings set discord_webhook_url = $2 where user_id = $1", [
      userId,
      `${WEBHOOK}x`,
    ]);
    await s.execute(() => window.localStorage.removeItem("ondri.settings.v1"));
    await app.reload();
    await s.click(await s.findByText("Settings", "button"));
    await s.waitForTitle("Settings | Ondri");
    await s.click(await s.findByText("Discord", "span"));
    await waitFor(
      "the webhook from the account's row",
      async () =>
        (await s.execute<string>(
          () =>
            document.querySelector<HTMLInputElement>('input[placeholder^="https://discord.com"]')
              ?.value ?? "",
        )) === `${WEBHOOK}x`,
      30_000,
    );
  });

  it("stores a picture through the native core's upload to the backend's storage", async () => {
    const session = await app.session.execute<string | null>(() =>
      window.localStorage.getItem("sb-backend-auth-token"),
    );
    const accessToken =
      (JSON.parse(session ?? "{}") as { access_token?: string }).access_token ?? "";
    expect(accessToken).not.toBe("");
    const objectPath = `${userId}/avatar-1700000000000.png`;
    const answer = await app.call(
      "upload_user_avatar",
      JSON.stringify({
        request: {
          supabaseUrl: front.url,
          supabaseAnonKey: front.anonKey,
          accessToken,
          objectPath,
          contentType: "image/png",
          fileBase64: PIXEL,
        },
      }),
    );
    expect(answer).toEqual({
      ok: true,
      value: `${front.url}/storage/v1/object/public/ondri-avatars/${objectPath}`,
    });
    expect(front.storage.hasFile("ondri-avatars", objectPath)).toBe(true);
    // Into another account's folder the same upload is refused.
    const refused = await app.call(
      "upload_user_avatar",
      JSON.stringify({
        request: {
          supabaseUrl: front.url,
          supabaseAnonKey: front.anonKey,
          accessToken,
          objectPath: `${other.id}/avatar-1.png`,
          contentType: "image/png",
          fileBase64: PIXEL,
        },
      }),
    );
    expect(refused).toMatchObject({ ok: false });
  });

  it("deletes the account with its password: every row and stored file of it is gone", async () => {
    const s = app.session;
    const others = await front.client(other);
    await others.storage
      .from("ondri-avatars")
      .upload(`${other.id}/avatar-1.png`, new Uint8Array([137, 80]), { contentType: "image/png" });
    await press(app, "button.account-button");
    // The creator page, titled with the creator's own name.
    await s.waitForText("Account settings");
    await s.click(await s.findByText("Account settings", "button"));
    await s.waitForTitle("Account | Ondri");
    await s.click(await s.findByText("Delete account", "button"));
    await s.waitFor("[role=dialog]");
    await s.type("#delete-password", "NotThePassword1");
    await s.type("#delete-word", "delete");
    await s.click(await s.findByText("Delete my account", "span"));
    await s.waitForText("That password is not right. Nothing was deleted.");
    expect(await front.sql("select 1 from auth.users where id = $1", [userId])).toHaveLength(1);

    await s.clear("#delete-password");
    await s.type("#delete-password", PASSWORD);
    await s.click(await s.findByText("Delete my account", "span"));
    await s.waitForText("Your account and 1 stored file are gone.");
    await s.screenshots(app.folders.artifacts, "account-deleted");

    const left = await front.sql<{ t: string }>(
      `select 'users' as t from auth.users where id = $1
       union all select 'profiles' from public.user_profiles where user_id = $1
       union all select 'settings' from public.user_settings where user_id = $1
       union all select 'objects' from storage.objects where split_part(name, '/', 1) = $1::text`,
      [userId],
    );
    expect(left).toEqual([]);
    expect(front.storage.hasFile("ondri-avatars", `${userId}/avatar-1700000000000.png`)).toBe(
      false,
    );
    expect(
      await front.sql("select 1 from storage.objects where split_part(name, '/', 1) = $1", [
        other.id,
      ]),
    ).toHaveLength(1);
    expect(await front.sql("select 1 from auth.users where id = $1", [other.id])).toHaveLength(1);
  });
});
