/** The account's address, and changing it through a link sent to the new one. */
import { useState } from "react";
import {
  EMAIL_CHANGE_LIFETIME_MINUTES,
  pendingEmailChange,
  useAuthContext,
} from "../../app/session";
import { Button } from "../../components/Button";
import { SettingsRow } from "../../components/settingsCards";
import { emailChangeError } from "./authForms";
import { EmailField } from "./EmailField";
import type { AccountStatus } from "./status";

export function EmailRow({ status }: { status: AccountStatus }) {
  const auth = useAuthContext();
  const [draft, setDraft] = useState<string | null>(null);
  const { busy, disabled, invalid } = status;
  const user = auth.user!;
  const pending = pendingEmailChange(user);

  const sendEmailChange = () =>
    status.run(async () => {
      const next = (draft ?? "").trim();
      if (next === "" || next === user.email) {
        setDraft(null);
        return;
      }
      try {
        await auth.changeEmail(next);
        setDraft(null);
        status.succeed(
          `Confirmation sent to ${next}. The address changes once the link in that email is followed — until then this account keeps the old one.`,
        );
      } catch (failure) {
        status.show(emailChangeError(failure));
      }
    });

  return (
    <SettingsRow
      title="Email"
      description={draft === null ? (user.email ?? "Not available") : undefined}
      control={
        draft === null ? (
          <Button
            label="Change"
            size="sm"
            disabled={disabled}
            onClick={() => (status.clear(), setDraft(""))}
          />
        ) : undefined
      }
    >
      {draft !== null ? (
        <div className="account-editor">
          <EmailField
            id="account-new-email"
            label="New email address"
            value={draft}
            onChange={setDraft}
            invalid={invalid}
            disabled={disabled}
          />
          <p className="account-note">
            We send a confirmation link to the new address. Your account keeps the current address
            until that link is followed.
          </p>
          <div className="account-actions">
            <Button
              label={busy ? "Sending..." : "Send confirmation"}
              variant="primary"
              size="sm"
              loading={busy}
              disabled={disabled || draft.trim() === ""}
              onClick={() => void sendEmailChange()}
            />
            <Button
              label="Cancel"
              variant="ghost"
              size="sm"
              disabled={busy}
              onClick={() => (setDraft(null), status.unmark())}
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
  );
}
