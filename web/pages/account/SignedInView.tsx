/** The page of a signed-in account: who it is, its public profile, its details and its end. */
import { useState } from "react";
import { BadgeCheck, ShieldCheck, Trash2, UserRound } from "lucide-react";
import { formatDate } from "../../app/format/formatters";
import { navigationStore } from "../../app/navigation";
import { useAuthContext } from "../../app/session";
import { Button } from "../../components/Button";
import { PageContainer, PageHeader } from "../../components/Page";
import { SettingsCard, SettingsRow } from "../../components/settingsCards";
import { DeleteDialog } from "./DeleteDialog";
import { EmailRow } from "./EmailRow";
import { PasswordRow } from "./PasswordRow";
import { Notices, type AccountStatus } from "./status";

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

export function SignedInView({
  status,
  remember,
  onSignedOut,
}: {
  status: AccountStatus;
  remember: boolean;
  /** The account is gone from this page: signed out, or deleted. */
  onSignedOut: () => void;
}) {
  const auth = useAuthContext();
  const [deleting, setDeleting] = useState(false);
  const user = auth.user!;
  const { busy, disabled } = status;
  const name =
    auth.profile?.display_name || (user.email ? user.email.split("@")[0] : "") || "Your account";

  const signOut = () =>
    status.run(async () => {
      try {
        await auth.signOut();
        onSignedOut();
        status.succeed("You are signed out.");
      } catch (failure) {
        status.fail(
          failure instanceof Error && failure.message ? failure.message : "Sign-out failed.",
        );
      }
    });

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
      <Notices status={status} />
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
          <EmailRow status={status} />
          <PasswordRow status={status} />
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
            onSignedOut();
            status.clear();
            status.succeed(
              files > 0
                ? `Your account and ${files === 1 ? "1 stored file" : `${files} stored files`} are gone.`
                : "Your account is gone.",
            );
          }}
        />
      ) : null}
    </PageContainer>
  );
}
