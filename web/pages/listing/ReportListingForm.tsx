import { useState } from "react";
import { Flag } from "lucide-react";
import { getBackendClient, isBackendConfigured } from "../../app/backend";
import { LIMITS } from "../../app/backend/limits";
import { errorMessage } from "../../app/errors";
import { notify } from "../../app/notifications";
import { Button } from "../../components/Button";
import { InlineAlert } from "../../components/controls";

export const REPORT_REASONS = [
  ["malware", "Malicious", "The package contains something harmful."],
  ["stolen", "Somebody else's work", "This is another creator's UI, published without them."],
  ["illegal", "Illegal or against the rules", "Breaks the law, or Blizzard's terms."],
  ["broken", "Broken", "It does not install, or it damages a WoW folder."],
  ["spam", "Spam", "Advertising, or nonsense filling the catalogue."],
  ["other", "Something else", "Say what happened below."],
] as const;

export const REPORT_DETAILS_LIMIT = LIMITS.report_details;

export async function sendListingReport(
  profileId: string,
  reporterId: string,
  reason: string,
  details: string,
): Promise<void> {
  if (profileId.trim() === "" || reporterId.trim() === "")
    throw new Error("A report needs a UI and somebody making it.");
  const { error } = await getBackendClient()
    .from("profile_reports")
    .insert({
      profile_id: profileId,
      reporter_id: reporterId,
      reason,
      details: details.trim().slice(0, REPORT_DETAILS_LIMIT),
    });
  if (error) throw new Error(error.message || "The report could not be sent.");
}

export function ReportListingForm({
  profileId,
  profileName,
  reporterId,
}: {
  profileId: string;
  profileName: string;
  reporterId: string | null;
}) {
  const [open, setOpen] = useState(false);
  const [reason, setReason] = useState("stolen");
  const [details, setDetails] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  if (!isBackendConfigured()) return null;
  const close = () => {
    setOpen(false);
    setDetails("");
    setError(null);
  };
  if (!open) {
    return (
      <button type="button" className="link-button report-link" onClick={() => setOpen(true)}>
        <Flag size={13} aria-hidden /> Report this UI
      </button>
    );
  }
  const send = async () => {
    setSending(true);
    try {
      await sendListingReport(profileId, reporterId ?? "", reason, details);
      close();
      notify.success("Report sent", `Thanks. We will look at ${profileName}.`);
    } catch (failure) {
      setError(errorMessage(failure, "The report could not be sent."));
    } finally {
      setSending(false);
    }
  };
  return (
    <section className="card report-form" aria-label={`Report ${profileName}`}>
      <h3 className="panel-title">Report {profileName}</h3>
      {reporterId === null ? (
        <p className="muted-line">
          Sign in to report a UI. A report has to be attributable — one nobody can be asked about is
          one that can be filed a thousand times.
        </p>
      ) : (
        <>
          <fieldset className="report-reasons">
            <legend className="form-label">What is wrong</legend>
            {REPORT_REASONS.map(([value, label, description]) => (
              <label key={value} className="report-reason">
                <input
                  type="radio"
                  name="report-reason"
                  value={value}
                  checked={reason === value}
                  onChange={() => setReason(value)}
                />
                <span>
                  <strong>{label}</strong>
                  <span className="muted-line"> {description}</span>
                </span>
              </label>
            ))}
          </fieldset>
          <label className="form-field">
            <span className="form-label">What happened (optional)</span>
            <textarea
              maxLength={REPORT_DETAILS_LIMIT}
              value={details}
              onChange={(e) => setDetails(e.target.value)}
              rows={3}
            />
          </label>
          {error ? <InlineAlert>{error}</InlineAlert> : null}
        </>
      )}
      <div className="report-actions">
        <Button label="Cancel" variant="ghost" onClick={close} />
        {reporterId !== null ? (
          <Button
            label="Send report"
            variant="danger"
            loading={sending}
            onClick={() => void send()}
          />
        ) : null}
      </div>
    </section>
  );
}
