/**
 * The account page: signing in, registering or resetting a password without an account, and the
 * account's profile, details and deletion with one. What it says and whether it is busy is one
 * status for both, so that a sign-in's or a sign-out's message shows on the view it leads to.
 */
import { useState } from "react";
import { readRememberMe } from "../app/backend";
import { usePageTitle } from "../app/pageTitle";
import { useAuthContext } from "../app/session";
import { useSignedOutDrafts, type Mode } from "./account/drafts";
import { SignedInView } from "./account/SignedInView";
import { SignedOutView } from "./account/SignedOutView";
import { useAccountStatus } from "./account/status";
import "./account/account.css";

export default function AccountPage() {
  usePageTitle("Account");
  const auth = useAuthContext();
  const status = useAccountStatus(auth);
  const [mode, setMode] = useState<Mode>("login");
  const [remember, setRemember] = useState(readRememberMe);
  const drafts = useSignedOutDrafts();
  if (auth.user)
    return (
      <SignedInView status={status} remember={remember} onSignedOut={() => setMode("login")} />
    );
  return (
    <SignedOutView
      mode={mode}
      onMode={setMode}
      drafts={drafts}
      remember={remember}
      onRemember={setRemember}
      status={status}
    />
  );
}
