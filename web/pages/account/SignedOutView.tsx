/** The page without an account: what one brings, and signing in, registering or resetting. */
import { CloudUpload, Mail, ShieldCheck, Users } from "lucide-react";
import { useAuthContext } from "../../app/session";
import { InlineAlert } from "../../components/controls";
import { PageContainer } from "../../components/Page";
import { CODE_LENGTH } from "./authForms";
import type { Mode, SignedOutDrafts } from "./drafts";
import { RegisterForm } from "./RegisterForm";
import { ResetForm } from "./ResetForm";
import { SignInForm } from "./SignInForm";
import { Notices, type AccountStatus } from "./status";

const HEADINGS: Record<Mode, { title: string; text: string }> = {
  login: { title: "Sign in", text: "Use your existing Ondri credentials." },
  register: { title: "Create account", text: "Set up a new Ondri account in seconds." },
  reset: {
    title: "Reset your password",
    text: `We email you a code of ${CODE_LENGTH} digits to set a new one.`,
  },
};

function Point({ icon: Icon, title, text }: { icon: typeof Mail; title: string; text: string }) {
  return (
    <li className="account-point">
      <span className="account-point-icon">
        <Icon size={17} aria-hidden />
      </span>
      <span>
        <strong>{title}</strong>
        <span className="account-point-text">{text}</span>
      </span>
    </li>
  );
}

function Intro() {
  return (
    <section className="account-intro" aria-label="About Ondri accounts">
      <span className="badge account-badge">Ondri Account</span>
      <h1 className="account-headline">
        One account for your
        <br />
        <span className="account-headline-accent">entire WoW interface.</span>
      </h1>
      <p className="account-lede">
        Sign in to unlock cloud sync, off-device backups and shared community profiles. Your local
        setup keeps working without an account.
      </p>
      <ul className="account-points">
        <Point
          icon={CloudUpload}
          title="Cloud sync"
          text="Keep profiles, exports and settings in sync across devices."
        />
        <Point
          icon={ShieldCheck}
          title="Safe backups"
          text="Store UI backups off-device and restore them anytime."
        />
        <Point
          icon={Users}
          title="Community profiles"
          text="Share your setup and install curated UI packages."
        />
      </ul>
    </section>
  );
}

export function SignedOutView({
  mode,
  onMode,
  drafts,
  remember,
  onRemember,
  status,
}: {
  mode: Mode;
  onMode: (mode: Mode) => void;
  drafts: SignedOutDrafts;
  remember: boolean;
  onRemember: (remember: boolean) => void;
  status: AccountStatus;
}) {
  const auth = useAuthContext();
  const { login, onLogin, register, onRegister, reset, onReset } = drafts;
  const heading = HEADINGS[mode];
  return (
    <PageContainer className="account-page">
      <div className="account-signed-out">
        <Intro />
        <section className="card account-form" aria-labelledby="account-form-title">
          <h2 className="account-form-title" id="account-form-title">
            {heading.title}
          </h2>
          <p className="account-form-text">{heading.text}</p>
          {mode === "reset" ? (
            <button
              type="button"
              className="link-button account-back"
              onClick={() => (status.clear(), onMode("login"), onReset({ stage: "request" }))}
            >
              Back to sign in
            </button>
          ) : (
            <div
              className="segmented segmented-fit account-switch"
              role="tablist"
              aria-label="Authentication mode"
            >
              {(["login", "register"] as const).map((m) => (
                <button
                  key={m}
                  type="button"
                  role="tab"
                  aria-selected={mode === m}
                  className={`segment ${mode === m ? "segment-active" : ""}`}
                  onClick={() => (status.clear(), onMode(m))}
                >
                  <span>{m === "login" ? "Login" : "Register"}</span>
                </button>
              ))}
            </div>
          )}
          {!auth.hasConfig ? (
            <InlineAlert tone="warning">
              This build of Ondri has no backend configured, so accounts cannot be used here.
              Everything on this PC keeps working.
            </InlineAlert>
          ) : null}
          {auth.sessionWasRejected ? (
            <InlineAlert tone="warning">
              You were signed out because the saved sign-in could not be renewed. Signing in again
              fixes it.
            </InlineAlert>
          ) : null}
          <Notices status={status} />
          {mode === "login" ? (
            <SignInForm
              draft={login}
              onDraft={onLogin}
              remember={remember}
              onRemember={onRemember}
              status={status}
              onForgot={(email) => (onReset({ stage: "request", email }), onMode("reset"))}
            />
          ) : mode === "register" ? (
            <RegisterForm
              draft={register}
              onDraft={onRegister}
              status={status}
              onRegistered={(email) => (onLogin({ email }), onMode("login"))}
            />
          ) : (
            <ResetForm
              draft={reset}
              onDraft={onReset}
              status={status}
              onDone={() => onMode("login")}
            />
          )}
        </section>
      </div>
    </PageContainer>
  );
}
