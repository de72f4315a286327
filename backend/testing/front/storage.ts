/**
 * The storage service's side of the program's file operations, onto the test
 * PostgreSQL: an object is a row of storage.objects written under the same row
 * rules the service applies (as the caller, first without and then with the
 * file's metadata), and its bytes a file under a folder of the stand-in's own.
 * Buckets' size and type limits are checked before anything is stored, signed
 * addresses are HS256 tokens of the project's secret, and every answer has the
 * service's status and JSON body.
 */
import { createHash, randomUUID } from "node:crypto";
import { createReadStream, createWriteStream, existsSync, mkdirSync, renameSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { pipeline } from "node:stream/promises";
import { Readable, Transform } from "node:stream";
import pg from "pg";
import { asCaller, SERVICE, type Caller } from "./caller";
import { signToken, verifyToken } from "./jwt";

export type StorageFailure = { statusCode: string; error: string; message: string };
export type Answer<T> = { status: number; body: T | StorageFailure };
export type StoredFile = { file: string; size: number; mimetype: string; cacheControl: string; etag: string };
export type Body = Uint8Array | AsyncIterable<Uint8Array>;

type Bucket = { id: string; public: boolean; file_size_limit: string | null; allowed_mime_types: string[] | null };
type ObjectRow = { id: string; bucket_id: string; name: string; metadata: Record<string, unknown> | null };

const fail = (status: number, statusCode: string, error: string, message: string): Answer<never> => ({
  status,
  body: { statusCode, error, message },
});
export const notFound = () => fail(404, "404", "not_found", "Object not found");
const refused = () => fail(403, "403", "Unauthorized", "new row violates row-level security policy");
const duplicate = () => fail(409, "409", "Duplicate", "The resource already exists");
const tooLarge = () => fail(413, "413", "Payload too large", "The object exceeded the maximum allowed size");

export function isFailure(body: unknown): body is StorageFailure {
  return typeof body === "object" && body !== null && "statusCode" in body && "error" in body;
}

function failureOf(error: unknown): Answer<never> {
  const code = error instanceof pg.DatabaseError ? error.code : undefined;
  if (code === "23505") return duplicate();
  if (code === "42501") return refused();
  if (error instanceof TooLarge) return tooLarge();
  return fail(400, "400", "invalid", error instanceof Error ? error.message : String(error));
}

class TooLarge extends Error {}

/** A content type's media type, lower-cased, as the buckets' lists name them. */
function mediaType(contentType: string): string {
  return contentType.split(";")[0]!.trim().toLowerCase();
}

function typeAllowed(allowed: string[] | null, type: string): boolean {
  if (!allowed || allowed.length === 0) return true;
  return allowed.some((a) => a === type || (a.endsWith("/*") && type.startsWith(a.slice(0, -1))));
}

export class StorageService {
  private readonly objects: string;
  private readonly partial: string;

  constructor(
    private readonly pool: pg.Pool,
    root: string,
    private readonly secret: string,
  ) {
    this.objects = join(root, "objects");
    this.partial = join(root, "partial");
    mkdirSync(this.objects, { recursive: true });
    mkdirSync(this.partial, { recursive: true });
  }

  /** Where an object's bytes lie: named by a hash, never by the object's own name. */
  fileOf(bucket: string, name: string): string {
    return join(this.objects, createHash("sha256").update(`${bucket}\0${name}`).digest("hex"));
  }

  private async bucket(id: string): Promise<Bucket | null> {
    const result = await this.pool.query<Bucket>(
      "select id, public, file_size_limit::text, allowed_mime_types from storage.buckets where id = $1",
      [id],
    );
    return result.rows[0] ?? null;
  }

  /** Writes the body to a partial file, refusing it once it passes `limit` bytes. */
  private async receive(body: Body, limit: number): Promise<{ partial: string; size: number; etag: string }> {
    const partial = join(this.partial, randomUUID());
    const hash = createHash("md5");
    let size = 0;
    const count = new Transform({
      transform(chunk: Buffer, _encoding, done) {
        size += chunk.length;
        if (size > limit) return done(new TooLarge());
        hash.update(chunk);
        done(null, chunk);
      },
    });
    const source = body instanceof Uint8Array ? Readable.from([Buffer.from(body)]) : Readable.from(body);
    try {
      await pipeline(source, count, createWriteStream(partial));
    } catch (error) {
      rmSync(partial, { force: true });
      throw error;
    }
    return { partial, size, etag: `"${hash.digest("hex")}"` };
  }

  // The owner is the caller, or the account a signed upload address was made for.
  private insertSql(upsert: boolean): string {
    const owner = "coalesce($3::uuid, auth.uid())";
    return `insert into storage.objects (bucket_id, name, owner, owner_id, metadata) values ($1, $2, ${owner}, ${owner}::text, $4::jsonb)
      ${upsert ? "on conflict (bucket_id, name) do update set metadata = excluded.metadata, updated_at = now(), owner = excluded.owner, owner_id = excluded.owner_id" : ""}
      returning id`;
  }

  /**
   * Stores a file as the caller. `owner` is given for an upload through a
   * signed address, whose rights were checked when the address was made.
   */
  async upload(
    caller: Caller,
    bucketId: string,
    name: string,
    body: Body,
    options: { contentType?: string; upsert?: boolean; cacheControl?: string; declaredLength?: number; owner?: string | null },
  ): Promise<Answer<{ Key: string; Id: string }>> {
    const bucket = await this.bucket(bucketId);
    if (!bucket) return fail(404, "404", "Bucket not found", "Bucket not found");
    const type = mediaType(options.contentType ?? "application/octet-stream");
    if (!typeAllowed(bucket.allowed_mime_types, type))
      return fail(415, "415", "invalid_mime_type", `mime type ${type} is not supported`);
    const limit = bucket.file_size_limit === null ? Number.MAX_SAFE_INTEGER : Number(bucket.file_size_limit);
    if ((options.declaredLength ?? 0) > limit) return tooLarge();
    const upsert = options.upsert === true;
    const params = (metadata: unknown) => [bucketId, name, options.owner ?? null, metadata === null ? null : JSON.stringify(metadata)];
    // The service first tries the write without the file, so that a refused
    // caller sends nothing more.
    try {
      await asCaller(this.pool, caller, async (client) => {
        await client.query(this.insertSql(upsert), params(null));
        throw new Rollback();
      });
    } catch (error) {
      if (!(error instanceof Rollback)) return failureOf(error);
    }
    let received: { partial: string; size: number; etag: string };
    try {
      received = await this.receive(body, limit);
    } catch (error) {
      return failureOf(error);
    }
    const metadata = {
      size: received.size,
      mimetype: type,
      cacheControl: options.cacheControl ?? "no-cache",
      eTag: received.etag,
      lastModified: new Date().toISOString(),
      contentLength: received.size,
      httpStatusCode: 200,
    };
    try {
      const id = await asCaller(this.pool, caller, async (client) => {
        const result = await client.query<{ id: string }>(this.insertSql(upsert), params(metadata));
        return result.rows[0]!.id;
      });
      renameSync(received.partial, this.fileOf(bucketId, name));
      return { status: 200, body: { Key: `${bucketId}/${name}`, Id: id } };
    } catch (error) {
      rmSync(received.partial, { force: true });
      return failureOf(error);
    }
  }

  private async visibleRow(caller: Caller, bucket: string, name: string): Promise<ObjectRow | null> {
    return asCaller(this.pool, caller, async (client) => {
      const result = await client.query<ObjectRow>(
        "select id, bucket_id, name, metadata from storage.objects where bucket_id = $1 and name = $2",
        [bucket, name],
      );
      return result.rows[0] ?? null;
    });
  }

  private stored(row: ObjectRow): StoredFile | null {
    const file = this.fileOf(row.bucket_id, row.name);
    if (!existsSync(file)) return null;
    const metadata = row.metadata ?? {};
    return {
      file,
      size: statSync(file).size,
      mimetype: typeof metadata.mimetype === "string" ? metadata.mimetype : "application/octet-stream",
      cacheControl: typeof metadata.cacheControl === "string" ? metadata.cacheControl : "no-cache",
      etag: typeof metadata.eTag === "string" ? metadata.eTag : "",
    };
  }

  /** An object the caller may read under the row rules. */
  async download(caller: Caller, bucket: string, name: string): Promise<Answer<StoredFile>> {
    try {
      const row = await this.visibleRow(caller, bucket, name);
      const file = row ? this.stored(row) : null;
      return file ? { status: 200, body: file } : notFound();
    } catch (error) {
      return failureOf(error);
    }
  }

  /** An object of a public bucket, whoever asks. */
  async publicObject(bucketId: string, name: string): Promise<Answer<StoredFile>> {
    const bucket = await this.bucket(bucketId);
    if (!bucket?.public) return fail(400, "404", "Bucket not found", "Bucket not found");
    return this.download(SERVICE, bucketId, name);
  }

  async remove(caller: Caller, bucket: string, names: string[]): Promise<Answer<Record<string, unknown>[]>> {
    try {
      const rows = await asCaller(this.pool, caller, async (client) =>
        (
          await client.query<Record<string, unknown>>(
            "delete from storage.objects where bucket_id = $1 and name = any($2) returning *",
            [bucket, names],
          )
        ).rows,
      );
      for (const row of rows) rmSync(this.fileOf(bucket, row.name as string), { force: true });
      return { status: 200, body: rows };
    } catch (error) {
      return failureOf(error);
    }
  }

  async copy(caller: Caller, bucket: string, from: string, to: string, toBucket = bucket): Promise<Answer<{ Key: string; Id: string }>> {
    const source = await this.download(caller, bucket, from);
    if (isFailure(source.body)) return source as Answer<never>;
    const file = source.body;
    return this.upload(caller, toBucket, to, createReadStream(file.file), {
      contentType: file.mimetype,
      cacheControl: file.cacheControl,
      declaredLength: file.size,
    });
  }

  /** A signed download address, for an object the caller may read. */
  async signUrl(caller: Caller, bucket: string, name: string, expiresIn: number): Promise<Answer<{ signedURL: string }>> {
    const readable = await this.download(caller, bucket, name);
    if (isFailure(readable.body)) return readable as Answer<never>;
    const now = Math.floor(Date.now() / 1000);
    const token = signToken({ url: `${bucket}/${name}`, iat: now, exp: now + Math.max(1, Math.floor(expiresIn)) }, this.secret);
    return { status: 200, body: { signedURL: `/object/sign/${bucket}/${encodeObjectName(name)}?token=${token}` } };
  }

  async signedObject(bucket: string, name: string, token: string): Promise<Answer<StoredFile>> {
    const claims = verifyToken(token, this.secret);
    if (!claims || claims.url !== `${bucket}/${name}` || typeof claims.owner === "string")
      return fail(400, "400", "InvalidSignature", "The signature is invalid or has expired");
    return this.download(SERVICE, bucket, name);
  }

  /** A signed upload address, for a place the caller may write. */
  async signUpload(caller: Caller, bucketId: string, name: string, upsert: boolean): Promise<Answer<{ url: string; token: string }>> {
    if (!(await this.bucket(bucketId))) return fail(404, "404", "Bucket not found", "Bucket not found");
    try {
      await asCaller(this.pool, caller, async (client) => {
        await client.query(this.insertSql(upsert), [bucketId, name, null, null]);
        throw new Rollback();
      });
    } catch (error) {
      if (!(error instanceof Rollback)) return failureOf(error);
    }
    const now = Math.floor(Date.now() / 1000);
    const token = signToken({ url: `${bucketId}/${name}`, owner: caller.userId ?? "", upsert, iat: now, exp: now + 7200 }, this.secret);
    return { status: 200, body: { url: `/object/upload/sign/${bucketId}/${encodeObjectName(name)}?token=${token}`, token } };
  }

  async uploadSigned(
    bucket: string,
    name: string,
    token: string,
    body: Body,
    options: { contentType?: string; cacheControl?: string; declaredLength?: number },
  ): Promise<Answer<{ Key: string; Id: string }>> {
    const claims = verifyToken(token, this.secret);
    if (!claims || claims.url !== `${bucket}/${name}` || typeof claims.owner !== "string")
      return fail(400, "400", "InvalidSignature", "The signature is invalid or has expired");
    return this.upload(SERVICE, bucket, name, body, {
      ...options,
      upsert: claims.upsert === true,
      owner: claims.owner === "" ? null : claims.owner,
    });
  }

  /** Every stored file, for tests that check what an operation left behind. */
  hasFile(bucket: string, name: string): boolean {
    return existsSync(this.fileOf(bucket, name));
  }
}

class Rollback extends Error {}

export function encodeObjectName(name: string): string {
  return name.split("/").map(encodeURIComponent).join("/");
}
