import { UserRound } from "lucide-react";
import { navigationStore } from "../app/navigation";
import { useAuthContext } from "../app/session";
import { Button } from "../components/Button";
import { PlaceholderPage } from "./Placeholder";

export default function CreatorProfilePage() {
  const auth = useAuthContext();
  const creatorId = navigationStore((s) => s.activeCreatorId);
  // The sidebar's account button leads here once signed in; on one's own page this is
  // the way to the account (address, password, sign-out).
  const own = auth.user !== null && auth.user.id === creatorId;
  return (
    <PlaceholderPage
      title="Creator"
      icon={UserRound}
      description="A creator and everything they have published."
      plans={["See their published UIs", "Follow them", "Read their profile"]}
    >
      {own ? (
        <div>
          <Button
            label="Account settings"
            onClick={() => navigationStore.getState().setCurrentPage("account")}
          />
        </div>
      ) : null}
    </PlaceholderPage>
  );
}
