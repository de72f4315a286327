/**
 * A throwaway certificate authority and a server certificate for 127.0.0.1
 * and localhost, made with Debian's openssl for one run of the front. The
 * native core trusts the CA through ONDRI_TEST_CA_FILE; the web view is given
 * the server certificate for its host.
 */
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export type TestCertificates = {
  /** PEM file of the CA, for ONDRI_TEST_CA_FILE and Node's `ca` option. */
  caFile: string;
  ca: string;
  /** The server's certificate (PEM file and text) and its key. */
  certFile: string;
  cert: string;
  key: string;
};

function openssl(args: string[], cwd: string): void {
  execFileSync("openssl", args, { cwd, stdio: "pipe" });
}

/** `names`: host names the server certificate is valid for, beside 127.0.0.1 and localhost. */
export function makeCertificates(dir: string, names: string[] = []): TestCertificates {
  openssl(
    ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Ondri test CA",
     "-keyout", "ca.key", "-out", "ca.pem",
     "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
    dir,
  );
  writeFileSync(
    join(dir, "server.ext"),
    ["basicConstraints=CA:FALSE", "keyUsage=digitalSignature,keyEncipherment", "extendedKeyUsage=serverAuth",
     `subjectAltName=${["IP:127.0.0.1", "DNS:localhost", ...names.map((n) => `DNS:${n}`)].join(",")}`].join("\n"),
  );
  openssl(["req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr"], dir);
  openssl(
    ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
     "-extfile", "server.ext", "-out", "server.pem"],
    dir,
  );
  return {
    caFile: join(dir, "ca.pem"),
    ca: readFileSync(join(dir, "ca.pem"), "utf8"),
    certFile: join(dir, "server.pem"),
    cert: readFileSync(join(dir, "server.pem"), "utf8"),
    key: readFileSync(join(dir, "server.key"), "utf8"),
  };
}
