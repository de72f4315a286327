/**
 * Deleting the account: what goes, and the password and the word DELETE before it does. Nothing
 * on this PC is touched.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { AlertTriangle, Trash2, X } from "lucide-react";
import { useAuthContext } from "../../app/session";
import { Button } from "../../components/Button";
import { InlineAlert } from "../../components/controls";
import { Field, SecretField, TextField } from "../../components/settingsCards";
import { deleteAccount } from "./authForms";

export function DeleteDialog({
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
