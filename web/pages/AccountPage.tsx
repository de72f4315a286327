import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  AlertTriangle,
  BadgeCheck,
  CloudUpload,
  Mail,
  ShieldCheck,
  Trash2,
  UserRound,
  Users,
  X,
} from "lucide-react";
import { usePageTitle } from "../app/pageTitle";
import { readRememberMe } from "../app/backend";
import { navigationStore } from "../app/navigation";
import { EMAIL_CHANGE_LIFETIME_MINUTES, pendingEmailChange, useAuthContext } from "../app/session";
import { Button } from "../components/Button";
import { InlineAlert } from "../components/controls";
import { formatDate } from "../app/format/formatters";
import { PageContainer, PageHeader } from "../components/Page";
import {
  Field,
  SecretField,
  SettingsCard,
  SettingsRow,
  TextField,
} from "../components/settingsCards";
import {
  CODE_LENGTH,
  MIN_PASSWORD_LENGTH,
  REGISTRATION_SENT,
  REGISTRATION_SIGNED_IN,
  checkNewPassword,
  deleteAccount,
  emailChangeError,
  passwordChangeError,
  passwordResetError,
  registrationError,
  signInErrorText,
  type FormAnswer,
  type FormField,
} from "./account/authForms";
import "./account/account.css";

type Mode = "login" | "register" | "reset";
type PasswordDraft = { current: string; next: string; confirm: string; code: string | null };

const EXAMPLE_EMAIL = "you@example.com";
const PASSWORD_FIELDS: FormField[] = ["password", "confirmPassword", "currentPassword", "code"];

function Notices({ success, error }: { success: string | null; error: string | null }) {
  return (
    <div className="account-notices" aria-live="polite">
      {success ? <InlineAlert tone="success">{success}</InlineAlert> : null}
      {error ? <InlineAlert tone="error">{error}</InlineAlert> : null}
    </div>
  );
}

export default function AccountPage() {
  usePageTitle("Account");
  const auth = useAuthContext();
  const [mode, setMode] = useState<Mode>("login");
  const [login, setLogin] = useState({ email: "", password: "" });
  const [remember, setRemember] = useState(readRememberMe);
  const [register, setRegister] = useState({
    email: "",
    displayName: "",
    password: "",
    confirm: "",
  });
  const [reset, setReset] = useState({
    stage: "request" as "request" | "sent",
    email: "",
    code: "",
    password: "",
    confirm: "",
  });
  const [emailDraft, setEmailDraft] = useState<string | null>(null);
  const [passwordDraft, setPasswordDraft] = useState<PasswordDraft | null>(null);
  const [passwordAnswered, setPasswordAnswered] = useState(false);
  const [busy, setBusy] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const [pageError, setPageError] = useState<string | null>(null);
  const [invalid, setInvalid] = useState<FormField | null>(null);
  const [deleting, setDeleting] = useState(false);

  const disabled = !auth.hasConfig || auth.isInitializing || busy;
  const shownError = pageError ?? auth.lastError;

  const clear = () => {
    setSuccess(null);
    setPageError(null);
    setInvalid(null);
    auth.clearLastError();
  };
  const show = (answer: FormAnswer) => {
    if (answer.tone === "status") setSuccess(answer.message);
    else setPageError(answer.message);
    setInvalid(answer.field);
  };
  const run = async (action: () => Promise<void>) => {
    clear();
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const signIn = () =>
    run(async () => {
      try {
        await auth.signIn({
          email: login.email.trim(),
          password: login.password,
          rememberMe: remember,
        });
        setLogin((l) => ({ ...l, password: "" }));
        setSuccess("Login successful.");
      } catch (failure) {
        setPageError(signInErrorText(failure));
      }
    });

  const signUp = () =>
    run(async () => {
      const problem = checkNewPassword(register.password, register.confirm);
      if (problem) return show(problem);
      try {
        const { signedIn } = await auth.signUp({
          email: register.email.trim(),
          password: register.password,
          displayName: register.displayName.trim() || null,
        });
        setRegister((r) => ({ ...r, password: "", confirm: "" }));
        setLogin((l) => ({ ...l, email: register.email.trim() }));
        setMode("login");
        // A backend that asks no confirmation signs the new account in at once; a
        // new session cannot be an address that had an account, so saying so reveals nothing.
        setSuccess(signedIn ? REGISTRATION_SIGNED_IN : REGISTRATION_SENT);
      } catch (failure) {
        show(registrationError(failure));
      }
    });

  const requestReset = () =>
    run(async () => {
      try {
        await auth.requestPasswordReset(reset.email.trim());
        setReset((r) => ({ ...r, stage: "sent" }));
        setSuccess(`If that address has an account, a ${CODE_LENGTH}-digit code is on its way.`);
      } catch (failure) {
        show(passwordResetError(failure));
      }
    });

  const completeReset = () =>
    run(async () => {
      const problem = checkNewPassword(reset.password, reset.confirm);
      if (problem) return show(problem);
      try {
        await auth.completePasswordReset({
          email: reset.email.trim(),
          code: reset.code.trim(),
          password: reset.password,
        });
        setReset((r) => ({ ...r, stage: "request", code: "", password: "", confirm: "" }));
        setMode("login");
        setSuccess("Password changed. You are signed in.");
      } catch (failure) {
        show(passwordResetError(failure));
      }
    });

  const sendEmailChange = () =>
    run(async () => {
      const draft = (emailDraft ?? "").trim();
      if (draft === "" || draft === auth.user?.email) {
        setEmailDraft(null);
        return;
      }
      try {
        await auth.changeEmail(draft);
        setEmailDraft(null);
        setSuccess(
          `Confirmation sent to ${draft}. The address changes once the link in that email is followed — until then this account keeps the old one.`,
        );
      } catch (failure) {
        show(emailChangeError(failure));
      }
    });

  const changePassword = () =>
    run(async () => {
      const draft = passwordDraft;
      if (!draft) return;
      const answer = (a: FormAnswer) => {
        show(a);
        if (a.field && PASSWORD_FIELDS.includes(a.field)) setPasswordAnswered(true);
      };
      if (draft.current === "")
        return answer({
          tone: "error",
          message: "Enter your current password.",
          field: "currentPassword",
        });
      const problem = checkNewPassword(draft.next, draft.confirm);
      if (problem) return answer(problem);
      try {
        const code = draft.code === null || draft.code.trim() === "" ? null : draft.code.trim();
        const result = await auth.changePassword({
          currentPassword: draft.current,
          newPassword: draft.next,
          code,
        });
        if (result === "needs-code") {
          setPasswordDraft({ ...draft, code: "" });
          setPasswordAnswered(true);
          setSuccess(
            `This session is more than a day old, so we sent a ${CODE_LENGTH}-digit code to your address. Enter it to finish the change.`,
          );
        } else {
          setPasswordDraft(null);
          setPasswordAnswered(false);
          setSuccess("Password changed.");
        }
      } catch (failure) {
        answer(passwordChangeError(failure));
      }
    });

  const signOut = () =>
    run(async () => {
      try {
        await auth.signOut();
        setMode("login");
        setSuccess("You are signed out.");
      } catch (failure) {
        setPageError(
          failure instanceof Error && failure.message ? failure.message : "Sign-out failed.",
        );
      }
    });

  if (auth.user) {
    const user = auth.user;
    const name =
      auth.profile?.display_name || (user.email ? user.email.split("@")[0] : "") || "Your account";
    const pending = pendingEmailChange(user);
    return (
      <PageContainer className="account-page">
        <PageHeader
          title="Account"
          description={`${name} · ${user.email ?? user.id}`}
          leading={
            <span className="account-avatar">
              {auth.profile?.avatar_url ? (
                <img src={auth.profile.avatar_url} alt="" />
              ) : (
                <UserRound size={22} aria-hidden />
              )}
            </span>
          }
          actions={
            <>
              <span className="badge badge-success">
                <BadgeCheck size={12} aria-hidden /> Active
              </span>
              <Button
                label={busy ? "Working..." : "Sign out"}
                loading={busy}
                disabled={disabled}
                onClick={() => void signOut()}
              />
            </>
          }
        />
        <Notices success={success} error={shownError} />
        <div className="account-cards">
          <SettingsCard
            icon={UserRound}
            title="Public profile"
            description="What other people see. Edited on your creator page."
          >
            <SettingsRow
              title="Your creator page"
              description="Picture, banner, name, handle, description and links all live there, and change where you can see them."
              control={
                <Button
                  label="Open your profile"
                  variant="primary"
                  size="sm"
                  onClick={() => navigationStore.getState().openCreatorProfile(user.id)}
                />
              }
            >
              <ProfilePreview />
            </SettingsRow>
          </SettingsCard>
          <SettingsCard
            icon={ShieldCheck}
            title="Account details"
            description="Your address, and what this session is."
          >
            <SettingsRow
              title="Email"
              description={emailDraft === null ? (user.email ?? "Not available") : undefined}
              control={
                emailDraft === null ? (
                  <Button
                    label="Change"
                    size="sm"
                    disabled={disabled}
                    onClick={() => (clear(), setEmailDraft(""))}
                  />
                ) : undefined
              }
            >
              {emailDraft !== null ? (
                <div className="account-editor">
                  <Field label="New email address" htmlFor="account-new-email">
                    <TextField
                      id="account-new-email"
                      type="email"
                      value={emailDraft}
                      onChange={setEmailDraft}
                      placeholder={EXAMPLE_EMAIL}
                      autoComplete="email"
                      invalid={invalid === "email"}
                      disabled={disabled}
                    />
                  </Field>
                  <p className="account-note">
                    We send a confirmation link to the new address. Your account keeps the current
                    address until that link is followed.
                  </p>
                  <div className="account-actions">
                    <Button
                      label={busy ? "Sending..." : "Send confirmation"}
                      variant="primary"
                      size="sm"
                      loading={busy}
                      disabled={disabled || emailDraft.trim() === ""}
                      onClick={() => void sendEmailChange()}
                    />
                    <Button
                      label="Cancel"
                      variant="ghost"
                      size="sm"
                      disabled={busy}
                      onClick={() => (setEmailDraft(null), setInvalid(null))}
                    />
                  </div>
                </div>
              ) : pending ? (
                <p className="account-note account-note-warning">
                  {pending.expired
                    ? `${pending.email} was never confirmed, so this account still uses the address above. Those links expired after ${EMAIL_CHANGE_LIFETIME_MINUTES} minutes — change it again to send new ones.`
                    : `Waiting for ${pending.email} to be confirmed. A link went to both addresses, and both have to be opened.`}
                </p>
              ) : null}
            </SettingsRow>
            <SettingsRow
              title="Password"
              description={passwordDraft === null ? "••••••••" : undefined}
              control={
                passwordDraft === null ? (
                  <Button
                    label="Change"
                    size="sm"
                    disabled={disabled}
                    onClick={() => (
                      clear(),
                      setPasswordAnswered(false),
                      setPasswordDraft({ current: "", next: "", confirm: "", code: null })
                    )}
                  />
                ) : undefined
              }
            >
              {passwordDraft !== null ? (
                <PasswordEditor
                  draft={passwordDraft}
                  onChange={setPasswordDraft}
                  invalid={invalid}
                  answered={passwordAnswered || (passwordDraft.code !== null && success !== null)}
                  busy={busy}
                  disabled={disabled}
                  onSave={() => void changePassword()}
                  onCancel={() => (
                    setPasswordDraft(null),
                    setInvalid(null),
                    setPasswordAnswered(false)
                  )}
                />
              ) : null}
            </SettingsRow>
            <SettingsRow
              title="User ID"
              control={<code className="account-id selectable">{user.id}</code>}
            />
            <SettingsRow
              title="Session"
              control={
                <span className="account-fact">
                  {auth.session
                    ? remember
                      ? "Persistent on this device"
                      : "Until app is closed"
                    : "No active session"}
                </span>
              }
            />
            <SettingsRow
              title="Member since"
              control={
                <span className="account-fact">
                  {formatDate(auth.profile?.created_at || user.created_at)}
                </span>
              }
            />
            <SettingsRow
              title="Delete account"
              description="Removes your published UIs, your cloud copies and this account. It cannot be undone."
              control={
                <Button
                  label="Delete account"
                  variant="danger"
                  size="sm"
                  icon={Trash2}
                  disabled={disabled}
                  onClick={() => setDeleting(true)}
                />
              }
            />
          </SettingsCard>
        </div>
        {deleting ? (
          <DeleteDialog
            email={user.email ?? null}
            onClose={() => setDeleting(false)}
            onDeleted={(files) => {
              setDeleting(false);
              setMode("login");
              clear();
              setSuccess(
                files > 0
                  ? `Your account and ${files} stored files are gone.`
                  : "Your account is gone.",
              );
            }}
          />
        ) : null}
      </PageContainer>
    );
  }

  const heading =
    mode === "login"
      ? { title: "Sign in", text: "Use your existing Ondri credentials." }
      : mode === "register"
        ? { title: "Create account", text: "Set up a new Ondri account in seconds." }
        : {
            title: "Reset your password",
            text: `We email you a code of ${CODE_LENGTH} digits to set a new one.`,
          };

  return (
    <PageContainer className="account-page">
      <div className="account-signed-out">
        <section className="account-intro" aria-label="About Ondri accounts">
          <span className="badge account-badge">Ondri Account</span>
          <h1 className="account-headline">
            One account for your
            <br />
            <span className="account-headline-accent">entire WoW interface.</span>
          </h1>
          <p className="account-lede">
            Sign in to unlock cloud sync, off-device backups and shared community profiles. Your
            local setup keeps working without an account.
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
        <section className="card account-form" aria-labelledby="account-form-title">
          <h2 className="account-form-title" id="account-form-title">
            {heading.title}
          </h2>
          <p className="account-form-text">{heading.text}</p>
          {mode === "reset" ? (
            <button
              type="button"
              className="link-button account-back"
              onClick={() => (
                clear(),
                setMode("login"),
                setReset((r) => ({ ...r, stage: "request" }))
              )}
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
                  onClick={() => (clear(), setMode(m))}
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
          <Notices success={success} error={shownError} />
          {mode === "login" ? (
            <form
              className="account-fields"
              noValidate
              onSubmit={(e) => (e.preventDefault(), void signIn())}
            >
              <Field label="Email" htmlFor="login-email">
                <TextField
                  id="login-email"
                  type="email"
                  value={login.email}
                  onChange={(email) => setLogin((l) => ({ ...l, email }))}
                  placeholder={EXAMPLE_EMAIL}
                  autoComplete="email"
                  invalid={invalid === "email"}
                  disabled={disabled}
                />
              </Field>
              <Field label="Password" htmlFor="login-password">
                <SecretField
                  id="login-password"
                  value={login.password}
                  onChange={(password) => setLogin((l) => ({ ...l, password }))}
                  what="password"
                  placeholder="Your password"
                  autoComplete="current-password"
                  invalid={invalid === "password"}
                  disabled={disabled}
                />
              </Field>
              <label className="checkbox-line">
                <input
                  type="checkbox"
                  checked={remember}
                  disabled={disabled}
                  onChange={(e) => setRemember(e.target.checked)}
                />
                <span>Stay signed in on this device</span>
              </label>
              <SubmitButton
                label={busy ? "Signing in..." : "Sign in"}
                busy={busy}
                disabled={disabled || login.email.trim() === "" || login.password === ""}
              />
              <button
                type="button"
                className="link-button"
                disabled={disabled}
                onClick={() => (
                  clear(),
                  setReset((r) => ({ ...r, stage: "request", email: login.email })),
                  setMode("reset")
                )}
              >
                Forgot your password?
              </button>
            </form>
          ) : mode === "register" ? (
            <form
              className="account-fields"
              noValidate
              onSubmit={(e) => (e.preventDefault(), void signUp())}
            >
              <Field label="Email" htmlFor="register-email">
                <TextField
                  id="register-email"
                  type="email"
                  value={register.email}
                  onChange={(email) => setRegister((r) => ({ ...r, email }))}
                  placeholder={EXAMPLE_EMAIL}
                  autoComplete="email"
                  invalid={invalid === "email"}
                  disabled={disabled}
                />
              </Field>
              <Field label="Display name" htmlFor="register-name">
                <TextField
                  id="register-name"
                  value={register.displayName}
                  onChange={(displayName) => setRegister((r) => ({ ...r, displayName }))}
                  placeholder="Optional"
                  autoComplete="nickname"
                  disabled={disabled}
                />
              </Field>
              <Field label="Password" htmlFor="register-password">
                <SecretField
                  id="register-password"
                  value={register.password}
                  onChange={(password) => setRegister((r) => ({ ...r, password }))}
                  what="password"
                  placeholder={`At least ${MIN_PASSWORD_LENGTH} characters`}
                  autoComplete="new-password"
                  invalid={invalid === "password"}
                  disabled={disabled}
                />
              </Field>
              <Field label="Confirm password" htmlFor="register-confirm">
                <SecretField
                  id="register-confirm"
                  value={register.confirm}
                  onChange={(confirm) => setRegister((r) => ({ ...r, confirm }))}
                  what="password"
                  placeholder="Repeat password"
                  autoComplete="new-password"
                  invalid={invalid === "confirmPassword"}
                  disabled={disabled}
                />
              </Field>
              <SubmitButton
                label={busy ? "Creating account..." : "Create account"}
                busy={busy}
                disabled={
                  disabled ||
                  register.email.trim() === "" ||
                  register.password === "" ||
                  register.confirm === ""
                }
              />
            </form>
          ) : (
            <form
              className="account-fields"
              noValidate
              onSubmit={(e) => (
                e.preventDefault(),
                void (reset.stage === "request" ? requestReset() : completeReset())
              )}
            >
              <Field label="Email" htmlFor="reset-email">
                <TextField
                  id="reset-email"
                  type="email"
                  value={reset.email}
                  onChange={(email) => setReset((r) => ({ ...r, email }))}
                  placeholder={EXAMPLE_EMAIL}
                  autoComplete="email"
                  invalid={invalid === "email"}
                  disabled={disabled}
                  readOnly={reset.stage === "sent"}
                />
              </Field>
              {reset.stage === "request" ? (
                <SubmitButton
                  label={busy ? "Sending..." : "Send reset code"}
                  busy={busy}
                  disabled={disabled || reset.email.trim() === ""}
                />
              ) : (
                <>
                  <Field label="Code from the email" htmlFor="reset-code">
                    <TextField
                      id="reset-code"
                      value={reset.code}
                      onChange={(code) => setReset((r) => ({ ...r, code }))}
                      placeholder={"0".repeat(CODE_LENGTH)}
                      inputMode="numeric"
                      autoComplete="one-time-code"
                      maxLength={CODE_LENGTH}
                      invalid={invalid === "code"}
                      disabled={disabled}
                    />
                  </Field>
                  <Field label="New password" htmlFor="reset-password">
                    <SecretField
                      id="reset-password"
                      value={reset.password}
                      onChange={(password) => setReset((r) => ({ ...r, password }))}
                      what="password"
                      placeholder={`At least ${MIN_PASSWORD_LENGTH} characters`}
                      autoComplete="new-password"
                      invalid={invalid === "password"}
                      disabled={disabled}
                    />
                  </Field>
                  <Field label="Confirm new password" htmlFor="reset-confirm">
                    <SecretField
                      id="reset-confirm"
                      value={reset.confirm}
                      onChange={(confirm) => setReset((r) => ({ ...r, confirm }))}
                      what="password"
                      placeholder="Repeat password"
                      autoComplete="new-password"
                      invalid={invalid === "confirmPassword"}
                      disabled={disabled}
                    />
                  </Field>
                  <SubmitButton
                    label={busy ? "Setting password..." : "Set new password"}
                    busy={busy}
                    disabled={
                      disabled ||
                      reset.code.trim() === "" ||
                      reset.password === "" ||
                      reset.confirm === ""
                    }
                  />
                  <button
                    type="button"
                    className="link-button"
                    disabled={disabled}
                    onClick={() => void requestReset()}
                  >
                    Send a new code
                  </button>
                </>
              )}
            </form>
          )}
        </section>
      </div>
    </PageContainer>
  );
}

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

function SubmitButton({
  label,
  busy,
  disabled,
}: {
  label: string;
  busy: boolean;
  disabled: boolean;
}) {
  return (
    <button
      type="submit"
      className="btn btn-primary btn-md btn-full"
      disabled={disabled || busy}
      aria-busy={busy || undefined}
    >
      <span className="btn-label">{label}</span>
    </button>
  );
}

function ProfilePreview() {
  const { profile } = useAuthContext();
  const name = profile?.display_name?.trim() || "";
  return (
    <div
      className="profile-preview"
      style={profile?.banner_url ? { backgroundImage: `url("${profile.banner_url}")` } : undefined}
    >
      <span className="profile-preview-avatar">
        {profile?.avatar_url ? (
          <img src={profile.avatar_url} alt="" />
        ) : name ? (
          name[0]!.toUpperCase()
        ) : (
          "?"
        )}
      </span>
      <span className="profile-preview-text">
        <strong>{name || "Your name"}</strong>
        {profile?.handle ? <span>@{profile.handle}</span> : null}
      </span>
    </div>
  );
}

function PasswordEditor({
  draft,
  onChange,
  invalid,
  answered,
  busy,
  disabled,
  onSave,
  onCancel,
}: {
  draft: PasswordDraft;
  onChange: (draft: PasswordDraft) => void;
  invalid: FormField | null;
  answered: boolean;
  busy: boolean;
  disabled: boolean;
  onSave: () => void;
  onCancel: () => void;
}) {
  return (
    <form className="account-editor" noValidate onSubmit={(e) => (e.preventDefault(), onSave())}>
      <Field label="Current password" htmlFor="password-current">
        <SecretField
          id="password-current"
          value={draft.current}
          onChange={(current) => onChange({ ...draft, current })}
          what="current password"
          autoComplete="current-password"
          invalid={invalid === "currentPassword"}
          disabled={disabled}
        />
      </Field>
      <Field label="New password" htmlFor="password-next">
        <SecretField
          id="password-next"
          value={draft.next}
          onChange={(next) => onChange({ ...draft, next })}
          what="password"
          placeholder={`At least ${MIN_PASSWORD_LENGTH} characters`}
          autoComplete="new-password"
          invalid={invalid === "password"}
          disabled={disabled}
        />
      </Field>
      <Field label="Confirm new password" htmlFor="password-confirm">
        <SecretField
          id="password-confirm"
          value={draft.confirm}
          onChange={(confirm) => onChange({ ...draft, confirm })}
          what="password"
          autoComplete="new-password"
          invalid={invalid === "confirmPassword"}
          disabled={disabled}
        />
      </Field>
      {draft.code !== null ? (
        <Field label="Code from the email" htmlFor="password-code">
          <TextField
            id="password-code"
            value={draft.code}
            onChange={(code) => onChange({ ...draft, code })}
            placeholder={"0".repeat(CODE_LENGTH)}
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={CODE_LENGTH}
            invalid={invalid === "code"}
            disabled={disabled}
          />
        </Field>
      ) : null}
      {answered ? null : (
        <p className="account-note">Needs a lowercase letter, an uppercase letter and a digit.</p>
      )}
      <div className="account-actions">
        <button
          type="submit"
          className="btn btn-primary btn-sm"
          disabled={disabled}
          aria-busy={busy || undefined}
        >
          <span className="btn-label">{busy ? "Saving..." : "Change password"}</span>
        </button>
        <Button label="Cancel" variant="ghost" size="sm" disabled={busy} onClick={onCancel} />
      </div>
    </form>
  );
}

function DeleteDialog({
  email,
  onClose,
  onDeleted,
}: {
  email: string | null;
  onClose: () => void;
  onDeleted: (filesRemoved: number) => void;
}) {
  const auth = useAuthContext();
  const [password, setPassword] = useState("");
  const [word, setWord] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const close = () => {
    if (!busy) onClose();
  };
  useEffect(() => {
    dialog.current?.querySelector<HTMLInputElement>("input")?.focus();
  }, []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [busy, onClose]);
  const ready = password !== "" && word.trim().toUpperCase() === "DELETE";
  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      const { filesRemoved } = await deleteAccount(password);
      await auth.signOut({ scope: "local" }).catch(() => {});
      onDeleted(filesRemoved);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "The account could not be deleted.");
      setBusy(false);
    }
  };
  const losses: ReactNode[] = [
    "Every UI you published — its page, its releases and its download link.",
    "Your cloud restore points, and the packages and pictures stored with them.",
    "Your creator page, your handle, your links and your followers.",
    "Your Battle.net connection and every setting synced to this account.",
  ];
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        className="card modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="delete-title"
        aria-describedby="delete-lede"
        ref={dialog}
      >
        <header className="modal-head">
          <span className="modal-icon tone-error">
            <AlertTriangle size={18} aria-hidden />
          </span>
          <div>
            <h2 className="modal-title" id="delete-title">
              Delete your account
            </h2>
            <p className="modal-text" id="delete-lede">
              This cannot be undone, and there is no grace period.
            </p>
          </div>
          <button
            type="button"
            className="title-button modal-close"
            aria-label="Close"
            disabled={busy}
            onClick={close}
          >
            <X size={16} aria-hidden />
          </button>
        </header>
        <p className="modal-text">
          Deleting {email ?? "this account"} removes, right away and for good:
        </p>
        <ul className="modal-list">
          {losses.map((loss, i) => (
            <li key={i}>{loss}</li>
          ))}
        </ul>
        <p className="modal-text">
          Nothing on your own disk is touched — your WoW folders, your backups and your exported
          files stay exactly as they are.
        </p>
        <form
          className="account-fields"
          noValidate
          onSubmit={(e) => (e.preventDefault(), ready && void confirm())}
        >
          <Field label="Your password" htmlFor="delete-password">
            <SecretField
              id="delete-password"
              value={password}
              onChange={setPassword}
              what="password"
              autoComplete="current-password"
              disabled={busy}
            />
          </Field>
          <Field label="Type DELETE to confirm" htmlFor="delete-word">
            <TextField
              id="delete-word"
              value={word}
              onChange={setWord}
              placeholder="DELETE"
              autoComplete="off"
              disabled={busy}
            />
          </Field>
          {error ? <InlineAlert tone="error">{error}</InlineAlert> : null}
          <div className="account-actions modal-actions">
            <Button label="Keep my account" variant="ghost" disabled={busy} onClick={close} />
            <button
              type="submit"
              className="btn btn-danger btn-md"
              disabled={!ready || busy}
              aria-busy={busy || undefined}
            >
              <Trash2 size={16} aria-hidden />
              <span className="btn-label">{busy ? "Deleting…" : "Delete my account"}</span>
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
